#pragma once

#include <array>
#include <cstdint>

namespace qvzip::engine {

// One of a bzip2 block's Huffman tables: canonical codes of 1 to 20 bits
// assigned in order of length, then of symbol. Codes up to FastBits long
// resolve with one look-up on the next bits; longer ones walk the lengths.
//
// Over-subscribed code lengths are refused at build(); a code left unused by
// an incomplete set only fails when the data actually uses it.
class Bzip2Huffman {
public:
    static constexpr int MaxSymbols = 258;
    static constexpr int MaxLength = 20;
    static constexpr int FastBits = 10;
    static constexpr int Invalid = 0xFFFF;

    // lengths[0..count) each in 1..MaxLength.
    bool build(const uint8_t *lengths, int count);

    // The next symbol, or Invalid. Bits is a Bzip2BitReader or alike holding
    // at least MaxLength bits (refill() first).
    template <class Bits>
    int decode(Bits &in) const
    {
        const uint16_t e = m_fast[in.peek(FastBits)];
        if (e & 0x1F) {
            in.skip(e & 0x1F);
            return e >> 5;
        }
        int length = 0;
        const int symbol = decodeSlow(in.peek(MaxLength), length);
        in.skip(length);
        return symbol;
    }

private:
    // next: the next MaxLength bits; length: the code's length (0 if none).
    int decodeSlow(uint32_t next, int &length) const;

    // symbol << 5 | length; length 0 for codes longer than FastBits.
    std::array<uint16_t, 1u << FastBits> m_fast {};
    // Per length: one past the last code (left-aligned to MaxLength bits),
    // and the index in m_symbols of its first code minus that code.
    std::array<uint32_t, MaxLength + 2> m_limit {};
    std::array<int32_t, MaxLength + 1> m_offset {};
    std::array<uint16_t, MaxSymbols> m_symbols {};
};

} // namespace qvzip::engine
