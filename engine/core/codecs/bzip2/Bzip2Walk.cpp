/*
 * Follows a block's row links from several starting rows at once and lists the resulting pieces in
 * text order. run() tries this with walkChains() and order(), and falls back to walkOne() when the
 * block is small or the pieces do not join into one cycle. Within walkChains(), step() advances
 * the lanes without bounds checks and settle() does the bookkeeping between batches. The chains
 * temporarily mark entries of the caller's table.
 */
#include "Bzip2Walk.h"

#include <algorithm>

namespace qvzip::engine {

namespace {

// Rows of a block are below 2^20, so bits 28-31 of an entry are free: bit
// 31 flags the rows where a chain starts.
constexpr uint32_t Mark = 0x80000000u;
constexpr uint32_t RowMask = 0xFFFFF;
constexpr uint32_t NoPage = 0xFFFFFFFFu;
// Pieces long enough that their bookkeeping does not show, and few enough
// that finding the next one by its start stays a short search.
constexpr uint32_t SegmentLength = 16384;
constexpr uint32_t MaxSegments = 64;

} // namespace

void Bzip2Walk::reserve(uint32_t length, uint32_t segments)
{
    // Each segment can leave its last page partly filled, hence a page more per segment. 900000
    // rows in 54 segments need 878 + 54 + 1 = 933 pages. The pool is reused or replaced here, so
    // spans from an earlier run() do not outlive the next.
    const uint32_t pages = length / PageSize + segments + 1;
    if (pages > m_poolPages) {
        m_pool.reset(new uint8_t[size_t(pages) * PageSize]);
        m_nextPage.resize(pages);
        m_poolPages = pages;
    }
    m_pagesUsed = 0;
}

void Bzip2Walk::run(uint32_t *tt, uint32_t length, uint32_t first)
{
    // Below 32768 rows this gives 1 and the block goes straight to walkOne(); 900000 rows give 54.
    const uint32_t segments = std::clamp(length / SegmentLength, 1u, MaxSegments);
    reserve(length, segments);
    m_spans.clear();
    if (segments >= 2 && walkChains(tt, length, first, segments) && order(length))
        return;
    // order() may have listed some pieces before it failed.
    m_spans.clear();
    walkOne(tt, length, first);
}

void Bzip2Walk::walkOne(const uint32_t *tt, uint32_t length, uint32_t first)
{
    uint8_t *out = m_pool.get();
    uint32_t pos = first;
    // Counting steps instead of looking for the end keeps this finite and inside the pool,
    // whatever cycle the links form.
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t e = tt[pos];
        out[i] = uint8_t(e);
        pos = (e >> 8) & RowMask;
    }
    m_spans.push_back({ out, length });
}

void Bzip2Walk::markStarts(uint32_t *tt, uint32_t length, uint32_t first, uint32_t segments)
{
    m_segments.clear();
    m_segments.push_back({ first });
    tt[first] |= Mark;
    for (uint32_t k = 1; k < segments; ++k) {
        const uint32_t row = uint32_t(uint64_t(k) * length / segments);
        // If first falls on one of these rows it is not added twice, so there can be fewer
        // segments than asked for.
        if (!(tt[row] & Mark)) {
            tt[row] |= Mark;
            m_segments.push_back({ row });
        }
    }
    // A parked chain spins here: a marked row linking to itself.
    tt[length] = Mark | length << 8;
    m_nextSegment = 0;
    m_written = 0;
}

bool Bzip2Walk::startLane(Lane &lane, const uint32_t *tt)
{
    // Running out of pages leaves segments unclaimed, which walkChains() reports as failure at its
    // end.
    if (m_nextSegment == m_segments.size() || m_pagesUsed == m_poolPages)
        return false;
    Segment &s = m_segments[m_nextSegment];
    lane.segment = uint32_t(m_nextSegment++);
    lane.page = s.firstPage = m_pagesUsed++;
    m_nextPage[lane.page] = NoPage;
    lane.out = page(lane.page);
    lane.end = lane.out + PageSize;
    // The first byte is taken here because the start row carries the mark, which step() would read
    // as the end of the chain.
    const uint32_t e = tt[s.start];
    *lane.out++ = uint8_t(e);
    lane.pos = (e >> 8) & RowMask;
    s.length = 1;
    ++m_written;
    return true;
}

bool Bzip2Walk::nextPage(Lane &lane)
{
    if (m_pagesUsed == m_poolPages)
        return false;
    const uint32_t p = m_pagesUsed++;
    m_nextPage[lane.page] = p;
    m_nextPage[p] = NoPage;
    lane.page = p;
    lane.out = page(p);
    lane.end = lane.out + PageSize;
    return true;
}

// Each round moves every lane one row, so their loads can overlap. The caller keeps steps within
// the room left in the fullest page.
void Bzip2Walk::step(Lane *lanes, int active, uint32_t steps, const uint32_t *tt, uint32_t parked)
{
    for (uint32_t i = 0; i < steps; ++i) {
        for (int l = 0; l < active; ++l) {
            Lane &lane = lanes[l];
            const uint32_t e = tt[lane.pos];
            if (__builtin_expect(e & Mark, 0)) {
                // The marked row's byte belongs to the segment starting there, so it is not
                // written. The end is recorded once; after that the lane idles on the spare entry.
                if (lane.pos != parked) {
                    m_segments[lane.segment].end = lane.pos;
                    lane.pos = parked;
                }
                continue;
            }
            *lane.out++ = uint8_t(e);
            lane.pos = e >> 8;
        }
    }
}

bool Bzip2Walk::settle(Lane *lanes, int &active, const uint32_t *tt, uint32_t parked)
{
    for (int l = 0; l < active;) {
        Lane &lane = lanes[l];
        const uint32_t n = uint32_t(lane.out - lane.before);
        m_segments[lane.segment].length += n;
        m_written += n;
        // A finished lane takes the next segment. When none can start, the last lane moves into
        // this slot and l stays put, so that the moved lane is settled too.
        if (lane.pos == parked) {
            if (startLane(lane, tt))
                ++l;
            else
                lane = lanes[--active];
            continue;
        }
        // A full page must be replaced now, or the next batch would have no room for a step.
        if (lane.out == lane.end && !nextPage(lane))
            return false;
        ++l;
    }
    return true;
}

bool Bzip2Walk::walkChains(uint32_t *tt, uint32_t length, uint32_t first, uint32_t segments)
{
    markStarts(tt, length, first, segments);
    const uint32_t parked = length;
    Lane lanes[Lanes];
    int active = 0;
    while (active < Lanes && startLane(lanes[active], tt))
        ++active;
    bool ok = true;
    while (active > 0 && ok) {
        uint32_t steps = PageSize;
        for (int l = 0; l < active; ++l) {
            steps = std::min(steps, uint32_t(lanes[l].end - lanes[l].out));
            lanes[l].before = lanes[l].out;
        }
        // A block whose links hold a cycle without a mark would walk
        // forever: no more steps than the block has bytes.
        const uint64_t budget = m_written < length ? (length - m_written) / uint64_t(active) : 0;
        // With 1200 bytes missing and 12 lanes, at most 100 steps are taken. The minimum of 1 lets
        // lanes that have written their last byte still reach the mark that ends them.
        step(lanes, active, uint32_t(std::clamp<uint64_t>(budget, 1, steps)), tt, parked);
        ok = settle(lanes, active, tt, parked) && m_written <= length;
    }
    // Marks come off on failure too, leaving the rows as they were for walkOne().
    for (const Segment &s : m_segments)
        tt[s.start] &= ~Mark;
    return ok && m_nextSegment == m_segments.size() && m_written == length;
}

bool Bzip2Walk::order(uint32_t length)
{
    // Each piece ended where another begins; from the first piece, the
    // pieces must come round to it again after visiting each exactly once.
    std::vector<bool> seen(m_segments.size());
    uint64_t total = 0;
    // Segment 0 starts at the block's first row, as markStarts() adds it first.
    size_t at = 0;
    for (size_t visited = 0; visited < m_segments.size(); ++visited) {
        if (seen[at])
            return false;
        seen[at] = true;
        const Segment &s = m_segments[at];
        uint32_t left = s.length;
        // Only a segment's last used page is partly filled: 2500 bytes become spans of 1024, 1024
        // and 452.
        for (uint32_t p = s.firstPage; left > 0 && p != NoPage; p = m_nextPage[p]) {
            const uint32_t n = std::min(left, PageSize);
            m_spans.push_back({ page(p), n });
            left -= n;
        }
        if (left > 0)
            return false;
        total += s.length;
        // Pieces running 7 to 0, 0 to 20 and 20 to 7 are listed in that order, and the last leads
        // back to the first.
        size_t next = 0;
        while (next < m_segments.size() && m_segments[next].start != s.end)
            ++next;
        if (next == m_segments.size())
            return false;
        at = next;
    }
    return at == 0 && total == length;
}

} // namespace qvzip::engine
