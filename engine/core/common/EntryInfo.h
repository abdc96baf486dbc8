#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvzip::engine {

// One entry of an archive's central directory, as read. Everything here comes
// from the archive and is untrusted: names are not yet checked for safety.
// The fields are ordered to leave no padding: an archive may list millions.
struct EntryInfo {
    std::string name;               // stored name, "/" separators; UTF-8 when utf8Name
    std::string comment;
    uint64_t compressedSize = 0;    // Zip64 values already applied
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0; // from the start of the file, shift applied
    int64_t modificationTime = 0;   // seconds since 1970: extended timestamp, else MS-DOS time
    uint32_t crc32 = 0;
    uint32_t dosDateTime = 0;       // MS-DOS time (low 16 bits) and date (high 16 bits)
    uint32_t externalAttributes = 0;
    uint32_t unixMode = 0;          // st_mode bits when the host is Unix, else 0
    uint16_t method = 0;            // 0 stored, 8 deflate, 99 WinZip AES wrapper
    uint16_t flags = 0;             // general-purpose bits
    uint16_t versionMadeBy = 0;
    uint16_t versionNeeded = 0;
    uint16_t internalAttributes = 0;
    uint16_t aesVersion = 0;        // 1 (AE-1) or 2 (AE-2)
    uint16_t aesMethod = 0;
    bool utf8Name = false;
    bool isDirectory = false;
    bool isSymlink = false;
    bool isEncrypted = false;
    bool isAes = false;             // WinZip AES; the real method is in aesMethod
    uint8_t aesStrength = 0;        // 1, 2, 3 for 128, 192, 256 bits
    std::vector<uint8_t> centralExtra; // the central extra field, verbatim

    uint8_t hostSystem() const { return static_cast<uint8_t>(versionMadeBy >> 8); }
    // The compression method that the data really uses (looks through AES).
    uint16_t effectiveMethod() const { return isAes ? aesMethod : method; }
};

} // namespace qvzip::engine
