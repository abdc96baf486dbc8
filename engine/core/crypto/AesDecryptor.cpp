#include "AesDecryptor.h"

#include "AesBlockEncryptor.h"
#include "HmacSha1.h"

#include <openssl/crypto.h>

#include <cstring>
#include <optional>
#include <vector>

namespace qvzip::engine {

struct AesDecryptor::State {
    AesBlockEncryptor cipher;
    std::optional<HmacSha1> mac;
    uint8_t counter[AesBlockEncryptor::BlockSize] = {};
    uint8_t keystream[AesBlockEncryptor::BlockSize * 256] = {};
    size_t keystreamUsed = 0;
    size_t keystreamSize = 0;

    ~State() { OPENSSL_cleanse(keystream, sizeof keystream); }

    bool refill()
    {
        constexpr size_t Blocks = sizeof keystream / AesBlockEncryptor::BlockSize;
        uint8_t counters[sizeof keystream];
        for (size_t block = 0; block < Blocks; ++block) {
            for (uint8_t &byte : counter)
                if (++byte != 0)
                    break;
            std::memcpy(counters + block * AesBlockEncryptor::BlockSize, counter, AesBlockEncryptor::BlockSize);
        }
        if (!cipher.encrypt(counters, keystream, Blocks))
            return false;
        keystreamSize = sizeof keystream;
        keystreamUsed = 0;
        return true;
    }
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
    std::vector<uint8_t> derived(keyLength * 2 + VerifierSize);
    HmacSha1::pbkdf2(password, salt, saltLength, 1000, derived.data(), derived.size());
    bool started = CRYPTO_memcmp(derived.data() + keyLength * 2, verifier, VerifierSize) == 0;
    auto state = std::make_unique<State>();
    started = started && state->cipher.setKey(derived.data(), keyLength);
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
    m_state->mac->update(data, length);
    for (size_t i = 0; i < length; ++i) {
        if (m_state->keystreamUsed == m_state->keystreamSize && !m_state->refill())
            return false;
        data[i] ^= m_state->keystream[m_state->keystreamUsed++];
    }
    return true;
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
