#pragma once

// The names of the zip compression methods (PKWARE APPNOTE 4.4.5), one table for
// the engine's messages and the contents lists. Unknown numbers have no name; the
// caller says "method N".

#include "ExtraField.h"
#include "LittleEndian.h"
#include "ZipFormat.h"

#include <cstdint>
#include <string_view>

namespace qvzip::zipformat {

inline std::string_view methodName(uint16_t method)
{
    switch (method) {
    case 0: return "stored";
    case 1: return "shrink";
    case 2: case 3: case 4: case 5: return "reduce";
    case 6: return "implode";
    case 8: return "deflate";
    case 9: return "deflate64";
    case 10: return "PKWARE DCL implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20: case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case MethodAes: return "WinZip AES";
    default: return {};
    }
}

// The method the data is compressed with: under WinZip AES the header says 99 and
// the AES extra block names the real one.
inline uint16_t dataMethod(uint16_t method, const uint8_t *extra, size_t extraLength)
{
    if (method != MethodAes)
        return method;
    const std::optional<ExtraBlock> block = findExtraBlock(extra, extraLength, ExtraAes);
    if (!block || block->dataSize < 7)
        return method;
    return le::get16(extra + block->dataStart + 5);
}

} // namespace qvzip::zipformat
