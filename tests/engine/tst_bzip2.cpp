// Our bzip2 decoder on streams from Python's bz2 module and the bzip2 tool:
// every stage of the format (runs around the final run-length stage's
// threshold, all byte values, full blocks, several blocks and streams, input
// split anywhere) gives back the exact bytes; damaged streams give a clear
// error and never a crash.

#include "Bzip2Decoder.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qvzip::enginetest;
using qvzip::engine::Bzip2Decoder;
using qvzip::engine::MethodDecoder;
using Status = MethodDecoder::Status;

namespace {

const std::string Python = "/usr/bin/python3";

// The level is pasted into the script, while the paths travel as arguments and need quoting for
// the shell alone. The result is read before dir goes out of scope and removes the files.
std::string pythonBzip2(const std::string &data, int level)
{
    TempDir dir;
    writeFile(dir / "in", data);
    const std::string script = "import bz2,sys; open(sys.argv[2],'wb').write(bz2.compress(open(sys.argv[1],'rb').read(),"
        + std::to_string(level) + "))";
    EXPECT_EQ(run(Python + " -c " + quote(script) + " " + quote(dir / "in") + " " + quote(dir / "out")), 0);
    return readFile(dir / "out");
}

std::string toolBzip2(const std::string &data, int level)
{
    TempDir dir;
    writeFile(dir / "in", data);
    EXPECT_EQ(run("bzip2 -c -" + std::to_string(level) + " " + quote(dir / "in") + " > " + quote(dir / "out")), 0);
    return readFile(dir / "out");
}

// Hands out the data in pieces of at most chunk bytes, without copying: the string must outlive
// this object, and a chunk of 0 would never reach the end.
struct ChunkedInput : MethodDecoder::Input {
    const std::string &data;
    size_t chunk;
    size_t pos = 0;
    ChunkedInput(const std::string &d, size_t c) : data(d), chunk(c) { }
    bool next(const uint8_t *&out, size_t &length) override
    {
        if (pos >= data.size())
            return false;
        out = reinterpret_cast<const uint8_t *>(data.data()) + pos;
        length = std::min(chunk, data.size() - pos);
        pos += length;
        return true;
    }
};

struct Collect : MethodDecoder::Output {
    std::string bytes;
    size_t writes = 0;
    size_t largest = 0;
    size_t refuseAfter = SIZE_MAX;
    bool write(const uint8_t *data, size_t length) override
    {
        // The count before this call is compared, so refuseAfter = 2 accepts two writes and
        // refuses the third. A refused write is counted in writes but leaves bytes and largest
        // alone.
        if (writes++ >= refuseAfter)
            return false;
        largest = std::max(largest, length);
        bytes.append(reinterpret_cast<const char *>(data), length);
        return true;
    }
};

struct Decoded {
    Status status;
    std::string bytes;
    std::string problem;
    size_t largestWrite = 0;
};

// The default declared size is out of reach for any data here, so the decoder goes on to further
// streams until the input ends.
Decoded decode(const std::string &packed, size_t chunk = 65536, uint64_t declared = UINT64_MAX)
{
    ChunkedInput input(packed, chunk);
    Collect output;
    Bzip2Decoder decoder;
    const Status status = decoder.decode(input, output, declared);
    return { status, output.bytes, decoder.problem(), output.largest };
}

std::string repeated(char c, size_t n) { return std::string(n, c); }

std::string allBytes()
{
    std::string s;
    // Up, down, up again: 768 bytes with each value three times. Where the rounds meet, 255 and
    // then 0 stand twice in a row.
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            s += char(round == 1 ? 255 - b : b);
    return s;
}

// Runs of every length around the thresholds, between other bytes.
std::string runs()
{
    std::string s;
    // After four equal bytes bzip2 stores a one-byte count of further repeats. So 4 is where the
    // count first appears, and 4 + 255 = 259 is the most one count can express; the lengths lie on
    // both sides of these.
    for (size_t n : { 1, 2, 3, 4, 5, 6, 8, 254, 255, 256, 257, 258, 259, 260, 511, 1000, 70000 })
        s += repeated(char('a' + n % 26), n) + "|";
    return s;
}

std::string periodic(const std::string &unit, size_t size)
{
    std::string s;
    // Whole units are added until the size is reached and the surplus is cut off below. An empty
    // unit would loop for ever.
    while (s.size() < size)
        s += unit;
    s.resize(size);
    return s;
}

// data is a function, so the megabytes are built when the case runs and not while the tests are
// being registered.
struct Case {
    const char *name;
    std::function<std::string()> data;
    int level;
    size_t chunk;
    bool tool = false;
};

class Bzip2Peers : public ::testing::TestWithParam<Case> { };

TEST_P(Bzip2Peers, DecodesToTheSameBytes)
{
    const Case &c = GetParam();
    const std::string data = c.data();
    const std::string packed = c.tool ? toolBzip2(data, c.level) : pythonBzip2(data, c.level);
    const Decoded d = decode(packed, c.chunk);
    EXPECT_EQ(d.status, Status::Done) << d.problem;
    EXPECT_EQ(d.bytes.size(), data.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data; the size
    // check above gives the first hint.
    EXPECT_TRUE(d.bytes == data);
    EXPECT_LE(d.largestWrite, MethodDecoder::OutputChunk);
}

// Small and odd chunk sizes make the bit fields straddle two input pieces. The long run shrinks to
// under 60,000 bytes in the first run-length stage, so 3,000,000 zeros fit one level 1 block. The
// short period fills 889,998 bytes, a whole number of "abc" units that still fits one level 9
// block, so the block has just three distinct rotations. The names become test names: keep them
// unique, with letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Bzip2, Bzip2Peers,
    ::testing::Values(Case { "empty", [] { return std::string(); }, 9, 65536 },
                      Case { "one_byte", [] { return std::string("x"); }, 9, 1 },
                      Case { "run_of_4", [] { return repeated('q', 4); }, 9, 1 },
                      Case { "run_of_5", [] { return repeated('q', 5); }, 9, 1 },
                      Case { "run_of_255", [] { return repeated('q', 255); }, 9, 3 },
                      Case { "run_of_256", [] { return repeated('q', 256); }, 9, 3 },
                      Case { "long_run", [] { return repeated('\0', 3000000); }, 1, 65536 },
                      Case { "runs", runs, 9, 7 },
                      Case { "all_byte_values", allBytes, 9, 5 },
                      Case { "text_level_1", [] { return sampleData(350000, 3); }, 1, 4093 },
                      Case { "text_level_9", [] { return sampleData(2500000, 4); }, 9, 65536 },
                      Case { "noise_full_block", [] { return randomData(900000, 5); }, 9, 65536 },
                      // A block that repeats itself unsorts into several cycles.
                      Case { "periodic", [] { return periodic("abc", 3 * 296666); }, 9, 65536 },
                      Case { "periodic_long", [] { return periodic(randomData(1000, 9), 800000); }, 9, 65536 },
                      Case { "noise_level_1", [] { return randomData(250000, 6); }, 1, 100003, true },
                      Case { "mixed_tool", [] { return sampleData(600000, 7) + randomData(300000, 8); }, 9, 8191,
                             true }),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Each stream states its own block size in its header, here levels 1, 9 and 5, so the decoder has
// to set itself up anew at every join. With 777-byte pieces the joins fall inside a piece.
TEST(Bzip2Streams, DecodesStreamsOneAfterAnother)
{
    const std::string a = sampleData(120000, 11), b = randomData(5000, 12), c = "tail";
    const std::string packed = pythonBzip2(a, 1) + toolBzip2(b, 9) + pythonBzip2(c, 5);
    const Decoded d = decode(packed, 777);
    EXPECT_EQ(d.status, Status::Done) << d.problem;
    EXPECT_TRUE(d.bytes == a + b + c);
}

// The declared size is what ends decoding here. Without it the trailing text would be taken for
// the next stream and refused, as the trailing_garbage case below expects.
TEST(Bzip2Streams, StopsAfterTheStreamThatReachesTheDeclaredSize)
{
    const std::string a = sampleData(50000, 13);
    const Decoded d = decode(pythonBzip2(a, 9) + "garbage after the data", 65536, a.size());
    EXPECT_EQ(d.status, Status::Done) << d.problem;
    EXPECT_TRUE(d.bytes == a);
}

TEST(Bzip2Streams, StopsWhenTheOutputSaysSo)
{
    const std::string packed = pythonBzip2(sampleData(2000000, 14), 9);
    ChunkedInput input(packed, 65536);
    Collect output;
    output.refuseAfter = 2;
    Bzip2Decoder decoder;
    EXPECT_EQ(decoder.decode(input, output, UINT64_MAX), Status::Stopped);
    // Holds only if the decoder fills an output chunk completely before writing it, and if the
    // data is longer than two chunks.
    EXPECT_EQ(output.bytes.size(), 2 * MethodDecoder::OutputChunk);
}

// The randomised bit right after the first block's CRC. Randomisation first
// touches a byte hundreds of bytes into a block, so a short block decodes to
// the same bytes with the bit set: what old bzip2 wrote for such input.
std::string randomised(std::string packed)
{
    // Four header bytes, six of block magic and four of block CRC come first, so the flag is the
    // top bit of byte 14. In a longer stream only the first block would be marked.
    packed[14] = char(packed[14] | 0x80);
    return packed;
}

// Ordinary streams on both sides show that the flag holds for its own block and does not carry
// over to the next one.
TEST(Bzip2Streams, DecodesRandomisedBlocks)
{
    const std::string a = "a short randomised block", b = sampleData(30000, 15);
    const std::string packed = pythonBzip2(b, 9) + randomised(pythonBzip2(a, 9)) + pythonBzip2(b, 1);
    const Decoded d = decode(packed, 5);
    EXPECT_EQ(d.status, Status::Done) << d.problem;
    EXPECT_TRUE(d.bytes == b + a + b);
}

// ---- damaged streams ----

void flipBit(std::string &s, size_t bit) { s[bit / 8] = char(s[bit / 8] ^ (0x80 >> (bit % 8))); }

// Writes the low count bits of value, highest first, counting bit 0 as the top bit of byte 0. For
// example, 24 bits from bit 113 start at the second bit of byte 14 and end with the top bit of
// byte 17.
void setBits(std::string &s, size_t bit, int count, uint32_t value)
{
    for (int i = 0; i < count; ++i) {
        const size_t b = bit + size_t(i);
        const bool on = (value >> (count - 1 - i)) & 1;
        s[b / 8] = char(on ? (s[b / 8] | (0x80 >> (b % 8))) : (s[b / 8] & ~(0x80 >> (b % 8))));
    }
}

// Bit offset of the end-of-stream magic in a stream of one stream.
size_t endMagicBit(const std::string &s)
{
    // The magic has 48 bits and the stream CRC 32, so 80 bits before the end is the last place it
    // can start. Up to seven padding bits may follow, hence the walk backwards. The stream must be
    // at least 10 bytes long; 0 means not found.
    for (size_t bit = s.size() * 8 - 80; bit > 32; --bit) {
        uint64_t v = 0;
        // Blocks end at any bit, so the 48 bits are gathered one by one instead of comparing
        // bytes.
        for (size_t i = 0; i < 48; ++i)
            v = v << 1 | ((uint8_t(s[(bit + i) / 8]) >> (7 - (bit + i) % 8)) & 1);
        if (v == 0x177245385090ull)
            return bit;
    }
    return 0;
}

struct Damage {
    const char *name;
    std::function<void(std::string &)> apply;
    Status status;
    const char *problem;  // "" when any
};

class Bzip2Damage : public ::testing::TestWithParam<Damage> { };

TEST_P(Bzip2Damage, EndsInAClearError)
{
    const Damage &c = GetParam();
    // At level 2 a block holds up to 200 kB, so this data spans two blocks and damage can hit the
    // first while a second follows.
    const std::string data = sampleData(300000, 21);
    std::string packed = pythonBzip2(data, 2);
    c.apply(packed);
    // The verdict must not depend on how the input is split: once in large pieces, once in pieces
    // of 13 bytes.
    for (size_t chunk : { size_t(1) << 16, size_t(13) }) {
        const Decoded d = decode(packed, chunk);
        EXPECT_EQ(d.status, c.status) << d.problem;
        if (*c.problem) {
            EXPECT_EQ(d.problem, c.problem);
        }
    }
}

// Bit positions in the first block: magic at 32 to 79, block CRC at 80 to 111, the randomised flag
// at 112, the 24-bit origin at 113 to 136 and the 16-bit map of used byte ranges at 137 to 152.
// The stream CRC follows the 48-bit end magic, so 60 bits past its start is inside that CRC. The
// larger byte offsets aim at tables and symbols, where the message depends on what the bit happens
// to hit, so these cases check the status alone.
INSTANTIATE_TEST_SUITE_P(
    Bzip2, Bzip2Damage,
    ::testing::Values(
        Damage { "not_bzip2", [](std::string &s) { s[2] = 'x'; }, Status::Corrupt, "not a bzip2 stream" },
        Damage { "level_zero", [](std::string &s) { s[3] = '0'; }, Status::Corrupt, "not a bzip2 stream" },
        // Blocks of up to 200 kB under a header that allows 100 kB.
        Damage { "block_over_level", [](std::string &s) { s[3] = '1'; }, Status::Corrupt, "" },
        Damage { "block_magic", [](std::string &s) { flipBit(s, 40); }, Status::Corrupt, "bad bzip2 block header" },
        Damage { "block_crc", [](std::string &s) { flipBit(s, 80); }, Status::Corrupt, "bzip2 block CRC mismatch" },
        Damage { "stream_crc", [](std::string &s) { flipBit(s, endMagicBit(s) + 60); }, Status::Corrupt,
                 "bzip2 stream CRC mismatch" },
        Damage { "origin_out_of_range", [](std::string &s) { setBits(s, 113, 24, 0xFFFFFF); }, Status::Corrupt,
                 "bzip2 block start out of range" },
        Damage { "no_bytes_used", [](std::string &s) { setBits(s, 137, 16, 0); }, Status::Corrupt, "" },
        Damage { "table_bits", [](std::string &s) { flipBit(s, 8 * 60 + 3); }, Status::Corrupt, "" },
        Damage { "more_table_bits", [](std::string &s) { flipBit(s, 8 * 90 + 5); flipBit(s, 8 * 91); },
                 Status::Corrupt, "" },
        Damage { "symbol_bits", [](std::string &s) { flipBit(s, 8 * 4000 + 1); }, Status::Corrupt, "" },
        Damage { "randomised_table_bits",
                 [](std::string &s) {
                     // Marks the block as randomised before applying the same damage as
                     // table_bits, so the tables are read with the flag set.
                     s = randomised(s);
                     flipBit(s, 8 * 60 + 3);
                 },
                 Status::Corrupt, "" },
        Damage { "cut_in_header", [](std::string &s) { s.resize(12); }, Status::Truncated, "" },
        Damage { "cut_in_tables", [](std::string &s) { s.resize(40); }, Status::Truncated, "" },
        Damage { "cut_in_symbols", [](std::string &s) { s.resize(s.size() / 2); }, Status::Truncated, "" },
        Damage { "cut_before_stream_crc", [](std::string &s) { s.resize(s.size() - 3); }, Status::Truncated, "" },
        Damage { "trailing_garbage", [](std::string &s) { s += "XYZ!"; }, Status::Corrupt, "not a bzip2 stream" }),
    [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// Every single flipped bit in the first few hundred bytes of a small stream
// ends in an error or, where the bit does not matter, the same bytes.
TEST(Bzip2Damage, NoFlippedBitCrashesOrLies)
{
    const std::string data = runs() + allBytes();
    const std::string packed = pythonBzip2(data, 1);
    // Starts behind the 32-bit stream header, whose damage the table above covers, and stops at
    // bit 3000, which is byte 375.
    for (size_t bit = 32; bit < std::min<size_t>(packed.size() * 8, 3000); ++bit) {
        std::string damaged = packed;
        flipBit(damaged, bit);
        const Decoded d = decode(damaged, 64);
        // Any error passes. What fails is a decoder that reports success with different bytes.
        if (d.status == Status::Done) {
            EXPECT_TRUE(d.bytes == data) << "bit " << bit;
        }
    }
}

} // namespace
