/*
 * Checks a password against an entry's stored verifier, then authenticates and decrypts its data.
 * start() has to succeed first: it derives both keys and fills m_state, without which decrypt()
 * and finish() return false. decrypt() then takes the data in order, and finish() comes after the
 * last piece.
 */
#include "AesDecryptor.h"

#include "AesCounterMode.h"
#include "HmacSha1.h"

#include <openssl/crypto.h>

#include <optional>
#include <vector>

namespace qvzip::engine {

struct AesDecryptor::State {
    AesCounterMode counterMode;
    std::optional<HmacSha1> mac;
};

AesDecryptor::AesDecryptor() = default;
AesDecryptor::~AesDecryptor() = default;

size_t AesDecryptor::saltSize(uint8_t strength)
{
    switch (strength) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 16;
    default: return 0;
    }
}

bool AesDecryptor::start(std::string_view password, uint8_t strength, const uint8_t *salt,
                         const uint8_t *verifier)
{
    const size_t saltLength = saltSize(strength);
    if (saltLength == 0)
        return false;
    const size_t keyLength = saltLength * 2;  // 16, 24, 32
    // For strength 3 this is 66 bytes: the AES key in 0 to 31, the HMAC key in 32 to 63, the
    // verifier in 64 and 65.
    std::vector<uint8_t> derived(keyLength * 2 + VerifierSize);
    HmacSha1::pbkdf2(password, salt, saltLength, 1000, derived.data(), derived.size());
    // Two bytes let about one wrong password in 65536 through; such a one shows only in finish().
    bool started = CRYPTO_memcmp(derived.data() + keyLength * 2, verifier, VerifierSize) == 0;
    auto state = std::make_unique<State>();
    started = started && state->counterMode.start(derived.data(), keyLength);
    if (started)
        state->mac.emplace(derived.data() + keyLength, keyLength);
    OPENSSL_cleanse(derived.data(), derived.size());
    if (started)
        m_state = std::move(state);
    return started;
}

bool AesDecryptor::decrypt(uint8_t *data, size_t length)
{
    if (!m_state)
        return false;
    // Has to come before apply(), which overwrites the same buffer with the plaintext.
    m_state->mac->update(data, length);
    return m_state->counterMode.apply(data, length);
}

bool AesDecryptor::finish(const uint8_t *storedCode)
{
    if (!m_state)
        return false;
    uint8_t code[HmacSha1::Size];
    m_state->mac->finish(code);
    return CRYPTO_memcmp(code, storedCode, AuthCodeSize) == 0;
}

} // namespace qvzip::engine
