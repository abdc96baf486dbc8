#pragma once

#include "AesBlockEncryptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvzip::engine {

// AES in the counter mode of WinZip AES: the counter block holds a
// little-endian number in its first eight bytes (the rest stays zero below
// 2^64 blocks), 1 for the data's first block. Encryption and decryption are
// the same. Starting at any byte offset, so that pieces of one entry can be
// encrypted on several threads at once.
class AesCounterMode {
public:
    AesCounterMode();
    ~AesCounterMode();
    AesCounterMode(const AesCounterMode &) = delete;
    AesCounterMode &operator=(const AesCounterMode &) = delete;

    // The key is 16, 24 or 32 bytes; offset is the position in the entry's
    // encrypted data of the next byte given to apply().
    bool start(const uint8_t *key, size_t keyLength, uint64_t offset = 0);
    // XORs the keystream into data; false without a key or when the cipher fails.
    bool apply(uint8_t *data, size_t length);

private:
    static constexpr size_t Blocks = 512;  // counter blocks encrypted per call of the cipher
    bool refill();

    AesBlockEncryptor m_cipher;
    bool m_started = false;
    uint64_t m_counter = 0;  // the number in the last counter block encrypted
    size_t m_used = 0;
    size_t m_size = 0;
    std::unique_ptr<uint8_t[]> m_counters;
    std::unique_ptr<uint8_t[]> m_keystream;
};

}  // namespace qvzip::engine
