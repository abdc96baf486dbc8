// The pieces WinZip AES is built from, against the published known answers:
// HMAC-SHA1, PBKDF2 on it, AES block encryption and the format's counter
// mode; and the encryptor against an archive 7-Zip wrote. Built twice,
// against the engine core and against its compact build for the stub, which
// encrypts AES blocks another way.

#include "AesBlockEncryptor.h"
#include "AesEncryptor.h"
#include "EngineTestSupport.h"
#include "HmacSha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qvzip::engine;
using namespace qvzip::enginetest;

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

// The encryptor's own derivation: libcrypto's PKCS5_PBKDF2_HMAC in the
// libraries, the function above in the compact build.
TEST_P(Pbkdf2KnownAnswer, TheEncryptorsDerivationMatchesTheVector)
{
    const Pbkdf2Vector &v = GetParam();
    std::vector<uint8_t> derived(std::string(v.derived).size() / 2);
    ASSERT_TRUE(AesEncryptor::pbkdf2(v.password, reinterpret_cast<const uint8_t *>(v.salt.data()), v.salt.size(),
                                     v.iterations, derived.data(), derived.size()));
    EXPECT_EQ(toHex(derived.data(), derived.size()), v.derived);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Pbkdf2KnownAnswer,
    ::testing::Values(Pbkdf2Vector{"one_round", "password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
                      Pbkdf2Vector{"two_rounds", "password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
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

// The counter mode as the WinZip note describes it: block n of the keystream
// is AES of a block holding n as a little-endian number, starting from 1 (so
// the counter block after 01 00 ... is 02 00 ..., after ff 00 ... comes
// 00 01 ...). The blocks are built here by hand and encrypted with the block
// function checked above against FIPS-197 (key 00 01 ... 1f of its AES-256
// example); the keystream is what encrypting zeros gives.
TEST(AesCounterLayout, KeystreamBlocksAreTheLittleEndianCounterEncrypted)
{
    uint8_t key[32];
    for (size_t i = 0; i < sizeof key; ++i)
        key[i] = static_cast<uint8_t>(i);
    AesBlockEncryptor block;
    ASSERT_TRUE(block.setKey(key, sizeof key));
    const uint8_t fips[16] = { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                               0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff };
    uint8_t check[16];
    ASSERT_TRUE(block.encrypt(fips, check, 1));
    ASSERT_EQ(toHex(check, 16), "8ea2b7ca516745bfeafc49904b496089");

    constexpr size_t Blocks = 70000;  // past the carry into the third byte
    std::vector<uint8_t> stream(Blocks * 16, 0);
    AesCounterMode counterMode;
    ASSERT_TRUE(counterMode.start(key, sizeof key));
    // In uneven steps, across the mode's own refills.
    for (size_t at = 0, step = 1; at < stream.size(); at += step, step = step * 3 % 10007 + 1)
        ASSERT_TRUE(counterMode.apply(stream.data() + at, std::min(step, stream.size() - at)));
    for (const uint64_t n : { 1ull, 2ull, 255ull, 256ull, 257ull, 512ull, 513ull, 65535ull, 65536ull, 65537ull,
                              70000ull }) {
        uint8_t counter[16] = {};
        for (size_t i = 0; i < 8; ++i)
            counter[i] = static_cast<uint8_t>(n >> (8 * i));
        uint8_t expected[16];
        ASSERT_TRUE(block.encrypt(counter, expected, 1));
        EXPECT_EQ(toHex(stream.data() + (n - 1) * 16, 16), toHex(expected, 16)) << "block " << n;
    }
    // Started at any byte, the mode continues the same stream.
    for (const uint64_t offset : { 7ull, 16ull, 4095ull * 16 + 9, 8192ull * 16, 69999ull * 16 + 15 }) {
        std::vector<uint8_t> rest(stream.size() - offset, 0);
        AesCounterMode later;
        ASSERT_TRUE(later.start(key, sizeof key, offset));
        ASSERT_TRUE(later.apply(rest.data(), rest.size()));
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), stream.begin() + static_cast<ptrdiff_t>(offset)))
            << "from " << offset;
    }
}

uint16_t le16(const std::string &bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Given the salt 7-Zip chose, the encryptor gives 7-Zip's verifier, encrypted
// bytes and authentication code: the whole chain, checked by another writer.
TEST(AesEncryptorAgainstPeer, MatchesSevenZipsStoredEntry)
{
    TempDir dir;
    const std::string plain = sampleData(70001, 3);
    writeFile(dir / "plain.txt", plain);
    const std::string password = "correct horse battery";  // 7-Zip writes zip passwords in ASCII only
    std::string out;
    ASSERT_EQ(run("cd " + quote(dir.path()) + " && 7zz a -tzip -mx0 -mem=AES256 -p" + quote(password)
                      + " peer.zip plain.txt", &out), 0) << out;
    const std::string zip = readFile(dir / "peer.zip");
    ASSERT_GT(zip.size(), 30u);
    ASSERT_EQ(le16(zip, 8), 99) << "method";
    const size_t data = 30 + le16(zip, 26) + le16(zip, 28);
    ASSERT_GE(zip.size(), data + AesEncryptor::Overhead + plain.size());
    const auto *salt = reinterpret_cast<const uint8_t *>(zip.data() + data);

    AesEncryptor aes;
    ASSERT_TRUE(aes.start(password, salt));
    EXPECT_EQ(toHex(aes.header(), AesEncryptor::HeaderSize),
              toHex(reinterpret_cast<const uint8_t *>(zip.data() + data), AesEncryptor::HeaderSize));
    std::vector<uint8_t> encrypted(plain.begin(), plain.end());
    // In two calls, the first not a whole number of blocks.
    ASSERT_TRUE(aes.encrypt(encrypted.data(), 1000));
    ASSERT_TRUE(aes.encrypt(encrypted.data() + 1000, encrypted.size() - 1000));
    EXPECT_EQ(0, std::memcmp(encrypted.data(), zip.data() + data + AesEncryptor::HeaderSize, encrypted.size()));
    uint8_t code[AesEncryptor::AuthCodeSize];
    aes.finish(code);
    EXPECT_EQ(toHex(code, sizeof code),
              toHex(reinterpret_cast<const uint8_t *>(zip.data() + data + AesEncryptor::HeaderSize + plain.size()),
                    sizeof code));

    // Another password gives another verifier (and so is refused).
    AesEncryptor other;
    ASSERT_TRUE(other.start("correct horse", salt));
    EXPECT_NE(toHex(other.header(), AesEncryptor::HeaderSize), toHex(aes.header(), AesEncryptor::HeaderSize));
}

// Two entries never share a salt, so never a key.
TEST(AesEncryptorSalt, IsFreshEachTime)
{
    AesEncryptor a;
    AesEncryptor b;
    ASSERT_TRUE(a.start("same"));
    ASSERT_TRUE(b.start("same"));
    EXPECT_NE(toHex(a.header(), AesEncryptor::SaltSize), toHex(b.header(), AesEncryptor::SaltSize));
    EXPECT_NE(toHex(a.key(), AesEncryptor::KeySize), toHex(b.key(), AesEncryptor::KeySize));
}

} // namespace
