/*
 * Reads the 9-byte header in front of a zip entry's LZMA data, turns it into liblzma options and
 * lets LzmaStreamRunner decode the rest. The header loop leaves data and length at the unread
 * remainder of its last chunk, which must go to the runner as pending input or the stream would
 * lose its first bytes.
 */
#include "LzmaDecoder.h"

#include "LzmaStreamRunner.h"

#include <algorithm>
#include <cstring>

namespace qvzip::engine {

namespace {

// Two version bytes, the properties' size (16 bits), the properties.
constexpr size_t HeaderSize = 4;
constexpr size_t PropertiesSize = 5;

} // namespace

MethodDecoder::Status LzmaDecoder::decode(Input &input, Output &output, uint64_t uncompressedSize)
{
    // The header may straddle chunks.
    uint8_t header[HeaderSize + PropertiesSize];
    size_t have = 0;
    const uint8_t *data = nullptr;
    size_t length = 0;
    while (have < sizeof header) {
        if (!input.next(data, length))
            return Status::Truncated;
        const size_t n = std::min(length, sizeof header - have);
        std::memcpy(header + have, data, n);
        have += n;
        data += n;
        length -= n;
    }
    if (header[2] != PropertiesSize || header[3] != 0)
        return failWith(Status::Corrupt, "bad LZMA header");

    // The byte packs (pb * 5 + lp) * 9 + lc. For 93, lc is 93 % 9 = 3, the quotient 10 gives lp =
    // 0 and pb = 2.
    unsigned lclppb = header[4];
    if (lclppb >= 9 * 5 * 5)
        return failWith(Status::Corrupt, "invalid LZMA properties");
    lzma_options_lzma options {};
    options.lc = lclppb % 9;
    lclppb /= 9;
    options.lp = lclppb % 5;
    options.pb = lclppb / 5;
    uint32_t dictionary = 0;
    for (int i = 3; i >= 0; --i)
        dictionary = (dictionary << 8) | header[5 + i];
    // No match reaches further back than the entry is long, so a larger
    // dictionary would only cost memory.
    const uint64_t useful = std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(dictionary, uncompressedSize));
    if (useful > MemoryLimit)
        return failWith(Status::TooMuchMemory, "its LZMA dictionary needs more than 1 GiB of memory");
    options.dict_size = static_cast<uint32_t>(useful);
    // Lets an end marker follow even when the size is given below.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // All ones: size unknown, the end marker ends the stream.
    const uint64_t size = m_endMarker ? UINT64_MAX : uncompressedSize;
    options.ext_size_low = static_cast<uint32_t>(size);
    options.ext_size_high = static_cast<uint32_t>(size >> 32);

    const lzma_filter filters[] = { { LZMA_FILTER_LZMA1EXT, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    // Its destructor calls lzma_end, so the early return below needs no cleanup.
    LzmaStreamRunner runner;
    const lzma_ret r = lzma_raw_decoder(&runner.stream, filters);
    if (r != LZMA_OK)
        return r == LZMA_MEM_ERROR ? Status::OutOfMemory
                                   : failWith(Status::Corrupt, "unsupported LZMA properties");
    const char *problem = nullptr;
    const Status status = runner.run(input, output, data, length, problem);
    if (status == Status::Corrupt || status == Status::TooMuchMemory)
        return failWith(status, problem ? problem : "not a valid LZMA stream");
    return status;
}

} // namespace qvzip::engine
