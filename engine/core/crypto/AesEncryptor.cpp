#include "AesEncryptor.h"

#include "HmacSha1.h"
#include "RandomBytes.h"

#include <openssl/crypto.h>
#ifndef QVZIP_COMPACT_AES
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace qvzip::engine {

namespace {

constexpr size_t BlockSize = AesBlockEncryptor::BlockSize;

} // namespace

// libcrypto's own in the libraries; the compact build (which leaves libcrypto's
// EVP layer out) has the same function on SHA-1 alone.
bool AesEncryptor::pbkdf2(std::string_view password, const uint8_t *salt, size_t saltLength, unsigned iterations,
                          uint8_t *derived, size_t length)
{
#ifdef QVZIP_COMPACT_AES
    HmacSha1::pbkdf2(password, salt, saltLength, iterations, derived, length);
    return true;
#else
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltLength),
                             static_cast<int>(iterations), EVP_sha1(), static_cast<int>(length), derived)
        == 1;
#endif
}

AesCounterMode::AesCounterMode() = default;

AesCounterMode::~AesCounterMode()
{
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
        const size_t n = std::min(length, m_size - m_used);
        const uint8_t *key = m_keystream.get() + m_used;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t a;
            uint64_t b;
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

struct AesEncryptor::State {
    AesCounterMode counterMode;
    std::optional<HmacSha1> mac;
};

AesEncryptor::AesEncryptor() = default;

AesEncryptor::~AesEncryptor()
{
    OPENSSL_cleanse(m_header, sizeof m_header);
    OPENSSL_cleanse(m_key, sizeof m_key);
}

bool AesEncryptor::start(std::string_view password)
{
    uint8_t salt[SaltSize];
    if (!RandomBytes::fill(salt, sizeof salt))
        return false;
    return start(password, salt);
}

bool AesEncryptor::start(std::string_view password, const uint8_t salt[SaltSize])
{
    m_state.reset();
    // AES key, HMAC key, verifier.
    uint8_t derived[KeySize * 2 + VerifierSize];
    auto state = std::make_unique<State>();
    bool ok = pbkdf2(password, salt, SaltSize, 1000, derived, sizeof derived)
        && state->counterMode.start(derived, KeySize);
    if (ok) {
        state->mac.emplace(derived + KeySize, KeySize);
        std::memcpy(m_key, derived, KeySize);
        std::memcpy(m_header, salt, SaltSize);
        std::memcpy(m_header + SaltSize, derived + KeySize * 2, VerifierSize);
        m_state = std::move(state);
    }
    OPENSSL_cleanse(derived, sizeof derived);
    return ok;
}

bool AesEncryptor::encrypt(uint8_t *data, size_t length)
{
    if (!m_state)
        return false;
    // A slice at a time, so the bytes are still in the cache for the code.
    constexpr size_t Slice = 16 << 10;
    while (length > 0) {
        const size_t n = std::min(length, Slice);
        if (!m_state->counterMode.apply(data, n))
            return false;
        m_state->mac->update(data, n);
        data += n;
        length -= n;
    }
    return true;
}

void AesEncryptor::authenticate(const uint8_t *data, size_t length)
{
    if (m_state)
        m_state->mac->update(data, length);
}

void AesEncryptor::finish(uint8_t code[AuthCodeSize])
{
    uint8_t full[HmacSha1::Size] = {};
    if (m_state)
        m_state->mac->finish(full);
    std::memcpy(code, full, AuthCodeSize);
    OPENSSL_cleanse(full, sizeof full);
}

} // namespace qvzip::engine
