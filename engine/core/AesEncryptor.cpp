/*
 * Encrypts zip entry data in place with AES-256 in counter mode and authenticates the result with
 * HMAC-SHA1. start() turns password and salt into keys, fills m_header with salt and verifier, and
 * installs the State; encrypt() then takes the data in order, and finish() delivers the
 * authentication code. Key material is wiped from the buffers here once it has served.
 */
#include "AesEncryptor.h"

#include "AesBlockEncryptor.h"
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

namespace {

constexpr size_t KeySize = 32;
constexpr size_t BlockSize = AesBlockEncryptor::BlockSize;
// Counter blocks encrypted per call of the cipher.
constexpr size_t KeystreamBlocks = 512;

// PBKDF2-HMAC-SHA1: libcrypto's own in the libraries; the compact build (which
// leaves libcrypto's EVP layer out) has the same function on SHA-1 alone.
bool deriveKeys(std::string_view password, const uint8_t *salt, uint8_t *derived, size_t length)
{
#ifdef QVZIP_COMPACT_AES
    HmacSha1::pbkdf2(password, salt, AesEncryptor::SaltSize, 1000, derived, length);
    return true;
#else
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(AesEncryptor::SaltSize), 1000, EVP_sha1(), static_cast<int>(length),
                             derived) == 1;
#endif
}

} // namespace

// Exists in m_state only after a successful start(), so mac is always set when encrypt() or
// finish() reaches it.
struct AesEncryptor::State {
    AesBlockEncryptor cipher;
    std::optional<HmacSha1> mac;
    // The format's counter: a little-endian number in the block's first eight
    // bytes (the rest stays zero below 2^64 blocks), 1 for the first block.
    uint64_t counter = 0;
    uint8_t counters[BlockSize * KeystreamBlocks] = {};
    uint8_t keystream[BlockSize * KeystreamBlocks] = {};
    size_t keystreamUsed = 0;
    size_t keystreamSize = 0;

    ~State()
    {
        // OPENSSL_cleanse() is not optimised away, as a memset() on memory about to be freed could
        // be.
        OPENSSL_cleanse(keystream, sizeof keystream);
        OPENSSL_cleanse(&counter, sizeof counter);
    }

    bool refill()
    {
        for (size_t block = 0; block < KeystreamBlocks; ++block) {
            const uint64_t n = ++counter;
            uint8_t *at = counters + block * BlockSize;
            // Just the low eight bytes are rewritten; the others keep the zeros they were
            // initialised with. Block 256 is stored as 00 01 00 and so on.
            for (size_t i = 0; i < 8; ++i)
                at[i] = static_cast<uint8_t>(n >> (8 * i));
        }
        if (!cipher.encrypt(counters, keystream, KeystreamBlocks))
            return false;
        keystreamSize = sizeof keystream;
        keystreamUsed = 0;
        return true;
    }
};

AesEncryptor::AesEncryptor() = default;

AesEncryptor::~AesEncryptor()
{
    OPENSSL_cleanse(m_header, sizeof m_header);
}

bool AesEncryptor::start(std::string_view password)
{
    // The counter restarts at 1 for each start(), so the same password with the same salt would
    // repeat the keystream. A fresh random salt prevents that; callers of the overload below that
    // pass their own salt carry this duty themselves.
    uint8_t salt[SaltSize];
    if (!RandomBytes::fill(salt, sizeof salt))
        return false;
    return start(password, salt);
}

bool AesEncryptor::start(std::string_view password, const uint8_t salt[SaltSize])
{
    // A failed start() thus leaves no State behind, and encrypt() returns false instead of going
    // on with earlier keys.
    m_state.reset();
    // AES key, HMAC key, verifier.
    uint8_t derived[KeySize * 2 + VerifierSize];
    auto state = std::make_unique<State>();
    bool ok = deriveKeys(password, salt, derived, sizeof derived) && state->cipher.setKey(derived, KeySize);
    if (ok) {
        state->mac.emplace(derived + KeySize, KeySize);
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
    State &s = *m_state;
    while (length > 0) {
        if (s.keystreamUsed == s.keystreamSize && !s.refill())
            return false;
        // Stops at the end of the keystream buffer: with 8190 of 8192 bytes used and 10 to
        // encrypt, this round does 2 and the next, after refill(), does 8.
        const size_t n = std::min(length, s.keystreamSize - s.keystreamUsed);
        const uint8_t *key = s.keystream + s.keystreamUsed;
        size_t i = 0;
        // Eight bytes at a time; memcpy() because data may have any alignment. The loop after it
        // handles the last 0 to 7 bytes.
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
        // While the bytes are still in the cache.
        s.mac->update(data, n);
        s.keystreamUsed += n;
        data += n;
        length -= n;
    }
    return true;
}

void AesEncryptor::finish(uint8_t code[AuthCodeSize])
{
    // Stays all zero when there was no successful start(), so code is always filled. Otherwise the
    // 20-byte HMAC is cut to its first AuthCodeSize bytes.
    uint8_t full[HmacSha1::Size] = {};
    if (m_state)
        m_state->mac->finish(full);
    std::memcpy(code, full, AuthCodeSize);
    OPENSSL_cleanse(full, sizeof full);
}

} // namespace qvzip::engine
