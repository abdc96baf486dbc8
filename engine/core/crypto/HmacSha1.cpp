// SHA1_Init and its kin are deprecated in OpenSSL 3 in favour of the EVP layer,
// which is the part this class exists to avoid.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "HmacSha1.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace qvzip::engine {
namespace {

constexpr size_t BlockSize = 64;

// Leaves context as it stands after hashing one whole block of key XOR pad. That block is the same
// for every message under the key, so a copy of the context replaces hashing it again.
void startWithPad(SHA_CTX &context, const uint8_t key[BlockSize], uint8_t pad)
{
    uint8_t block[BlockSize];
    for (size_t i = 0; i < BlockSize; ++i)
        block[i] = key[i] ^ pad;
    SHA1_Init(&context);
    SHA1_Update(&context, block, BlockSize);
    OPENSSL_cleanse(block, sizeof block);
}

} // namespace

HmacSha1::HmacSha1(const uint8_t *key, size_t keyLength)
{
    // The zeros pad a short key to 64 bytes. A longer key is replaced by its 20-byte hash,
    // followed by 44 zeros.
    uint8_t padded[BlockSize] = {};
    if (keyLength > BlockSize) {
        // Not SHA1(), which goes through the EVP layer.
        SHA_CTX keyHash;
        SHA1_Init(&keyHash);
        SHA1_Update(&keyHash, key, keyLength);
        SHA1_Final(padded, &keyHash);
    } else if (keyLength > 0) {
        std::memcpy(padded, key, keyLength);
    }
    startWithPad(m_innerStart, padded, 0x36);
    startWithPad(m_outerStart, padded, 0x5c);
    OPENSSL_cleanse(padded, sizeof padded);
    m_inner = m_innerStart;
}

HmacSha1::~HmacSha1()
{
    OPENSSL_cleanse(&m_innerStart, sizeof m_innerStart);
    OPENSSL_cleanse(&m_outerStart, sizeof m_outerStart);
    OPENSSL_cleanse(&m_inner, sizeof m_inner);
}

void HmacSha1::update(const uint8_t *data, size_t length)
{
    SHA1_Update(&m_inner, data, length);
}

void HmacSha1::finish(uint8_t code[Size])
{
    uint8_t innerHash[Size];
    SHA1_Final(innerHash, &m_inner);
    // Works on a copy, so m_outerStart stays usable for the next code.
    SHA_CTX outer = m_outerStart;
    SHA1_Update(&outer, innerHash, Size);
    SHA1_Final(code, &outer);
    OPENSSL_cleanse(innerHash, sizeof innerHash);
    m_inner = m_innerStart;
}

// Each 20-byte output block is the XOR of a chain of codes: the first over salt and block number,
// each later one over the code before it. One mac serves them all, because finish() puts it back
// to its keyed start.
void HmacSha1::pbkdf2(std::string_view password, const uint8_t *salt, size_t saltLength, unsigned iterations,
                      uint8_t *derived, size_t length)
{
    HmacSha1 mac(reinterpret_cast<const uint8_t *>(password.data()), password.size());
    uint8_t round[Size];
    uint8_t sum[Size];
    for (uint32_t blockNumber = 1; length > 0; ++blockNumber) {
        // The block number goes in big-endian and counts from 1, so the first block hashes 00 00
        // 00 01.
        const uint8_t number[4] = { uint8_t(blockNumber >> 24), uint8_t(blockNumber >> 16), uint8_t(blockNumber >> 8),
                                    uint8_t(blockNumber) };
        mac.update(salt, saltLength);
        mac.update(number, sizeof number);
        mac.finish(round);
        std::memcpy(sum, round, Size);
        // Starts at 1 because the code over the salt was the first round; 1000 iterations run this
        // 999 times.
        for (unsigned i = 1; i < iterations; ++i) {
            mac.update(round, Size);
            mac.finish(round);
            for (size_t j = 0; j < Size; ++j)
                sum[j] ^= round[j];
        }
        // The last block may be cut: 66 bytes are taken as 20, 20, 20 and 6.
        const size_t taken = std::min(length, Size);
        std::memcpy(derived, sum, taken);
        derived += taken;
        length -= taken;
    }
    OPENSSL_cleanse(round, sizeof round);
    OPENSSL_cleanse(sum, sizeof sum);
}

} // namespace qvzip::engine
