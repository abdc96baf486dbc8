#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvzip::engine {

// Traditional PKWARE encryption. Weak by today's measure, but it is what every
// zip tool reads; WinZip AES is offered for reading only.
class ZipCrypto {
public:
    static constexpr size_t HeaderSize = 12;

    explicit ZipCrypto(std::string_view password);

    void encrypt(uint8_t *data, size_t length);
    void decrypt(uint8_t *data, size_t length);

    // Builds and encrypts the 12-byte header: 11 random bytes and the check byte
    // (the CRC's high byte, or the MS-DOS time's high byte with a data descriptor).
    // False when the random source fails.
    bool makeHeader(uint8_t header[HeaderSize], uint8_t checkByte);
    // Decrypts the header; true when its last byte equals checkByte.
    bool checkHeader(uint8_t header[HeaderSize], uint8_t checkByte);

private:
    void update(uint8_t plain);
    uint8_t keystream() const;

    uint32_t m_keys[3] = { 0x12345678, 0x23456789, 0x34567890 };
};

} // namespace qvzip::engine
