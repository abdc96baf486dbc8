#include "Deflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace qvzip::engine {

namespace {

struct CompressorCache {
    libdeflate_compressor *compressors[13] = {};
    ~CompressorCache()
    {
        for (auto *c : compressors)
            if (c)
                libdeflate_free_compressor(c);
    }
    libdeflate_compressor *get(int level)
    {
        level = std::clamp(level, 1, 12);
        if (!compressors[level])
            compressors[level] = libdeflate_alloc_compressor(level);
        return compressors[level];
    }
};

thread_local CompressorCache t_compressors;

// Zip levels to libdeflate levels. Up to 6 they match. Above that libdeflate's
// level 7 already gives smaller output than zlib (and zip) at level 9, on
// source text and on binaries alike, at about a third of the time of its own
// level 9, which gains only a few tenths of a percent more.
int libdeflateLevel(int zipLevel)
{
    static const int map[10] = { 1, 1, 2, 3, 4, 5, 6, 7, 7, 7 };
    return map[std::clamp(zipLevel, 0, 9)];
}

} // namespace

bool Deflater::compress(const uint8_t *input, size_t length, int level, bool finalPiece,
                        std::vector<uint8_t> &output)
{
    libdeflate_compressor *compressor = t_compressors.get(libdeflateLevel(level));
    if (!compressor)
        throw std::bad_alloc();
    output.resize(std::max<size_t>(libdeflate_deflate_compress_bound(compressor, length), 16) + 8);
    const size_t produced = libdeflate_deflate_compress(compressor, input, length, output.data(), output.size() - 8);
    if (produced == 0)
        return false;
    output.resize(produced);
    if (!finalPiece && !makeContinuable(output))
        return false;
    return true;
}

bool Deflater::makeContinuable(std::vector<uint8_t> &stream)
{
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    std::unique_ptr<z_stream, void (*)(z_stream *)> guard(&z, [](z_stream *s) { inflateEnd(s); });
    uint8_t scratch[1 << 16];
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    // Where the current block's header starts: its first bit is the final-block bit.
    size_t headerByte = 0;
    uint8_t headerMask = 1;
    for (;;) {
        z.next_out = scratch;
        z.avail_out = sizeof scratch;
        const int status = inflate(&z, Z_BLOCK);
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_out == 0))
            return false;
        if (z.data_type & 128) {
            const int unused = z.data_type & 7;
            const size_t consumed = static_cast<size_t>(z.next_in - stream.data());
            if (z.data_type & 64) {
                // End of the final block: clear its final bit, zero the padding,
                // then an empty stored block realigns the stream to a byte.
                stream[headerByte] &= static_cast<uint8_t>(~headerMask);
                stream.resize(consumed);
                if (unused > 0)
                    stream[consumed - 1] &= static_cast<uint8_t>(0xff >> unused);
                if (unused < 3)
                    stream.push_back(0);
                const uint8_t empty[4] = { 0x00, 0x00, 0xff, 0xff };
                stream.insert(stream.end(), empty, empty + 4);
                return true;
            }
            if (unused > 0) {
                headerByte = consumed - 1;
                headerMask = static_cast<uint8_t>(0x100 >> unused);
            } else {
                headerByte = consumed;
                headerMask = 1;
            }
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            return false;
        }
    }
}

} // namespace qvzip::engine
