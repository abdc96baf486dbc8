// The engine's core pieces on their own: checksums and ZipCrypto against
// known answers, name cleaning and decoding, link judgement, wildcards, chunk
// stitching and directory reading (which end record), the umask as /proc shows it.

#include "ArchiveExtractor.h"
#include "CentralDirectory.h"
#include "CompressionJobs.h"
#include "Deflater.h"
#include "EntryName.h"
#include "EntryPath.h"
#include "ForeignArchives.h"
#include "MemorySource.h"
#include "ProcessUmask.h"
#include "Wildcard.h"
#include "TestZipWriter.h"
#include "ZipCrypto.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

using namespace qvzip::engine;
using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
namespace foreign = qvzip::testzip::foreign;

namespace {

// Two digits make one byte, so "5f17" gives 0x5f and 0x17. An odd last digit is dropped by the
// loop's bound, and std::stoi throws on a pair that does not start with a hex digit.
std::vector<uint8_t> fromHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct CrcVector {
    const char *input;
    uint32_t crc;
};

class Crc32KnownAnswer : public ::testing::TestWithParam<CrcVector> {};

TEST_P(Crc32KnownAnswer, BothLibrariesAgree)
{
    const std::string input = GetParam().input;
    const auto *bytes = reinterpret_cast<const uint8_t *>(input.data());
    // Both functions take the checksum so far, 0 for a new one, and are held to the same value, so
    // a sum made with one library can be compared with a sum made with the other. Empty input
    // leaves the 0 as it is.
    EXPECT_EQ(libdeflate_crc32(0, bytes, input.size()), GetParam().crc);
    EXPECT_EQ(crc32(0, bytes, static_cast<uInt>(input.size())), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Crc32KnownAnswer,
                         ::testing::Values(CrcVector { "", 0x00000000u }, CrcVector { "a", 0xe8b7be43u },
                                           CrcVector { "123456789", 0xcbf43926u },
                                           CrcVector { "The quick brown fox jumps over the lazy dog", 0x414fa339u }));

// An entry written by zip 3.0 with "zip -0 -P qvzip" of a file holding
// "Known answer\n": its 12-byte encryption header and 13 data bytes. The entry
// has a data descriptor, so the check byte is the high byte of its time 0x5152.
const char *const ZipToolEntry = "5f1722853c4b42b1740aa27984318b1528cab44cfa2359f33b";

TEST(ZipCryptoKnownAnswer, DecryptsZipToolOutput)
{
    std::vector<uint8_t> data = fromHex(ZipToolEntry);
    ZipCrypto crypto("qvzip");
    ASSERT_TRUE(crypto.checkHeader(data.data(), 0x51));
    // The header must go through the same object first. ZipCrypto's keys change with each plain
    // byte, so the 13 data bytes come out right only from the state the 12 header bytes leave
    // behind.
    crypto.decrypt(data.data() + 12, data.size() - 12);
    EXPECT_EQ(std::string(data.begin() + 12, data.end()), "Known answer\n");
}

TEST(ZipCryptoKnownAnswer, EncryptsToTheSameBytesGivenTheSameHeader)
{
    const std::vector<uint8_t> expected = fromHex(ZipToolEntry);
    std::vector<uint8_t> plain = expected;
    ZipCrypto decryptor("qvzip");
    // The whole entry is decrypted, its 12 header bytes included, so plain holds the header as it
    // was before encryption. Encrypting needs a second object, because the first one's keys have
    // moved on by 25 bytes.
    decryptor.decrypt(plain.data(), plain.size());
    ZipCrypto encryptor("qvzip");
    encryptor.encrypt(plain.data(), plain.size());
    EXPECT_EQ(plain, expected);
}

TEST(ZipCryptoKnownAnswer, WrongPasswordFailsTheCheckByte)
{
    std::vector<uint8_t> data = fromHex(ZipToolEntry);
    // The header check compares a single byte, so among many wrong passwords about one in 256
    // would pass it. Password and header are both fixed here, and the result is therefore the same
    // in each run.
    ZipCrypto crypto("qvzip!");
    EXPECT_FALSE(crypto.checkHeader(data.data(), 0x51));
}

TEST(ZipCryptoKnownAnswer, HeadersAreRandom)
{
    uint8_t a[12], b[12];
    ZipCrypto one("pw"), two("pw");
    ASSERT_TRUE(one.makeHeader(a, 0x42));
    ASSERT_TRUE(two.makeHeader(b, 0x42));
    // Only the first 11 bytes are compared, since the twelfth carries the check byte, which is
    // 0x42 for both headers.
    EXPECT_NE(std::memcmp(a, b, 11), 0);
    // A fresh object is needed to check the header: making it has already moved the keys of the
    // first one on.
    ZipCrypto check("pw");
    EXPECT_TRUE(check.checkHeader(a, 0x42));
}

// The host byte of "version made by" for the hosts in the table.
constexpr uint8_t Dos = 0, Unix = 3, Hpfs = 6, Ntfs = 11, Vfat = 14, Osx = 19;

// The same stored name can stand in the table with several hosts and other results, because the
// host decides whether a backslash splits it.
struct NameCase {
    const char *stored;
    uint8_t host;         // where the entry was made: "\" separates only on DOS and Windows hosts
    const char *cleaned;  // nullptr: refused
};

class EntryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, CleanOrRefuse)
{
    SCOPED_TRACE(std::string(GetParam().stored) + " made on host " + std::to_string(GetParam().host));
    std::vector<std::string> parts;
    std::string reason;
    const bool ok = EntryPath::clean(GetParam().stored, GetParam().host, parts, reason);
    // A refusal must also give a reason, as the caller has nothing else to show. The parts are
    // looked at only to explain a failure of this test.
    if (!GetParam().cleaned) {
        EXPECT_FALSE(ok) << EntryPath::join(parts);
        EXPECT_FALSE(reason.empty());
    } else {
        ASSERT_TRUE(ok) << reason;
        // join() puts a slash between the parts, so the text shows where the name was split:
        // dir\win\a.txt comes back as dir/win/a.txt from DOS, in three parts, and unchanged from
        // Unix, as one.
        EXPECT_EQ(EntryPath::join(parts), GetParam().cleaned);
    }
}

// Empty parts and "." are dropped, but a ".." part is refused even where the path would stay
// inside, as in "a/..". In the last line but for the drive letter, "a\/../b" from Unix splits into
// "a\", ".." and "b" and is refused for its second part. Drive letters are refused for Unix hosts
// as well.
INSTANTIATE_TEST_SUITE_P(
    Table, EntryNames,
    ::testing::Values(NameCase { "a.txt", Unix, "a.txt" }, NameCase { "dir/sub/a.txt", Unix, "dir/sub/a.txt" },
                      NameCase { "./dir//a.txt", Unix, "dir/a.txt" }, NameCase { "dir\\win\\a.txt", Dos, "dir/win/a.txt" },
                      NameCase { "dir/", Unix, "dir" }, NameCase { "..a/b..", Unix, "..a/b.." },
                      NameCase { "../a", Unix, nullptr }, NameCase { "a/../../b", Unix, nullptr },
                      NameCase { "a/..", Unix, nullptr }, NameCase { "../a", Dos, nullptr },
                      NameCase { "..\\a", Dos, nullptr }, NameCase { "/etc/passwd", Unix, nullptr },
                      NameCase { "/etc/passwd", Dos, nullptr }, NameCase { "\\\\server\\share", Dos, nullptr },
                      NameCase { "C:\\x", Dos, nullptr }, NameCase { "c:x", Dos, nullptr },
                      NameCase { "c:x", Unix, nullptr }, NameCase { "", Unix, nullptr }, NameCase { "./", Unix, nullptr },
                      NameCase { "///", Unix, nullptr },
                      // Other Windows and OS/2 hosts split at "\" as DOS does.
                      NameCase { "dir\\a.txt", Ntfs, "dir/a.txt" }, NameCase { "dir\\a.txt", Vfat, "dir/a.txt" },
                      NameCase { "dir\\a.txt", Hpfs, "dir/a.txt" }, NameCase { "a\\..\\..\\x", Dos, nullptr },
                      NameCase { "a\\..\\..\\x", Ntfs, nullptr }, NameCase { "..\\evil", Vfat, nullptr },
                      NameCase { "\\evil", Dos, nullptr }, NameCase { "dir\\", Dos, "dir" },
                      // On Unix and macOS "\" is a name character: one name part, inside the destination.
                      NameCase { "dir\\win\\a.txt", Unix, "dir\\win\\a.txt" }, NameCase { "..\\evil", Unix, "..\\evil" },
                      NameCase { "a\\..\\..\\x", Unix, "a\\..\\..\\x" }, NameCase { "\\evil", Unix, "\\evil" },
                      NameCase { "\\\\server\\share", Unix, "\\\\server\\share" }, NameCase { "dir\\", Unix, "dir\\" },
                      NameCase { "sub/back\\slash.txt", Unix, "sub/back\\slash.txt" },
                      NameCase { "..\\evil", Osx, "..\\evil" }, NameCase { "a\\../b", Unix, "a\\../b" },
                      NameCase { "a\\/../b", Unix, nullptr }, NameCase { "C:\\x", Unix, nullptr }));

// depth is the number of folders the link itself lies below the destination, which is how many
// ".." steps its target may take from there. So "../x" stays inside at depth 1 and leaves at depth
// 0.
struct LinkCase {
    const char *target;
    size_t depth;
    bool inside;
};

class LinkTargets : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTargets, StayInsideOrNot)
{
    EXPECT_EQ(EntryPath::linkTargetStaysInside(GetParam().target, GetParam().depth), GetParam().inside)
        << GetParam().target << " at depth " << GetParam().depth;
}

// The depth must not fall below zero at any step. The long target starts at 1, goes to 0 with
// "..", to 1 with same-folder, up to 4 with a, b and c, and back to 1, so it stays inside.
// "a/b/../../.." goes 1, 2, 1, 0, -1 and leaves. Absolute, empty, backslash and drive targets are
// refused whatever the depth: "..\x" fails at depth 2, where two steps up would be allowed.
INSTANTIATE_TEST_SUITE_P(Table, LinkTargets,
                         ::testing::Values(LinkCase { "file", 0, true }, LinkCase { "sub/file", 0, true },
                                           LinkCase { ".", 0, true }, LinkCase { "../x", 1, true },
                                           LinkCase { "../../x", 1, false }, LinkCase { "../x", 0, false },
                                           LinkCase { "a/../b", 3, true }, LinkCase { "a/../g", 0, true },
                                           LinkCase { "../same-folder/./a/b/c/../../../g", 1, true },
                                           LinkCase { "a/../../g", 0, false }, LinkCase { "a/b/../../..", 0, false }, LinkCase { "/etc", 5, false },
                                           LinkCase { "", 0, false }, LinkCase { "..\\x", 2, false },
                                           LinkCase { "C:/x", 1, false }));

struct WildcardCase {
    const char *pattern;
    const char *text;
    bool match;
};

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcards, Match)
{
    EXPECT_EQ(Wildcard::match(GetParam().pattern, GetParam().text), GetParam().match);
}

// A star also runs across slashes, and case counts. In "*a*b*c" the first c after the b is not the
// end of the text, so the matcher has to go back and stretch the last star to the final c. The row
// of stars before an x that never comes would make a matcher that tries each star on its own
// repeat the same work for many splits.
INSTANTIATE_TEST_SUITE_P(Table, Wildcards,
                         ::testing::Values(WildcardCase { "*", "", true }, WildcardCase { "*.txt", "a.txt", true },
                                           WildcardCase { "*.txt", "a.txt.bak", false },
                                           WildcardCase { "a?c", "abc", true }, WildcardCase { "a?c", "ac", false },
                                           WildcardCase { "docs/*", "docs/x/y.md", true },
                                           WildcardCase { "*a*b*c", "xxaxxbxxcxbc", true },
                                           WildcardCase { "exact", "exact", true },
                                           WildcardCase { "exact", "Exact", false },
                                           WildcardCase { "*****x", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaay", false }));

std::string inflateAll(const std::vector<uint8_t> &stream, size_t expectedSize)
{
    // One byte more than expected, so that a stream giving too much is noticed: one extra byte
    // comes back as a longer string, and more than that runs out of room before Z_STREAM_END and
    // gives "<damaged>".
    std::string out(expectedSize + 1, '\0');
    z_stream z {};
    // Negative window bits select raw deflate, with no zlib header or checksum around it, which is
    // the form zip entries hold.
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : "<damaged>";
}

class ChunkStitching : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(ChunkStitching, PiecesConcatenateIntoOneStream)
{
    // Several chunk sizes, so the final block ends at every bit position, and
    // levels whose blocks differ (fixed codes, stored blocks for the random
    // part, many dynamic blocks).
    const auto [chunk, level] = GetParam();
    // For a chunk of 100 this is 1077 bytes of sample data, 100 random ones and 55 times z, 1232
    // in all. That makes 13 pieces, the last one of 32 bytes, so a short final piece is covered
    // too.
    const std::string data = sampleData(chunk * 3 + 777, 7) + randomData(chunk, 8) + std::string(chunk / 2 + 5, 'z');
    std::vector<PieceBuffer> pieces;
    for (size_t at = 0; at < data.size(); at += chunk) {
        pieces.emplace_back();
        ASSERT_TRUE(Deflater::compress(reinterpret_cast<const uint8_t *>(data.data()) + at,
                                       std::min(chunk, data.size() - at), level, pieces.back()));
    }
    // Pairs walked together where two non-final pieces follow each other,
    // the odd one alone; the final piece stays as it is.
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (i + 2 < pieces.size())
            ASSERT_TRUE(Deflater::makeContinuable(pieces[i], pieces[i + 1]));
        else
            ASSERT_TRUE(Deflater::makeContinuable(pieces[i]));
    }
    PieceBuffer stream;
    // The pieces are joined byte by byte, with no shifting of bits, so a piece made continuable
    // must end on a whole byte.
    for (const PieceBuffer &piece : pieces)
        stream.insert(stream.end(), piece.begin(), piece.end());
    // Compared inside EXPECT_TRUE, so that a failure does not print both strings, which reach
    // about 4.5 million bytes for the largest chunk.
    EXPECT_TRUE(inflateAll(std::vector<uint8_t>(stream.begin(), stream.end()), data.size()) == data);
}

INSTANTIATE_TEST_SUITE_P(SizesAndLevels, ChunkStitching,
                         ::testing::Combine(::testing::Values(1, 7, 100, 1000, 4093, 65536, 100003, 1000000),
                                            ::testing::Values(1, 6, 9)));

TEST(PieceLengths, EvenCountsOfWholeChunksAndNeverMorePiecesThanChunks)
{
    constexpr uint64_t C = CompressionJobs::ChunkSize;
    // The sizes lie on and next to multiples of a chunk, where the number of pieces changes. The
    // last one is above 32 bits, so a length or position kept in 32 bits would show.
    for (const uint64_t size : { uint64_t(0), uint64_t(1), C, C + 1, 2 * C, 3 * C - 1, 3 * C, 4 * C - 1, 4 * C,
                                 5 * C + 3, 25 * C, 25 * C + 1, 26 * C + 7, (uint64_t(5) << 32) + 12345 }) {
        SCOPED_TRACE(size);
        std::vector<uint64_t> pieces;
        // Walks the entry as a user of pieceLength() would, each piece starting where the one
        // before ended. A length of 0 would keep this loop going for ever, so the check below
        // leaves the test before the next step.
        for (uint64_t at = 0; at < size; at += pieces.back()) {
            pieces.push_back(CompressionJobs::pieceLength(size, at));
            ASSERT_GT(pieces.back(), 0u);
        }
        // Up to one chunk there is nothing to split: a single piece, or none for an empty entry.
        // The rules further down hold only for larger sizes.
        if (size <= C) {
            EXPECT_EQ(pieces.size(), size == 0 ? 0u : 1u);
            continue;
        }
        // An even count lets the pieces be worked on in pairs. A size of 3 * C may have at most
        // three pieces and so gets two, each of one and a half chunks.
        EXPECT_EQ(pieces.size() % 2, 0u);
        EXPECT_LE(pieces.size(), (size + C - 1) / C);
        for (size_t i = 0; i + 2 < pieces.size(); ++i)
            EXPECT_EQ(pieces[i], C);
        const uint64_t a = pieces[pieces.size() - 2];
        const uint64_t b = pieces.back();
        // The values are unsigned, so this also fixes the order: were the last piece the larger
        // one, the difference would wrap round to a huge number and fail.
        EXPECT_LE(a - b, 1u);
        // Beyond two pieces, none may be shorter than a chunk. For 4 * C - 1 this rules out four
        // pieces, as the last two would share 2 * C - 1 bytes and one would fall short; two pieces
        // of 2 * C and 2 * C - 1 remain. With just two pieces each may be shorter, as for C + 1.
        EXPECT_GE(b, pieces.size() > 2 ? C : 0);
    }
}

TEST(FinalBlockSearch, FindsTheLastBlockOfZlibStreamsAndRefusesDamagedOnes)
{
    // A stream from another compressor, made of several blocks (full flushes
    // end one block and start the next) with stored and fixed-code blocks too.
    const std::string text = sampleData(300000, 3);
    // The 64 bytes on top of compressBound() leave room for the extra blocks made by flushing and
    // by changing the settings midway.
    std::vector<uint8_t> stream(compressBound(static_cast<uLong>(text.size())) + 64);
    z_stream z {};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const size_t parts[] = { 100000, 50, 199950 };
    size_t at = 0;
    uint64_t lastStart = 0;
    for (size_t i = 0; i < 3; ++i) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data() + at));
        z.avail_in = static_cast<uInt>(parts[i]);
        at += parts[i];
        if (i == 1)
            deflateParams(&z, 0, Z_DEFAULT_STRATEGY);  // a stored block
        if (i == 2) {
            deflateParams(&z, 6, Z_FIXED);
            lastStart = (z.total_out) * 8;  // after a full flush: byte-aligned
        }
        ASSERT_NE(deflate(&z, i == 2 ? Z_FINISH : Z_FULL_FLUSH), Z_STREAM_ERROR);
    }
    stream.resize(z.total_out);
    deflateEnd(&z);
    uint64_t header = 0;
    uint64_t end = 0;
    ASSERT_TRUE(Deflater::findFinalBlock(stream.data(), stream.size(), header, end));
    // Positions are counted in bits, so the end is rounded up to whole bytes: a stream of 17 bits
    // takes 3 bytes.
    EXPECT_EQ((end + 7) / 8, stream.size()) << "a finished zlib stream ends in its last byte";
    EXPECT_GE(header, lastStart);

    // Cut short, or with a byte changed inside the codes: refused, never a
    // wrong answer that would silently damage an archive.
    EXPECT_FALSE(Deflater::findFinalBlock(stream.data(), stream.size() - 20, header, end));
    // Two bytes and none at all, with the pointer still valid: the search has to go by the length
    // it is given.
    EXPECT_FALSE(Deflater::findFinalBlock(stream.data(), 2, header, end));
    EXPECT_FALSE(Deflater::findFinalBlock(stream.data(), 0, header, end));
    // Read from the lowest bit, 0x07 is a set final bit followed by the two type bits 11, which is
    // 3.
    const uint8_t reserved[] = { 0x07, 0x00 };  // final block of the reserved type 3
    EXPECT_FALSE(Deflater::findFinalBlock(reserved, sizeof reserved, header, end));
    // 0x01 is a final stored block. Its length bytes 05 00 say 5, so the two after them would have
    // to be fa ff.
    const uint8_t badStored[] = { 0x01, 0x05, 0x00, 0x00, 0x00 };  // length and its complement disagree
    EXPECT_FALSE(Deflater::findFinalBlock(badStored, sizeof badStored, header, end));
    // Random bytes: whatever the answer, no read outside the buffer (the
    // sanitized build checks that) and no endless loop.
    const std::string noise = randomData(5000, 11);
    // Tries 52 lengths, from 0 to 4947 in steps of 97, so the noise is cut off at many different
    // places. The result is dropped on purpose, since random bytes may happen to form a final
    // block.
    for (size_t n = 0; n < noise.size(); n += 97)
        Deflater::findFinalBlock(reinterpret_cast<const uint8_t *>(noise.data()), n, header, end);

    // Two streams walked together (their blocks end at different places):
    // the same result as one at a time, whichever comes first; a damaged one
    // fails the pair.
    PieceBuffer other;
    ASSERT_TRUE(Deflater::compress(reinterpret_cast<const uint8_t *>(text.data()), 70000, 1, other));
    const PieceBuffer zlibStream(stream.begin(), stream.end());
    // makeContinuable() changes the buffer it is given, so each call below works on a copy and the
    // two original streams stay whole for the loop.
    PieceBuffer zlibAlone = zlibStream;
    PieceBuffer otherAlone = other;
    ASSERT_TRUE(Deflater::makeContinuable(zlibAlone));
    ASSERT_TRUE(Deflater::makeContinuable(otherAlone));
    // Both orders are tried, so the longer walk is once the first argument and once the second,
    // and each stream must come out as it did alone.
    for (bool zlibFirst : { true, false }) {
        PieceBuffer a = zlibStream;
        PieceBuffer b = other;
        ASSERT_TRUE(zlibFirst ? Deflater::makeContinuable(a, b) : Deflater::makeContinuable(b, a));
        EXPECT_TRUE(a == zlibAlone);
        EXPECT_TRUE(b == otherAlone);
        PieceBuffer cut(zlibStream.begin(), zlibStream.end() - 20);
        // This half is intact, yet the pair must still be reported as failed, because one result
        // stands for both buffers.
        PieceBuffer whole = other;
        EXPECT_FALSE(zlibFirst ? Deflater::makeContinuable(cut, whole) : Deflater::makeContinuable(whole, cut));
    }
}


// Fills in only name, content and compression; the other fields keep the defaults of
// testzip::Entry, and tests that need another host or mode set them afterwards.
testzip::Entry raw(const std::string &name, const std::string &content, bool deflate = false)
{
    testzip::Entry e;
    e.name = name;
    e.content = content;
    e.deflate = deflate;
    return e;
}

TEST(CentralDirectoryReading, FindsEntriesBehindAPrefixWithEitherOffsetConvention)
{
    const std::vector<testzip::Entry> entries { raw("a.txt", "alpha"), raw("b/c.txt", "gamma", true) };
    const std::string prefix(1000, 'P');
    for (bool fromFileStart : { false, true }) {
        testzip::Archive archive;
        archive.entries = entries;
        archive.prefix = prefix;
        // With true the offsets written in the archive already count the 1000 prefix bytes, with
        // false they start at the archive itself. The reader has to tell which it is and give the
        // same answer for both.
        archive.offsetsFromFileStart = fromFileStart;
        const std::string bytes = testzip::build(archive);
        MemorySource source(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        CentralDirectory directory;
        ASSERT_EQ(directory.read(source), EngineError::None) << directory.errorText();
        ASSERT_EQ(directory.entries().size(), 2u);
        // a.txt is the first record after the prefix, so its local header lies at byte 1000 of the
        // file in either case.
        EXPECT_EQ(directory.entries()[0].localHeaderOffset, 1000u);
        EXPECT_EQ(directory.prefixSize(), 1000u);
        EXPECT_EQ(directory.entries()[1].name, "b/c.txt");
    }
}

// A name ending in a backslash is a folder only when the backslash separates
// folders on the host that made it; made on Unix it is a file of that name.
TEST(CentralDirectoryReading, TrailingBackslashMarksAFolderOnlyFromDosHosts)
{
    testzip::Entry dosFolder = raw("dos\\", "");
    dosFolder.unixMode = 0;
    // No attribute marks this entry as a folder either, so the trailing backslash is the only sign
    // the reader can go by.
    dosFolder.externalAttributes = 0;
    testzip::Entry ntfsFolder = raw("ntfs\\", "");
    ntfsFolder.unixMode = 0;
    // The high byte names the host and the low byte the version, 20 for 2.0: 11 and 20 give
    // 0x0b14.
    ntfsFolder.versionMadeBy = static_cast<uint16_t>((Ntfs << 8) | 20);
    ntfsFolder.externalAttributes = 0;
    const std::string bytes = testzip::build({ dosFolder, ntfsFolder, raw("unix\\", "a file") });
    MemorySource source(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    CentralDirectory directory;
    ASSERT_EQ(directory.read(source), EngineError::None) << directory.errorText();
    ASSERT_EQ(directory.entries().size(), 3u);
    EXPECT_TRUE(directory.entries()[0].isDirectory);
    EXPECT_TRUE(directory.entries()[1].isDirectory);
    EXPECT_FALSE(directory.entries()[2].isDirectory);
    EXPECT_EQ(directory.entries()[2].hostSystem(), Unix);
}

TEST(CentralDirectoryReading, ToleratesACommentAndGarbageAfterTheArchive)
{
    std::string bytes = testzip::build({ raw("a.txt", "alpha") });
    // No length field in the archive counts these 16 bytes, so the end record is not where the
    // file's size alone would put it and has to be searched for backwards.
    bytes += "trailing garbage";
    MemorySource source(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    CentralDirectory directory;
    ASSERT_EQ(directory.read(source), EngineError::None);
    EXPECT_EQ(directory.entries().size(), 1u);
}

} // namespace

namespace {

// Notes the paths it is asked about, in order, and agrees to one only, so a test can check both
// the questions and what follows from either answer. The path is copied into a string because a
// string_view does not own its text.
class AskingObserver final : public ProgressObserver {
public:
    std::vector<std::string> asked;
    bool confirmOverwrite(std::string_view path) override
    {
        asked.emplace_back(path);
        return path == "d/yes.txt";
    }
};

// One name rule for every reader: the stored bytes by flag and host, unless a
// Unicode Path field written for exactly those bytes says otherwise.
struct NameCaseText {
    const char *label;
    std::string stored;
    uint16_t versionMadeBy;
    uint16_t flags;
    std::string extra;
    std::string expected;
};

class StoredNames : public ::testing::TestWithParam<NameCaseText> {};

TEST_P(StoredNames, DecodeAsListedAndExtracted)
{
    const NameCaseText &c = GetParam();
    using qvzip::zipformat::EntryName;
    // versionMadeBy is split into host and version: 0x0314 is host 3, Unix, with version 20, and
    // 0x0b32 is host 11 with version 50.
    EXPECT_EQ(EntryName::nameToUtf8(c.stored, uint8_t(c.versionMadeBy >> 8), uint8_t(c.versionMadeBy & 0xff), c.flags,
                                    reinterpret_cast<const uint8_t *>(c.extra.data()), c.extra.size()),
              c.expected);
}

std::string pathField(const std::string &stored, const std::string &name, uint8_t version = 1, uint32_t crcOffset = 0)
{
    std::string field = qvzip::testzip::foreign::unicodePathField(stored, name, crcOffset);
    // The version byte follows the field's two-byte id and two-byte size, hence index 4. After it
    // come four bytes of CRC over the stored name and then the UTF-8 name.
    field[4] = char(version);
    return field;
}

// Unflagged bytes from Unix count as UTF-8 only if they are valid and spell no C1 control.
// "\xe4.txt" is not valid, so e4 is read as CP437, a capital sigma; "\xc2\x85" is valid but means
// U+0085, so it becomes two CP437 characters. Control bytes turn into their CP437 pictures, but
// into U+FFFD where the name is declared to be UTF-8 by flag or field. The field cut to 7 bytes
// ends inside its CRC and is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredNames,
    ::testing::Values(
        NameCaseText { "cp437_from_dos", "\x99lf\x84sser.txt", 0x0014, 0, "", "\xc3\x96lf\xc3\xa4sser.txt" },
        NameCaseText { "cp437_from_ntfs_5_0", "\x84", 0x0b32, 0, "", "\xc3\xa4" },
        NameCaseText { "utf8_bytes_from_unix", "\xc3\xa4.txt", 0x0314, 0, "", "\xc3\xa4.txt" },
        NameCaseText { "other_bytes_from_unix_as_cp437", "\xe4.txt", 0x0314, 0, "", "\xce\xa3.txt" },
        NameCaseText { "c1_bytes_from_unix", "a\x85\x9f.txt", 0x0314, 0, "", "a\xc3\xa0\xc6\x92.txt" },
        NameCaseText { "control_bytes_as_pictures", "a\x01\x0a\x7f.txt", 0x0314, 0, "",
                       "a\xe2\x98\xba\xe2\x97\x99\xe2\x8c\x82.txt" },
        NameCaseText { "nul_kept_for_refusal", std::string("a\0\x01", 3), 0x0314, 0, "",
                       std::string("a\0\xe2\x98\xba", 5) },
        NameCaseText { "utf8_spelling_c1_is_cp437", "\xc2\x85.txt", 0x0314, 0, "", "\xe2\x94\xac\xc3\xa0.txt" },
        NameCaseText { "control_from_dos", "\x01\x84", 0x0014, 0, "", "\xe2\x98\xba\xc3\xa4" },
        NameCaseText { "flagged_with_controls", "a\x0a\xc2\x9b", 0x0314, 0x0800, "", "a\xef\xbf\xbd\xef\xbf\xbd" },
        NameCaseText { "flagged_utf8", "\xe4\xb8\xad", 0x0014, 0x0800, "", "\xe4\xb8\xad" },
        NameCaseText { "flagged_but_broken", "a\xffz", 0x0314, 0x0800, "", "a\xef\xbf\xbdz" },
        NameCaseText { "overlong_is_not_utf8", "\xc0\xaf", 0x0314, 0, "", "\xe2\x94\x94\xc2\xbb" },
        NameCaseText { "unicode_path_field", "__.txt", 0x0014, 0, pathField("__.txt", "\xe4\xb8\xad.txt"),
                       "\xe4\xb8\xad.txt" },
        NameCaseText { "unicode_path_field_with_control", "__.txt", 0x0014, 0, pathField("__.txt", "x\x07.txt"),
                       "x\xef\xbf\xbd.txt" },
        NameCaseText { "field_for_other_bytes", "__.txt", 0x0014, 0, pathField("__.txt", "x.txt", 1, 1), "__.txt" },
        NameCaseText { "field_of_unknown_version", "__.txt", 0x0014, 0, pathField("__.txt", "x.txt", 2), "__.txt" },
        NameCaseText { "field_cut_short", "__.txt", 0x0014, 0, pathField("__.txt", "x.txt").substr(0, 7), "__.txt" }),
    [](const auto &info) { return std::string(info.param.label); });

// The end record an archive is read by, for tails holding several signatures.
struct EndCase {
    const char *label;
    std::function<std::string()> bytes;
    const char *expectedEntry;  // nullptr: not an archive
};

class EndRecordChoice : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndRecordChoice, PicksTheRecordThatEndsADirectory)
{
    const std::string bytes = GetParam().bytes();
    CentralDirectory directory;
    const EngineError code =
        directory.read(MemorySource(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()));
    if (!GetParam().expectedEntry) {
        EXPECT_NE(code, EngineError::None);
        return;
    }
    ASSERT_EQ(code, EngineError::None) << directory.errorText();
    ASSERT_EQ(directory.entries().size(), 1u);
    EXPECT_EQ(directory.name(0), GetParam().expectedEntry);
}

// A comment is part of the archive and counted in its end record; trailing bytes come after the
// archive and are counted nowhere. The cases below need the two kept apart.
std::string oneEntry(const std::string &name, const std::string &comment = {}, const std::string &trailing = {})
{
    testzip::Archive a;
    a.entries = { qvzip::testzip::foreign::stored(name, "x") };
    a.comment = comment;
    a.trailing = trailing;
    return testzip::build(a);
}

// A fake end record, 22 bytes, whose directory is nowhere.
std::string strayRecord(uint16_t commentLength)
{
    std::string r("PK\x05\x06", 4);
    r.append(16, '\0');
    // Offset 12 is the lowest byte of the directory size field. The entry count and the directory
    // offset stay 0.
    r[12] = 100;  // a directory size that reaches into nothing of ours
    r += char(commentLength & 0xff);
    r += char(commentLength >> 8);
    return r;
}

// A search from the end of the file meets the fake record first, both in the comment and after the
// archive, and must pass over it to the real one. In the last case the record starts at byte 40
// and claims 100 bytes of directory before it, which cannot fit, and there is no other record to
// fall back on.
INSTANTIATE_TEST_SUITE_P(
    Table, EndRecordChoice,
    ::testing::Values(
        EndCase { "plain", [] { return oneEntry("a"); }, "a" },
        EndCase { "signature_in_the_comment", [] { return oneEntry("a", "see " + strayRecord(0) + "!"); }, "a" },
        EndCase { "fitting_before_cut_short", [] { return foreign::twoEndRecords(); }, "first.txt" },
        EndCase { "stray_record_after_the_archive", [] { return oneEntry("a", "", strayRecord(0)); }, "a" },
        EndCase { "only_a_stray_record", [] { return std::string(40, 'z') + strayRecord(0); }, nullptr }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ArchiveExtractorApi, AsksBeforeReplacingEachExistingFile)
{
    TempDir dir;
    const std::string archive = dir / "a.zip";
    writeFile(archive, testzip::build({ raw("d/yes.txt", "new yes"), raw("d/no.txt", "new no"), raw("d/fresh.txt", "f") }));
    // Two of the three files exist beforehand with other content. d/fresh.txt does not, so it must
    // be written without a question.
    makeDirs(dir / "out/d");
    writeFile(dir / "out/d/yes.txt", "old yes");
    writeFile(dir / "out/d/no.txt", "old no");

    ArchiveExtractor extractor;
    ASSERT_EQ(extractor.open(archive), EngineError::None);
    EXPECT_EQ(extractor.entries().size(), 3u);
    ExtractOptions options;
    options.destination = dir / "out";
    options.overwrite = OverwritePolicy::Ask;
    AskingObserver observer;
    const ExtractResult result = extractor.extract(options, observer);
    // The replaced file and the fresh one count as processed. The one the observer declined counts
    // neither as processed nor as failed.
    EXPECT_EQ(result.processed, 2u);
    EXPECT_EQ(result.failed, 0u);
    // The questions come in the order of the entries in the archive, with the names as stored and
    // without the destination in front.
    EXPECT_EQ(observer.asked, (std::vector<std::string> { "d/yes.txt", "d/no.txt" }));
    EXPECT_EQ(readFile(dir / "out/d/yes.txt"), "new yes");
    EXPECT_EQ(readFile(dir / "out/d/no.txt"), "old no");
    EXPECT_EQ(readFile(dir / "out/d/fresh.txt"), "f");
}

TEST(ArchiveExtractorApi, OpensAnArchiveBehindAPrefix)
{
    TempDir dir;
    const std::string archive = dir / "setup.bin";
    testzip::Archive setup;
    setup.entries = { raw("x.txt", "x") };
    setup.prefix = std::string(4096, '\x7f');  // offsets count from the archive, after the prefix
    writeFile(archive, testzip::build(setup));
    ArchiveExtractor extractor;
    ASSERT_EQ(extractor.open(archive), EngineError::None) << extractor.errorText();
    EXPECT_EQ(extractor.prefixSize(), 4096u);
    ExtractOptions options;
    // Testing reads the entry without writing it out, so no destination is set here.
    options.testOnly = true;
    ProgressObserver quiet;
    EXPECT_EQ(extractor.extract(options, quiet).processed, 1u);
}

} // namespace

namespace {

// The mask is optional because 0 is a valid umask and must be told apart from a text that gives
// none, which is std::nullopt.
struct StatusCase {
    const char *label;
    const char *text;
    std::optional<mode_t> mask;
};

class UmaskFromStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(UmaskFromStatus, ReadsOnlyAWellFormedUmaskLine)
{
    EXPECT_EQ(ProcessUmask::parseStatus(GetParam().text), GetParam().mask);
}

// The masks expected here are octal literals, as the text is octal. 0089 holds digits that octal
// lacks, and 1777 is above 0777, the permission bits a umask covers. zero_at_end has no newline
// after its value and must still be read.
INSTANTIATE_TEST_SUITE_P(
    Table, UmaskFromStatus,
    ::testing::Values(StatusCase { "second_line", "Name:\tqvzip\nUmask:\t0022\nState:\tR (running)\n", 022 },
                      StatusCase { "first_line", "Umask:\t0077\n", 077 },
                      StatusCase { "zero_at_end", "Name:\tx\nUmask:\t0000", 0 },
                      StatusCase { "missing", "Name:\tx\nState:\tS (sleeping)\n", std::nullopt },
                      StatusCase { "not_at_line_start", "XUmask:\t0022\n", std::nullopt },
                      StatusCase { "empty_value", "Umask:\t\nState:\tR\n", std::nullopt },
                      StatusCase { "not_octal", "Umask:\t0089\n", std::nullopt },
                      StatusCase { "too_large", "Umask:\t1777\n", std::nullopt },
                      StatusCase { "empty_text", "", std::nullopt }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ProcessUmaskReading, MatchesTheMaskAndLeavesItAlone)
{
    // umask() sets the new mask for the whole process and returns the one before, which is kept to
    // be put back at the end.
    const mode_t previous = ::umask(077);
    const std::optional<mode_t> strict = ProcessUmask::read();
    // This call gives back the mask that was in force while read() ran. It must still be 077,
    // which shows that reading did not change it; the new value 027 then proves that read()
    // follows a change.
    const mode_t during = ::umask(027);
    const std::optional<mode_t> group = ProcessUmask::read();
    ::umask(previous);
    // The checks run only after the old mask is back, so files written from here on get their
    // usual modes.
    EXPECT_EQ(strict, std::optional<mode_t>(077));
    EXPECT_EQ(during, 077u);
    EXPECT_EQ(group, std::optional<mode_t>(027));
}

} // namespace
