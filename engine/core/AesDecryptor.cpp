/*
 * Decrypts AES-encrypted zip entry data in place and checks its authentication code, using
 * libcrypto. start() derives the keys from password and salt, tests the verifier and builds the
 * State that decrypt() and finish() share. decrypt() must then get the data in order, in pieces of
 * whatever length, and finish() follows the last piece. What decrypt() hands back is unproven
 * until finish() returns true. Without QVZIP_WITH_AES the same interface is built from stubs whose
 * start(), decrypt() and finish() return false.
 */
#include "AesDecryptor.h"

#include <cstring>
#include <vector>

#ifdef QVZIP_WITH_AES
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif

namespace qvzip::engine {

#ifdef QVZIP_WITH_AES

struct AesDecryptor::State {
    EVP_CIPHER_CTX *cipher = nullptr;
    EVP_MAC *macAlgorithm = nullptr;
    EVP_MAC_CTX *mac = nullptr;
    // Little-endian block number, raised before use, so the first block encrypts 1 and not 0.
    uint8_t counter[16] = {};
    uint8_t keystream[16 * 256] = {};
    size_t keystreamUsed = 0;
    // Equal to keystreamUsed at the outset, which makes the first byte in decrypt() call refill().
    size_t keystreamSize = 0;

    ~State()
    {
        EVP_MAC_CTX_free(mac);
        EVP_MAC_free(macAlgorithm);
        EVP_CIPHER_CTX_free(cipher);
    }

    bool refill()
    {
        uint8_t counters[sizeof keystream];
        for (size_t block = 0; block < sizeof keystream / 16; ++block) {
            // The carry runs from byte 0 upwards: ff 00 becomes 00 01, which is block 256.
            // OpenSSL's own CTR mode counts from the last byte, so the counter blocks are built
            // here and encrypted with plain ECB.
            for (int i = 0; i < 16; ++i)
                if (++counter[i] != 0)
                    break;
            std::memcpy(counters + block * 16, counter, 16);
        }
        int produced = 0;
        if (EVP_EncryptUpdate(cipher, keystream, &produced, counters, sizeof counters) != 1
            || produced != static_cast<int>(sizeof keystream))
            return false;
        keystreamSize = sizeof keystream;
        keystreamUsed = 0;
        return true;
    }
};

AesDecryptor::AesDecryptor() = default;
AesDecryptor::~AesDecryptor() = default;

bool AesDecryptor::available() { return true; }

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
    // The PBKDF2 output is cut in order into AES key, HMAC key and verifier: strength 1 takes
    // bytes 0 to 15, 16 to 31, and the rest from 32.
    std::vector<uint8_t> derived(keyLength * 2 + VerifierSize);
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                               static_cast<int>(saltLength), 1000, static_cast<int>(derived.size()),
                               derived.data()) != 1)
        return false;
    // A mismatch means a wrong password, noticed before any data has been changed.
    if (CRYPTO_memcmp(derived.data() + keyLength * 2, verifier, VerifierSize) != 0)
        return false;

    // Held locally until both contexts are ready. On an early return ~State() frees what exists so
    // far, since OpenSSL's free functions accept null.
    auto state = std::make_unique<State>();
    const EVP_CIPHER *cipher = keyLength == 16 ? EVP_aes_128_ecb() : keyLength == 24 ? EVP_aes_192_ecb()
                                                                                        : EVP_aes_256_ecb();
    state->cipher = EVP_CIPHER_CTX_new();
    if (!state->cipher || EVP_EncryptInit_ex(state->cipher, cipher, nullptr, derived.data(), nullptr) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(state->cipher, 0);

    state->macAlgorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    state->mac = state->macAlgorithm ? EVP_MAC_CTX_new(state->macAlgorithm) : nullptr;
    char digest[] = "SHA1";
    OSSL_PARAM params[] = { OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                            OSSL_PARAM_construct_end() };
    if (!state->mac || EVP_MAC_init(state->mac, derived.data() + keyLength, keyLength, params) != 1)
        return false;
    OPENSSL_cleanse(derived.data(), derived.size());
    m_state = std::move(state);
    return true;
}

bool AesDecryptor::decrypt(uint8_t *data, size_t length)
{
    // The code covers the ciphertext, so the MAC has to read the data before the loop below
    // overwrites it.
    if (!m_state || EVP_MAC_update(m_state->mac, data, length) != 1)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // The position carries over between calls: after a first piece of 5 bytes the next piece
        // starts at keystream byte 5.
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
    uint8_t code[EVP_MAX_MD_SIZE];
    size_t codeLength = 0;
    // HMAC-SHA1 yields 20 bytes, of which the first AuthCodeSize are compared. This ends the MAC,
    // so finish() belongs once after each start().
    if (EVP_MAC_final(m_state->mac, code, &codeLength, sizeof code) != 1 || codeLength < AuthCodeSize)
        return false;
    return CRYPTO_memcmp(code, storedCode, AuthCodeSize) == 0;
}

#else

struct AesDecryptor::State {};
AesDecryptor::AesDecryptor() = default;
AesDecryptor::~AesDecryptor() = default;
bool AesDecryptor::available() { return false; }
// Same sizes as in the build with AES: 1 gives 8, 2 gives 12, 3 gives 16.
size_t AesDecryptor::saltSize(uint8_t strength) { return strength >= 1 && strength <= 3 ? 4u + 4u * strength : 0; }
bool AesDecryptor::start(std::string_view, uint8_t, const uint8_t *, const uint8_t *) { return false; }
bool AesDecryptor::decrypt(uint8_t *, size_t) { return false; }
bool AesDecryptor::finish(const uint8_t *) { return false; }

#endif

} // namespace qvzip::engine
