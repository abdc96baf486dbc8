/*
 * Produces a keystream by encrypting numbered counter blocks in batches of 512 and XORs it into
 * the caller's data in place. Call start first to set key and position; apply then consumes the
 * stream across calls of any length and refills the buffer when it runs out.
 */
#include "AesCounterMode.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace qvzip::engine {

namespace {

constexpr size_t BlockSize = AesBlockEncryptor::BlockSize;

} // namespace

AesCounterMode::AesCounterMode() = default;

AesCounterMode::~AesCounterMode()
{
    // Keystream XORed with the encrypted data gives back the plain data, so it is wiped like a
    // key.
    if (m_keystream)
        OPENSSL_cleanse(m_keystream.get(), Blocks * BlockSize);
}

bool AesCounterMode::start(const uint8_t *key, size_t keyLength, uint64_t offset)
{
    m_started = m_cipher.setKey(key, keyLength);
    if (!m_started)
        return false;
    if (!m_counters) {
        m_counters = std::make_unique<uint8_t[]>(Blocks * BlockSize);
        m_keystream = std::make_unique<uint8_t[]>(Blocks * BlockSize);
        std::memset(m_counters.get(), 0, Blocks * BlockSize);
    }
    // The block that holds the byte at offset is number offset / 16 + 1.
    m_counter = offset / BlockSize;
    m_used = m_size = 0;
    // An offset inside a block needs that block's keystream at once, with its first bytes skipped.
    // For offset 40, m_counter is 2 and within is 8: refill starts at block 3, which covers bytes
    // 32 to 47, and m_used becomes 8.
    const size_t within = static_cast<size_t>(offset % BlockSize);
    if (within == 0)
        return true;
    if (!refill())
        return false;
    m_used = within;
    return true;
}

bool AesCounterMode::refill()
{
    // Only the first eight bytes of each block change; the rest stay zero.
    uint8_t *at = m_counters.get();
    for (size_t block = 0; block < Blocks; ++block, at += BlockSize) {
        // Incremented before use, so the first block of the data gets number 1, and m_counter ends
        // at the last number used.
        const uint64_t n = ++m_counter;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &n, sizeof n);
        } else {
            for (size_t i = 0; i < 8; ++i)
                at[i] = static_cast<uint8_t>(n >> (8 * i));
        }
    }
    if (!m_cipher.encrypt(m_counters.get(), m_keystream.get(), Blocks))
        return false;
    m_size = Blocks * BlockSize;
    m_used = 0;
    return true;
}

bool AesCounterMode::apply(uint8_t *data, size_t length)
{
    if (!m_started)
        return false;
    while (length > 0) {
        if (m_used == m_size && !refill())
            return false;
        // Takes no more than the buffer still holds; a longer request goes round the loop again
        // after a refill.
        const size_t n = std::min(length, m_size - m_used);
        const uint8_t *key = m_keystream.get() + m_used;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t a;
            uint64_t b;
            // memcpy allows eight-byte steps at any alignment; the loop below handles the last 0
            // to 7 bytes.
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, key + i, 8);
            a ^= b;
            std::memcpy(data + i, &a, 8);
        }
        for (; i < n; ++i)
            data[i] ^= key[i];
        m_used += n;
        data += n;
        length -= n;
    }
    return true;
}

} // namespace qvzip::engine
