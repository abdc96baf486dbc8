#pragma once

#include "MethodDecoder.h"

#include <cstdint>
#include <cstring>

namespace qvzip::engine {

// Reads a bzip2 stream most significant bit first from the chunks of a
// MethodDecoder::Input. The 64-bit window is topped up eight bytes at a time
// while the current chunk has them, byte by byte across chunk ends.
//
// Past the end of the input the window fills with zeros and the count of
// bits goes negative: callers peek and consume freely and ask overrun() once
// per unit of work, which keeps the hot paths free of end checks.
class Bzip2BitReader {
public:
    explicit Bzip2BitReader(MethodDecoder::Input &input) : m_input(input) { }
    Bzip2BitReader(const Bzip2BitReader &) = delete;
    Bzip2BitReader &operator=(const Bzip2BitReader &) = delete;

    // Afterwards at least 57 bits are in the window (real or zero padding).
    void refill()
    {
        if (m_end - m_next >= 8) {
            uint64_t word;
            std::memcpy(&word, m_next, 8);
            m_window |= __builtin_bswap64(word) >> m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        refillSlow();
    }
    // The next n bits (1..32) without consuming them; call refill() first.
    uint32_t peek(int n) const { return static_cast<uint32_t>(m_window >> (64 - n)); }
    void skip(int n)
    {
        m_window <<= n;
        m_count -= n;
    }
    uint32_t bits(int n)
    {
        if (m_count < n)
            refill();
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool bit() { return bits(1) != 0; }
    // True once more bits were consumed than the input held.
    bool overrun() const { return m_count < 0; }
    // Drops the bits up to the next byte boundary (streams end on one).
    void alignToByte() { skip(m_count & 7); }
    // True when no byte of the input is left (after alignToByte()).
    bool atEnd();

private:
    void refillSlow();
    bool nextChunk();

    MethodDecoder::Input &m_input;
    const uint8_t *m_next = nullptr;
    const uint8_t *m_end = nullptr;
    uint64_t m_window = 0;
    int m_count = 0;  // valid bits at the top of m_window; negative after an overrun
    bool m_inputEnded = false;
};

} // namespace qvzip::engine
