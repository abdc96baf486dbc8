/*
 * Converts between integers and little-endian bytes one byte at a time, so neither the host's byte
 * order nor the pointer's alignment matters. Writer builds on the set functions to append fields
 * to a vector through chained calls. The get and set functions check no bounds; the caller
 * guarantees the 2, 4 or 8 bytes.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvzip::zipformat::le {

inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t *p)
{
    // Widened before shifting, since a top byte of 0x80 or more would not fit a signed int after
    // << 24. Bytes 50 4b 01 02 give 0x02014b50.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
        | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const uint8_t *p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

inline void set16(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void set32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline void set64(uint8_t *p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Appends little-endian fields to a growing record.
class Writer {
public:
    explicit Writer(std::vector<uint8_t> &out) : m_out(out) {}
    Writer &u8(uint8_t v) { m_out.push_back(v); return *this; }
    Writer &u16(uint16_t v) { uint8_t b[2]; set16(b, v); m_out.insert(m_out.end(), b, b + 2); return *this; }
    Writer &u32(uint32_t v) { uint8_t b[4]; set32(b, v); m_out.insert(m_out.end(), b, b + 4); return *this; }
    Writer &u64(uint64_t v) { uint8_t b[8]; set64(b, v); m_out.insert(m_out.end(), b, b + 8); return *this; }
    // The source must not lie inside the vector being written, because insert() may move its
    // storage while copying.
    Writer &bytes(const void *p, size_t n)
    {
        auto *b = static_cast<const uint8_t *>(p);
        m_out.insert(m_out.end(), b, b + n);
        return *this;
    }
    Writer &bytes(const std::string &s) { return bytes(s.data(), s.size()); }
    Writer &bytes(const std::vector<uint8_t> &v) { return bytes(v.data(), v.size()); }

private:
    // Held by reference, so the vector must outlive the Writer.
    std::vector<uint8_t> &m_out;
};

} // namespace qvzip::zipformat::le
