// Interoperability both ways: what the libraries write passes unzip, 7zz,
// bsdtar and Python's zipfile entry by entry; what those tools write extracts
// with the libraries to identical bytes.

#include "EngineTestSupport.h"
#include "ForeignArchives.h"
#include "TestZipWriter.h"
#include "qvzip/EngineErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
using qvzip::engine::EngineError;

namespace {

const char *const Python = "/usr/bin/python3";

// Files every case packs: nested folders, an empty file, non-ASCII names,
// incompressible data and one file large enough to be deflated in four
// pieces (the first two joined together, the third alone, the last two
// sharing what is left after whole chunks).
struct Corpus {
    // Must stay declared before root: members are initialised in order of declaration, and root is
    // built from this path.
    TempDir dir;
    std::string root = dir / "src";
    // Maps each path relative to root to its content. The tests use it as the expected result too,
    // so a file added here is checked everywhere. The empty folder is not in it and needs its own
    // check.
    std::map<std::string, std::string> files;

    explicit Corpus(bool large)
    {
        // Names are spelled as UTF-8 bytes. The literal is split before "bersicht" because a hex
        // escape takes in every hex digit that follows, and "be" would be read as part of it.
        files = {
            { "readme.txt", sampleData(20000, 1) },
            { "empty.dat", "" },
            { "docs/guide.md", sampleData(40000, 2) },
            { "docs/\xc3\xbc" "bersicht \xe2\x82\xac.txt", sampleData(1500, 3) },
            { "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt", sampleData(900, 4) },
            { "bin/noise.bin", randomData(60000, 5) },
        };
        // Four times 4194304 plus 99999 gives 16877215 bytes, so the file does not end on a 4 MiB
        // boundary and a shorter remainder has to be handled.
        if (large)
            files["big/large.log"] = sampleData(4 * (4u << 20) + 99999, 6);
        for (const auto &[name, content] : files) {
            // A name without a slash belongs directly in root and needs no folder made first.
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos)
                makeDirs(root + "/" + name.substr(0, slash));
            writeFile(root + "/" + name, content, 1700000000);
        }
        // Holds no file, so it survives a round trip only if the archive has an entry for the
        // folder itself. The space in its name also puts quoting to the test.
        makeDirs(root + "/empty folder");
    }
};

// name<TAB>crc32<TAB>size for every file entry, as Python's zipfile reads it.
std::map<std::string, std::string> pythonListing(const std::string &archive, const std::string &password, std::string *error)
{
    // The checksum is computed from the bytes that were read, not copied from the directory. The
    // read also fails by itself on a CRC mismatch, which ends the script with a non-zero status.
    const std::string script =
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "pwd = sys.argv[2].encode() if len(sys.argv) > 2 and sys.argv[2] else None\n"
        "for i in z.infolist():\n"
        "    if i.is_dir(): continue\n"
        "    d = z.read(i, pwd=pwd)\n"
        "    print('%s\\t%08x\\t%d' % (i.filename, zlib.crc32(d), len(d)))\n";
    std::string out;
    // An empty password still arrives as an empty third argument, which the script turns into
    // None.
    const int status = run(std::string(Python) + " -c " + quote(script) + " " + quote(archive) + " " + quote(password), &out);
    std::map<std::string, std::string> listing;
    if (status != 0) {
        *error = out;
        // The listing is empty after a failure, so a caller that compares it with its expected
        // files fails even if the script printed nothing.
        return listing;
    }
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first tab only: the name becomes the key, and checksum and size stay
        // together as one value, in the form that expectedLine builds.
        const size_t tab = line.find('\t');
        listing[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return listing;
}

// Must keep to the format the Python script prints: eight lower-case hex digits, a tab and the
// decimal size. The longest result, with a 20-digit size, takes 30 bytes including the final zero,
// so the buffer is ample.
std::string expectedLine(const std::string &content)
{
    char text[64];
    std::snprintf(text, sizeof text, "%08x\t%zu", testzip::crc(content), content.size());
    return text;
}

// One way of writing an archive. The flag large adds the file of almost 17 MB, and folderEntries
// asks for entries for the folders themselves, which the test then looks for.
struct WriteCase {
    const char *label;
    int level;
    bool encrypt;
    bool large;
    bool folderEntries;
};

class OursReadByPeers : public ::testing::TestWithParam<WriteCase> {};

// Packs the corpus once and hands the archive to four independent readers. The first three judge
// it as a whole; Python's listing then compares every name, size and checksum with the corpus.
TEST_P(OursReadByPeers, PassEveryPeer)
{
    const WriteCase c = GetParam();
    Corpus corpus(c.large);
    const std::string archive = corpus.dir / "ours.zip";
    const std::string password = c.encrypt ? "Pa55 w0rd" : "";
    ASSERT_EQ(::chdir(corpus.root.c_str()), 0);
    AddParams add;
    add.archive = archive;
    // No shell is involved in this call, so the star reaches the library as it stands and is
    // matched there.
    add.specs = { corpus.root + "/*" };
    add.recurse = true;
    add.level = c.level;
    add.encrypt = c.encrypt;
    add.password = password;
    add.dirEntries = c.folderEntries;
    const LibRun added = LibDriver::instance().add(add);
    ASSERT_EQ(added.problems(), 0) << ::testing::PrintToString(added.problemTexts());

    std::string out;
    EXPECT_EQ(run("unzip -t " + (c.encrypt ? "-P " + quote(password) + " " : "") + quote(archive), &out), 0) << out;
    // Looks for the verdict in the text as well as the exit status.
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    EXPECT_EQ(run("7zz t " + (c.encrypt ? "-p" + quote(password) + " " : "") + quote(archive), &out), 0) << out;
    // Listing names needs no password, so this runs for encrypted archives too. Reading the
    // contents below is left to the unencrypted cases, since no password is passed to bsdtar.
    EXPECT_EQ(run("bsdtar -tf " + quote(archive), &out), 0) << out;
    if (!c.encrypt) {
        EXPECT_EQ(run("bsdtar -xOf " + quote(archive) + " > /dev/null", &out), 0) << out;
    }

    std::string error;
    const std::map<std::string, std::string> listing = pythonListing(archive, password, &error);
    ASSERT_TRUE(error.empty()) << error;
    // Entries are stored under their full path without the leading slash: a root of /tmp/x/src
    // gives names that begin with tmp/x/src/.
    const std::string prefix = corpus.root.substr(1) + "/";
    std::map<std::string, std::string> expected;
    for (const auto &[name, content] : corpus.files)
        expected[prefix + name] = expectedLine(content);
    // Comparing whole maps catches a missing entry, an unexpected one and wrong content alike.
    // Folder entries are not in the listing.
    EXPECT_EQ(listing, expected);
    if (c.folderEntries) {
        // The status is that of grep, which is 0 only if at least one line matched. The pattern
        // ends in a slash, so it finds the folder's own entry.
        EXPECT_EQ(run("unzip -Z1 " + quote(archive) + " | grep -c '/empty folder/$'", &out), 0) << out;
    }
}

// Level 0 stores, and the chunked cases pair the large file with level 9, once plain and once
// encrypted, so that chunking and encryption are also tested together.
INSTANTIATE_TEST_SUITE_P(Table, OursReadByPeers,
                         ::testing::Values(WriteCase { "stored", 0, false, false, false },
                                           WriteCase { "deflate_chunked", 9, false, true, true },
                                           WriteCase { "deflate_fast", 1, false, false, false },
                                           WriteCase { "zipcrypto", 6, true, false, false },
                                           WriteCase { "zipcrypto_chunked", 9, true, true, false }),
                         [](const auto &info) { return std::string(info.param.label); });

struct ReadCase {
    const char *label;
    std::string command;  // run inside the source folder; {a} is the archive
    // Empty for an unencrypted archive, which also skips the part of the test that tries a wrong
    // password.
    std::string password;
};

class PeersReadByOurs : public ::testing::TestWithParam<ReadCase> {};

// Lets a foreign tool pack the corpus, extracts the result with the library and compares the
// bytes. The same archive then goes through test mode and, if it is encrypted, through an
// extraction with a wrong password.
TEST_P(PeersReadByOurs, ExtractToIdenticalBytes)
{
    const ReadCase c = GetParam();
    Corpus corpus(false);
    // Lies beside the source folder, not in it, so a command that packs "." does not meet its own
    // output.
    const std::string archive = corpus.dir / "peer.zip";
    std::string command = c.command;
    // Replaces the first {a} only, and each command must contain one: otherwise find returns npos
    // and replace throws.
    command.replace(command.find("{a}"), 3, quote(archive));
    std::string out;
    ASSERT_EQ(run("cd " + quote(corpus.root) + " && " + command, &out), 0) << out;

    const std::string dest = corpus.dir / "dest";
    makeDirs(dest);
    ExtractParams x;
    x.archive = archive;
    x.destination = dest;
    x.password = c.password;
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());
    EXPECT_EQ(r.protocolProblem(), "");
    for (const auto &[name, content] : corpus.files)
        EXPECT_TRUE(readFile(dest + "/" + name) == content) << name;
    EXPECT_TRUE(exists(dest + "/empty folder")) << "folder entry";

    // From here x is reused: first with the right password in test mode, then with the changed
    // password and a new destination.
    x.test = true;
    EXPECT_EQ(LibDriver::instance().extract(x).problems(), 0);
    x.password = c.password.empty() ? "" : "wrong";
    if (!c.password.empty()) {
        // A folder of its own is needed, because the files from the successful run would otherwise
        // look like files left behind by the wrong password.
        TempDir other;
        x.test = false;
        x.destination = other.path();
        const LibRun wrong = LibDriver::instance().extract(x);
        // Either code is right: a wrong password that slips past the early check gives wrong
        // bytes, and then it is the checksum that exposes it.
        EXPECT_TRUE(wrong.hasCode(static_cast<int>(EngineError::WrongPassword))
                    || wrong.hasCode(static_cast<int>(EngineError::CrcMismatch)));
        // ZipCrypto checks a password by one byte, so about one wrong password in 256
        // passes it; for an empty entry nothing else is there to tell, and the empty
        // file it gives is the entry's true content.
        for (const std::string &name : listTree(other.path()))
            EXPECT_TRUE(name.back() == '/' || readFile(other.path() + "/" + name).empty())
                << "file left behind after a wrong password: " << name;
    }
}

// The script stands in double quotes for the shell, so it may use only single quotes itself.
// Writing dirs as well as files gives the empty folder its entry. There is no explicit close: the
// directory is written when the ZipFile object is finalised at exit.
const std::string PythonWrite =
    std::string(Python)
    + " -c \"import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "for root, dirs, files in os.walk('.'):\n"
      "    for d in dirs: z.write(os.path.join(root, d))\n"
      "    for f in files: z.write(os.path.join(root, f))\n\" {a}";

// Written to a pipe, so every entry has a data descriptor.
const std::string PythonStream =
    std::string(Python)
    + " -c \"import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
      "for root, dirs, files in os.walk('.'):\n"
      "    for d in dirs: z.write(os.path.join(root, d))\n"
      "    for f in files: z.write(os.path.join(root, f))\n"
      "z.close()\" | cat > {a}";

// The streamed cases send the archive through cat, so the writer cannot seek back to fill in sizes
// and checksums in the local headers. The AES cases cover all three key lengths, and one of them
// stores its data without compression.
INSTANTIATE_TEST_SUITE_P(
    Table, PeersReadByOurs,
    ::testing::Values(ReadCase { "zip", "zip -q -r -9 {a} .", "" },
                      ReadCase { "zip_stored", "zip -q -r -0 {a} .", "" },
                      ReadCase { "zip_zipcrypto", "zip -q -r -P secret {a} .", "secret" },
                      ReadCase { "zip_streamed", "zip -q -r - . | cat > {a}", "" },
                      ReadCase { "sevenzip", "7zz a -tzip {a} . > /dev/null", "" },
                      ReadCase { "sevenzip_zipcrypto", "7zz a -tzip -mem=ZipCrypto -psecret {a} . > /dev/null", "secret" },
                      ReadCase { "sevenzip_aes128", "7zz a -tzip -mem=AES128 -psecret {a} . > /dev/null", "secret" },
                      ReadCase { "sevenzip_aes192", "7zz a -tzip -mem=AES192 -psecret {a} . > /dev/null", "secret" },
                      ReadCase { "sevenzip_aes256", "7zz a -tzip -mem=AES256 -psecret {a} . > /dev/null", "secret" },
                      ReadCase { "sevenzip_aes256_stored", "7zz a -tzip -mx0 -mem=AES256 -psecret {a} . > /dev/null", "secret" },
                      ReadCase { "bsdtar", "bsdtar -a -cf {a} .", "" },
                      ReadCase { "python", PythonWrite, "" },
                      ReadCase { "python_streamed", PythonStream, "" }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(PeerArchives, UnsupportedMethodIsNamedAndOnlyThatEntryFails)
{
    Corpus corpus(false);
    const std::string archive = corpus.dir / "ppmd.zip";
    std::string out;
    // Two tools build one archive: 7zz writes readme.txt with PPMd, then zip adds guide.md with a
    // method of its own and carries the first entry over unchanged.
    ASSERT_EQ(run("cd " + quote(corpus.root) + " && 7zz a -tzip -mm=PPMd " + quote(archive) + " readme.txt > /dev/null"
                  " && zip -q " + quote(archive) + " docs/guide.md", &out), 0) << out;
    TempDir dest;
    ExtractParams x;
    x.archive = archive;
    x.destination = dest.path();
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.returned, 1);
    // Has to be an ASSERT, as the next line reads the first message and there must be one.
    ASSERT_EQ(r.problems(), 1);
    EXPECT_NE(r.problemTexts()[0].find("PPMd"), std::string::npos) << r.problemTexts()[0];
    EXPECT_TRUE(readFile(dest / "docs/guide.md") == corpus.files["docs/guide.md"]);
}

TEST(PeerArchives, Zip64ByEntryCountBothWays)
{
    TempDir dir;
    const std::string src = dir / "many";
    makeDirs(src);
    // The classic end record counts entries in 16 bits, at most 65535. With 65700 entries the
    // count no longer fits and the Zip64 records are required, although the files are tiny.
    constexpr int Count = 65700;
    for (int i = 0; i < Count; ++i) {
        const std::string path = src + "/f" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Writes the last character of the path, which is the last digit of i: f12 holds "2". Each
        // file is therefore one byte long, and neighbours differ in content.
        ASSERT_EQ(::write(fd, path.data() + path.size() - 1, 1), 1);
        ::close(fd);
    }
    AddParams add;
    add.archive = dir / "many.zip";
    add.specs = { src };
    add.dirNames = false;
    add.level = 0;
    const LibRun added = LibDriver::instance().add(add);
    // The returned number counts the files alone; the folder named in specs adds nothing to it.
    // Without a complete archive the checks by the other tools would mean nothing.
    ASSERT_EQ(added.returned, Count);
    std::string out;
    // The status comes from grep, so what is checked here is the file count 7zz prints: a reader
    // that cut the count to 16 bits would report 65700 - 65536 = 164.
    EXPECT_EQ(run("7zz t " + quote(add.archive) + " | grep -c 'Files: " + std::to_string(Count) + "'", &out), 0) << out;
    EXPECT_EQ(run("unzip -tqq " + quote(add.archive), &out), 0) << out;

    // zip's own Zip64 archive of the same files, read back by the library.
    const std::string theirs = dir / "theirs.zip";
    ASSERT_EQ(run("cd " + quote(src) + " && zip -q -0 -r " + quote(theirs) + " .", &out), 0) << out;
    ExtractParams x;
    x.archive = theirs;
    x.test = true;
    const LibRun tested = LibDriver::instance().extract(x);
    // In test mode the return value counts the entries that passed, just as it counts the
    // extracted ones otherwise.
    EXPECT_EQ(tested.returned, Count);
    EXPECT_EQ(tested.problems(), 0);
}

TEST(PeerArchives, DataInFrontIsKeptAndOffsetsCountFromTheFileStart)
{
    Corpus corpus(false);
    const std::string stub = "#!/bin/sh\necho a self-extractor stub\nexit 0\n" + std::string(300, '\x7f');
    const std::string archive = corpus.dir / "sfx.bin";
    // What a self-extractor starts as: stub, settings, an empty directory whose
    // offset already counts from the start of the file.
    std::string empty(22, '\0');
    const std::string settings(256, 'S');
    // The stub has 44 bytes of script and 300 of filler, which with the 256 of settings makes 600,
    // or 0x258. The loop below stores it low byte first at offset 16, the directory offset, as 58
    // 02 00 00.
    const uint32_t s = static_cast<uint32_t>(stub.size() + settings.size());
    empty[0] = 'P'; empty[1] = 'K'; empty[2] = 5; empty[3] = 6;
    for (int i = 0; i < 4; ++i)
        empty[16 + i] = static_cast<char>((s >> (8 * i)) & 0xff);
    writeFile(archive, stub + settings + empty);

    AddParams add;
    add.archive = archive;
    add.specs = { corpus.root + "/readme.txt", corpus.root + "/docs/guide.md" };
    add.dirNames = false;
    ASSERT_EQ(LibDriver::instance().add(add).returned, 2);
    // The second run meets an archive that already has entries, so the front part has to survive
    // both the first filling and a later update.
    add.specs = { corpus.root + "/bin/noise.bin" };
    ASSERT_EQ(LibDriver::instance().add(add).returned, 1);
    const std::string bytes = readFile(archive);
    EXPECT_EQ(bytes.substr(0, stub.size() + settings.size()), stub + settings);
    std::string out;
    EXPECT_EQ(run("unzip -t " + quote(archive), &out), 0) << out;
    // Unzip mentions extra bytes when the recorded offsets do not count from the start of the
    // file. Their absence shows that the offsets include the 600 bytes in front.
    EXPECT_EQ(out.find("extra bytes"), std::string::npos) << out;
    EXPECT_EQ(run("7zz t " + quote(archive), &out), 0) << out;

    // Moved behind a prefix with its offsets left as they were: still readable.
    const std::string shifted = corpus.dir / "shifted.bin";
    ASSERT_EQ(run("cd " + quote(corpus.root) + " && zip -q " + quote(corpus.dir / "plain.zip") + " readme.txt"), 0);
    // Every recorded offset is now 344 too small, the length of the stub: the first entry claims
    // offset 0 but lies at 344. The reader has to work out this difference from where it really
    // finds the directory.
    writeFile(shifted, stub + readFile(corpus.dir / "plain.zip"));
    TempDir dest;
    ExtractParams x;
    x.archive = shifted;
    x.destination = dest.path();
    EXPECT_EQ(LibDriver::instance().extract(x).returned, 1);
    EXPECT_TRUE(readFile(dest / "readme.txt") == corpus.files["readme.txt"]);
}

// Names outside ASCII, both ways: each peer's archive extracts under the names
// it was made from, and each peer reads our archive's names as we wrote them.
struct NameWriter {
    const char *label;
    const char *command;  // run in the folder of the files; %s is the archive
};

class NamesBothWays : public ::testing::TestWithParam<NameWriter> {};

// Shared by the tests in both directions. Each name also serves as the content of its file.
const std::vector<std::string> ForeignFileNames { qvzip::testzip::foreign::OelName,
                                                  qvzip::testzip::foreign::ChineseName };

TEST_P(NamesBothWays, PeersArchiveExtractsUnderItsNames)
{
    TempDir base;
    makeDirs(base / "src");
    for (const std::string &name : ForeignFileNames)
        writeFile(base / "src/" + name, name);
    std::string command = GetParam().command;
    // Plain text replacement of the two characters, not printf formatting, and only the first %s
    // is filled in.
    command.replace(command.find("%s"), 2, quote(base / "peer.zip"));
    std::string out;
    // The UTF-8 locale makes the tools take the file names as UTF-8; in another locale they could
    // store them in a different form.
    ASSERT_EQ(run("cd " + quote(base / "src") + " && LANG=C.UTF-8 LC_ALL=C.UTF-8 " + command, &out), 0) << out;
    makeDirs(base / "dest");
    ExtractParams p;
    p.archive = base / "peer.zip";
    p.destination = base / "dest";
    const LibRun r = LibDriver::instance().extract(p);
    EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());
    std::vector<std::string> expected = ForeignFileNames;
    // listTree gives its names in sorted order, so the expected list must be sorted before the two
    // are compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listTree(base / "dest"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamesBothWays,
    ::testing::Values(NameWriter { "zip", "zip -q %s *" }, NameWriter { "sevenzip", "7zz a -tzip -bd -bb0 %s . >/dev/null" },
                      NameWriter { "python", "/usr/bin/python3 -c \"import sys, os, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                             "    [z.write(n) for n in sorted(os.listdir('.'))]\" %s" }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(PeerArchives, OurNonAsciiNamesReadTheSameByEveryPeer)
{
    TempDir base;
    makeDirs(base / "src");
    std::vector<std::string> specs;
    for (const std::string &name : ForeignFileNames) {
        writeFile(base / "src/" + name, name);
        specs.push_back(base / "src/" + name);
    }
    AddParams a;
    a.archive = base / "ours.zip";
    a.specs = specs;
    // The specs are full paths, but only the last component is stored, so the peers have to print
    // exactly the names in ForeignFileNames.
    a.dirNames = false;
    ASSERT_EQ(LibDriver::instance().add(a).problems(), 0);
    const std::string archive = quote(base / "ours.zip");
    std::string unzipOut, sevenOut, pythonOut;
    ASSERT_EQ(run("LANG=C.UTF-8 unzip -Z1 " + archive, &unzipOut), 0);
    // The detailed listing has a line of the form "Path = name" for each entry, which is what the
    // check below searches for.
    ASSERT_EQ(run("LANG=C.UTF-8 7zz l -slt " + archive, &sevenOut), 0);
    ASSERT_EQ(run(std::string(Python) + " -c " + quote("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)")
                      + " " + archive, &pythonOut), 0);
    for (const std::string &name : ForeignFileNames) {
        // The added line end makes sure that the printed name stops there and is not merely the
        // beginning of a longer one.
        EXPECT_NE(unzipOut.find(name + "\n"), std::string::npos) << unzipOut;
        EXPECT_NE(sevenOut.find("Path = " + name + "\n"), std::string::npos);
        EXPECT_NE(pythonOut.find(name + "\n"), std::string::npos) << pythonOut;
    }
}

// Our fixture of names as Windows tools write them, read by the peers that
// know each form: Python decodes CP437 names, unzip and 7zz take the Unicode
// Path field. Each must agree with the name we extract.
TEST(PeerArchives, CodePageAndUnicodePathNamesAsPeersReadThem)
{
    namespace foreign = qvzip::testzip::foreign;
    TempDir base;
    writeFile(base / "names.zip", qvzip::testzip::build(foreign::foreignNames()));
    const std::string archive = quote(base / "names.zip");
    std::string unzipOut, sevenOut, pythonOut;
    ASSERT_EQ(run("LANG=C.UTF-8 unzip -Z1 " + archive, &unzipOut), 0);
    ASSERT_EQ(run("LANG=C.UTF-8 7zz l -slt " + archive, &sevenOut), 0);
    ASSERT_EQ(run(std::string(Python) + " -c " + quote("import sys, zipfile\nfor n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)")
                      + " " + archive, &pythonOut), 0);
    // The peers are asked about different entries, as each knows only its own form of name: Python
    // has to give the code page name, the other two the one from the Unicode Path field.
    EXPECT_NE(pythonOut.find(foreign::OelName + "\n"), std::string::npos) << pythonOut;
    EXPECT_NE(unzipOut.find(foreign::ChineseName + "\n"), std::string::npos) << unzipOut;
    EXPECT_NE(sevenOut.find("Path = " + foreign::ChineseName + "\n"), std::string::npos);

    makeDirs(base / "dest");
    ExtractParams p;
    p.archive = base / "names.zip";
    p.destination = base / "dest";
    LibDriver::instance().extract(p);
    // The library has to manage both forms in a single run, where each peer above was asked for
    // one.
    EXPECT_TRUE(exists(base / "dest/" + foreign::OelName));
    EXPECT_TRUE(exists(base / "dest/" + foreign::ChineseName));
}

} // namespace
