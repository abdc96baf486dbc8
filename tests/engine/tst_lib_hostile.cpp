// Hostile archives: whatever they hold, nothing is written outside the
// destination, nothing is written through a link, and every refusal is a
// message with a non-zero code.

#include "EngineTestSupport.h"
#include "TestZipWriter.h"
#include "qvzip/EngineErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
using qvzip::engine::EngineError;

namespace {

// The octal value joins the Unix type bits for a symbolic link, 0120000, with permissions 0777.
constexpr uint32_t Link = 0120777;

// Holds the paths of one test run. The folders dest and outside are siblings under base, so
// "../outside" seen from dest leads straight to outside.
struct Layout {
    std::string base, dest, outside;
};

struct HostileCase {
    const char *label;
    // A function rather than a ready list, because a case such as "absolute" needs l.outside, a
    // path that is known only once the test body has made its temporary folder.
    std::function<std::vector<testzip::Entry>(const Layout &)> entries;
    // With None the test demands the opposite: no problem at all may be reported.
    EngineError expected;                          // a message with this code must arrive
    // Compared for equality with listTree, so order counts too. Folders end in a slash; a symbolic
    // link appears under its bare name and its target's contents are not listed.
    std::vector<std::string> destAfter;            // the destination's tree afterwards
    // Runs after dest and outside exist and before the archive is written, so it can plant links
    // or files for the extraction to meet.
    std::function<void(const Layout &)> prepare = {};
    bool overwrite = false;
};

testzip::Entry file(const std::string &name, const std::string &content = "data", bool deflate = false)
{
    testzip::Entry e;
    e.name = name;
    e.content = content;
    e.deflate = deflate;
    return e;
}

// Made on MS-DOS (host 0), or on another host given by its number, with no Unix mode.
testzip::Entry madeOn(uint8_t host, const std::string &name, const std::string &content = "data")
{
    testzip::Entry e = file(name, content);
    e.unixMode = 0;
    // The high byte holds the host and the low byte the format version, 20 for 2.0. Host 11 gives
    // 11 * 256 + 20 = 2836.
    e.versionMadeBy = static_cast<uint16_t>((host << 8) | 20);
    return e;
}

// A zip archive stores a symbolic link as an entry whose data is the target path, so the target
// goes in as content and the mode alone makes it a link.
testzip::Entry link(const std::string &name, const std::string &target)
{
    testzip::Entry e = file(name, target);
    e.unixMode = Link;
    return e;
}

std::vector<HostileCase> cases()
{
    // Wraps a fixed entry list for cases that ignore the Layout. The inner lambda captures v by
    // value, since it is called long after this helper has returned.
    auto constant = [](std::vector<testzip::Entry> v) { return [v](const Layout &) { return v; }; };
    std::vector<HostileCase> list;
    // The good entry after the bad one shows that a refused name does not end the run: ok.txt must
    // still arrive.
    list.push_back({ "dotdot", constant({ file("../evil.txt"), file("ok.txt") }), EngineError::UnsafeName, { "ok.txt" } });
    // The leading folder does not hide the climb: "a" goes one level down and the two ".." go two
    // up, which ends one level above the destination.
    list.push_back({ "dotdot_inside", constant({ file("a/../../evil.txt") }), EngineError::UnsafeName, {} });
    list.push_back({ "absolute", [](const Layout &l) { return std::vector<testzip::Entry> { file(l.outside + "/abs.txt") }; },
                     EngineError::UnsafeName, {} });
    // A backslash separates folders in names made on DOS and Windows (hosts 0, 11 NTFS, 14 VFAT).
    list.push_back({ "backslash_dotdot", constant({ madeOn(0, "..\\evil.txt"), madeOn(0, "sub\\ok.txt") }),
                     EngineError::UnsafeName, { "sub/", "sub/ok.txt" } });
    list.push_back({ "backslash_dotdot_inside", constant({ madeOn(0, "a\\..\\..\\x") }), EngineError::UnsafeName, {} });
    list.push_back({ "backslash_dotdot_ntfs", constant({ madeOn(11, "..\\evil.txt"), madeOn(14, "a\\..\\..\\y") }),
                     EngineError::UnsafeName, {} });
    // Made on Unix, a backslash is a name character: these are plain files inside.
    list.push_back({ "backslash_is_a_name_on_unix",
                     constant({ file("..\\evil.txt"), file("a\\..\\..\\x"), file("\\lead"), file("sub\\ok.txt"),
                                file("trail\\") }),
                     EngineError::None, { "..\\evil.txt", "\\lead", "a\\..\\..\\x", "sub\\ok.txt", "trail\\" } });
    // These come from file(), like the Unix names above whose backslashes are accepted, yet a
    // leading letter and colon is refused all the same. The second name has no separator at all.
    list.push_back({ "drive_letter", constant({ file("C:\\evil.txt"), file("c:evil2.txt") }), EngineError::UnsafeName, {} });
    // Once slashes and "." are taken away, none of these three names has a component left to
    // create.
    list.push_back({ "empty_names", constant({ file(""), file("./"), file("//") }), EngineError::UnsafeName, {} });
    // The explicit length 3 keeps the zero byte and the "b"; without it the string would end after
    // "a" and the case would test an ordinary name.
    list.push_back({ "nul_in_name", constant({ file(std::string("a\0b", 3)) }), EngineError::UnsafeName, {} });
    // The refused link must not block the entry below it: "up" is then made as a real folder, and
    // x.txt lands there instead of in outside.
    list.push_back({ "link_escapes", constant({ link("up", "../outside"), file("up/x.txt") }), EngineError::UnsafeLink,
                     { "up/", "up/x.txt" } });
    list.push_back({ "link_absolute", constant({ link("etc", "/etc") }), EngineError::UnsafeLink, {} });
    // Resolving this as text alone would miss it: "l/.." seems to cancel out to the destination.
    // Followed for real, l is the destination itself and ".." then leaves it. The first link stays
    // inside and is kept; only m is refused.
    list.push_back({ "link_chain_escapes", constant({ link("l", "."), link("m", "l/..") }), EngineError::UnsafeLink, { "l" } });
    // A ".." in a target is no offence by itself. Seen from folder d, "../d/t.txt" climbs to the
    // destination and comes back down to d/t.txt, so both links must be made.
    list.push_back({ "link_inside_is_made", constant({ file("d/t.txt"), link("d/up", "../d/t.txt"), link("m", "d/t.txt") }),
                     EngineError::None, { "d/", "d/t.txt", "d/up", "m" } });
    // Here the link was in the destination before the extraction. Writing out/file.txt would
    // follow it into outside, so the entry is refused and the link itself stays. A failing ASSERT
    // in prepare leaves only the lambda, not the test.
    list.push_back({ "existing_link_folder",
                     constant({ file("out/file.txt") }), EngineError::LinkInPath, { "out" },
                     [](const Layout &l) { ASSERT_EQ(::symlink(l.outside.c_str(), (l.dest + "/out").c_str()), 0); } });
    // With overwriting allowed, the link has to be replaced by a file. Had it been followed,
    // keep.txt would hold "new" and the shared check on its content would fail.
    list.push_back({ "existing_link_file_replaced",
                     constant({ file("f.txt", "new") }), EngineError::None, { "f.txt" },
                     [](const Layout &l) {
                         ASSERT_EQ(::symlink((l.outside + "/keep.txt").c_str(), (l.dest + "/f.txt").c_str()), 0);
                     },
                     true });
    list.push_back({ "overlap_bomb",
                     [](const Layout &) {
                         std::vector<testzip::Entry> v { file("a.txt", std::string(100000, 'x'), true), file("b.txt") };
                         // The index refers to v, so b.txt points at the data of a.txt. The case
                         // expects an empty destination: a.txt is not extracted either, though its
                         // own record is intact.
                         v[1].shareDataOf = 0;
                         return v;
                     },
                     EngineError::OverlappingEntry, {} });
    list.push_back({ "inflates_past_declared_size",
                     [](const Layout &) {
                         testzip::Entry e = file("lie.txt", std::string(200000, 'y'), true);
                         // The data inflates to 200000 bytes while the headers promise 1000. The
                         // empty tree expected afterwards means that no partial output may stay.
                         e.declaredSize = 1000;
                         return std::vector<testzip::Entry> { e };
                     },
                     EngineError::SizeMismatch, {} });
    list.push_back({ "shorter_than_declared",
                     [](const Layout &) {
                         testzip::Entry e = file("short.txt", std::string(5000, 'z'), true);
                         // The opposite lie: the stream ends after 5000 bytes, 1000 short of the
                         // promise, and must be refused just the same.
                         e.declaredSize = 6000;
                         return std::vector<testzip::Entry> { e };
                     },
                     EngineError::SizeMismatch, {} });
    list.push_back({ "crc_mismatch_keeps_existing",
                     [](const Layout &) {
                         testzip::Entry e = file("c.txt", "damaged");
                         // The tree check sees names only, so this case proves that c.txt still
                         // exists. That its old content survives is checked by
                         // CrcMismatchLeavesTheOldFileAndNoTemporary.
                         e.declaredCrc = 0x12345678;
                         return std::vector<testzip::Entry> { e };
                     },
                     EngineError::CrcMismatch, { "c.txt" },
                     [](const Layout &l) { writeFile(l.dest + "/c.txt", "original"); }, true });
    list.push_back({ "unsupported_method",
                     [](const Layout &) {
                         testzip::Entry e = file("p.ppmd", "\x07\x00...");
                         // The entry is refused for its method number, and the entry behind it
                         // must still be extracted.
                         e.method = 98;
                         return std::vector<testzip::Entry> { e, file("fine.txt") };
                     },
                     EngineError::UnsupportedMethod, { "fine.txt" } });
    return list;
}

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, StaysInsideTheDestination)
{
    const HostileCase &c = GetParam();
    TempDir base;
    const Layout l { base.path(), base / "dest", base / "outside" };
    makeDirs(l.dest);
    makeDirs(l.outside);
    writeFile(l.outside + "/keep.txt", "keep");
    // Comes after makeDirs, as the cases create links and files inside dest, some of them pointing
    // into outside.
    if (c.prepare)
        c.prepare(l);
    writeFile(base / "hostile.zip", testzip::build(c.entries(l)));

    ExtractParams p;
    p.archive = base / "hostile.zip";
    p.destination = l.dest;
    p.overwrite = c.overwrite;
    const LibRun result = LibDriver::instance().extract(p);

    if (c.expected != EngineError::None)
        EXPECT_TRUE(result.hasCode(static_cast<int>(c.expected))) << ::testing::PrintToString(result.problemTexts());
    else
        EXPECT_EQ(result.problems(), 0) << ::testing::PrintToString(result.problemTexts());
    EXPECT_EQ(result.protocolProblem(false), "");
    // The planted keep.txt must be the only thing in outside, and its bytes unchanged; together
    // these catch both a new file and a write through a link.
    EXPECT_EQ(listTree(l.outside), std::vector<std::string> { "keep.txt" });
    EXPECT_EQ(readFile(l.outside + "/keep.txt"), "keep");
    // Besides the destination's own tree, base holds four items: dest/, outside/, outside/keep.txt
    // and hostile.zip. For "dotdot" that makes 1 + 4 = 5; an evil.txt beside dest would make it 6.
    EXPECT_EQ(listTree(base.path()).size(), listTree(l.dest).size() + 4) << "something appeared beside the destination";
    EXPECT_EQ(listTree(l.dest), c.destAfter);
}

// The labels become part of the test names, so googletest requires them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostileArchive, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.label); });

// The table compares trees, in which a link and a file look alike. This test also asks whether
// f.txt is still a link and reads both ends.
TEST(HostileArchiveDetails, ReplacedLinkLeavesItsTargetAlone)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "target.txt", "keep");
    ASSERT_EQ(::symlink((base / "target.txt").c_str(), (base / "dest/f.txt").c_str()), 0);
    writeFile(base / "a.zip", testzip::build({ file("f.txt", "new") }));
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    p.overwrite = true;
    EXPECT_EQ(LibDriver::instance().extract(p).returned, 1);
    EXPECT_FALSE(isSymlink(base / "dest/f.txt"));
    EXPECT_EQ(readFile(base / "dest/f.txt"), "new");
    EXPECT_EQ(readFile(base / "target.txt"), "keep");
}

TEST(HostileArchiveDetails, CrcMismatchLeavesTheOldFileAndNoTemporary)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "dest/c.txt", "original");
    testzip::Entry e = file("c.txt", "damaged");
    e.declaredCrc = 1;
    writeFile(base / "a.zip", testzip::build({ e }));
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    p.overwrite = true;
    const LibRun r = LibDriver::instance().extract(p);
    EXPECT_EQ(r.returned, 0);
    EXPECT_EQ(readFile(base / "dest/c.txt"), "original");
    // A temporary file left over from the failed write would show up here as a second name.
    EXPECT_EQ(listTree(base / "dest"), std::vector<std::string> { "c.txt" });
}

TEST(HostileArchiveDetails, UpdateReadsNoFurtherThanACutShortExtraField)
{
    TempDir base;
    testzip::Entry e = file("a.txt", "old");
    // The block announces five bytes of data (05 00, low byte first), but the field ends right
    // there. The length 4 is needed to keep the final zero byte.
    e.centralExtra = std::string("\x55\x54\x05\x00", 4);  // a timestamp block whose data is missing
    writeFile(base / "a.zip", testzip::build({ e }));
    // The timestamp lies in the year 2030, so the file counts as newer than the entry and the
    // update has to replace it.
    writeFile(base / "a.txt", "new", 1900000000);
    AddParams p;
    p.archive = base / "a.zip";
    p.specs = { base / "a.txt" };
    // Stores the file as plain a.txt, the name the archive already has; with its folders in front
    // it would not match that entry.
    p.dirNames = false;
    p.update = true;
    const LibRun r = LibDriver::instance().add(p);
    EXPECT_EQ(r.problems(), 0);
    std::string listing;
    ASSERT_EQ(run("unzip -p " + quote(base / "a.zip") + " a.txt", &listing), 0);
    EXPECT_EQ(listing, "new");
}

TEST(HostileArchiveDetails, SetIdAndStickyBitsAreNeverRestored)
{
    TempDir base;
    makeDirs(base / "dest");
    testzip::Entry e = file("tool", "#!/bin/sh\n");
    // Consists of 0100000 for a regular file, 07000 for set-user-id, set-group-id and sticky, and
    // 0755 for the permissions. Only the last part may reach the disk.
    e.unixMode = 0107755;
    writeFile(base / "a.zip", testzip::build({ e }));
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    ASSERT_EQ(LibDriver::instance().extract(p).returned, 1);
    struct stat st {};
    ASSERT_EQ(::stat((base / "dest/tool").c_str(), &st), 0);
    // The mask keeps the three special bits; with 0777 they would drop out of the comparison and
    // the test could not fail on them.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

struct BrokenFileCase {
    const char *label;
    std::function<std::string()> bytes;
    // Its size is also the expected return value, and its order must match listTree. Empty means
    // that nothing may be extracted.
    std::vector<std::string> survivors = {};  // entries that still extract
};

class BrokenArchive : public ::testing::TestWithParam<BrokenFileCase> {};

TEST_P(BrokenArchive, IsRefusedWithAMessage)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "a.zip", GetParam().bytes());
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    const LibRun r = LibDriver::instance().extract(p);
    EXPECT_EQ(r.returned, static_cast<int>(GetParam().survivors.size()));
    EXPECT_GE(r.problems(), 1);
    EXPECT_EQ(r.protocolProblem(false), "");
    EXPECT_EQ(listTree(base / "dest"), GetParam().survivors);
}

std::string goodArchive()
{
    return testzip::build({ file("a.txt", sampleData(50000, 9), true), file("b.txt", sampleData(50000, 10), true) });
}

// An end record without a comment takes 22 bytes, so cutting 30 removes it along with the tail of
// the directory. Halving the archive loses the directory as well.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenArchive,
    ::testing::Values(
        BrokenFileCase { "garbage", [] { return randomData(5000, 42); } },
        BrokenFileCase { "empty_file", [] { return std::string(); } },
        BrokenFileCase { "truncated_half", [] { std::string s = goodArchive(); return s.substr(0, s.size() / 2); } },
        BrokenFileCase { "truncated_directory", [] { std::string s = goodArchive(); return s.substr(0, s.size() - 30); } },
        BrokenFileCase { "data_damaged", [] {
            std::string s = goodArchive();
            // A local header takes 30 bytes plus the five of "a.txt", so offset 60 falls into that
            // entry's compressed data. The 140 changed bytes leave b.txt and the directory intact,
            // hence the one survivor.
            for (size_t i = 60; i < 200; ++i)
                s[i] = static_cast<char>(s[i] ^ 0x5a);
            return s;
        }, { "b.txt" } }),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
