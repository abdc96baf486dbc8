#pragma once

#include "MethodDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qvzip::engine::deflatecodes {

// The pieces of a deflate reader that do not depend on what is done with the
// symbols: the bit reader, the Huffman tables and the block headers. Shared by
// the Deflate64 decoder and by the block scanner that joins compressed chunks.

constexpr unsigned MaxCodeBits = 15;
constexpr unsigned LiteralCodes = 288;
constexpr unsigned DistanceCodes = 32;
constexpr unsigned EndOfBlock = 256;

constexpr std::array<uint16_t, 32> DistanceBase { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                                  257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                                                  8193, 12289, 16385, 24577, 32769, 49153 };
constexpr std::array<uint8_t, 32> DistanceExtra { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                                  7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14 };
constexpr std::array<uint8_t, 19> CodeLengthOrder { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

// peek, drop and take over a 64-bit buffer of little-endian bits, for
// readers that differ only in how they refill it (Reader::refill leaves at
// least 56 bits).
template <class Reader>
class BitBuffer {
public:
    uint64_t peek() const { return m_bits; }
    void drop(unsigned n)
    {
        m_bits >>= n;
        m_count -= n;
    }
    // n <= 32 bits, refilling as needed.
    uint32_t take(unsigned n)
    {
        if (m_count < n)
            static_cast<Reader *>(this)->refill();
        const uint32_t v = static_cast<uint32_t>(m_bits & ((uint64_t(1) << n) - 1));
        drop(n);
        return v;
    }

protected:
    uint64_t m_bits = 0;   // loaded bits, the next one lowest
    unsigned m_count = 0;  // how many of them are valid
};

// Little-endian bits from the Input's chunks. Past the end of the data it
// reads zero bytes and counts them, so a decoder's hot loop needs no end
// checks; exhausted() tells when more of them were taken than can be
// explained by reading ahead.
class BitReader : public BitBuffer<BitReader> {
public:
    explicit BitReader(MethodDecoder::Input &input) : m_input(input) {}

    // At least 56 bits available afterwards.
    void refill()
    {
        if (m_end - m_next >= 8) {
            uint64_t word;
            std::memcpy(&word, m_next, 8);
            const unsigned bytes = (63 - m_count) >> 3;
            m_bits |= (word & ((uint64_t(1) << (bytes * 8)) - 1)) << m_count;
            m_next += bytes;
            m_count += bytes * 8;
            return;
        }
        while (m_count <= 56) {
            if (m_next == m_end && !nextChunk()) {
                ++m_padding;
                m_count += 8;
                continue;
            }
            m_bits |= uint64_t(*m_next++) << m_count;
            m_count += 8;
        }
    }
    void alignToByte() { drop(m_count % 8); }
    // Copies whole bytes (after alignToByte); false when the data ends.
    bool copyBytes(uint8_t *to, size_t n)
    {
        while (n > 0 && m_count >= 8) {
            if (m_count - 8 < m_padding * 8)
                return false;
            *to++ = static_cast<uint8_t>(m_bits);
            drop(8);
            --n;
        }
        while (n > 0) {
            if (m_next == m_end && !nextChunk())
                return false;
            const size_t k = std::min<size_t>(n, m_end - m_next);
            std::memcpy(to, m_next, k);
            to += k;
            m_next += k;
            n -= k;
        }
        return true;
    }
    // More zero bytes were consumed than the data has.
    bool overrun() const { return m_padding * 8 > m_count; }
    // Far past the end: the decoder is only reading zeros by now.
    bool exhausted() const { return m_padding > 16; }

private:
    bool nextChunk()
    {
        if (m_inputEnded)
            return false;
        size_t length = 0;
        if (!m_input.next(m_next, length) || length == 0) {
            m_inputEnded = true;
            m_next = m_end = nullptr;
            return false;
        }
        m_end = m_next + length;
        return true;
    }

    MethodDecoder::Input &m_input;
    const uint8_t *m_next = nullptr;
    const uint8_t *m_end = nullptr;
    unsigned m_padding = 0;
    bool m_inputEnded = false;
};

// A canonical Huffman code as a lookup table: a primary table indexed by the
// next primaryBits bits, and for longer codes subtables reached through link
// entries. An entry holds the symbol (or subtable offset) above bit 8, the
// code's length (or the subtable's index bits) in bits 0-4, and flags.
class HuffmanTable {
public:
    static constexpr uint32_t Link = 0x20;
    static constexpr uint32_t Invalid = 0x40;

    // False when the lengths over-subscribe the code. An incomplete code is
    // accepted; its unused patterns decode as Invalid.
    bool build(const uint8_t *lengths, unsigned count, unsigned primaryBits)
    {
        m_primaryBits = primaryBits;
        std::array<uint16_t, MaxCodeBits + 1> perLength {};
        unsigned longest = 0;
        for (unsigned i = 0; i < count; ++i) {
            ++perLength[lengths[i]];
            longest = std::max<unsigned>(longest, lengths[i]);
        }
        perLength[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= MaxCodeBits; ++len) {
            left = (left << 1) - perLength[len];
            if (left < 0)
                return false;
        }
        std::array<uint16_t, MaxCodeBits + 2> next {};
        for (unsigned len = 1; len <= MaxCodeBits; ++len)
            next[len + 1] = static_cast<uint16_t>((next[len] + perLength[len]) << 1);
        const unsigned subBits = longest > primaryBits ? longest - primaryBits : 0;
        m_entries.assign(size_t(1) << primaryBits, Invalid);
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            const unsigned len = lengths[symbol];
            if (len == 0)
                continue;
            const unsigned code = reversed(next[len]++, len);
            if (len <= primaryBits) {
                for (unsigned at = code; at < (1u << primaryBits); at += 1u << len)
                    m_entries[at] = (symbol << 8) | len;
                continue;
            }
            const unsigned prefix = code & ((1u << primaryBits) - 1);
            if (!(m_entries[prefix] & Link)) {
                m_entries[prefix] = (static_cast<uint32_t>(m_entries.size()) << 8) | Link | subBits;
                m_entries.resize(m_entries.size() + (size_t(1) << subBits), Invalid);
            }
            const size_t base = m_entries[prefix] >> 8;
            for (unsigned at = code >> primaryBits; at < (1u << subBits); at += 1u << (len - primaryBits))
                m_entries[base + at] = (symbol << 8) | len;
        }
        return true;
    }

    // The entry for the code at the start of bits; its low five bits are the
    // code's length. Check Invalid before using it.
    uint32_t lookup(uint64_t bits) const
    {
        uint32_t e = m_entries[bits & ((1u << m_primaryBits) - 1)];
        if (e & Link)
            e = m_entries[(e >> 8) + ((bits >> m_primaryBits) & ((1u << (e & 31)) - 1))];
        return e;
    }

    // Adds to each decoded length the extra bits that follow the symbol (for
    // symbols first to first + count - 1), so one drop passes over both: for
    // walking a block without decoding it.
    void includeExtraBits(const uint8_t *extra, unsigned first, unsigned count)
    {
        for (uint32_t &e : m_entries) {
            if (e & (Link | Invalid))
                continue;
            const unsigned symbol = e >> 8;
            if (symbol >= first && symbol < first + count)
                e += extra[symbol - first];
        }
    }

    // Makes the codes of symbol first and above decode as Invalid.
    void refuseFrom(unsigned first)
    {
        for (uint32_t &e : m_entries)
            if (!(e & (Link | Invalid)) && (e >> 8) >= first)
                e = Invalid;
    }

private:
    static unsigned reversed(unsigned code, unsigned len)
    {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i, code >>= 1)
            r = (r << 1) | (code & 1);
        return r;
    }

    std::vector<uint32_t> m_entries;
    unsigned m_primaryBits = 0;
};

// The literal/length and distance codes of a block of type 1 or 2, after its
// three header bits.
struct BlockCodes {
    HuffmanTable literals;
    HuffmanTable distances;

    bool buildFixed()
    {
        uint8_t lengths[LiteralCodes + DistanceCodes];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        std::fill(lengths + 288, lengths + 320, 5);
        return literals.build(lengths, LiteralCodes, 10) && distances.build(lengths + 288, DistanceCodes, 8);
    }

    // Bits: BitReader or any reader with the same take, refill, peek, drop and
    // exhausted.
    template <class Bits>
    bool readDynamic(Bits &bits)
    {
        const unsigned literalCount = bits.take(5) + 257;
        const unsigned distanceCount = bits.take(5) + 1;
        const unsigned lengthCount = bits.take(4) + 4;
        if (literalCount > 286)
            return false;
        uint8_t codeLengths[19] {};
        for (unsigned i = 0; i < lengthCount; ++i)
            codeLengths[CodeLengthOrder[i]] = static_cast<uint8_t>(bits.take(3));
        HuffmanTable lengthCode;
        if (!lengthCode.build(codeLengths, 19, 7))
            return false;
        uint8_t lengths[LiteralCodes + DistanceCodes] {};
        const unsigned total = literalCount + distanceCount;
        for (unsigned i = 0; i < total;) {
            bits.refill();
            const uint32_t e = lengthCode.lookup(bits.peek());
            if (e & HuffmanTable::Invalid)
                return false;
            bits.drop(e & 31);
            const unsigned symbol = e >> 8;
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            unsigned repeat = 0;
            uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0)
                    return false;
                value = lengths[i - 1];
                repeat = 3 + bits.take(2);
            } else {
                repeat = symbol == 17 ? 3 + bits.take(3) : 11 + bits.take(7);
            }
            if (repeat > total - i)
                return false;
            std::fill(lengths + i, lengths + i + repeat, value);
            i += repeat;
        }
        if (bits.exhausted() || lengths[EndOfBlock] == 0)
            return false;
        return literals.build(lengths, literalCount, 10) && distances.build(lengths + literalCount, distanceCount, 8);
    }
};

} // namespace qvzip::engine::deflatecodes
