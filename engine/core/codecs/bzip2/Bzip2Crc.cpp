/*
 * Folds data into the running CRC eight bytes at a time through look-up tables computed at compile
 * time, and the last zero to seven bytes singly. The state stays in m_crc between calls, so
 * splitting the data differently gives the same value.
 */
#include "Bzip2Crc.h"

#include <array>
#include <cstring>

namespace qvzip::engine {

namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// tables[k][b]: the CRC of byte b followed by k zero bytes, so eight bytes
// fold in with eight independent look-ups.
constexpr Tables makeTables()
{
    Tables t {};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t c = b << 24;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[0][b] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
    return t;
}

constexpr Tables tables = makeTables();

inline uint32_t step(uint32_t crc, uint8_t byte)
{
    return (crc << 8) ^ tables[0][(crc >> 24) ^ byte];
}

} // namespace

void Bzip2Crc::update(const uint8_t *data, size_t length)
{
    uint32_t crc = m_crc;
    while (length >= 8) {
        // The old CRC is 32 bits wide, so it mixes with only the first four bytes. data[0] has
        // seven bytes after it and takes tables[7]; data[7] has none and takes tables[0].
        const uint32_t hi = crc ^ (uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]);
        crc = tables[7][hi >> 24] ^ tables[6][(hi >> 16) & 0xFF] ^ tables[5][(hi >> 8) & 0xFF] ^ tables[4][hi & 0xFF]
            ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]] ^ tables[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length--)
        crc = step(crc, *data++);
    m_crc = crc;
}

void Bzip2Crc::updateRun(uint8_t byte, size_t count)
{
    uint8_t block[64];
    std::memset(block, byte, sizeof block);
    // A run of 150 goes in as 64, 64 and 22 bytes.
    while (count >= sizeof block) {
        update(block, sizeof block);
        count -= sizeof block;
    }
    update(block, count);
}

} // namespace qvzip::engine
