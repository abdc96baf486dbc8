// Adding to an archive another tool wrote: a file replaces the entry the
// listing shows under its name, however that name is stored (CP437, a Unicode
// Path field, UTF-8 under the flag, "\" separators), and entries that stay keep
// their stored bytes.

#include "EngineTestSupport.h"
#include "ForeignArchives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <tuple>

using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
namespace foreign = qvzip::testzip::foreign;

namespace {

const int64_t NewerThanEntries = 1800000000;  // 2027, after the entries' 2025 stamps
const int64_t OlderThanEntries = 1600000000;  // 2020

// An entry as Windows tools write one: MS-DOS host, no Unix mode.
testzip::Entry dosEntry(const std::string &storedName, const std::string &content)
{
    testzip::Entry e = foreign::stored(storedName, content);
    e.unixMode = 0;
    e.versionMadeBy = uint16_t((0 << 8) | 20);
    return e;
}

// name -> content of every entry, as Python's zipfile reads the archive; a
// name twice shows as one key with both contents joined by "|".
std::map<std::string, std::string> pythonEntries(const std::string &archive, std::string *error)
{
    std::string out;
    const int status = run("/usr/bin/python3 -c 'import sys, zipfile\n"
                           "z = zipfile.ZipFile(sys.argv[1])\n"
                           "for i in z.infolist():\n"
                           "    sys.stdout.buffer.write(i.filename.encode() + b\"\\0\" + z.read(i) + b\"\\0\")' "
                               + quote(archive) + " 2>&1",
                           &out);
    std::map<std::string, std::string> entries;
    if (status != 0) {
        *error = out;
        return entries;
    }
    // name NUL content NUL, entry after entry
    for (size_t at = 0; at < out.size();) {
        const size_t nameEnd = out.find('\0', at);
        const size_t contentEnd = out.find('\0', nameEnd + 1);
        if (nameEnd == std::string::npos || contentEnd == std::string::npos) {
            *error = "unexpected output: " + out;
            return {};
        }
        std::string &content = entries[out.substr(at, nameEnd - at)];
        content += (content.empty() ? "" : "|") + out.substr(nameEnd + 1, contentEnd - nameEnd - 1);
        at = contentEnd + 1;
    }
    return entries;
}

// A file of the same name is added, with stored paths, to an archive that holds
// `old(prefix)` beside "other.txt". prefix is the source folder as it is stored
// ("tmp/.../src/"), so that a case can write it with its own separators.
struct NameCase {
    const char *label;
    std::function<std::vector<testzip::Entry>(const std::string &prefix)> old;
    std::string file;  // below the source folder, "/" separated, as the listing shows it
};

struct Fixture {
    TempDir dir;
    std::string src = dir / "src";
    std::string prefix = src.substr(1) + "/";
    std::string archive = dir / "t.zip";

    Fixture(const NameCase &c, int64_t fileTime)
    {
        std::vector<testzip::Entry> entries = c.old(prefix);
        entries.push_back(foreign::stored("other.txt", "kept\n"));
        writeFile(archive, testzip::build(entries));
        const size_t slash = c.file.rfind('/');
        if (slash != std::string::npos)
            makeDirs(src + "/" + c.file.substr(0, slash));
        else
            makeDirs(src);
        writeFile(src + "/" + c.file, "new\n", fileTime);
    }

    LibRun add(const NameCase &c, bool update, bool freshen) const
    {
        AddParams p;
        p.archive = archive;
        p.specs = { src + "/" + c.file };
        p.update = update;
        p.freshen = freshen;
        return LibDriver::instance().add(p);
    }
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.label; }

class SameNameAdded : public ::testing::TestWithParam<NameCase> {};

TEST_P(SameNameAdded, ReplacesTheListedEntryInEveryMode)
{
    const NameCase &c = GetParam();
    for (const auto &[mode, update, freshen] : { std::tuple { "replace", false, false },
                                                 std::tuple { "update", true, false },
                                                 std::tuple { "freshen", false, true } }) {
        SCOPED_TRACE(mode);
        const Fixture f(c, NewerThanEntries);
        const LibRun r = f.add(c, update, freshen);
        EXPECT_EQ(r.returned, 1);
        EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());

        std::string error;
        const std::map<std::string, std::string> expected { { f.prefix + c.file, "new\n" }, { "other.txt", "kept\n" } };
        EXPECT_EQ(pythonEntries(f.archive, &error), expected) << error;
        std::string out;
        EXPECT_EQ(run("unzip -tq " + quote(f.archive) + " 2>&1", &out), 0) << out;

        TempDir dest;
        ExtractParams x;
        x.archive = f.archive;
        x.destination = dest.path();
        EXPECT_EQ(LibDriver::instance().extract(x).returned, 2);
        EXPECT_EQ(readFile(dest / (f.prefix + c.file)), "new\n");
    }
}

TEST_P(SameNameAdded, AnOlderFileLeavesTheArchiveAsItWas)
{
    const NameCase &c = GetParam();
    for (const auto &[mode, update, freshen] : { std::tuple { "update", true, false },
                                                 std::tuple { "freshen", false, true } }) {
        SCOPED_TRACE(mode);
        const Fixture f(c, OlderThanEntries);
        const std::string before = readFile(f.archive);
        const LibRun r = f.add(c, update, freshen);
        EXPECT_EQ(r.returned, 0);
        EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());
        EXPECT_EQ(readFile(f.archive), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameNameAdded,
    ::testing::Values(
        NameCase { "ascii", [](const std::string &p) { return std::vector { foreign::stored(p + "plain.txt", "old\n") }; },
                   "plain.txt" },
        NameCase { "cp437",
                   [](const std::string &p) { return std::vector { dosEntry(p + "\x99lf\x84sser.txt", "old\n") }; },
                   foreign::OelName },
        NameCase { "unicode_path_field",
                   [](const std::string &p) {
                       testzip::Entry e = dosEntry(p + "_lf_sser.txt", "old\n");
                       e.centralExtra = foreign::unicodePathField(e.name, p + foreign::OelName);
                       return std::vector { e };
                   },
                   foreign::OelName },
        NameCase { "utf8_flag",
                   [](const std::string &p) {
                       testzip::Entry e = foreign::stored(p + foreign::OelName, "old\n");
                       e.flags = 0x0800;
                       return std::vector { e };
                   },
                   foreign::OelName },
        NameCase { "backslash_separators",
                   [](const std::string &p) {
                       std::string name = p + "DIR/FILE.TXT";
                       std::replace(name.begin(), name.end(), '/', '\\');
                       return std::vector { dosEntry(name, "old\n") };
                   },
                   "DIR/FILE.TXT" },
        // What adding did before names were matched as listed: the name twice.
        NameCase { "held_twice",
                   [](const std::string &p) {
                       testzip::Entry utf8 = foreign::stored(p + foreign::OelName, "old utf8\n");
                       utf8.flags = 0x0800;
                       return std::vector { dosEntry(p + "\x99lf\x84sser.txt", "old cp437\n"), utf8 };
                   },
                   foreign::OelName }),
    [](const auto &info) { return std::string(info.param.label); });

// Entries that stay are copied as they were stored, foreign names included: the
// new archive holds each old local record and central name unchanged.
TEST(AddBesideForeignNames, KeepsTheirStoredBytes)
{
    TempDir dir;
    testzip::Layout layout;
    testzip::Archive old;
    old.entries = foreign::foreignNames();
    const std::string before = testzip::build(old, &layout);
    writeFile(dir / "t.zip", before);
    writeFile(dir / "new.txt", "new\n");
    AddParams p;
    p.archive = dir / "t.zip";
    p.specs = { dir / "new.txt" };
    p.dirNames = false;
    const LibRun r = LibDriver::instance().add(p);
    EXPECT_EQ(r.returned, 1);
    EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());

    const std::string after = readFile(dir / "t.zip");
    for (size_t i = 0; i < old.entries.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t end = i + 1 < old.entries.size() ? layout.localHeaders[i + 1] : layout.centralStart;
        EXPECT_NE(after.find(before.substr(layout.localHeaders[i], end - layout.localHeaders[i])), std::string::npos);
        // Central header from its name on (the offset before it moves).
        const size_t nameAt = layout.centralHeaders[i] + 46;
        const std::string central = old.entries[i].name + old.entries[i].centralExtra;
        EXPECT_EQ(before.substr(nameAt, central.size()), central);
        EXPECT_NE(after.find(central), std::string::npos);
    }
    // Listed and extracted under the names they had (the fixture's stale Unicode
    // Path field makes unzip -t warn before the update as after it).
    makeDirs(dir / "dest");
    ExtractParams x;
    x.archive = dir / "t.zip";
    x.destination = dir / "dest";
    EXPECT_EQ(LibDriver::instance().extract(x).returned, 4);
    EXPECT_EQ(listTree(dir / "dest"),
              (std::vector<std::string> { "new.txt", "stale.txt", foreign::OelName, foreign::ChineseName }));
}

} // namespace
