#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvzip::engine {

// AES encryption of whole blocks with one key: all that a counter mode needs.
//
// Two builds of the same contract. The libraries go through libcrypto's EVP
// layer, which uses the processor's AES instructions. The statically linked
// stub (QVZIP_COMPACT_AES) calls libcrypto's portable block function alone:
// several times slower, but the EVP layer would bring all of libcrypto's
// provider code, about 4 MB, into every self-extracting file.
class AesBlockEncryptor {
public:
    static constexpr size_t BlockSize = 16;

    AesBlockEncryptor();
    ~AesBlockEncryptor();
    AesBlockEncryptor(const AesBlockEncryptor &) = delete;
    AesBlockEncryptor &operator=(const AesBlockEncryptor &) = delete;

    // The key is 16, 24 or 32 bytes long; false for any other length or on failure.
    bool setKey(const uint8_t *key, size_t length);
    // Encrypts `blocks` blocks independently; false without a key or on failure.
    bool encrypt(const uint8_t *in, uint8_t *out, size_t blocks);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qvzip::engine
