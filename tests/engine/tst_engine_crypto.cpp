// The pieces WinZip AES is built from, against the published known answers:
// HMAC-SHA1, PBKDF2 on it, and AES block encryption. Built twice, against the
// engine core and against its compact build for the stub, which encrypts AES
// blocks another way.

#include "AesBlockEncryptor.h"
#include "HmacSha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qvzip::engine;

namespace {

// High half of each byte first, in lower case, the form the expected values below are written in.
std::string toHex(const uint8_t *bytes, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::vector<uint8_t> bytesOf(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct HmacVector {
    const char *label;
    std::vector<uint8_t> key;
    std::string message;
    const char *code;
};

class HmacKnownAnswer : public ::testing::TestWithParam<HmacVector> {};

// The message is given in two pieces, and a second code over the same message
// shows that finish() starts over.
TEST_P(HmacKnownAnswer, MatchesTheVector)
{
    const HmacVector &v = GetParam();
    // The key is given once, outside the loop, so the second round also shows that finish() keeps
    // the key while it drops the message.
    HmacSha1 mac(v.key.data(), v.key.size());
    const auto *message = reinterpret_cast<const uint8_t *>(v.message.data());
    const size_t half = v.message.size() / 2;
    for (int round = 0; round < 2; ++round) {
        mac.update(message, half);
        mac.update(message + half, v.message.size() - half);
        uint8_t code[HmacSha1::Size];
        mac.finish(code);
        // The std::string on the left makes this a comparison of text and not of pointers.
        EXPECT_EQ(toHex(code, sizeof code), v.code) << "round " << round;
    }
}

// SHA-1 works on 64-byte blocks. The keys of 20 and 4 bytes are padded to a block, while the one
// of 80 bytes has to be hashed down first, which is a separate path in HMAC.
INSTANTIATE_TEST_SUITE_P(
    Vectors, HmacKnownAnswer,
    ::testing::Values(HmacVector{"short_key", std::vector<uint8_t>(20, 0x0b), "Hi There",
                                 "b617318655057264e28bc0b6fb378c8ef146be00"},
                      HmacVector{"text_key", bytesOf("Jefe"), "what do ya want for nothing?",
                                 "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
                      HmacVector{"key_longer_than_a_block", std::vector<uint8_t>(80, 0xaa),
                                 "Test Using Larger Than Block-Size Key - Hash Key First",
                                 "aa4ae5e15272d00e95705637ce8a3b55ed402112"}),
    [](const auto &info) { return std::string(info.param.label); });

// The length of derived also sets how many bytes are asked for.
struct Pbkdf2Vector {
    const char *label;
    std::string password;
    std::string salt;
    unsigned iterations;
    const char *derived;
};

class Pbkdf2KnownAnswer : public ::testing::TestWithParam<Pbkdf2Vector> {};

TEST_P(Pbkdf2KnownAnswer, MatchesTheVector)
{
    const Pbkdf2Vector &v = GetParam();
    // Two hex digits make a byte: 40 digits ask for 20 bytes, the 50 digits of the last vector for
    // 25.
    std::vector<uint8_t> derived(std::string(v.derived).size() / 2);
    HmacSha1::pbkdf2(v.password, reinterpret_cast<const uint8_t *>(v.salt.data()), v.salt.size(), v.iterations,
                     derived.data(), derived.size());
    EXPECT_EQ(toHex(derived.data(), derived.size()), v.derived);
}

// One iteration uses the first HMAC as it is, two add the first XOR step. HMAC-SHA1 gives 20 bytes
// at a time, so the 25 bytes of the last vector need a second block of which five bytes are kept;
// a wrong block counter or a write past the end would show there.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Pbkdf2KnownAnswer,
    ::testing::Values(Pbkdf2Vector{"one_round", "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
                      Pbkdf2Vector{"two_rounds", "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
                      Pbkdf2Vector{"many_rounds", "password", "salt", 4096,
                                   "4b007901b765489abead49d926f721d065a429c1"},
                      Pbkdf2Vector{"two_blocks_cut", "passwordPASSWORDpassword",
                                   "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
                                   "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"}),
    [](const auto &info) { return std::string(info.param.label); });

struct AesVector {
    const char *label;
    size_t keyLength;  // the key is the bytes 00 01 02 ... of this length
    const char *cipherText;
};

class AesKnownAnswer : public ::testing::TestWithParam<AesVector> {};

// The same plaintext block three times in one call: each block on its own.
TEST_P(AesKnownAnswer, EncryptsEachBlockOnItsOwn)
{
    const AesVector &v = GetParam();
    std::vector<uint8_t> key(v.keyLength);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i);
    uint8_t plain[3 * AesBlockEncryptor::BlockSize];
    // Each block is 00 11 22 up to ff; the remainder starts the pattern again at bytes 16 and 32.
    for (size_t i = 0; i < sizeof plain; ++i)
        plain[i] = static_cast<uint8_t>((i % AesBlockEncryptor::BlockSize) * 0x11);
    AesBlockEncryptor cipher;
    ASSERT_TRUE(cipher.setKey(key.data(), key.size()));
    uint8_t encrypted[sizeof plain];
    ASSERT_TRUE(cipher.encrypt(plain, encrypted, 3));
    // Equal input blocks must give equal output blocks, which would fail if the call chained
    // blocks or mixed in a counter.
    EXPECT_EQ(toHex(encrypted, sizeof encrypted), std::string(v.cipherText) + v.cipherText + v.cipherText);
}

// The three key lengths AES defines; each has its own number of rounds and its own key expansion.
INSTANTIATE_TEST_SUITE_P(Vectors, AesKnownAnswer,
                         ::testing::Values(AesVector{"aes128", 16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                                           AesVector{"aes192", 24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                                           AesVector{"aes256", 32, "8ea2b7ca516745bfeafc49904b496089"}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(AesKeys, OtherLengthsAreRefused)
{
    // As long as the longest length tried, so a setKey that did read the key would stay inside the
    // array.
    const uint8_t key[33] = {};
    uint8_t block[AesBlockEncryptor::BlockSize] = {};
    // No key at all, one byte less than the shortest valid key, a length between two valid ones,
    // and one byte more than the longest.
    for (size_t length : {0u, 15u, 20u, 33u}) {
        AesBlockEncryptor cipher;
        EXPECT_FALSE(cipher.setKey(key, length)) << length;
        // A refused key must leave the object unable to encrypt. The cipher is new for each
        // length, so no earlier key can hide a failure.
        EXPECT_FALSE(cipher.encrypt(block, block, 1)) << length;
    }
}

} // namespace
