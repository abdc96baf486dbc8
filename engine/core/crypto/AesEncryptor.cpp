/*
 * Encrypts one entry's data in place and computes the code that authenticates it. start() derives
 * 66 bytes from password and salt and splits them into the two keys and the verifier; encrypt()
 * and authenticate() then feed one running HMAC, so their calls must follow the order of the bytes
 * in the archive. finish() ends the code and comes last.
 */
#include "AesEncryptor.h"

#include "HmacSha1.h"
#include "RandomBytes.h"

#include <openssl/crypto.h>
#ifndef QVZIP_COMPACT_AES
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <cstring>
#include <optional>

namespace qvzip::engine {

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

// mac is optional because an HmacSha1 needs its key when constructed, and that key exists only
// after the derivation.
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
    // Dropped first, so that after a failed start encrypt() returns false instead of going on with
    // the former key.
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
    // 40000 bytes go through as slices of 16384, 16384 and 7232.
    while (length > 0) {
        const size_t n = std::min(length, Slice);
        if (!m_state->counterMode.apply(data, n))
            return false;
        // After apply(), since the code is taken over the encrypted bytes; the decryptor has the
        // reverse order.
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
    // Zeroed so that without a started state the caller gets zeros and not stale stack bytes.
    uint8_t full[HmacSha1::Size] = {};
    if (m_state)
        m_state->mac->finish(full);
    std::memcpy(code, full, AuthCodeSize);
    OPENSSL_cleanse(full, sizeof full);
}

} // namespace qvzip::engine
