#pragma once

#include "Bzip2BitReader.h"

#include <cstdint>
#include <vector>

namespace qvzip::engine {

// A Bzip2BitReader that also copies every bit it hands out, after whatever
// put() wrote first, so a block can be passed on as bits of its own stream.
class Bzip2BitRecorder {
public:
    explicit Bzip2BitRecorder(Bzip2BitReader &in) : m_in(in) { }
    Bzip2BitRecorder(const Bzip2BitRecorder &) = delete;
    Bzip2BitRecorder &operator=(const Bzip2BitRecorder &) = delete;

    void refill() { m_in.refill(); }
    uint32_t peek(int n) const { return m_in.peek(n); }
    void skip(int n)
    {
        if (n == 0)
            return;
        put(m_in.peek(n), n);
        m_in.skip(n);
    }
    uint32_t bits(int n)
    {
        const uint32_t v = m_in.bits(n);
        put(v, n);
        return v;
    }
    bool bit() { return bits(1) != 0; }
    bool overrun() const { return m_in.overrun(); }

    // Appends the low n bits (1..32) of value, most significant first.
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            m_byte = uint8_t(m_byte << 1 | ((value >> i) & 1));
            if (++m_pending == 8) {
                m_bytes.push_back(m_byte);
                m_pending = 0;
            }
        }
    }
    // Everything recorded, the last byte padded with zero bits.
    std::vector<uint8_t> finish()
    {
        if (m_pending > 0)
            put(0, 8 - m_pending);
        return std::move(m_bytes);
    }

private:
    Bzip2BitReader &m_in;
    std::vector<uint8_t> m_bytes;
    uint8_t m_byte = 0;
    int m_pending = 0;
};

} // namespace qvzip::engine
