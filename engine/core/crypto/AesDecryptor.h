#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qvzip::engine {

// WinZip AES (AE-1 and AE-2) decryption: PBKDF2-HMAC-SHA1 key derivation with
// 1000 rounds, AES in counter mode with a little-endian counter from 1, and an
// HMAC-SHA1 code over the encrypted data, of which the first 10 bytes are stored.
class AesDecryptor {
public:
    static constexpr size_t VerifierSize = 2;
    static constexpr size_t AuthCodeSize = 10;

    AesDecryptor();
    ~AesDecryptor();
    AesDecryptor(const AesDecryptor &) = delete;
    AesDecryptor &operator=(const AesDecryptor &) = delete;

    // Salt bytes for strength 1, 2, 3; 0 for any other value.
    static size_t saltSize(uint8_t strength);

    // False when the password does not give the stored verifier (or on failure).
    bool start(std::string_view password, uint8_t strength, const uint8_t *salt, const uint8_t *verifier);
    // Decrypts in place; the authentication code covers the encrypted bytes.
    bool decrypt(uint8_t *data, size_t length);
    // Compares the stored 10-byte code with the one computed over all data.
    bool finish(const uint8_t *storedCode);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qvzip::engine
