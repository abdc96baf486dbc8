/*
 * Maps a zip method number to its decoder.
 */
#include "MethodDecoder.h"

#include "Bzip2Decoder.h"
#include "Inflate64Decoder.h"
#include "LzmaDecoder.h"
#include "XzDecoder.h"
#include "ZstdDecoder.h"

namespace qvzip::engine {

namespace {

// General-purpose bit 1 for LZMA: the stream ends with an end marker.
constexpr uint16_t FlagLzmaEndMarker = 0x0002;

} // namespace

// The caller owns the result. Only LZMA looks at flags.
std::unique_ptr<MethodDecoder> MethodDecoder::create(uint16_t method, uint16_t flags)
{
    switch (method) {
    case 9: return std::make_unique<Inflate64Decoder>();
    case 12: return std::make_unique<Bzip2Decoder>();
    case 14: return std::make_unique<LzmaDecoder>((flags & FlagLzmaEndMarker) != 0);
    case 20: case 93: return std::make_unique<ZstdDecoder>();
    case 95: return std::make_unique<XzDecoder>();
    default: return nullptr;
    }
}

// Must list the same numbers as the switch in create(): a number missing there would be reported
// as handled while create() returns null for it.
bool MethodDecoder::handles(uint16_t method)
{
    return method == 9 || method == 12 || method == 14 || method == 20 || method == 93 || method == 95;
}

} // namespace qvzip::engine
