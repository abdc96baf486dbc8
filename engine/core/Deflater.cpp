#include "Deflater.h"

#include "DeflateCodes.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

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

// Bits of a stream held whole in memory, read the way the block headers
// need them. Past the end it reads zeros, as many as exhausted() allows.
class MemoryBits : public deflatecodes::BitBuffer<MemoryBits> {
public:
    MemoryBits(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    void refill()
    {
        if (m_next + 8 <= m_size) {
            // Bits above m_count already hold the following bytes, so or-ing
            // in the word at m_next changes nothing there.
            uint64_t word;
            std::memcpy(&word, m_data + m_next, 8);
            m_bits |= word << m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count <= 56) {
            m_bits |= uint64_t(m_next < m_size ? m_data[m_next] : 0) << m_count;
            ++m_next;
            m_count += 8;
        }
    }
    uint64_t consumedBits() const { return uint64_t(m_next) * 8 - m_count; }
    bool overrun() const { return consumedBits() > uint64_t(m_size) * 8; }
    bool exhausted() const { return m_next > m_size + 16; }
    // Passes over a stored block's header and bytes.
    bool skipStored()
    {
        drop(m_count % 8);
        const uint32_t length = take(16);
        if ((length ^ 0xffff) != take(16))
            return false;
        const uint64_t end = consumedBits() / 8 + length;
        if (end > m_size)
            return false;
        m_next = static_cast<size_t>(end);
        m_bits = 0;
        m_count = 0;
        return true;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_next = 0;  // the next byte to load
};

// Walks one block's symbols to its end-of-block code without producing
// anything. The tables' lengths include the extra bits, and a distance is
// looked up after every symbol and skipped only after a length: no branch
// depends on whether a symbol was a literal. The reader's state lives in
// locals for the loop.
bool skipCodedBlock(MemoryBits &reader, deflatecodes::BlockCodes &codes)
{
    using namespace deflatecodes;
    static constexpr uint8_t LengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
    codes.literals.includeExtraBits(LengthExtra, 257, 29);
    codes.literals.refuseFrom(286);
    codes.distances.includeExtraBits(DistanceExtra.data(), 0, 30);
    codes.distances.refuseFrom(30);
    MemoryBits r = reader;
    bool ended = false;
    uint32_t badDistance = 0;  // judged at the end of the block
    // A symbol with its distance takes at most 48 bits: one refill (to 56 or
    // more) per symbol is enough.
    r.refill();
    while (!r.exhausted()) {
        const uint64_t window = r.peek();
        const uint32_t e = codes.literals.lookup(window);
        const unsigned symbol = e >> 8;
        if ((e & HuffmanTable::Invalid) | (symbol == EndOfBlock)) [[unlikely]] {
            ended = !(e & HuffmanTable::Invalid) && !(badDistance & HuffmanTable::Invalid);
            r.drop(e & 31);
            break;
        }
        const uint32_t d = codes.distances.lookup(window >> (e & 31));
        const uint32_t isLength = 0u - static_cast<uint32_t>(symbol > EndOfBlock);
        badDistance |= d & isLength;
        r.drop((e & 31) + (d & 31 & isLength));
        r.refill();
    }
    reader = r;
    return ended;
}

} // namespace

bool Deflater::compress(const uint8_t *input, size_t length, int level, bool finalPiece,
                        ByteBuffer &output)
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

bool Deflater::makeContinuable(ByteBuffer &stream)
{
    uint64_t headerBit = 0;
    uint64_t endBit = 0;
    if (!findFinalBlock(stream.data(), stream.size(), headerBit, endBit))
        return false;
    // Clear the final block's first header bit and drop what follows the
    // stream, zeroing the padding; then an empty stored block realigns the
    // stream to a byte.
    stream[headerBit / 8] &= static_cast<uint8_t>(~(1u << (headerBit % 8)));
    stream.resize(static_cast<size_t>((endBit + 7) / 8));
    const unsigned used = endBit % 8;
    if (used > 0)
        stream.back() &= static_cast<uint8_t>((1u << used) - 1);
    if (used == 0 || used > 5)
        stream.push_back(0);  // no room left for the stored block's three header bits
    const uint8_t empty[4] = { 0x00, 0x00, 0xff, 0xff };
    stream.insert(stream.end(), empty, empty + 4);
    return true;
}

bool Deflater::findFinalBlock(const uint8_t *data, size_t length, uint64_t &headerBit, uint64_t &endBit)
{
    MemoryBits bits(data, length);
    deflatecodes::BlockCodes codes;
    for (;;) {
        const uint64_t header = bits.consumedBits();
        const bool last = bits.take(1) != 0;
        const uint32_t type = bits.take(2);
        bool ok = false;
        if (type == 0)
            ok = bits.skipStored();
        else if (type == 1 || type == 2)
            ok = (type == 1 ? codes.buildFixed() : codes.readDynamic(bits)) && skipCodedBlock(bits, codes);
        if (!ok || bits.overrun())
            return false;
        if (last) {
            headerBit = header;
            endBit = bits.consumedBits();
            return true;
        }
    }
}

} // namespace qvzip::engine
