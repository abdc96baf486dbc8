#include "Deflater.h"

#include "DeflateCodes.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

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

// Passes over one symbol of a coded block and the distance after a length.
// The tables' lengths include the extra bits, and a distance is looked up
// after every symbol and skipped only after a length: no branch depends on
// whether a symbol was a literal. False at the end-of-block code or at a code
// that cannot occur; stop then holds its entry.
inline bool skipSymbol(MemoryBits &r, const deflatecodes::BlockCodes &codes, uint32_t &badDistance,
                       uint32_t &stop)
{
    using deflatecodes::HuffmanTable;
    const uint64_t window = r.peek();
    const uint32_t e = codes.literals.lookup(window);
    const unsigned symbol = e >> 8;
    if ((e & HuffmanTable::Invalid) | (symbol == deflatecodes::EndOfBlock)) [[unlikely]] {
        stop = e;
        r.drop(e & 31);
        return false;
    }
    const uint32_t d = codes.distances.lookup(window >> (e & 31));
    const uint32_t isLength = 0u - static_cast<uint32_t>(symbol > deflatecodes::EndOfBlock);
    badDistance |= d & isLength;
    r.drop((e & 31) + (d & 31 & isLength));
    // A symbol with its distance takes at most 48 bits: one refill (to 56 or
    // more) per symbol is enough.
    r.refill();
    return true;
}

// One stream's walk from block to block up to the end of its final block.
class BlockWalk {
public:
    enum Status { InCodedBlock, Finished, Failed };

    BlockWalk(const uint8_t *data, size_t size) : m_bits(data, size) {}

    // Reads block headers, passing over stored blocks, until the walk is
    // inside a coded block or past the final one.
    Status nextBlock()
    {
        for (;;) {
            m_header = m_bits.consumedBits();
            m_last = m_bits.take(1) != 0;
            const uint32_t type = m_bits.take(2);
            if (type == 1 || type == 2) {
                if (!(type == 1 ? m_codes.buildFixed() : m_codes.readDynamic(m_bits)) || m_bits.overrun())
                    return Failed;
                prepareCodes();
                m_bits.refill();
                m_badDistance = 0;
                m_stop = 0;
                return InCodedBlock;
            }
            if (type != 0 || !m_bits.skipStored() || m_bits.overrun())
                return Failed;
            if (m_last)
                return finish();
        }
    }

    // Passes over symbols of the current coded block until its end (or a
    // fault); true when it stopped there, false when it ran out of data.
    // The reader's state lives in locals for the loop.
    bool skipSymbols()
    {
        MemoryBits r = m_bits;
        uint32_t bad = m_badDistance;
        bool going = true;
        while (going && !r.exhausted())
            going = skipSymbol(r, m_codes, bad, m_stop);
        m_bits = r;
        m_badDistance = bad;
        return !going;
    }

    // Walks two streams' current coded blocks one symbol of each in turn,
    // until either block ends: one walk is bound by the latency of its table
    // lookups, so two interleaved take little longer than one alone. Each
    // returned flag says whether that walk stopped (false: still inside its
    // block, or out of data).
    static std::pair<bool, bool> skipSymbols(BlockWalk &a, BlockWalk &b)
    {
        MemoryBits ra = a.m_bits;
        MemoryBits rb = b.m_bits;
        uint32_t badA = a.m_badDistance;
        uint32_t badB = b.m_badDistance;
        bool goingA = true;
        bool goingB = true;
        while (goingA & goingB) {
            if (ra.exhausted() | rb.exhausted()) [[unlikely]]
                break;
            goingA = skipSymbol(ra, a.m_codes, badA, a.m_stop);
            goingB = skipSymbol(rb, b.m_codes, badB, b.m_stop);
        }
        a.m_bits = ra;
        b.m_bits = rb;
        a.m_badDistance = badA;
        b.m_badDistance = badB;
        return { !goingA, !goingB };
    }

    // After a coded block's walk stopped (stopped: at a code rather than out
    // of data), judges how it ended and goes on to the next block.
    Status afterCodedBlock(bool stopped)
    {
        using deflatecodes::HuffmanTable;
        if (!stopped || ((m_stop | m_badDistance) & HuffmanTable::Invalid) || m_bits.overrun())
            return Failed;
        return m_last ? finish() : nextBlock();
    }

    uint64_t headerBit() const { return m_header; }
    uint64_t endBit() const { return m_end; }

private:
    void prepareCodes()
    {
        using namespace deflatecodes;
        static constexpr uint8_t LengthExtra[29] = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
        m_codes.literals.includeExtraBits(LengthExtra, 257, 29);
        m_codes.literals.refuseFrom(286);
        m_codes.distances.includeExtraBits(DistanceExtra.data(), 0, 30);
        m_codes.distances.refuseFrom(30);
    }
    Status finish()
    {
        m_end = m_bits.consumedBits();
        return Finished;
    }

    MemoryBits m_bits;
    deflatecodes::BlockCodes m_codes;
    uint64_t m_header = 0;  // where the block being walked starts
    uint64_t m_end = 0;
    bool m_last = false;
    uint32_t m_badDistance = 0;  // judged at the end of the block
    uint32_t m_stop = 0;         // the entry the block's walk stopped at
};

// Walks one stream to its end.
bool walkToEnd(BlockWalk &walk, BlockWalk::Status status)
{
    while (status == BlockWalk::InCodedBlock)
        status = walk.afterCodedBlock(walk.skipSymbols());
    return status == BlockWalk::Finished;
}

// Clears the final block's first header bit and drops what follows the
// stream, zeroing the padding; then an empty stored block realigns the stream
// to a byte.
void continueAfter(PieceBuffer &stream, uint64_t headerBit, uint64_t endBit)
{
    stream[headerBit / 8] &= static_cast<uint8_t>(~(1u << (headerBit % 8)));
    stream.resize(static_cast<size_t>((endBit + 7) / 8));
    const unsigned used = endBit % 8;
    if (used > 0)
        stream.back() &= static_cast<uint8_t>((1u << used) - 1);
    if (used == 0 || used > 5)
        stream.push_back(0);  // no room left for the stored block's three header bits
    const uint8_t empty[4] = { 0x00, 0x00, 0xff, 0xff };
    stream.insert(stream.end(), empty, empty + 4);
}

} // namespace

bool Deflater::compress(const uint8_t *input, size_t length, int level, PieceBuffer &output)
{
    libdeflate_compressor *compressor = t_compressors.get(libdeflateLevel(level));
    if (!compressor)
        throw std::bad_alloc();
    output.resize(std::max<size_t>(libdeflate_deflate_compress_bound(compressor, length), 16) + 8);
    const size_t produced = libdeflate_deflate_compress(compressor, input, length, output.data(), output.size() - 8);
    if (produced == 0)
        return false;
    output.resize(produced);
    return true;
}

bool Deflater::makeContinuable(PieceBuffer &stream)
{
    uint64_t headerBit = 0;
    uint64_t endBit = 0;
    if (!findFinalBlock(stream.data(), stream.size(), headerBit, endBit))
        return false;
    continueAfter(stream, headerBit, endBit);
    return true;
}

bool Deflater::makeContinuable(PieceBuffer &first, PieceBuffer &second)
{
    BlockWalk a(first.data(), first.size());
    BlockWalk b(second.data(), second.size());
    BlockWalk::Status statusA = a.nextBlock();
    BlockWalk::Status statusB = b.nextBlock();
    while (statusA == BlockWalk::InCodedBlock && statusB == BlockWalk::InCodedBlock) {
        const auto [stoppedA, stoppedB] = BlockWalk::skipSymbols(a, b);
        if (stoppedA || !stoppedB)
            statusA = a.afterCodedBlock(stoppedA);
        if (stoppedB || !stoppedA)
            statusB = b.afterCodedBlock(stoppedB);
    }
    if (!walkToEnd(a, statusA) || !walkToEnd(b, statusB))
        return false;
    continueAfter(first, a.headerBit(), a.endBit());
    continueAfter(second, b.headerBit(), b.endBit());
    return true;
}

bool Deflater::findFinalBlock(const uint8_t *data, size_t length, uint64_t &headerBit, uint64_t &endBit)
{
    BlockWalk walk(data, length);
    if (!walkToEnd(walk, walk.nextBlock()))
        return false;
    headerBit = walk.headerBit();
    endBit = walk.endBit();
    return true;
}

} // namespace qvzip::engine
