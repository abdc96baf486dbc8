// WinZip AES-256 archives written by the libraries: 7zz and bsdtar test and
// extract them to the same bytes, and so do the libraries; the headers hold
// what the format asks for; a wrong password is refused by all; damage is
// caught by the authentication code; an update copies such entries as they are.

#include "EngineTestSupport.h"
#include "TestZipWriter.h"
#include "qvzip/EngineErrors.h"
#include "qvzip/LibApi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace qvzip::enginetest;
using qvzip::engine::EngineError;

namespace {

const char *const Python = "/usr/bin/python3";
const std::string Password = "Pa55 w\xc3\xb6rd";

// Sizes at the edges of the format's blocks and of the engine's pieces.
struct AesCorpus {
    TempDir dir;
    std::string root = dir / "src";
    std::map<std::string, std::string> files;

    explicit AesCorpus(bool large)
    {
        files = {
            { "empty.dat", "" },
            { "one.txt", "x" },
            { "nineteen.txt", std::string(19, 'n') },
            { "twenty.txt", std::string(20, 't') },
            { "block.bin", randomData(16 * 33, 7) },
            { "docs/readme.txt", sampleData(20000, 1) },
            { "docs/\xc3\xbc" "bersicht.txt", sampleData(1500, 3) },
            { "bin/noise.bin", randomData(60000, 5) },
        };
        // Four pieces: two whole chunks, then two sharing the rest, the first
        // of them not a whole number of AES blocks, so that the last piece
        // starts inside a block.
        // And a large file that deflate would make larger: written again, stored.
        if (large) {
            files["big/large.log"] = sampleData(4 * (4u << 20) + 99997, 6);
            files["big/noise.bin"] = randomData((4u << 20) * 2 + 5, 8);
        }
        for (const auto &[name, content] : files) {
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos)
                makeDirs(root + "/" + name.substr(0, slash));
            writeFile(root + "/" + name, content, 1700000000);
        }
    }

    // Every file under folder (a tree extracted from the archive) holds the same bytes.
    void expectSameFiles(const std::string &folder, const std::string &who) const
    {
        size_t found = 0;
        for (const std::string &name : listTree(folder))
            if (name.back() != '/')
                ++found;
        EXPECT_EQ(found, files.size()) << who;
        for (const auto &[name, content] : files)
            EXPECT_TRUE(exists(folder + "/" + name) && readFile(folder + "/" + name) == content) << who << ": " << name;
    }
};

LibRun addAes(const AesCorpus &corpus, const std::string &archive, int level)
{
    AddParams add;
    add.archive = archive;
    add.specs = { corpus.root + "/*" };
    add.recurse = true;
    add.level = level;
    add.encrypt = true;
    add.encryption = QVZIP_ENCRYPTION_AES256;
    add.password = Password;
    add.dirNames = true;
    return LibDriver::instance().add(add);
}

// The stored names are the source paths without the leading "/".
std::string storedPrefix(const AesCorpus &corpus) { return corpus.root.substr(1) + "/"; }

// Reads both headers of every entry the way the format lays them out and
// prints one line per file: name, method, CRC and the 0x9901 record of the
// central and of the local header (AE version, vendor, strength, real method).
std::map<std::string, std::string> headerFields(const std::string &archive, std::string *error)
{
    const std::string script =
        "import struct, sys, zipfile\n"
        "def aes(extra):\n"
        "    i = 0\n"
        "    while i + 4 <= len(extra):\n"
        "        tag, size = struct.unpack_from('<HH', extra, i)\n"
        "        if tag == 0x9901:\n"
        "            v, vendor, strength, method = struct.unpack_from('<H2sBH', extra, i + 4)\n"
        "            return '%d %s %d %d' % (v, vendor.decode(), strength, method)\n"
        "        i += 4 + size\n"
        "    return 'none'\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for info in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    if info.is_dir(): continue\n"
        "    o = info.header_offset\n"
        "    flags, method = struct.unpack_from('<HH', data, o + 6)\n"
        "    crc, = struct.unpack_from('<I', data, o + 14)\n"
        "    n, m = struct.unpack_from('<HH', data, o + 26)\n"
        "    local = aes(data[o + 30 + n:o + 30 + n + m])\n"
        "    print('%s\\t%d %08x %d %d %s | %d %08x %d %s' % (info.filename, info.compress_type, info.CRC,\n"
        "          info.flag_bits & 9, info.extract_version, aes(info.extra), method, crc, flags & 9, local))\n";
    std::string out;
    std::map<std::string, std::string> fields;
    if (run(std::string(Python) + " -c " + quote(script) + " " + quote(archive), &out) != 0) {
        *error = out;
        return fields;
    }
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        fields[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return fields;
}

struct AesCase {
    const char *label;
    int level;
    bool large;
};

class AesArchives : public ::testing::TestWithParam<AesCase> {};

TEST_P(AesArchives, PeersAndOursExtractTheSameBytes)
{
    const AesCase c = GetParam();
    AesCorpus corpus(c.large);
    const std::string archive = corpus.dir / "aes.zip";
    const LibRun added = addAes(corpus, archive, c.level);
    ASSERT_EQ(added.problems(), 0) << ::testing::PrintToString(added.problemTexts());
    const std::string prefix = storedPrefix(corpus);

    std::string out;
    EXPECT_EQ(run("7zz t -p" + quote(Password) + " " + quote(archive), &out), 0) << out;
    const std::string by7z = corpus.dir / "by7z";
    ASSERT_EQ(run("7zz x -o" + quote(by7z) + " -p" + quote(Password) + " " + quote(archive), &out), 0) << out;
    corpus.expectSameFiles(by7z + "/" + prefix, "7zz");

    const std::string byTar = corpus.dir / "bytar";
    makeDirs(byTar);
    EXPECT_EQ(run("bsdtar -x -C " + quote(byTar) + " --passphrase " + quote(Password) + " -f " + quote(archive), &out), 0)
        << out;
    corpus.expectSameFiles(byTar + "/" + prefix, "bsdtar");

    const std::string byOurs = corpus.dir / "byours";
    makeDirs(byOurs);
    ExtractParams x;
    x.archive = archive;
    x.destination = byOurs;
    x.password = Password;
    const LibRun extracted = LibDriver::instance().extract(x);
    EXPECT_EQ(extracted.problems(), 0) << ::testing::PrintToString(extracted.problemTexts());
    corpus.expectSameFiles(byOurs + "/" + prefix, "ours");

    // 7-Zip names the encryption and the real method beneath it.
    ASSERT_EQ(run("7zz l -slt -p" + quote(Password) + " " + quote(archive) + " | grep '^Method = '", &out), 0) << out;
    std::istringstream methods(out);
    std::string line;
    size_t count = 0;
    while (std::getline(methods, line)) {
        ++count;
        if (c.level == 0)
            EXPECT_EQ(line, "Method = AES-256 Store");
        else
            EXPECT_TRUE(line == "Method = AES-256 Deflate" || line == "Method = AES-256 Store") << line;
    }
    EXPECT_EQ(count, corpus.files.size());
    if (c.level > 0) {
        EXPECT_EQ(run("7zz l -slt " + quote(archive) + " | grep -A20 'readme.txt' | grep -m1 '^Method = '", &out), 0);
        EXPECT_EQ(out, "Method = AES-256 Deflate\n");
    }

    // Method 99 with the real method in the 0x9901 record, in both headers;
    // AE-2, so no CRC; no data descriptor; version 5.1 needed.
    std::string error;
    const std::map<std::string, std::string> fields = headerFields(archive, &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(fields.size(), corpus.files.size());
    for (const auto &[name, value] : fields) {
        const bool deflated = value.find("AE 3 8") != std::string::npos;
        const std::string method = deflated ? "8" : "0";
        EXPECT_EQ(value, "99 00000000 1 51 2 AE 3 " + method + " | 99 00000000 1 2 AE 3 " + method) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AesArchives,
                         ::testing::Values(AesCase { "stored", 0, false }, AesCase { "deflated", 6, false },
                                           AesCase { "stored_pieces", 0, true },
                                           AesCase { "deflated_pieces", 9, true }),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(AesArchiveChecks, AWrongPasswordIsRefusedByEveryReader)
{
    AesCorpus corpus(false);
    const std::string archive = corpus.dir / "aes.zip";
    ASSERT_EQ(addAes(corpus, archive, 6).problems(), 0);
    std::string out;
    EXPECT_NE(run("7zz t -pwrong " + quote(archive), &out), 0) << out;
    const std::string byTar = corpus.dir / "bytar";
    makeDirs(byTar);
    EXPECT_NE(run("bsdtar -x -C " + quote(byTar) + " --passphrase wrong -f " + quote(archive), &out), 0) << out;

    const std::string byOurs = corpus.dir / "byours";
    makeDirs(byOurs);
    ExtractParams x;
    x.archive = archive;
    x.destination = byOurs;
    x.password = "wrong";
    const LibRun r = LibDriver::instance().extract(x);
    size_t refused = 0;
    for (const CallbackEvent &e : r.events)
        if (e.action == 4 && e.code == static_cast<int>(EngineError::WrongPassword))
            ++refused;
    EXPECT_EQ(refused, corpus.files.size()) << ::testing::PrintToString(r.problemTexts());
    for (const std::string &name : listTree(byOurs))
        EXPECT_EQ(name.back(), '/') << "file left behind: " << name;
}

// A byte of the encrypted data flipped: the password still checks out, and
// the authentication code tells the damage.
TEST(AesArchiveChecks, AFlippedDataByteIsCaughtAsDamage)
{
    for (const int level : { 0, 6 }) {
        TempDir dir;
        const std::string file = dir / "only.txt";
        writeFile(file, level == 0 ? randomData(5000, 9) : sampleData(50000, 9));
        const std::string archive = dir / "aes.zip";
        AddParams add;
        add.archive = archive;
        add.specs = { file };
        add.dirNames = false;
        add.level = level;
        add.encrypt = true;
        add.encryption = QVZIP_ENCRYPTION_AES256;
        add.password = Password;
        ASSERT_EQ(LibDriver::instance().add(add).problems(), 0);

        std::string bytes = readFile(archive);
        const size_t nameLength = static_cast<uint8_t>(bytes[26]) | static_cast<uint8_t>(bytes[27]) << 8;
        const size_t extraLength = static_cast<uint8_t>(bytes[28]) | static_cast<uint8_t>(bytes[29]) << 8;
        const size_t dataStart = 30 + nameLength + extraLength + 18;  // after the salt and verifier
        bytes[dataStart + 700] ^= 0x20;
        const std::string damaged = dir / "damaged.zip";
        writeFile(damaged, bytes);

        ExtractParams x;
        x.archive = damaged;
        x.destination = dir.path();
        x.test = true;
        x.password = Password;
        const LibRun r = LibDriver::instance().extract(x);
        EXPECT_FALSE(r.hasCode(static_cast<int>(EngineError::WrongPassword))) << level;
        ASSERT_EQ(r.problems(), 1) << level;
        const std::string text = r.problemTexts().front();
        if (level == 0) {
            EXPECT_TRUE(r.hasCode(static_cast<int>(EngineError::AuthenticationFailed)));
            EXPECT_NE(text.find("damaged"), std::string::npos) << text;
            EXPECT_EQ(text.find("password"), std::string::npos) << text;
        }
        std::string out;
        EXPECT_NE(run("7zz t -p" + quote(Password) + " " + quote(damaged), &out), 0) << out;
        EXPECT_NE(run("bsdtar -x -O --passphrase " + quote(Password) + " -f " + quote(damaged) + " > /dev/null", &out), 0)
            << out;
    }
}

// Where each entry's bytes (local header, data, code) lie: name -> bytes.
std::map<std::string, std::string> entryBytes(const std::string &archive)
{
    const std::string script =
        "import struct, sys, zipfile\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "for info in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    o = info.header_offset\n"
        "    n, m = struct.unpack_from('<HH', data, o + 26)\n"
        "    print('%s\\t%d\\t%d' % (info.filename, o, 30 + n + m + info.compress_size))\n";
    std::string out;
    EXPECT_EQ(run(std::string(Python) + " -c " + quote(script) + " " + quote(archive), &out), 0) << out;
    const std::string bytes = readFile(archive);
    std::map<std::string, std::string> entries;
    std::istringstream lines(out);
    std::string name;
    size_t offset = 0;
    size_t length = 0;
    while (std::getline(lines, name, '\t') && lines >> offset >> length) {
        entries[name] = bytes.substr(offset, length);
        lines.ignore(1);
    }
    return entries;
}

// Entries copied from the old archive keep their encryption byte for byte,
// whatever the new ones get.
TEST(AesArchiveChecks, AnUpdateCopiesEncryptedEntriesUnchanged)
{
    AesCorpus corpus(false);
    const std::string archive = corpus.dir / "aes.zip";
    ASSERT_EQ(addAes(corpus, archive, 6).problems(), 0);
    const std::map<std::string, std::string> before = entryBytes(archive);
    ASSERT_EQ(before.size(), corpus.files.size());

    const std::string added = corpus.dir / "later.txt";
    writeFile(added, sampleData(3000, 11));
    AddParams more;
    more.archive = archive;
    more.specs = { added };
    more.dirNames = false;
    more.encrypt = true;
    more.password = Password;  // ZipCrypto: the request leaves Encryption at 0
    ASSERT_EQ(LibDriver::instance().add(more).problems(), 0);

    const std::map<std::string, std::string> after = entryBytes(archive);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const auto &[name, bytes] : before)
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name;
    std::string out;
    ASSERT_EQ(run("7zz l -slt " + quote(archive) + " | grep -A20 'Path = later.txt' | grep -m1 '^Method = '", &out), 0);
    EXPECT_EQ(out, "Method = ZipCrypto Deflate\n");
    EXPECT_EQ(run("7zz t -p" + quote(Password) + " " + quote(archive), &out), 0) << out;
}

TEST(AesArchiveChecks, AnUnknownEncryptionMethodIsRefused)
{
    TempDir dir;
    writeFile(dir / "a.txt", "text");
    AddParams add;
    add.archive = dir / "out.zip";
    add.specs = { dir / "a.txt" };
    add.encrypt = true;
    add.encryption = 1;
    add.password = Password;
    const LibRun r = LibDriver::instance().add(add);
    EXPECT_TRUE(r.hasCode(static_cast<int>(EngineError::BadRequest)));
    EXPECT_EQ(r.returned, 0);
    EXPECT_FALSE(exists(dir / "out.zip"));
}

} // namespace
