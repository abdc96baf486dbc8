/*
 * Turns code lengths into two decoding structures: a direct table for short codes, and per-length
 * limits and offsets that decodeSlow() searches for longer ones.
 */
#include "Bzip2Huffman.h"

namespace qvzip::engine {

bool Bzip2Huffman::build(const uint8_t *lengths, int count)
{
    std::array<int, MaxLength + 1> perLength {};
    for (int s = 0; s < count; ++s)
        ++perLength[lengths[s]];
    // Kraft: the codes must fit in the 2^20 leaves of the deepest level.
    uint32_t used = 0;
    for (int len = 1; len <= MaxLength; ++len)
        used += uint32_t(perLength[len]) << (MaxLength - len);
    // Refused before a member changes, so the previous table survives.
    if (used > (1u << MaxLength))
        return false;

    std::array<uint32_t, MaxLength + 1> next {};
    std::array<int, MaxLength + 1> slot {};
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= MaxLength; ++len) {
        next[len] = code;
        slot[len] = index;
        // Lengths 1, 2, 2 give codes 0, 10 and 11. At length 2 the first code is 2 and its index
        // 1, so the offset is -1 and code 3 finds m_symbols[2].
        m_offset[len] = index - int32_t(code);
        code += perLength[len];
        index += perLength[len];
        m_limit[len] = code << (MaxLength - len);
        code <<= 1;
    }
    m_fast.fill(0);
    for (int s = 0; s < count; ++s) {
        const int len = lengths[s];
        const uint32_t c = next[len]++;
        m_symbols[slot[len]++] = uint16_t(s);
        if (len <= FastBits) {
            // Every index beginning with the code gets the entry: the 3-bit code 101 fills 640 to
            // 767.
            const uint32_t first = c << (FastBits - len);
            const uint32_t last = (c + 1) << (FastBits - len);
            for (uint32_t i = first; i < last; ++i)
                m_fast[i] = uint16_t(s << 5 | len);
        }
    }
    return true;
}

int Bzip2Huffman::decodeSlow(uint32_t next, int &length) const
{
    // A length without codes repeats the previous limit, so it cannot match.
    for (int len = FastBits + 1; len <= MaxLength; ++len) {
        if (next < m_limit[len]) {
            length = len;
            return m_symbols[m_offset[len] + int32_t(next >> (MaxLength - len))];
        }
    }
    length = 0;
    return Invalid;
}

} // namespace qvzip::engine
