/*
 * Encrypts runs of 16-byte blocks with AES, each block on its own, through one of two libcrypto
 * interfaces picked when the file is compiled. In both variants setKey builds a key state that
 * encrypt then uses, and encrypt refuses to run until a key has been set.
 */
#ifdef QVZIP_COMPACT_AES
// AES_set_encrypt_key and AES_encrypt are deprecated in OpenSSL 3 in favour of
// the EVP layer, which is what this build leaves out.
#define OPENSSL_SUPPRESS_DEPRECATED
#endif

#include "AesBlockEncryptor.h"

#ifdef QVZIP_COMPACT_AES
#include <openssl/aes.h>
#else
#include <openssl/evp.h>
#endif
#include <openssl/crypto.h>

#include <climits>

namespace qvzip::engine {

#ifdef QVZIP_COMPACT_AES

struct AesBlockEncryptor::State {
    AES_KEY key {};

    // The expanded key is wiped with OPENSSL_cleanse because a plain memset before the memory is
    // released may be optimised away.
    ~State() { OPENSSL_cleanse(&key, sizeof key); }
};

bool AesBlockEncryptor::setKey(const uint8_t *key, size_t length)
{
    // The old key goes first, so after a failed call encrypt returns false instead of carrying on
    // with the previous key.
    m_state.reset();
    if (length != 16 && length != 24 && length != 32)
        return false;
    auto state = std::make_unique<State>();
    if (AES_set_encrypt_key(key, static_cast<int>(length * 8), &state->key) != 0)
        return false;
    m_state = std::move(state);
    return true;
}

bool AesBlockEncryptor::encrypt(const uint8_t *in, uint8_t *out, size_t blocks)
{
    if (!m_state)
        return false;
    for (size_t i = 0; i < blocks; ++i)
        AES_encrypt(in + i * BlockSize, out + i * BlockSize, &m_state->key);
    return true;
}

#else

struct AesBlockEncryptor::State {
    EVP_CIPHER_CTX *cipher = nullptr;

    // Freeing the context also clears the key material in it; a null pointer, left when allocation
    // failed, is accepted.
    ~State() { EVP_CIPHER_CTX_free(cipher); }
};

bool AesBlockEncryptor::setKey(const uint8_t *key, size_t length)
{
    m_state.reset();
    const EVP_CIPHER *cipher = length == 16 ? EVP_aes_128_ecb()
                               : length == 24 ? EVP_aes_192_ecb()
                               : length == 32 ? EVP_aes_256_ecb()
                                              : nullptr;
    if (!cipher)
        return false;
    auto state = std::make_unique<State>();
    state->cipher = EVP_CIPHER_CTX_new();
    if (!state->cipher || EVP_EncryptInit_ex(state->cipher, cipher, nullptr, key, nullptr) != 1)
        return false;
    // With padding off, whole blocks in give exactly as many bytes out, which the length check in
    // encrypt relies on.
    EVP_CIPHER_CTX_set_padding(state->cipher, 0);
    m_state = std::move(state);
    return true;
}

bool AesBlockEncryptor::encrypt(const uint8_t *in, uint8_t *out, size_t blocks)
{
    // EVP takes the length as an int, so at most 134,217,727 blocks (INT_MAX / 16) fit in one
    // call.
    if (!m_state || blocks > INT_MAX / BlockSize)
        return false;
    const int length = static_cast<int>(blocks * BlockSize);
    int produced = 0;
    return EVP_EncryptUpdate(m_state->cipher, out, &produced, in, length) == 1 && produced == length;
}

#endif

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
AesBlockEncryptor::AesBlockEncryptor() = default;
AesBlockEncryptor::~AesBlockEncryptor() = default;

} // namespace qvzip::engine
