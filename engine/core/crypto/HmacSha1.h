#pragma once

#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvzip::engine {

// HMAC-SHA1 and PBKDF2 on it, as WinZip AES uses them, on libcrypto's SHA-1
// block functions alone. Its EVP layer would do the same but brings all of
// libcrypto's provider code with it, about 4 MB in the statically linked stub.
class HmacSha1 {
public:
    static constexpr size_t Size = 20;

    HmacSha1(const uint8_t *key, size_t keyLength);
    ~HmacSha1();
    HmacSha1(const HmacSha1 &) = delete;
    HmacSha1 &operator=(const HmacSha1 &) = delete;

    void update(const uint8_t *data, size_t length);
    // The code over everything given since the key was set or since the last
    // finish(), after which it starts over.
    void finish(uint8_t code[Size]);

    // Fills `length` bytes of `derived` from the password and salt.
    static void pbkdf2(std::string_view password, const uint8_t *salt, size_t saltLength, unsigned iterations,
                       uint8_t *derived, size_t length);

private:
    // The hash states after the key's inner and outer block, kept so that each
    // code (and each PBKDF2 round) costs no key processing.
    SHA_CTX m_innerStart {};
    SHA_CTX m_outerStart {};
    SHA_CTX m_inner {};
};

} // namespace qvzip::engine
