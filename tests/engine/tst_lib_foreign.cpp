// Archives as other tools write them: the libraries read the same directory
// and the same names as the archive component lists, and a finding has one
// severity whether the archive is tested or extracted.

#include "EngineTestSupport.h"
#include "ForeignArchives.h"
#include "qvzip/EngineErrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <unistd.h>

using namespace qvzip::enginetest;
namespace testzip = qvzip::testzip;
namespace foreign = qvzip::testzip::foreign;
using qvzip::engine::EngineError;

namespace {

struct Outcome {
    LibRun run;
    std::vector<std::string> tree;
};

Outcome extractBytes(const std::string &bytes, bool testOnly)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "a.zip", bytes);
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    p.test = testOnly;
    Outcome o { LibDriver::instance().extract(p), listTree(base / "dest") };
    return o;
}

bool anyText(const LibRun &run, const std::string &part, bool problem)
{
    return std::any_of(run.events.begin(), run.events.end(), [&](const CallbackEvent &e) {
        return (e.code != 0) == problem && e.text.find(part) != std::string::npos;
    });
}

// What each archive must give through test and through extract: the same
// entry count processed and the same problems, since both read one directory.
struct ForeignCase {
    const char *label;
    std::function<std::string()> bytes;
    int processed;
    std::vector<std::string> tree;   // after extraction
    const char *problem = nullptr;   // part of an error message, when one must come
    const char *warning = nullptr;   // part of a message with code 0
};

class ForeignArchive : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignArchive, TestAndExtractAgree)
{
    const ForeignCase &c = GetParam();
    for (const bool testOnly : { true, false }) {
        SCOPED_TRACE(testOnly ? "test" : "extract");
        const Outcome o = extractBytes(c.bytes(), testOnly);
        EXPECT_EQ(o.run.returned, c.processed);
        EXPECT_EQ(o.run.problems() != 0, c.problem != nullptr) << ::testing::PrintToString(o.run.problemTexts());
        if (c.problem) {
            EXPECT_TRUE(anyText(o.run, c.problem, true)) << ::testing::PrintToString(o.run.problemTexts());
        }
        if (c.warning) {
            EXPECT_TRUE(anyText(o.run, c.warning, false));
        }
        EXPECT_EQ(o.tree, testOnly ? std::vector<std::string>() : c.tree);
        EXPECT_EQ(o.run.protocolProblem(false), "");
    }
}

std::string withTrailing(const std::string &tail)
{
    testzip::Archive a;
    a.entries = { foreign::stored("a.txt", "alpha\n") };
    a.trailing = tail;
    return testzip::build(a);
}

std::string behindStub()
{
    testzip::Archive a;
    a.entries = { foreign::stored("a.txt", "alpha\n") };
    a.prefix = std::string(300, 's');
    a.offsetsFromFileStart = false;
    return testzip::build(a);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignArchive,
    ::testing::Values(
        ForeignCase { "two_end_records", foreign::twoEndRecords, 1, { "first.txt" }, nullptr, "Garbage at the end" },
        ForeignCase { "count_not_delivered", foreign::countNotDelivered, 0, {}, "declares 2 entries" },
        ForeignCase { "names_from_other_tools", [] { return testzip::build(foreign::foreignNames()); }, 3,
                      { "stale.txt", foreign::OelName, foreign::ChineseName } },
        ForeignCase { "nul_in_name", foreign::nulName, 1, { "ok.txt" }, "PK\\x00evil.txt" },
        ForeignCase { "garbage_after", [] { return withTrailing("trailing bytes"); }, 1, { "a.txt" }, nullptr,
                      "Garbage at the end" },
        ForeignCase { "zero_filler_is_no_garbage", [] {
                          std::string s = withTrailing("");
                          return s + std::string(512 - s.size() % 512, '\0');
                      }, 1, { "a.txt" } },
        ForeignCase { "stub_in_front", behindStub, 1, { "a.txt" }, nullptr, "Error in zip structure" }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ForeignArchiveDetails, TwoEndRecordsExtractTheFirstDirectorysContent)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "a.zip", foreign::twoEndRecords());
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    LibDriver::instance().extract(p);
    EXPECT_EQ(readFile(base / "dest/first.txt"), "from the first directory\n");
}

std::string linkTarget(const std::string &path)
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

TEST(ForeignArchiveDetails, LinksThatClimbAndComeBackAreMade)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "a.zip", testzip::build(foreign::climbingLinks()));
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    const LibRun r = LibDriver::instance().extract(p);
    EXPECT_EQ(r.problems(), 0) << ::testing::PrintToString(r.problemTexts());
    EXPECT_EQ(linkTarget(base / "dest/top"), "a/../g");
    EXPECT_EQ(linkTarget(base / "dest/same-folder/deep"), "../same-folder/./a/b/c/../../../g");
    EXPECT_EQ(readFile(base / "dest/same-folder/deep"), "deep g\n");
}

struct LinkRefusal {
    const char *label;
    std::vector<testzip::Entry> entries;
    const char *says;
    std::vector<std::string> tree;
};

class RefusedLink : public ::testing::TestWithParam<LinkRefusal> {};

TEST_P(RefusedLink, SaysWhy)
{
    TempDir base;
    makeDirs(base / "dest");
    writeFile(base / "a.zip", testzip::build(GetParam().entries));
    ExtractParams p;
    p.archive = base / "a.zip";
    p.destination = base / "dest";
    const LibRun r = LibDriver::instance().extract(p);
    EXPECT_TRUE(r.hasCode(int(EngineError::UnsafeLink)));
    EXPECT_TRUE(anyText(r, GetParam().says, true)) << ::testing::PrintToString(r.problemTexts());
    EXPECT_EQ(listTree(base / "dest"), GetParam().tree);
}

testzip::Entry link(const std::string &name, const std::string &target)
{
    testzip::Entry e = foreign::stored(name, target);
    e.unixMode = 0120777;
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLink,
    ::testing::Values(
        LinkRefusal { "climbs_out", { link("d/l", "a/../../../x") }, "leaves the destination", {} },
        LinkRefusal { "absolute", { link("l", "/etc") }, "is an absolute path", {} },
        LinkRefusal { "through_a_link", { link("l", "."), link("m", "l/..") }, "goes through the link \"l\"", { "l" } },
        // "n" was judged with "q" a folder; as a link "q" would change where "n" leads.
        LinkRefusal { "link_made_where_a_target_passes", { link("n", "q/../g"), link("q", "sub") },
                      "another link's target passes", { "n" } }),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
