#pragma once

#include <cstddef>
#include <cstdint>

namespace qvzip::engine {

// The CRC-32 bzip2 puts on each block: polynomial 0x04C11DB7 taken most
// significant bit first (not the reflected form zip uses), starting from all
// ones and inverted at the end. update() is slice-by-8 because every output
// byte of an entry passes through it.
class Bzip2Crc {
public:
    void update(const uint8_t *data, size_t length);
    // A run of one byte value, as the final run-length stage produces it.
    void updateRun(uint8_t byte, size_t count);
    uint32_t value() const { return ~m_crc; }

private:
    uint32_t m_crc = 0xFFFFFFFFu;
};

} // namespace qvzip::engine
