#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qvzip::engine {

// The last step of undoing the Burrows-Wheeler transform: following the
// next-row links of a block from its first row yields its bytes in order.
// Each step is a load that depends on the one before, mostly from memory
// beyond the caches, so one chain would spend its time waiting. Instead
// the rows are cut at a few dozen starting points and several chains are
// followed side by side; each stops where another one starts, and the
// pieces are put back in order by those meeting points.
//
// The pieces land in pages of a pool about the block's size; spans() lists
// them in text order. Blocks whose links do not form one cycle (possible for
// a periodic block, or a damaged one) are walked as a single chain.
class Bzip2Walk {
public:
    struct Span {
        const uint8_t *data;
        uint32_t length;
    };

    Bzip2Walk() = default;
    Bzip2Walk(const Bzip2Walk &) = delete;
    Bzip2Walk &operator=(const Bzip2Walk &) = delete;

    // tt[i]: byte of row i in bits 0-7, next row in bits 8-27; length rows
    // plus one spare entry. first: the row holding the block's first byte.
    void run(uint32_t *tt, uint32_t length, uint32_t first);
    const std::vector<Span> &spans() const { return m_spans; }

private:
    struct Segment {
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t length = 0;
        uint32_t firstPage = 0;
    };
    // One chain in flight, writing into its current page.
    struct Lane {
        uint32_t pos = 0;
        uint32_t segment = 0;
        uint32_t page = 0;
        uint8_t *out = nullptr;
        uint8_t *end = nullptr;
        uint8_t *before = nullptr;  // out when the current batch of steps began
    };
    static constexpr uint32_t PageSize = 1024;
    // Enough chains in flight to keep the memory system busy.
    static constexpr int Lanes = 12;

    uint8_t *page(uint32_t index) { return m_pool.get() + size_t(index) * PageSize; }
    void reserve(uint32_t length, uint32_t segments);
    bool walkChains(uint32_t *tt, uint32_t length, uint32_t first, uint32_t segments);
    void markStarts(uint32_t *tt, uint32_t length, uint32_t first, uint32_t segments);
    bool startLane(Lane &lane, const uint32_t *tt);
    bool nextPage(Lane &lane);
    void step(Lane *lanes, int active, uint32_t steps, const uint32_t *tt, uint32_t parked);
    bool settle(Lane *lanes, int &active, const uint32_t *tt, uint32_t parked);
    bool order(uint32_t length);
    void walkOne(const uint32_t *tt, uint32_t length, uint32_t first);

    std::unique_ptr<uint8_t[]> m_pool;
    uint32_t m_poolPages = 0;
    uint32_t m_pagesUsed = 0;
    std::vector<uint32_t> m_nextPage;  // per page, the segment's next page
    std::vector<Segment> m_segments;
    std::vector<Span> m_spans;
    size_t m_nextSegment = 0;
    uint64_t m_written = 0;  // bytes out of all chains so far
};

} // namespace qvzip::engine
