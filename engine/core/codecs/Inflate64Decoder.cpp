/*
 * Decodes a Deflate64 stream from an Input to an Output. run() reads each block's header and hands
 * the block to storedBlock() or codedBlock(), which append to one flat buffer at m_at. flush()
 * passes on the bytes between m_flushed and m_at and can slide the last 64 KiB to the front, so
 * that later matches still find their source. Both block methods flush before they append, because
 * the buffer's size relies on m_at being below FlushAt when a match or stored block starts. The
 * first status other than Done ends the run.
 */
#include "Inflate64Decoder.h"

#include "DeflateCodes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qvzip::engine {

namespace {

using Status = MethodDecoder::Status;
using namespace deflatecodes;

constexpr size_t Window = 64 * 1024;
constexpr size_t MaxMatch = 3 + 65535;
// Decoded bytes are passed on when this much follows the history.
constexpr size_t FlushAt = Window + MethodDecoder::OutputChunk;
// Room for one more match after FlushAt, and for copying matches eight
// bytes at a time past their end.
constexpr size_t BufferSize = FlushAt + MaxMatch + 16;

constexpr std::array<uint16_t, 29> LengthBase { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                                35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3 };
constexpr std::array<uint8_t, 29> LengthExtra { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16 };

class Inflater {
public:
    Inflater(MethodDecoder::Input &input, MethodDecoder::Output &output) : m_bits(input), m_output(output) {}

    Status run()
    {
        bool last = false;
        while (!last) {
            last = m_bits.take(1) != 0;
            const uint32_t type = m_bits.take(2);
            // Stands for block type 3, which none of the branches below takes.
            Status s = Status::Corrupt;
            if (type == 0)
                s = storedBlock();
            else if (type == 1)
                s = m_codes.buildFixed() ? codedBlock() : Status::Corrupt;
            else if (type == 2)
                s = m_codes.readDynamic(m_bits) ? codedBlock() : Status::Corrupt;
            // Whatever went wrong after the data ran out, that is the cause.
            if (s != Status::Stopped && m_bits.overrun())
                s = Status::Truncated;
            // Bytes decoded since the last flush are dropped here: only a complete stream reaches
            // the final flush.
            if (s != Status::Done)
                return s;
        }
        return flush(false) ? Status::Done : Status::Stopped;
    }

private:
    // Passes on what follows the history; with keepHistory, moves the last
    // 64 KiB to the front to go on.
    bool flush(bool keepHistory)
    {
        if (m_at > m_flushed && !m_output.write(m_buffer.data() + m_flushed, m_at - m_flushed))
            return false;
        m_flushed = m_at;
        // Afterwards m_at is exactly 65536, so the farthest Deflate64 distance still lands inside
        // the buffer.
        if (keepHistory && m_at > Window) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_at - Window, Window);
            m_at = m_flushed = Window;
        }
        return true;
    }

    Status storedBlock()
    {
        m_bits.alignToByte();
        const uint32_t length = m_bits.take(16);
        const uint32_t check = m_bits.take(16);
        if (m_bits.overrun())
            return Status::Truncated;
        // The second field must be the complement of the first: length 5 goes with check 0xfffa.
        if ((length ^ 0xffff) != check)
            return Status::Corrupt;
        // A stored block is at most 64 KiB, and FlushAt leaves room for more.
        if (m_at >= FlushAt && !flush(true))
            return Status::Stopped;
        if (!m_bits.copyBytes(m_buffer.data() + m_at, length))
            return Status::Truncated;
        m_at += length;
        return Status::Done;
    }

    Status codedBlock()
    {
        uint8_t *const buffer = m_buffer.data();
        for (;;) {
            // Checked before every symbol, so a match starts below FlushAt and even the longest
            // one, 65538 bytes, fits behind it.
            if (m_at >= FlushAt && !flush(true))
                return Status::Stopped;
            if (m_bits.exhausted())
                return Status::Truncated;
            m_bits.refill();
            uint32_t e = m_codes.literals.lookup(m_bits.peek());
            if (e & HuffmanTable::Invalid)
                return Status::Corrupt;
            // A table entry holds the code's bit count in its low 5 bits and the symbol from bit 8
            // up.
            m_bits.drop(e & 31);
            const unsigned symbol = e >> 8;
            if (symbol < 256) {
                buffer[m_at++] = static_cast<uint8_t>(symbol);
                continue;
            }
            if (symbol == EndOfBlock)
                return Status::Done;
            if (symbol > 285)
                return Status::Corrupt;
            const unsigned lengthCode = symbol - 257;
            const unsigned extra = LengthExtra[lengthCode];
            // Symbol 266 gives lengthCode 9: base 13 and one extra bit, so 13 or 14 bytes. Symbol
            // 285 gives base 3 and 16 extra bits, so 3 to 65538.
            const size_t length = LengthBase[lengthCode] + (m_bits.peek() & ((1u << extra) - 1));
            m_bits.drop(extra);
            m_bits.refill();
            e = m_codes.distances.lookup(m_bits.peek());
            if (e & HuffmanTable::Invalid)
                return Status::Corrupt;
            m_bits.drop(e & 31);
            const unsigned distanceCode = e >> 8;
            const unsigned distanceBits = DistanceExtra[distanceCode];
            const size_t distance = DistanceBase[distanceCode] + (m_bits.peek() & ((1u << distanceBits) - 1));
            m_bits.drop(distanceBits);
            // Until the first slide m_at counts all output so far, so this refuses matches that
            // reach before the start of the data. After a slide at least 64 KiB lie behind m_at.
            if (distance > m_at)
                return Status::Corrupt;
            copyMatch(buffer + m_at, distance, length);
            m_at += length;
        }
    }

    // Copies forward, so a distance below the length repeats the pattern.
    static void copyMatch(uint8_t *to, size_t distance, size_t length)
    {
        const uint8_t *from = to - distance;
        // From a distance of 8 on, each 8-byte load ends at or before the place it is stored to,
        // so it reads only finished bytes. A shorter distance needs the byte loop: distance 1 and
        // length 5 repeat the previous byte five times.
        if (distance >= 8) {
            // Writes up to 7 bytes past the end, which BufferSize allows for
            // and the next bytes overwrite.
            for (size_t i = 0; i < length; i += 8)
                std::memcpy(to + i, from + i, 8);
            return;
        }
        for (size_t i = 0; i < length; ++i)
            to[i] = from[i];
    }

    BitReader m_bits;
    MethodDecoder::Output &m_output;
    BlockCodes m_codes;
    std::vector<uint8_t> m_buffer = std::vector<uint8_t>(BufferSize);
    // End of the decoded bytes in m_buffer. m_flushed never passes it, and what lies before
    // m_flushed has already been written out.
    size_t m_at = 0;
    size_t m_flushed = 0;
};

} // namespace

MethodDecoder::Status Inflate64Decoder::decode(Input &input, Output &output, uint64_t)
{
    Inflater inflater(input, output);
    const Status status = inflater.run();
    if (status == Status::Corrupt)
        return failWith(status, "not a valid Deflate64 stream");
    return status;
}

} // namespace qvzip::engine
