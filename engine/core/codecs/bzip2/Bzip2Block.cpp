/*
 * Decodes one bzip2 block. read() takes the block's header, has readTables() load the byte map,
 * selectors and Huffman tables, has readSymbols() undo the Huffman, run and move-to-front coding
 * into m_tt, and then unsort() inverts the block sort. After an Ok, write() is called repeatedly
 * to hand out the bytes, expanding the remaining run-length layer as it goes. m_tt is shared by
 * these steps: its low 8 bits hold a byte, the upper 24 a link that unsort() adds.
 */
#include "Bzip2Block.h"

#include "Bzip2BitRecorder.h"

#include <algorithm>
#include <cstring>

namespace qvzip::engine {

Bzip2Block::Result Bzip2Block::fail(const char *problem)
{
    m_problem = problem;
    return Result::Corrupt;
}

template <class Bits>
Bzip2Block::Result Bzip2Block::read(Bits &in, uint32_t maxLength)
{
    // Puts write() at its end, so it yields nothing unless unsort() resets it after a successful
    // read.
    m_span = m_walk.spans().size();
    m_copies = 0;
    const bool randomised = in.bit();
    m_origin = in.bits(24);
    // Past the end of the input the reader hands out zeros, which may look like
    // any kind of damage first: running out is the better explanation.
    Result r = readTables(in);
    if (r == Result::Ok)
        r = readSymbols(in, maxLength);
    if (in.overrun())
        return Result::Truncated;
    if (r != Result::Ok)
        return r;
    // Also refuses an empty block, as no origin is below a length of 0.
    if (m_origin >= m_length)
        return fail("bzip2 block start out of range");
    // Such a block is reported without being unsorted, so write() has nothing to give for it.
    if (randomised)
        return Result::Randomised;
    unsort();
    return Result::Ok;
}

template <class Bits>
Bzip2Block::Result Bzip2Block::readTables(Bits &in)
{
    // Two-level map of the byte values in use: each set bit, from the top, announces a 16-bit map
    // for 16 values. ranges 0x0200 selects i = 6, and used 0x4000 then selects j = 1, which is
    // byte 0x61.
    const uint32_t ranges = in.bits(16);
    m_usedBytes = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(ranges & (0x8000u >> i)))
            continue;
        const uint32_t used = in.bits(16);
        for (int j = 0; j < 16; ++j)
            if (used & (0x8000u >> j))
                m_symbolToByte[m_usedBytes++] = uint8_t(i * 16 + j);
    }
    if (m_usedBytes == 0)
        return fail("bzip2 block uses no byte values");
    m_groups = int(in.bits(3));
    if (m_groups < 2 || m_groups > 6)
        return fail("bad bzip2 Huffman table count");
    const size_t selectors = in.bits(15);
    if (selectors == 0)
        return fail("bzip2 block without selectors");
    // Selectors are move-to-front coded with unary indexes. From the initial order, bits 110 give
    // j = 2, so table 2 is chosen and the order becomes 2, 0, 1, 3, 4, 5.
    std::array<uint8_t, 6> order { 0, 1, 2, 3, 4, 5 };
    for (size_t k = 0; k < selectors; ++k) {
        int j = 0;
        while (in.bit())
            if (++j >= m_groups)
                return fail("bad bzip2 selector");
        const uint8_t table = order[j];
        for (; j > 0; --j)
            order[j] = order[j - 1];
        order[0] = table;
        // Surplus selectors are parsed but not kept, because the code lengths follow them in the
        // stream.
        if (k < MaxSelectors)
            m_selectors[k] = table;
    }
    m_selectorCount = selectors < MaxSelectors ? selectors : MaxSelectors;
    // The two run symbols, one for each move-to-front index from 1 to m_usedBytes - 1, and the end
    // of block.
    const int symbols = m_usedBytes + 2;
    uint8_t lengths[Bzip2Huffman::MaxSymbols];
    for (int t = 0; t < m_groups; ++t) {
        int length = int(in.bits(5));
        for (int s = 0; s < symbols; ++s) {
            // Each length starts from the previous symbol's. A 0 bit accepts it, 10 adds one and
            // 11 subtracts one: from 5, the bits 100 give 6. The range check comes first in each
            // round, so an accepted length has passed it too.
            for (;;) {
                if (length < 1 || length > Bzip2Huffman::MaxLength)
                    return fail("bad bzip2 code length");
                if (!in.bit())
                    break;
                length += in.bit() ? -1 : 1;
            }
            lengths[s] = uint8_t(length);
        }
        if (!m_tables[t].build(lengths, symbols))
            return fail("bad bzip2 Huffman table");
    }
    return Result::Ok;
}

template <class Bits>
Bzip2Block::Result Bzip2Block::readSymbols(Bits &in, uint32_t maxLength)
{
    uint32_t *tt = m_tt.get();
    m_counts.fill(0);
    std::array<uint8_t, 256> mtf;
    std::memcpy(mtf.data(), m_symbolToByte.data(), 256);
    const int endOfBlock = m_usedBytes + 1;
    uint32_t n = 0;
    uint32_t run = 0;
    uint32_t weight = 1;
    size_t group = 0;
    int left = 0;
    const Bzip2Huffman *table = nullptr;
    for (;;) {
        if (left == 0) {
            // Zero padding could go on decoding as valid symbols, so running out is checked once
            // per group.
            if (in.overrun())
                return Result::Truncated;
            if (group >= m_selectorCount)
                return fail("bzip2 block runs past its selectors");
            table = &m_tables[m_selectors[group++]];
            left = GroupSize;
        }
        --left;
        in.refill();
        const int symbol = table->decode(in);
        // RUNB then RUNA adds 2 and then 2, a run of 4. weight never exceeds run + 1, so the limit
        // on run bounds it as well.
        if (symbol <= 1) {
            // RUNA and RUNB: the run length in bijective base 2, low digit first.
            run += weight << symbol;
            weight <<= 1;
            if (run > maxLength)
                return fail("bzip2 run past the block size");
            continue;
        }
        if (run > 0) {
            // n never exceeds maxLength, so the subtraction cannot wrap. A pending run is stored
            // before the end of block is handled, since a block may end in one.
            if (run > maxLength - n)
                return fail("bzip2 block longer than its size");
            // Keeps n below m_ttSize after the run, leaving the spare entry free. grow() replaces
            // the array, so tt must be taken from it again.
            if (run >= m_ttSize - n)
                tt = grow(n, n + run, maxLength);
            const uint8_t byte = mtf[0];
            m_counts[byte] += run;
            for (uint32_t i = 0; i < run; ++i)
                tt[n + i] = byte;
            n += run;
            run = 0;
            weight = 1;
        }
        if (symbol >= endOfBlock) {
            if (symbol != endOfBlock)
                return fail("bad bzip2 Huffman code");
            break;
        }
        if (n >= maxLength)
            return fail("bzip2 block longer than its size");
        if (n + 1 >= m_ttSize)
            tt = grow(n, n + 1, maxLength);
        // Symbol 2 means index 1: index 0, a repeat of the front byte, is expressed as a run
        // instead.
        const int index = symbol - 1;
        const uint8_t byte = mtf[index];
        if (index < 16) {
            for (int i = index; i > 0; --i)
                mtf[i] = mtf[i - 1];
        } else {
            std::memmove(mtf.data() + 1, mtf.data(), size_t(index));
        }
        mtf[0] = byte;
        ++m_counts[byte];
        // Plain assignment clears the upper 24 bits, which unsort() relies on when it ORs its
        // links in.
        tt[n++] = byte;
    }
    m_length = n;
    return Result::Ok;
}

uint32_t *Bzip2Block::grow(uint32_t used, uint32_t needed, uint32_t maxLength)
{
    // Sized by what the block turns out to hold, not by what its stream
    // header allows, plus one spare entry for the walk.
    const uint32_t size = std::min(std::max({ needed, m_ttSize * 2, 1u << 16 }), maxLength) + 1;
    std::unique_ptr<uint32_t[]> bigger(new uint32_t[size]);
    if (used > 0)
        std::memcpy(bigger.get(), m_tt.get(), size_t(used) * sizeof(uint32_t));
    m_tt = std::move(bigger);
    m_ttSize = size;
    return m_tt.get();
}

// Turns the byte counts into the first row of each byte value, then links the rows. For last bytes
// n n b a a a with origin 3, first is 0 for a, 3 for b and 4 for n. Starting at tt[3] >> 8 = 2 and
// following the links 2, 5, 1, 4, 0, 3, the low bytes spell banana.
void Bzip2Block::unsort()
{
    // Row i of the sorted rotations continues at the row whose last byte is
    // the same occurrence of row i's first byte: the k-th row starting with
    // byte b goes on at the k-th row ending with b.
    uint32_t *tt = m_tt.get();
    std::array<uint32_t, 256> first;
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        first[b] = sum;
        sum += m_counts[b];
    }
    for (uint32_t i = 0; i < m_length; ++i)
        tt[first[tt[i] & 0xFF]++] |= i << 8;
    // The origin row's own byte is the last of the block, so the walk starts one link further on.
    m_walk.run(tt, m_length, tt[m_origin] >> 8);
    m_span = 0;
    m_offset = 0;
    // 256 equals no byte value.
    m_last = 256;
    m_run = 0;
    m_copies = 0;
}

// Fills up to space bytes and returns how many it wrote, 0 once the block is used up. Position,
// run state and owed copies are kept in members, so a call may stop at any byte and the next one
// resumes there.
size_t Bzip2Block::write(uint8_t *out, size_t space)
{
    uint8_t *const start = out;
    uint8_t *const end = out + space;
    if (m_copies > 0) {
        const size_t n = m_copies < space ? m_copies : space;
        std::memset(out, int(m_last), n);
        out += n;
        m_copies -= uint32_t(n);
    }
    const auto &spans = m_walk.spans();
    uint32_t last = m_last;
    uint32_t run = m_run;
    while (m_span < spans.size() && out < end && m_copies == 0) {
        const uint8_t *in = spans[m_span].data + m_offset;
        const uint8_t *const inEnd = spans[m_span].data + spans[m_span].length;
        while (in < inEnd && out < end) {
            const uint32_t byte = *in++;
            if (run == 4) {
                // Four equal bytes are followed by a count of further copies.
                run = 0;
                const size_t room = size_t(end - out);
                const size_t n = byte < room ? byte : room;
                std::memset(out, int(last), n);
                out += n;
                // Copies that did not fit wait for the next call: a count of 3 with room for 1
                // leaves 2.
                m_copies = uint32_t(byte - n);
                continue;
            }
            *out++ = uint8_t(byte);
            // After a count, run is 0 but last is unchanged, so another equal byte starts a new
            // run of 1.
            run = byte == last ? run + 1 : 1;
            last = byte;
        }
        m_offset = uint32_t(in - spans[m_span].data);
        if (in == inEnd) {
            ++m_span;
            m_offset = 0;
        }
    }
    m_last = last;
    m_run = run;
    return size_t(out - start);
}

// The template bodies live in this source file, so each reader type that other sources pass to
// read() needs its instantiation here.
template Bzip2Block::Result Bzip2Block::read(Bzip2BitReader &, uint32_t);
template Bzip2Block::Result Bzip2Block::read(Bzip2BitRecorder &, uint32_t);

} // namespace qvzip::engine
