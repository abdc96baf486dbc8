#pragma once

#include "Bzip2Huffman.h"
#include "Bzip2Walk.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvzip::engine {

// One bzip2 block from just after its CRC: read() takes the header, tables
// and symbols and undoes the move-to-front and Burrows-Wheeler stages;
// write() then undoes the final run-length stage straight into the caller's
// buffer, as many times as it takes to drain the block.
//
// Every count and index of the block is checked against the stream's block
// size, so a hostile block costs at most about 5 bytes per byte of that size.
class Bzip2Block {
public:
    enum class Result { Ok, Truncated, Corrupt, Randomised };

    Bzip2Block() = default;
    Bzip2Block(const Bzip2Block &) = delete;
    Bzip2Block &operator=(const Bzip2Block &) = delete;

    // maxLength: the stream's block size (level * 100000). Bits is
    // Bzip2BitReader or a wrapper with its peek/skip/refill/bits/overrun.
    template <class Bits>
    Result read(Bits &in, uint32_t maxLength);
    // Why Corrupt, in a few words.
    const std::string &problem() const { return m_problem; }

    // Up to space bytes of the block's output; fewer only at its end.
    size_t write(uint8_t *out, size_t space);
    bool finished() const { return m_span == m_walk.spans().size() && m_copies == 0; }

private:
    template <class Bits>
    Result readTables(Bits &in);
    template <class Bits>
    Result readSymbols(Bits &in, uint32_t maxLength);
    Result fail(const char *problem);
    void unsort();
    uint32_t *grow(uint32_t used, uint32_t needed, uint32_t maxLength);

    // Selectors past what a full block can use are read and dropped.
    static constexpr size_t MaxSelectors = 18002;
    static constexpr int GroupSize = 50;

    std::unique_ptr<uint32_t[]> m_tt;  // byte | next row << 8
    uint32_t m_ttSize = 0;
    Bzip2Walk m_walk;
    uint32_t m_length = 0;
    uint32_t m_origin = 0;
    std::array<uint32_t, 256> m_counts {};
    std::array<uint8_t, 256> m_symbolToByte {};
    int m_usedBytes = 0;
    int m_groups = 0;
    size_t m_selectorCount = 0;
    std::array<uint8_t, MaxSelectors> m_selectors {};
    std::array<Bzip2Huffman, 6> m_tables {};
    std::string m_problem;

    // Where write() is in the walk's output, and the final run-length state.
    size_t m_span = 0;
    uint32_t m_offset = 0;
    uint32_t m_last = 256;
    uint32_t m_run = 0;
    uint32_t m_copies = 0;
};

} // namespace qvzip::engine
