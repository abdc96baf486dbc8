/*
 * Decodes bzip2 streams back to back into one shared output buffer, which flush() hands to the
 * Output when it is full and again at the end. decode() loops over streams, readStream() over the
 * blocks of one stream, and readBlock() drains a block while computing its CRC. Blocks with the
 * randomised bit take a detour through libbz2 but fill the same buffer.
 */
#include "Bzip2Stream.h"

#include "Bzip2BitRecorder.h"
#include "Bzip2Crc.h"

#include <bzlib.h>

namespace qvzip::engine {

namespace {

constexpr uint64_t BlockMagic = 0x314159265359ull;
constexpr uint64_t EndMagic = 0x177245385090ull;

uint64_t read48(Bzip2BitReader &in)
{
    // The high half needs a statement of its own: C++ does not fix the order in which the operands
    // of | are evaluated, and the reads must happen in stream order.
    const uint64_t high = in.bits(24);
    return high << 24 | in.bits(24);
}

} // namespace

Bzip2Stream::Bzip2Stream(MethodDecoder::Input &input, MethodDecoder::Output &output)
    : m_in(input), m_output(output)
{
}

Bzip2Stream::~Bzip2Stream() = default;

Bzip2Stream::Result Bzip2Stream::fail(std::string problem)
{
    m_problem = std::move(problem);
    return Result::Corrupt;
}

bool Bzip2Stream::flush()
{
    // A refused write returns before the counters change, so m_produced counts accepted bytes
    // only.
    if (m_fill > 0 && !m_output.write(m_out.data(), m_fill))
        return false;
    m_produced += m_fill;
    m_fill = 0;
    return true;
}

Bzip2Stream::Result Bzip2Stream::decode(uint64_t declaredSize)
{
    for (bool first = true;; first = false) {
        // The first stream is read even when declaredSize is 0, so an empty entry must still hold
        // a whole stream.
        if (!first) {
            // Streams end on a byte boundary; parallel compressors simply
            // write the next one after it.
            m_in.alignToByte();
            // Bytes still waiting in m_out count as output here.
            if (m_produced + m_fill >= declaredSize || m_in.atEnd())
                break;
        }
        const Result r = readStream();
        // What was decoded before a truncated or corrupt spot is still delivered. If the Output
        // refuses that last piece, Stopped replaces the original result.
        if (r != Result::Done)
            return r == Result::Stopped || flush() ? r : Result::Stopped;
    }
    return flush() ? Result::Done : Result::Stopped;
}

Bzip2Stream::Result Bzip2Stream::readStream()
{
    const uint32_t signature = m_in.bits(24);
    const uint32_t digit = m_in.bits(8);
    // Tested before the values are judged, so that input cut short reports Truncated and not
    // Corrupt.
    if (m_in.overrun())
        return Result::Truncated;
    if (signature != 0x425A68 || digit < '1' || digit > '9')
        return fail("not a bzip2 stream");
    const int level = int(digit - '0');
    uint32_t combined = 0;
    for (;;) {
        // A block and the end record have the same shape, 48 bits of magic and then a CRC: the
        // block's own, or the combined one.
        const uint64_t magic = read48(m_in);
        const uint32_t crc = m_in.bits(32);
        if (m_in.overrun())
            return Result::Truncated;
        if (magic == EndMagic)
            return crc == combined ? Result::Done : fail("bzip2 stream CRC mismatch");
        if (magic != BlockMagic)
            return fail("bad bzip2 block header");
        const Result r = readBlock(level, crc);
        if (r != Result::Done)
            return r;
        // Rotate left by one, then XOR, so block order matters. Starting from 0, a single block's
        // combined value is simply its own CRC.
        combined = (combined << 1 | combined >> 31) ^ crc;
    }
}

Bzip2Stream::Result Bzip2Stream::readBlock(int level, uint32_t crc)
{
    // peek() leaves the bit in place, because Bzip2Block::read() expects to start with it.
    m_in.refill();
    if (m_in.peek(1))
        return readRandomisedBlock(level, crc);
    switch (m_block->read(m_in, uint32_t(level) * 100000)) {
    case Bzip2Block::Result::Ok:
        break;
    case Bzip2Block::Result::Truncated:
        return Result::Truncated;
    case Bzip2Block::Result::Corrupt:
    case Bzip2Block::Result::Randomised:
        return fail(m_block->problem());
    }
    Bzip2Crc check;
    while (!m_block->finished()) {
        // Making room first means write() never gets zero space. A block can span several flushes,
        // so part of it may have reached the Output before its CRC is compared.
        if (m_fill == m_out.size() && !flush())
            return Result::Stopped;
        const size_t n = m_block->write(m_out.data() + m_fill, m_out.size() - m_fill);
        check.update(m_out.data() + m_fill, n);
        m_fill += n;
    }
    return check.value() == crc ? Result::Done : fail("bzip2 block CRC mismatch");
}

Bzip2Stream::Result Bzip2Stream::readRandomisedBlock(int level, uint32_t crc)
{
    // readStream() has already consumed everything up to the block's CRC, so those fields are
    // written again by hand; the rest is recorded as read() takes it.
    Bzip2BitRecorder recorder(m_in);
    recorder.put(0x425A68, 24);
    recorder.put(uint32_t('0' + level), 8);
    recorder.put(uint32_t(BlockMagic >> 24), 24);
    recorder.put(uint32_t(BlockMagic & 0xFFFFFF), 24);
    recorder.put(crc, 32);
    switch (m_block->read(recorder, uint32_t(level) * 100000)) {
    case Bzip2Block::Result::Randomised:
        break;
    case Bzip2Block::Result::Truncated:
        return Result::Truncated;
    case Bzip2Block::Result::Ok:
    case Bzip2Block::Result::Corrupt:
        return fail(m_block->problem());
    }
    // A stream of this one block: its combined CRC is the block's.
    recorder.put(uint32_t(EndMagic >> 24), 24);
    // The end record directly follows the recorded bits, so read() must have consumed the block to
    // its last bit when it answers Randomised.
    recorder.put(uint32_t(EndMagic & 0xFFFFFF), 24);
    recorder.put(crc, 32);
    std::vector<uint8_t> packed = recorder.finish();

    bz_stream s {};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return Result::OutOfMemory;
    s.next_in = reinterpret_cast<char *>(packed.data());
    s.avail_in = unsigned(packed.size());
    Bzip2Crc check;
    int r = BZ_OK;
    while (r == BZ_OK) {
        if (m_fill == m_out.size() && !flush()) {
            BZ2_bzDecompressEnd(&s);
            return Result::Stopped;
        }
        s.next_out = reinterpret_cast<char *>(m_out.data() + m_fill);
        s.avail_out = unsigned(m_out.size() - m_fill);
        r = BZ2_bzDecompress(&s);
        const size_t n = m_out.size() - m_fill - s.avail_out;
        check.update(m_out.data() + m_fill, n);
        m_fill += n;
        // With no input left and nothing produced, another call could not make progress, so the
        // loop ends with an error.
        if (r == BZ_OK && n == 0 && s.avail_in == 0)
            r = BZ_UNEXPECTED_EOF;
    }
    BZ2_bzDecompressEnd(&s);
    if (r == BZ_MEM_ERROR)
        return Result::OutOfMemory;
    // The rebuilt stream holds one block, so the CRC over all its output is comparable with the
    // block's.
    if (r != BZ_STREAM_END || check.value() != crc)
        return fail("bad randomised bzip2 block");
    return Result::Done;
}

} // namespace qvzip::engine
