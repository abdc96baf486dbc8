// Cancelling at every callback in turn: the archive stays byte-identical, no
// temporary file is left, and nothing is processed after the answer.

#include "EngineTestSupport.h"
#include "TestZipWriter.h"
#include "qvzip/EngineErrors.h"
#include "qvzip/LibApi.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qvzip::enginetest;
using qvzip::engine::EngineError;

namespace {

// Every callback but the batch end (nothing is left to stop there) when there
// are few, else an even sample with both ends.
std::vector<size_t> cancelPoints(size_t count)
{
    // An empty run or one with a single callback yields no points. With 100 callbacks the step is
    // 3, so the loop picks 0, 3, up to 96, and index 98 is added below.
    std::vector<size_t> points;
    const size_t step = count <= 40 ? 1 : count / 30;
    // Written as i + 1 < count because count is unsigned: count - 1 would wrap for an empty run.
    for (size_t i = 0; i + 1 < count; i += step)
        points.push_back(i);
    // The step may jump over the last callback before the batch end, so it is added unless already
    // there. The count > 1 test also keeps back() off an empty vector.
    if (count > 1 && points.back() != count - 2)
        points.push_back(count - 2);
    return points;
}

// The cancel is told as an informational line (code 0), never as a problem.
bool isCancelLine(const CallbackEvent &e)
{
    return e.action == QVZIP_ACTION_MESSAGE && e.code == 0 && e.text.rfind("Operation cancelled", 0) == 0;
}

bool toldCancel(const LibRun &run)
{
    for (const CallbackEvent &e : run.events)
        if (isCancelLine(e))
            return true;
    return false;
}

// Nothing but the cancel message and the batch end may follow the -1 answer.
std::string afterCancelProblem(const LibRun &run, size_t at)
{
    // Starts one past the callback that was answered with -1, since that event itself may be of
    // any kind.
    for (size_t i = at + 1; i < run.events.size(); ++i) {
        const CallbackEvent &e = run.events[i];
        if (e.action == QVZIP_ACTION_BATCH_END)
            continue;
        if (isCancelLine(e))
            continue;
        return "action " + std::to_string(e.action) + " after the cancel at " + std::to_string(at);
    }
    // The loop lets a batch end pass wherever it stands, so its place as the very last event is
    // checked here. An empty string means no problem was found.
    return run.events.back().action == QVZIP_ACTION_BATCH_END ? "" : "no batch end after the cancel";
}

struct CancelFixture {
    // Must stay ahead of src, whose initialiser reads it; members are initialised in declaration
    // order.
    TempDir dir;
    std::string src = dir / "src";
    CancelFixture()
    {
        // Four files of different shape: two medium ones, an empty one, and one 5000 bytes over 4
        // MiB so that a cancel can also fall in the middle of a long entry.
        makeDirs(src + "/sub");
        writeFile(src + "/one.txt", sampleData(100000, 1));
        writeFile(src + "/sub/two.bin", randomData(70000, 2));
        writeFile(src + "/sub/empty", "");
        writeFile(src + "/large.txt", sampleData((4u << 20) + 5000, 3));
    }
};

class CancelAdding : public ::testing::TestWithParam<bool> {};

// An uncancelled run first records how many callbacks there are, then the same add is repeated
// with a cancel at each chosen one. The archive is not restored between rounds, so each round
// relies on the one before having changed nothing.
TEST_P(CancelAdding, LeavesTheArchiveAsItWas)
{
    const bool existing = GetParam();
    CancelFixture f;
    const std::string folder = f.dir / "out";
    makeDirs(folder);
    const std::string archive = folder + "/a.zip";
    AddParams add;
    add.archive = archive;
    add.specs = { f.src };
    add.recurse = true;
    add.level = 1;
    std::string original;
    if (existing) {
        writeFile(f.dir / "old.txt", "an entry that was there before");
        AddParams first = add;
        first.specs = { f.dir / "old.txt" };
        ASSERT_EQ(LibDriver::instance().add(first).returned, 1);
        original = readFile(archive);
    }
    // The probe begins from the same content as the real archive, so its callback indexes fit the
    // cancelled runs. It is unlinked afterwards because the folder listings below expect no other
    // file.
    const LibRun full = [&] {
        if (existing)
            writeFile(folder + "/probe.zip", original);
        AddParams probe = add;
        probe.archive = folder + "/probe.zip";
        LibRun r = LibDriver::instance().add(probe);
        ::unlink(probe.archive.c_str());
        return r;
    }();
    ASSERT_EQ(full.protocolProblem(), "");
    // Also guards the test itself: a run with few callbacks would offer hardly any place to cancel
    // in mid-work.
    ASSERT_GT(full.events.size(), 100u);

    for (size_t at : cancelPoints(full.events.size())) {
        SCOPED_TRACE("cancel at callback " + std::to_string(at));
        // Answers -1 once and 0 to whatever follows, so a library that carried on would show up as
        // further events.
        const LibRun r = LibDriver::instance().add(add, [at](const CallbackEvent &, size_t i) { return i == at ? -1 : 0; });
        EXPECT_EQ(r.returned, 0);
        EXPECT_TRUE(toldCancel(r));
        EXPECT_EQ(r.problems(), 0);
        EXPECT_EQ(afterCancelProblem(r, at), "");
        if (existing) {
            EXPECT_EQ(listTree(folder), std::vector<std::string> { "a.zip" });
            // Compared inside EXPECT_TRUE so that a failure does not print the binary archive.
            EXPECT_TRUE(readFile(archive) == original);
        } else {
            EXPECT_TRUE(listTree(folder).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Archive, CancelAdding, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "existing" : "new"; });

// The uncancelled extraction in "probe" is the reference that files from the cancelled runs are
// compared with.
TEST(CancelExtracting, KeepsCompletedFilesAndLeavesNoPartialOne)
{
    CancelFixture f;
    AddParams add;
    add.archive = f.dir / "a.zip";
    add.specs = { f.src };
    add.recurse = true;
    add.level = 1;
    ASSERT_EQ(LibDriver::instance().add(add).returned, 4);

    ExtractParams x;
    x.archive = add.archive;
    x.destination = f.dir / "probe";
    makeDirs(x.destination);
    const LibRun full = LibDriver::instance().extract(x);
    ASSERT_EQ(full.protocolProblem(), "");
    const std::vector<std::string> everything = listTree(x.destination);

    for (size_t at : cancelPoints(full.events.size())) {
        SCOPED_TRACE("cancel at callback " + std::to_string(at));
        // A new folder each round, since files completed before a cancel stay on disk and would
        // distort the next count.
        TempDir dest;
        x.destination = dest.path();
        const LibRun r = LibDriver::instance().extract(x, [at](const CallbackEvent &, size_t i) { return i == at ? -1 : 0; });
        EXPECT_EQ(afterCancelProblem(r, at), "");
        EXPECT_TRUE(toldCancel(r));
        EXPECT_EQ(r.problems(), 0);
        // Every file present is complete; the one being written is not there.
        size_t present = 0;
        for (const std::string &name : listTree(dest.path())) {
            ASSERT_EQ(name.find(".qvz-"), std::string::npos) << "temporary file left: " << name;
            // Names ending in a slash are folders, which the returned file count leaves out.
            if (name.back() == '/')
                continue;
            ++present;
            EXPECT_TRUE(readFile(dest / name) == readFile(f.dir / "probe/" + name)) << name;
        }
        // Unlike a cancelled add, which returns 0, a cancelled extraction returns the number of
        // files it finished.
        EXPECT_EQ(present, static_cast<size_t>(r.returned));
    }
    EXPECT_FALSE(everything.empty());
}

// Picking the entries for a long list of names, or for wildcards over a large
// archive, takes a while: it is reported before the totals and can be stopped,
// and a stop there extracts nothing.
struct SelectionCase {
    const char *label;
    bool everyName;                     // every stored name as its own specification
    std::vector<std::string> wildcards;
    size_t expected;                    // files extracted by the whole run
};

class CancelSelecting : public ::testing::TestWithParam<SelectionCase> {};

constexpr size_t SelectionEntries = 12000;

std::string folderOf(size_t i) { return "d" + std::to_string(i / 100); }

TEST_P(CancelSelecting, IsReportedAndStopsBeforeAnyFile)
{
    const SelectionCase &c = GetParam();
    TempDir dir;
    std::vector<qvzip::testzip::Entry> entries;
    ExtractParams x;
    x.archive = dir / "many.zip";
    for (size_t i = 0; i < SelectionEntries; ++i) {
        entries.push_back({ folderOf(i) + "/f" + std::to_string(i) + ".txt", "entry " + std::to_string(i) });
        if (c.everyName)
            x.specs.push_back(entries.back().name);
    }
    x.specs.insert(x.specs.end(), c.wildcards.begin(), c.wildcards.end());
    writeFile(x.archive, qvzip::testzip::build(entries));
    const auto selecting = [](const LibRun &r) {
        size_t n = 0;
        for (const CallbackEvent &e : r.events)
            n += e.action == QVZIP_ACTION_SELECTING;
        return n;
    };

    TempDir whole;
    x.destination = whole.path();
    const LibRun full = LibDriver::instance().extract(x);
    EXPECT_EQ(full.protocolProblem(), "");
    EXPECT_EQ(full.problems(), 0);
    EXPECT_EQ(static_cast<size_t>(full.returned), c.expected);
    EXPECT_GE(selecting(full), 2u);

    TempDir stopped;
    x.destination = stopped.path();
    std::optional<size_t> stopAt;
    const LibRun r = LibDriver::instance().extract(x, [&](const CallbackEvent &e, size_t i) {
        if (e.action != QVZIP_ACTION_SELECTING)
            return 0;
        stopAt = i;
        return -1;
    });
    ASSERT_TRUE(stopAt.has_value());
    EXPECT_EQ(r.returned, 0);
    EXPECT_TRUE(toldCancel(r));
    EXPECT_EQ(r.problems(), 0);
    EXPECT_EQ(afterCancelProblem(r, *stopAt), "");
    EXPECT_TRUE(r.startedNames().empty());
    EXPECT_TRUE(listTree(stopped.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Specs, CancelSelecting,
    ::testing::Values(SelectionCase { "every_name", true, {}, SelectionEntries },
                      SelectionCase { "wildcards", false, { "d1?/*", "*/f7*.txt", "d11*/f11?5.txt" }, 1000 + 1111 }),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
