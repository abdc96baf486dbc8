/*
 * Runs a byte-wise stream cipher whose three key words advance with each plaintext byte. The
 * constructor feeds the password in, after which the 12-byte header must be processed first and
 * the data after it in order, all on the same object, since every byte changes the keys for the
 * next.
 */
#include "ZipCrypto.h"

#include "RandomBytes.h"

#include <zlib.h>

namespace qvzip::engine {

namespace {

// One step of the CRC-32 register, from zlib's table.
inline uint32_t crcStep(uint32_t crc, uint8_t byte)
{
    static const z_crc_t *table = get_crc_table();
    return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

} // namespace

ZipCrypto::ZipCrypto(std::string_view password)
{
    for (char c : password)
        update(static_cast<uint8_t>(c));
}

void ZipCrypto::update(uint8_t plain)
{
    m_keys[0] = crcStep(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xff)) * 134775813u + 1;
    m_keys[2] = crcStep(m_keys[2], static_cast<uint8_t>(m_keys[1] >> 24));
}

uint8_t ZipCrypto::keystream() const
{
    // In unsigned 32 bits: a uint16_t would be promoted to int, and the
    // product of two values near 65535 overflows int.
    const uint32_t temp = (m_keys[2] | 2) & 0xffff;
    // With m_keys[2] at 0x34567890, temp is 0x7892 and the product 30866 * 30867 gives the byte
    // 0xAB.
    return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

void ZipCrypto::encrypt(uint8_t *data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        // Kept because the keys advance on the plaintext, which the next line overwrites.
        const uint8_t plain = data[i];
        data[i] = plain ^ keystream();
        update(plain);
    }
}

void ZipCrypto::decrypt(uint8_t *data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        const uint8_t plain = data[i] ^ keystream();
        data[i] = plain;
        update(plain);
    }
}

bool ZipCrypto::makeHeader(uint8_t header[HeaderSize], uint8_t checkByte)
{
    if (!RandomBytes::fill(header, HeaderSize - 1))
        return false;
    header[HeaderSize - 1] = checkByte;
    encrypt(header, HeaderSize);
    return true;
}

bool ZipCrypto::checkHeader(uint8_t header[HeaderSize], uint8_t checkByte)
{
    decrypt(header, HeaderSize);
    return header[HeaderSize - 1] == checkByte;
}

} // namespace qvzip::engine
