#pragma once

#include "AesCounterMode.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qvzip::engine {

// WinZip AES-256 encryption of one entry's data (the reverse of AesDecryptor):
// a 16-byte salt, PBKDF2-HMAC-SHA1 with 1000 rounds giving the AES key, the
// HMAC key and a 2-byte password verifier, AES-256 in the counter mode above,
// and an HMAC-SHA1 over the encrypted bytes of which the first 10 bytes are
// stored after them.
//
// In the archive an entry's data is header() (salt, then verifier), the
// encrypted data, then the authentication code.
class AesEncryptor {
public:
    static constexpr uint8_t Strength = 3;  // the extra field's code for 256 bits
    static constexpr size_t KeySize = 32;
    static constexpr size_t SaltSize = 16;
    static constexpr size_t VerifierSize = 2;
    static constexpr size_t HeaderSize = SaltSize + VerifierSize;
    static constexpr size_t AuthCodeSize = 10;
    // Bytes the encryption adds to an entry's data.
    static constexpr size_t Overhead = HeaderSize + AuthCodeSize;

    // PBKDF2-HMAC-SHA1, as start() uses it with 1000 rounds. False on failure.
    static bool pbkdf2(std::string_view password, const uint8_t *salt, size_t saltLength, unsigned iterations,
                       uint8_t *derived, size_t length);

    AesEncryptor();
    ~AesEncryptor();
    AesEncryptor(const AesEncryptor &) = delete;
    AesEncryptor &operator=(const AesEncryptor &) = delete;

    // With a fresh salt from the system's random source. False when the random
    // source or the cipher fails.
    bool start(std::string_view password);
    // With the given salt: for known answers and for matching another writer.
    bool start(std::string_view password, const uint8_t salt[SaltSize]);

    // The salt and the password verifier, written in front of the data.
    const uint8_t *header() const { return m_header; }
    // The AES key, for an AesCounterMode that encrypts a piece elsewhere.
    const uint8_t *key() const { return m_key; }

    // Encrypts in place, in order; the authentication code covers the
    // encrypted bytes. False without a key or when the cipher fails.
    bool encrypt(uint8_t *data, size_t length);
    // Adds bytes encrypted elsewhere (with key()) to the authentication code.
    void authenticate(const uint8_t *data, size_t length);
    // The code over everything encrypted or authenticated since start().
    void finish(uint8_t code[AuthCodeSize]);

private:
    struct State;
    std::unique_ptr<State> m_state;
    uint8_t m_header[HeaderSize] = {};
    uint8_t m_key[KeySize] = {};
};

} // namespace qvzip::engine
