// Deflate64 streams written here bit by bit, one per difference from deflate:
// lengths up to 65538 through length code 285, distances past 32 KiB through
// codes 30 and 31, history kept across stored, fixed and dynamic blocks and
// across the decoder's output chunks. 7zz must accept each stream too, so the
// writer below cannot drift from the format unnoticed.

#include "ArchiveExtractor.h"
#include "EngineTestSupport.h"
#include "EntryDecoder.h"
#include "MemorySource.h"
#include "TestZipWriter.h"
#include "qvzip/EngineErrors.h"

#include <gtest/gtest.h>

#include <array>

using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
using qvzip::engine::ArchiveExtractor;
using qvzip::engine::EngineError;
using qvzip::engine::EntryDecoder;
using qvzip::engine::EntryOutput;
using qvzip::engine::MemorySource;

namespace {

// Index i belongs to length code 257 + i. The last entry is where the format departs from deflate:
// base 3 with 16 extra bits covers 3 to 65538, where deflate has a fixed 258.
constexpr std::array<unsigned, 29> LengthBase { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                                35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3 };
constexpr std::array<unsigned, 29> LengthExtra { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16 };
// Codes 30 and 31, unused in deflate, start at 32769 and 49153. With 14 extra bits each they reach
// 49152 and 65536.
constexpr std::array<unsigned, 32> DistanceBase { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                                  257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                                                  8193, 12289, 16385, 24577, 32769, 49153 };
constexpr std::array<unsigned, 32> DistanceExtra { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                                   7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14 };

// Packs values into bytes from the lowest bit up. Fewer than 8 bits stay in the accumulator
// between calls, so 32 more fit easily.
class BitWriter {
public:
    void bits(uint32_t value, unsigned count)
    {
        // The value is not masked, so it must fit in count bits or it would spill into the
        // following field. For example, a 1 in one bit and then a 2 in two bits give binary 101.
        m_acc |= uint64_t(value) << m_count;
        m_count += count;
        while (m_count >= 8) {
            m_out += static_cast<char>(m_acc & 0xff);
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void code(uint32_t code, unsigned length)
    {
        // Reverses the code, because bits() sends the lowest bit first: 110 of length 3 becomes
        // 011.
        uint32_t r = 0;
        for (unsigned i = 0; i < length; ++i)
            r |= ((code >> i) & 1) << (length - 1 - i);
        bits(r, length);
    }
    // Pads with zero bits up to the next byte and adds nothing when already on a boundary.
    void align() { if (m_count % 8) bits(0, 8 - m_count % 8); }
    std::string finish() { align(); return m_out; }

private:
    std::string m_out;
    uint64_t m_acc = 0;
    unsigned m_count = 0;
};

// Canonical codes from code lengths.
std::vector<uint32_t> canonical(const std::vector<unsigned> &lengths)
{
    // Lengths up to 16 are accepted, and index 0 counts the unused symbols.
    std::array<unsigned, 17> count {};
    for (unsigned l : lengths)
        ++count[l];
    // Unused symbols take no code space; left in, their count would shift the first code of each
    // length.
    count[0] = 0;
    std::array<uint32_t, 17> next {};
    // The first code of a length follows the last one of the length before, with a zero bit added.
    // For the fixed table (24 codes of 7 bits, 152 of 8, 112 of 9) the first codes are 0, 48 and
    // 400.
    for (unsigned l = 1; l <= 16; ++l)
        next[l] = (next[l - 1] + count[l - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

// A literal run, or a match (length, distance) when literals is empty.
struct Op {
    // An op must be one or the other: with both set, the writer would send just the literals while
    // expand() would also copy the match.
    std::string literals;
    unsigned length = 0;
    unsigned distance = 0;
    bool viaCode285 = false;  // even a length other codes could carry
};

enum class Block { Stored, Fixed, Dynamic };

// Matches do not belong in a stored block: the writer skips them there, yet expand() would still
// carry them out.
struct BlockPlan {
    Block type;
    std::vector<Op> ops;  // a stored block takes the literals of its ops
};

class Deflate64Writer {
public:
    void block(const BlockPlan &plan, bool last)
    {
        m_out.bits(last ? 1 : 0, 1);
        if (plan.type == Block::Stored) {
            std::string bytes;
            for (const Op &op : plan.ops)
                bytes += op.literals;
            m_out.bits(0, 2);
            m_out.align();
            // The length field has 16 bits, so a stored block can hold at most 65535 bytes.
            m_out.bits(static_cast<uint32_t>(bytes.size()), 16);
            // The complement of the length, by which a decoder checks the field: 5 is followed by
            // 0xfffa.
            m_out.bits(static_cast<uint32_t>(bytes.size()) ^ 0xffff, 16);
            for (unsigned char c : bytes)
                m_out.bits(c, 8);
            return;
        }
        // 32 distance codes of 5 bits fill their code space, so each code equals its symbol
        // number, in fixed and dynamic blocks alike.
        std::vector<unsigned> literal(288), distance(32, 5);
        if (plan.type == Block::Fixed) {
            m_out.bits(1, 2);
            // Symbols 286 and 287 are not valid in data but still take code space. Without them
            // the first 9-bit code would be 396 instead of 400.
            for (unsigned s = 0; s < 288; ++s)
                literal[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        } else {
            // 226 codes of 8 bits and 60 of 9 fill the code space exactly.
            literal.resize(286);
            for (unsigned s = 0; s < 286; ++s)
                literal[s] = s < 226 ? 8 : 9;
            writeDynamicHeader(literal, distance);
        }
        const auto literalCodes = canonical(literal);
        const auto distanceCodes = canonical(distance);
        auto symbol = [&](unsigned s) { m_out.code(literalCodes[s], literal[s]); };
        for (const Op &op : plan.ops) {
            for (unsigned char c : op.literals)
                symbol(c);
            if (!op.literals.empty())
                continue;
            // Starts at code 285 and moves to a lower code only if one covers the length. So 258
            // goes out as code 284 with extra value 31, and 300 as code 285 with 297.
            unsigned lc = 28;
            for (unsigned i = 0; i < 28 && !op.viaCode285; ++i)
                if (op.length >= LengthBase[i] && op.length < LengthBase[i] + (1u << LengthExtra[i]))
                    lc = i;
            symbol(257 + lc);
            m_out.bits(op.length - LengthBase[lc], LengthExtra[lc]);
            // Picks the last code whose base does not exceed the distance: 40000 gives code 30
            // with extra value 7231, and 65536 gives code 31 with 16383. The distance must be at
            // least 1.
            unsigned dc = 0;
            while (dc + 1 < 32 && DistanceBase[dc + 1] <= op.distance)
                ++dc;
            m_out.code(distanceCodes[dc], 5);
            m_out.bits(op.distance - DistanceBase[dc], DistanceExtra[dc]);
        }
        // The end-of-block symbol, which an empty block needs as well.
        symbol(256);
    }
    std::string finish() { return m_out.finish(); }

private:
    // Every length sent with a two-bit code over the symbols 5, 8, 9 and 18.
    void writeDynamicHeader(const std::vector<unsigned> &literal, const std::vector<unsigned> &distance)
    {
        m_out.bits(2, 2);
        // The counts are sent less their minimum: 286 literal codes as 29, 32 distance codes as
        // 31, and 19 code lengths as 15.
        m_out.bits(static_cast<uint32_t>(literal.size() - 257), 5);
        m_out.bits(static_cast<uint32_t>(distance.size() - 1), 5);
        m_out.bits(19 - 4, 4);
        // The order in which the format transmits the lengths of the code-length symbols.
        static constexpr std::array<unsigned, 19> Order { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };
        // Symbol 18 is not used below; it has a code because four codes of two bits make the set
        // complete, and three would leave a gap.
        for (unsigned s : Order)
            m_out.bits(s == 5 || s == 8 || s == 9 || s == 18 ? 2 : 0, 3);
        // In canonical order 5, 8, 9 and 18 get the codes 0 to 3. A length other than 5 or 8 is
        // sent as 9, so new lengths in the tables need a change here too.
        auto send = [&](unsigned length) { m_out.code(length == 5 ? 0 : length == 8 ? 1 : 2, 2); };
        for (unsigned l : literal)
            send(l);
        for (unsigned l : distance)
            send(l);
    }

    BitWriter m_out;
};

// Works out the expected plain text from the same plan the writer encodes, without touching the
// bit stream. One string spans all blocks, so matches can reach back into earlier ones.
std::string expand(const std::vector<BlockPlan> &blocks)
{
    std::string out;
    for (const BlockPlan &b : blocks)
        for (const Op &op : b.ops) {
            out += op.literals;
            // Copies byte by byte because a match may overlap its own output: "abc" with length 9
            // and distance 3 becomes "abcabcabcabc". The distance must not exceed what is already
            // there.
            for (unsigned i = 0; i < op.length; ++i)
                out += out[out.size() - op.distance];
        }
    return out;
}

Op literal(std::string text) { return Op { std::move(text) }; }
Op match(unsigned length, unsigned distance, bool via285 = false) { return Op { {}, length, distance, via285 }; }

// The label becomes the test name, so it has to be unique and made of letters, digits and
// underscores.
struct StreamCase {
    const char *label;
    std::vector<BlockPlan> blocks;
};

std::vector<StreamCase> streamCases()
{
    // Exactly as long as the greatest distance, and split into 40000 and 25536 bytes because 65536
    // would not fit one stored block.
    const std::string noise = randomData(65536, 31);
    const BlockPlan history { Block::Stored, { literal(noise.substr(0, 40000)) } };
    const BlockPlan history2 { Block::Stored, { literal(noise.substr(40000)) } };
    // The first four distances are the two ends of codes 30 and 31. The match of 65538 at distance
    // 65536 overlaps itself by two bytes, and the one at distance 1 repeats a single byte.
    const std::vector<Op> far { match(100, 32769), match(100, 49152), match(200, 49153), match(300, 65536),
                                literal("x"), match(258, 40000), match(3, 65535, true), match(65538, 65536),
                                match(65538, 1), match(1000, 3) };
    std::vector<StreamCase> list;
    list.push_back({ "stored_then_fixed_far_and_long", { history, history2, { Block::Fixed, far } } });
    list.push_back({ "stored_then_dynamic_far_and_long", { history, history2, { Block::Dynamic, far } } });
    // Builds the history without stored blocks. Distance 49999 after 50000 literals points at the
    // second byte, and the result, 90000 bytes, is enough for the full distance in the next block.
    list.push_back({ "fixed_literals_then_far_match",
                     { { Block::Fixed, { literal(noise.substr(0, 50000)), match(40000, 49999) } },
                       { Block::Dynamic, { match(65538, 65536) } } } });
    // Several times the decoder's output chunk: history must survive each
    // hand-over, with the farthest distance right after it.
    std::vector<BlockPlan> longRun { history, history2 };
    // Twelve rounds of over 66000 bytes, changing block type each time. The numbered literal and
    // the shrinking distance make the rounds differ, so copying from the wrong place is not hidden
    // by repetition.
    for (int i = 0; i < 12; ++i)
        longRun.push_back({ i % 2 ? Block::Dynamic : Block::Fixed,
                            { match(65538, 65536 - i), literal("#" + std::to_string(i)), match(777, 65536) } });
    list.push_back({ "history_across_output_chunks", longRun });
    // Blocks without data still have to be parsed: a stored one of length 0, then a fixed one
    // holding just its end symbol.
    list.push_back({ "empty_stored_and_fixed_blocks",
                     { { Block::Stored, {} }, { Block::Fixed, {} }, { Block::Fixed, { literal("abc"), match(9, 3) } } } });
    return list;
}

// Gathers the decoded pieces in order and returns true throughout, so the decoder is not stopped
// from this side.
class Collector final : public EntryOutput {
public:
    bool write(const uint8_t *data, size_t length) override
    {
        bytes.append(reinterpret_cast<const char *>(data), length);
        return true;
    }
    bool progress(uint64_t) override { return true; }
    std::string bytes;
};

// Wraps a raw stream as the single entry of a ZIP archive. Method 9 is Deflate64, and the declared
// checksum and size come from the expected plain text, not from the stream.
std::string archiveOf(const std::string &stream, const std::string &plain)
{
    testzip::Entry e;
    e.name = "d64.bin";
    e.content = stream;
    e.method = 9;
    e.declaredCrc = testzip::crc(plain);
    e.declaredSize = plain.size();
    return testzip::build({ e });
}

EngineError decode(const std::string &archive, std::string &out, std::string &detail)
{
    // Points into the caller's string, which has to outlive both sources made from it.
    const auto *bytes = reinterpret_cast<const uint8_t *>(archive.data());
    ArchiveExtractor reader;
    if (reader.open(std::make_unique<MemorySource>(bytes, archive.size())) != EngineError::None)
        return EngineError::Internal;
    // A second source over the same bytes, since the first was moved into the reader, which here
    // only supplies the entry.
    const MemorySource source(bytes, archive.size());
    EntryDecoder decoder;
    Collector collector;
    const EngineError code = decoder.decode(source, reader.entries().at(0), "", collector);
    // Handed over on failure too, so out may then hold the part decoded before the error.
    out = std::move(collector.bytes);
    detail = decoder.detail();
    return code;
}

std::string streamOf(const std::vector<BlockPlan> &blocks)
{
    Deflate64Writer writer;
    // The final flag goes on the last block alone; set earlier, it would end the stream there.
    for (size_t i = 0; i < blocks.size(); ++i)
        writer.block(blocks[i], i + 1 == blocks.size());
    return writer.finish();
}

class Deflate64Streams : public ::testing::TestWithParam<StreamCase> {};

// Two independent checks: our decoder must reproduce the text from expand(), and 7zz must test the
// same archive without error. The second needs 7zz on the path.
TEST_P(Deflate64Streams, DecodeAsWrittenAndAs7zzReadsThem)
{
    const StreamCase &c = GetParam();
    const std::string plain = expand(c.blocks);
    const std::string archive = archiveOf(streamOf(c.blocks), plain);
    std::string out, detail;
    ASSERT_EQ(decode(archive, out, detail), EngineError::None) << detail;
    EXPECT_EQ(out.size(), plain.size());
    EXPECT_TRUE(out == plain);

    TempDir dir;
    writeFile(dir / "d64.zip", archive);
    std::string peer;
    EXPECT_EQ(run("7zz t " + quote(dir / "d64.zip"), &peer), 0) << peer;
}

INSTANTIATE_TEST_SUITE_P(Deflate64, Deflate64Streams, ::testing::ValuesIn(streamCases()),
                         [](const auto &info) { return std::string(info.param.label); });

// The detail is a fragment that the decoder's message has to contain, not the full text.
struct BrokenCase {
    const char *label;
    std::string stream;
    EngineError expected;
    const char *detail;
};

std::vector<BrokenCase> brokenCases()
{
    const std::string good = streamOf({ { Block::Fixed, { literal("abcdef"), match(4000, 6) } } });
    std::vector<BrokenCase> list;
    // Only two bytes exist when the match asks for distance 3.
    list.push_back({ "distance_before_start", streamOf({ { Block::Fixed, { literal("ab"), match(5, 3) } } }),
                     EngineError::DataCorrupt, "deflate64 data is damaged" });
    BitWriter code286;
    code286.bits(0b011, 3);  // last, fixed
    // In the fixed table symbol 280 has the code 0xC0, so 0xC0 + 6 is symbol 286, which has no
    // length assigned.
    code286.code(0xC0 + 6, 8);
    // The zero bytes keep input available after the bad code, so the stream does not simply run
    // out there.
    list.push_back({ "length_code_286", code286.finish() + std::string(8, '\0'), EngineError::DataCorrupt,
                     "deflate64 data is damaged" });
    BitWriter badStored;
    badStored.bits(1, 3);
    badStored.align();
    badStored.bits(5, 16);
    // Repeats the length where its complement belongs; the five bytes of data are present, so the
    // length check is the one thing wrong.
    badStored.bits(5, 16);
    list.push_back({ "stored_length_check", badStored.finish() + "hello", EngineError::DataCorrupt,
                     "deflate64 data is damaged" });
    // The good stream is exactly 11 bytes, and cutting two ends it inside the 16 extra bits of the
    // match length.
    list.push_back({ "cut_short", good.substr(0, good.size() - 2), EngineError::DataCorrupt, "ends too early" });
    // The first byte holds just the final flag, the stored type and padding. Setting it to zero
    // clears the flag, so after "abc" the decoder looks for another block and finds no input.
    list.push_back({ "no_final_block", streamOf({ { Block::Stored, { literal("abc") } } }).substr(1).insert(0, 1, '\0'),
                     EngineError::DataCorrupt, "ends too early" });
    return list;
}

class Deflate64Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Deflate64Broken, EndInAClearError)
{
    const BrokenCase &c = GetParam();
    std::string out, detail;
    // 4006 bytes is what the uncut good stream expands to, 6 literals and a match of 4000.
    EXPECT_EQ(decode(archiveOf(c.stream, std::string(4006, 'a')), out, detail), c.expected) << detail;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
}

INSTANTIATE_TEST_SUITE_P(Deflate64, Deflate64Broken, ::testing::ValuesIn(brokenCases()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
