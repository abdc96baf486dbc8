// The compression methods beyond deflate: archives from 7zz and Python with
// bzip2, LZMA, XZ and Deflate64 extract and test to identical bytes through the
// libraries; Zstandard and XZ entries built here with the libraries decode;
// Deflate64 streams built bit by bit exercise each of its differences from
// deflate; damaged streams of every method end in a clear error; PPMd and
// strong encryption stay refused.

#include "ArchiveExtractor.h"
#include "EngineTestSupport.h"
#include "EntryDecoder.h"
#include "MemorySource.h"
#include "TestZipWriter.h"
#include "qvzip/EngineErrors.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <map>
#include <unistd.h>

using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
using qvzip::engine::ArchiveExtractor;
using qvzip::engine::EngineError;
using qvzip::engine::EntryDecoder;
using qvzip::engine::EntryOutput;
using qvzip::engine::MemorySource;

namespace {

// The path is pasted unquoted into shell commands, so it must hold no blanks.
const std::string Python = "/usr/bin/python3";

// ---- archives from the peers ----

struct Corpus {
    // dir comes before root because members are initialized in the order they are declared, and
    // root's initializer reads dir.
    TempDir dir;
    std::string root = dir / "src";
    std::map<std::string, std::string> files {
        { "readme.txt", sampleData(20000, 1) },
        { "empty.dat", "" },
        { "docs/guide.md", sampleData(40000, 2) },
        { "bin/noise.bin", randomData(70000, 5) },
        // Several output chunks, and matches reaching past 32 KiB.
        { "big/large.log", sampleData((1u << 20) + 12345, 6) },
    };
    Corpus()
    {
        // The map runs in name order, so big/large.log comes first and a folder below root is
        // asked for before the first top-level name, empty.dat, is written. For docs/guide.md the
        // slash is at index 4, which leaves "docs" as the folder to make.
        for (const auto &[name, content] : files) {
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos)
                makeDirs(root + "/" + name.substr(0, slash));
            writeFile(root + "/" + name, content);
        }
    }
};

struct PeerCase {
    const char *label;
    // The placeholder must appear in the command and must not be quoted there: the test puts an
    // already quoted path in its place, and only for the first occurrence.
    const char *command;  // {a}: the archive; run in the corpus folder
    const char *password;
    int method;           // what every non-empty entry must declare
};

// The Python program sits inside double quotes for the shell, so it may use single quotes only.
// The {a} after it survives as the placeholder and becomes sys.argv[1]. Only files are passed to
// z.write, so these archives have no folder entries.
std::string pythonWrite(const char *method)
{
    return Python + " -c \"import os, sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile." + method + ")\n"
                    "for root, dirs, files in os.walk('.'):\n"
                    "    for f in files: z.write(os.path.join(root, f))\n\" {a}";
}

// PeerCase keeps just the c_str() pointers of these two strings, so they need to live as long as
// the cases do. A temporary returned by pythonWrite would leave the pointers dangling.
const std::string PythonBzip2 = pythonWrite("ZIP_BZIP2");
const std::string PythonLzma = pythonWrite("ZIP_LZMA");

class PeerMethods : public ::testing::TestWithParam<PeerCase> {};

// Each case lets the peer pack the corpus, checks which method it declared, then sends the same
// archive through the library twice: once extracting and comparing bytes, once with the test
// option.
TEST_P(PeerMethods, ExtractAndTestToIdenticalBytes)
{
    const PeerCase c = GetParam();
    Corpus corpus;
    const std::string archive = corpus.dir / "peer.zip";
    std::string command = c.command;
    // The 3 is the length of "{a}". If the placeholder were missing, find would return npos and
    // replace would throw std::out_of_range.
    command.replace(command.find("{a}"), 3, quote(archive));
    std::string out;
    // The cd makes entry names relative to the corpus root, which is why the files can be read
    // back below as dest / name. The archive itself lies beside src and not in it, so the peer
    // does not pack its own output.
    ASSERT_EQ(run("cd " + quote(corpus.root) + " && " + command, &out), 0) << out;

    // The peer really used the method (and stored what does not compress).
    std::string methods;
    // Collects the distinct compress_type values and takes out 0, since the empty file and data
    // that does not shrink may be stored. A pure BZip2 archive prints "[12]" and a newline; a peer
    // that fell back to deflate somewhere would add an 8 and fail the comparison.
    ASSERT_EQ(run(Python + " -c " + quote("import sys, zipfile\n"
                                          "print(sorted({i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()}"
                                          " - {0}))") + " " + quote(archive), &methods), 0) << methods;
    // An AES entry declares method 99 in its header and carries the real method in an extra field,
    // so those cases expect "[99]". ZipCrypto leaves the method field alone, so the ZipCrypto case
    // still expects "[9]".
    const bool aes = std::string(c.command).find("AES") != std::string::npos;
    EXPECT_EQ(methods, "[" + std::to_string(aes ? 99 : c.method) + "]\n");

    TempDir dest;
    ExtractParams x;
    x.archive = archive;
    x.destination = dest.path();
    x.password = c.password;
    const LibRun extracted = LibDriver::instance().extract(x);
    EXPECT_EQ(extracted.problems(), 0) << ::testing::PrintToString(extracted.problemTexts());
    EXPECT_EQ(extracted.protocolProblem(), "");
    // The comparison is done inside EXPECT_TRUE so that a mismatch prints the file's name and not
    // a megabyte of content.
    for (const auto &[name, content] : corpus.files)
        EXPECT_TRUE(readFile(dest / name) == content) << name;

    // The same parameters, password included, are used again with just the mode changed.
    x.test = true;
    const LibRun tested = LibDriver::instance().extract(x);
    EXPECT_EQ(tested.problems(), 0) << ::testing::PrintToString(tested.problemTexts());
    // Folder entries count too, where the peer writes them.
    EXPECT_GE(tested.returned, static_cast<int>(corpus.files.size()));
}

// The label becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores. The LZMA pair covers both ways a stream can end: by an end marker, or by the
// declared size alone.
INSTANTIATE_TEST_SUITE_P(
    Methods, PeerMethods,
    ::testing::Values(PeerCase { "sevenzip_bzip2", "7zz a -tzip -mm=BZip2 {a} . > /dev/null", "", 12 },
                      PeerCase { "sevenzip_bzip2_mx9", "7zz a -tzip -mm=BZip2 -mx9 {a} . > /dev/null", "", 12 },
                      PeerCase { "sevenzip_lzma_end_marker", "7zz a -tzip -mm=LZMA {a} . > /dev/null", "", 14 },
                      PeerCase { "sevenzip_lzma_no_marker", "7zz a -tzip -mm=LZMA:eos=off {a} . > /dev/null", "", 14 },
                      PeerCase { "sevenzip_xz", "7zz a -tzip -mm=XZ {a} . > /dev/null", "", 95 },
                      PeerCase { "sevenzip_deflate64", "7zz a -tzip -mm=Deflate64 {a} . > /dev/null", "", 9 },
                      PeerCase { "sevenzip_deflate64_mx9", "7zz a -tzip -mm=Deflate64 -mx9 {a} . > /dev/null", "", 9 },
                      PeerCase { "sevenzip_deflate64_zipcrypto",
                                 "7zz a -tzip -mm=Deflate64 -mem=ZipCrypto -psecret {a} . > /dev/null", "secret", 9 },
                      PeerCase { "sevenzip_bzip2_aes256", "7zz a -tzip -mm=BZip2 -mem=AES256 -psecret {a} . > /dev/null",
                                 "secret", 12 },
                      PeerCase { "sevenzip_lzma_aes128", "7zz a -tzip -mm=LZMA -mem=AES128 -psecret {a} . > /dev/null",
                                 "secret", 14 },
                      PeerCase { "python_bzip2", PythonBzip2.c_str(), "", 12 },
                      PeerCase { "python_lzma", PythonLzma.c_str(), "", 14 }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(PeerMethods, PpmdStaysRefusedByName)
{
    Corpus corpus;
    const std::string archive = corpus.dir / "ppmd.zip";
    // Only readme.txt is packed, so the refusal must show up as exactly one problem, and no partly
    // written or empty file may remain.
    ASSERT_EQ(run("cd " + quote(corpus.root) + " && 7zz a -tzip -mm=PPMd " + quote(archive) + " readme.txt > /dev/null"),
              0);
    TempDir dest;
    ExtractParams x;
    x.archive = archive;
    x.destination = dest.path();
    const LibRun r = LibDriver::instance().extract(x);
    ASSERT_EQ(r.problems(), 1);
    EXPECT_TRUE(r.hasCode(static_cast<int>(EngineError::UnsupportedMethod)));
    EXPECT_NE(r.problemTexts()[0].find("compression method PPMd is not supported"), std::string::npos)
        << r.problemTexts()[0];
    EXPECT_FALSE(exists(dest / "readme.txt"));
}

// ---- entries built here ----

std::string bzip2(const std::string &data)
{
    // One percent plus 600 bytes is the headroom libbz2 asks for so that incompressible input
    // still fits: 300000 bytes get a buffer of 303600.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    // length goes in as the buffer's capacity and comes back as the compressed size. The
    // const_cast is needed because the C interface takes a non-const source pointer. EXPECT is
    // used because an ASSERT cannot return from a function that has a result.
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char *>(data.data()),
                                       static_cast<unsigned>(data.size()), 9, 0, 0), BZ_OK);
    out.resize(length);
    return out;
}

std::string xz(const std::string &data)
{
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    size_t length = 0;
    // length is a write position here, starting at 0 and moved on by the encoder. The CRC64 gives
    // the stream a check of its own, apart from the zip entry's CRC.
    EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t *>(data.data()),
                                      data.size(), reinterpret_cast<uint8_t *>(out.data()), &length, out.size()),
              LZMA_OK);
    out.resize(length);
    return out;
}

// The zip's LZMA layout: version, properties' size, properties, then raw
// LZMA with an end marker (liblzma's raw encoder always writes one).
std::string zipLzma(const std::string &data)
{
    lzma_options_lzma options {};
    lzma_lzma_preset(&options, 1);
    // liblzma finds the end of the chain by the LZMA_VLI_UNKNOWN entry, so it has to stay last.
    lzma_filter filters[] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    uint8_t properties[5];
    EXPECT_EQ(lzma_properties_encode(filters, properties), LZMA_OK);
    std::string out(lzma_stream_buffer_bound(data.size()) + 9, '\0');
    // Bytes 0 and 1 are the version, bytes 2 and 3 the properties' size (5, low byte first), and
    // bytes 4 to 8 the properties. The damage cases below change single bytes by these positions.
    out[0] = 0x10, out[1] = 0x02, out[2] = 5, out[3] = 0;
    std::copy(properties, properties + 5, out.begin() + 4);
    // Starting the write position at 9 makes the encoder append behind the header, and the final
    // resize then counts header and stream together.
    size_t length = 9;
    EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t *>(data.data()), data.size(),
                                     reinterpret_cast<uint8_t *>(out.data()), &length, out.size()), LZMA_OK);
    out.resize(length);
    return out;
}

std::string zstd(const std::string &data, int level = 3)
{
    std::string out(ZSTD_compressBound(data.size()), '\0');
    // The result is either a size or an error code in the same size_t, so it must pass
    // ZSTD_isError before it is used as a length.
    const size_t length = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level);
    EXPECT_FALSE(ZSTD_isError(length));
    out.resize(length);
    return out;
}

// An entry whose data is already compressed; the headers describe plain.
testzip::Entry packed(const std::string &name, uint16_t method, const std::string &plain, std::string compressed,
                      uint16_t flags = 0)
{
    testzip::Entry e;
    e.name = name;
    e.content = std::move(compressed);
    e.method = method;
    e.flags = flags;
    // CRC and size come from the plain bytes because they are what the decoder's output is checked
    // against. The damage cases start from such a consistent entry and spoil one thing at a time.
    e.declaredCrc = testzip::crc(plain);
    e.declaredSize = plain.size();
    return e;
}

// Collects what the decoder delivers, and how.
class Collector final : public EntryOutput {
public:
    bool write(const uint8_t *data, size_t length) override
    {
        bytes.append(reinterpret_cast<const char *>(data), length);
        // Keeping the largest chunk and the number of calls lets a test tell a decoder that works
        // in pieces from one that delivers everything at once.
        largestWrite = std::max(largestWrite, length);
        ++writes;
        return true;
    }
    bool progress(uint64_t) override { return true; }
    std::string bytes;
    size_t largestWrite = 0;
    size_t writes = 0;
};

struct Decoded {
    EngineError code = EngineError::None;
    std::string detail;
    Collector output;
};

// The first entry of an archive decoded straight through the engine.
Decoded decodeFirst(const std::string &archive, const std::string &password = "")
{
    Decoded d;
    const auto *bytes = reinterpret_cast<const uint8_t *>(archive.data());
    ArchiveExtractor reader;
    if (reader.open(std::make_unique<MemorySource>(bytes, archive.size())) != EngineError::None
        || reader.entries().empty()) {
        // No damage case expects Internal, so an archive that cannot even be opened will not pass
        // for one of the expected decoding errors.
        d.code = EngineError::Internal;
        d.detail = "unreadable: " + reader.errorText();
        return d;
    }
    // The reader took over its own source when it opened the archive, so the decoder gets a second
    // one over the same bytes.
    const MemorySource source(bytes, archive.size());
    EntryDecoder decoder;
    d.code = decoder.decode(source, reader.entries()[0], password, d.output);
    d.detail = decoder.detail();
    return d;
}

struct BuiltCase {
    const char *label;
    uint16_t method;
    std::string (*compress)(const std::string &);
    uint16_t flags;
};

// A function pointer carries no default arguments, so zstd with its level parameter does not fit
// BuiltCase::compress directly.
std::string zstdDefault(const std::string &data) { return zstd(data); }
// Two frames one after the other, as parallel writers make them.
std::string zstdTwoFrames(const std::string &data)
{
    // For the 1049353 bytes of the test the first frame holds 349784 and the second 699569. A
    // decoder that stops at the end of the first frame comes out short.
    return zstd(data.substr(0, data.size() / 3), 1) + zstd(data.substr(data.size() / 3), 19);
}
std::string xzTwoStreams(const std::string &data)
{
    // The four zero bytes are stream padding, which the XZ format allows between streams in
    // multiples of four. The input must have at least 100000 bytes, or the second substr throws.
    return xz(data.substr(0, 100000)) + std::string(4, '\0') + xz(data.substr(100000));
}
std::string bzip2TwoStreams(const std::string &data)
{
    return bzip2(data.substr(0, 5000)) + bzip2(data.substr(5000));
}

class BuiltMethods : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(BuiltMethods, DecodeInBoundedChunks)
{
    const BuiltCase c = GetParam();
    const std::string plain = sampleData((1u << 20) + 777, 11);
    const Decoded d = decodeFirst(testzip::build({ packed("f", c.method, plain, c.compress(plain), c.flags) }));
    ASSERT_EQ(d.code, EngineError::None) << d.detail;
    EXPECT_TRUE(d.output.bytes == plain);
    // 1049353 bytes in writes of at most 262144 take at least five calls, so handing over the
    // whole file at once breaks both limits.
    EXPECT_LE(d.output.largestWrite, 256u * 1024);
    EXPECT_GE(d.output.writes, 4u);
}

// Flag value 2 sets bit 1, which for LZMA announces an end marker. The two LZMA cases use the same
// kind of stream, so only the flag decides whether decoding ends at the marker or at the declared
// size.
INSTANTIATE_TEST_SUITE_P(Methods, BuiltMethods,
                         ::testing::Values(BuiltCase { "zstd_93", 93, zstdDefault, 0 },
                                           BuiltCase { "zstd_20", 20, zstdDefault, 0 },
                                           BuiltCase { "zstd_two_frames", 93, zstdTwoFrames, 0 },
                                           BuiltCase { "xz", 95, xz, 0 },
                                           BuiltCase { "xz_two_streams_padded", 95, xzTwoStreams, 0 },
                                           BuiltCase { "bzip2", 12, bzip2, 0 },
                                           BuiltCase { "bzip2_two_streams", 12, bzip2TwoStreams, 0 },
                                           BuiltCase { "lzma_end_marker", 14, zipLzma, 2 },
                                           // Known size: decoding stops there, the marker after it unread.
                                           BuiltCase { "lzma_by_size", 14, zipLzma, 0 }),
                         [](const auto &info) { return std::string(info.param.label); });

// ---- damaged and hostile streams ----

struct DamageCase {
    std::string label;
    // The entry is made when its test runs, so the list holds recipes and not finished damaged
    // entries.
    std::function<testzip::Entry()> entry;
    EngineError expected;
    const char *detail;  // part of the message
    // Damage inside a stream may also decode into wrong bytes (which the
    // CRC finds, for streams without a check of their own) or too many.
    bool decodesWrong = false;
};

const std::string &damagePlain()
{
    static const std::string plain = sampleData(300000, 21);
    return plain;
}

testzip::Entry cut(testzip::Entry e, size_t keep)
{
    // The entry is a copy, so the good one it came from stays whole for the other cases. keep has
    // to be below the present size, as resize would otherwise append zero bytes.
    e.content.resize(keep);
    return e;
}

testzip::Entry flipped(testzip::Entry e, size_t at)
{
    // XOR with a non-zero value changes each byte it touches, so up to 16 bytes are sure to
    // differ. The second condition ends the run at the end of the content.
    for (size_t i = at; i < at + 16 && i < e.content.size(); ++i)
        e.content[i] = static_cast<char>(e.content[i] ^ 0x5a);
    return e;
}

testzip::Entry declared(testzip::Entry e, uint64_t size)
{
    e.declaredSize = size;
    return e;
}

std::vector<DamageCase> damageCases()
{
    const std::string &p = damagePlain();
    std::vector<DamageCase> list;
    const struct {
        const char *name;
        uint16_t method;
        std::string data;
        uint16_t flags;
    } methods[] = { { "bzip2", 12, bzip2(p), 0 }, { "LZMA", 14, zipLzma(p), 2 }, { "XZ", 95, xz(p), 0 },
                    { "Zstandard", 93, zstd(p), 0 } };
    // The lambdas capture by copy, and that copies the objects behind the references m and p too,
    // so the cases remain usable after methods is gone.
    for (const auto &m : methods) {
        const testzip::Entry good = packed("f", m.method, p, m.data, m.flags);
        const std::string n = std::string(m.name) + "_";
        list.push_back({ n + "truncated", [=] { return cut(good, good.content.size() / 2); },
                         EngineError::DataCorrupt, "ends too early" });
        list.push_back({ n + "damaged", [=] { return flipped(good, good.content.size() / 2); },
                         EngineError::DataCorrupt, "data is damaged", true });
        list.push_back({ n + "garbage", [=] { return packed("f", m.method, p, randomData(5000, 7)); },
                         EngineError::DataCorrupt, "data is damaged" });
        // The stream still yields 300000 bytes while the header promises 299999, so the very last
        // byte is the one too many.
        list.push_back({ n + "longer_than_declared", [=] { return declared(good, p.size() - 1); },
                         EngineError::SizeMismatch, "past its declared size" });
        list.push_back({ n + "crc", [=] { testzip::Entry e = good; e.declaredCrc = 1; return e; },
                         EngineError::CrcMismatch, "CRC error" });
    }
    // Streams with their declared size and a proper end can only be too short
    // by a size declared too large (LZMA without marker stops at the size).
    const testzip::Entry zstdEntry = packed("f", 93, p, zstd(p));
    list.push_back({ "Zstandard_shorter_than_declared", [=] { return declared(zstdEntry, p.size() + 1); },
                     EngineError::SizeMismatch, "shorter than its declared size" });
    list.push_back({ "LZMA_huge_dictionary",
                     [=] {
                         std::string data = zipLzma(p);
                         // Bytes 5 to 8 are the dictionary size behind the first properties byte,
                         // so this asks for 4 GiB less one byte. The declared size goes up to 3
                         // GiB as well, so limiting the dictionary to the entry's size would still
                         // exceed 1 GiB.
                         data[5] = data[6] = data[7] = data[8] = '\xff';
                         return declared(packed("f", 14, p, data, 2), 3ull << 30);
                     },
                     EngineError::OutOfMemory, "more than 1 GiB" });
    list.push_back({ "LZMA_bad_properties_size",
                     [=] { std::string data = zipLzma(p); data[2] = 4; return packed("f", 14, p, data, 2); },
                     EngineError::DataCorrupt, "LZMA header" });
    list.push_back({ "Zstandard_huge_window",
                     [=] {
                         // Frame header: magic, descriptor without single segment, window 2^31.
                         std::string data("\x28\xb5\x2f\xfd\x00\xa8", 6);
                         // The length 6 is given because the literal contains a zero byte. In the
                         // window byte 0xa8 the upper five bits are 21 and the lower three are 0,
                         // which gives 2^(10+21) bytes, or 2 GiB.
                         data += randomData(64, 9);
                         return packed("f", 93, p, data);
                     },
                     EngineError::OutOfMemory, "more than 1 GiB" });
    // Read from the low bit, 0x04 is a non-final block of type 2, dynamic codes, whose header then
    // runs out of bits. One byte can stand for up to 29128 bytes by the bound in the next case, so
    // a declared 100 does not trip that check first.
    list.push_back({ "Deflate64_truncated", [=] { return declared(packed("f", 9, p, std::string("\x04", 1)), 100); },
                     EngineError::DataCorrupt, "ends too early" });
    // The longest match, 65538 bytes, costs at least 18 bits: one for the length code, 16 extra
    // bits and one for the distance. So 100 bytes of data hold at most 2912800 bytes, and the case
    // declares twice that, 5825600.
    list.push_back({ "Deflate64_declared_beyond_its_densest_code",
                     [=] { return declared(packed("f", 9, p, std::string(100, '\0')), 100ull * 65538 * 8 / 18 * 2); },
                     EngineError::SizeMismatch, "larger than its data can hold" });
    // 0x07 has its three low bits set: final block, and block type 3, which is reserved.
    list.push_back({ "Deflate64_block_type_3", [=] { return declared(packed("f", 9, p, std::string("\x07\x00", 2)), 100); },
                     EngineError::DataCorrupt, "data is damaged" });
    list.push_back({ "strong_encryption_refused",
                     [=] {
                         // 0x41 sets bit 0, encrypted, and bit 6, strong encryption. The test
                         // passes a password, so the refusal cannot be put down to a missing one.
                         testzip::Entry e = packed("f", 12, p, bzip2(p), 0x41);
                         return e;
                     },
                     EngineError::UnsupportedEncryption, "PKWARE strong encryption is not supported" });
    return list;
}

class DamagedStreams : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStreams, EndInAClearError)
{
    const DamageCase &c = GetParam();
    const Decoded d = decodeFirst(testzip::build({ c.entry() }), "pw");
    // For these cases a CRC or size error is as good as the expected code, and the message is then
    // not compared.
    if (c.decodesWrong && (d.code == EngineError::CrcMismatch || d.code == EngineError::SizeMismatch))
        return;
    EXPECT_EQ(d.code, c.expected) << d.detail;
    EXPECT_NE(d.detail.find(c.detail), std::string::npos) << d.detail;
}

INSTANTIATE_TEST_SUITE_P(Methods, DamagedStreams, ::testing::ValuesIn(damageCases()),
                         [](const auto &info) { return info.param.label; });

} // namespace
