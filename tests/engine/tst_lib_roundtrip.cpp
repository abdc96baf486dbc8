// Adding and extracting through the two libraries' C entry points.

#include "EngineTestSupport.h"
#include "qvzip/EngineErrors.h"
#include "qvzip/LibApi.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qvzip::enginetest;
using qvzip::engine::EngineError;

namespace {


// A source tree with the cases that matter: nested folders, an empty file, a
// non-ASCII name, incompressible data and a file large enough to be split
// into several compression chunks.
struct SourceTree {
    TempDir dir;
    std::string root = dir / "src";
    std::vector<std::pair<std::string, std::string>> files;

    explicit SourceTree(bool large = true)
    {
        files = {
            { "docs/readme.txt", sampleData(10000, 1) },
            { "docs/empty.txt", "" },
            { "bin/random.bin", randomData(100000, 2) },
            { "n\xc3\xa4me/\xe5\x90\x8d\xe5\x89\x8d.txt", sampleData(3000, 3) },
            { "a/b/c/deep.c", sampleData(70000, 4) },
        };
        if (large)
            files.push_back({ "big/large.txt", sampleData((4u << 20) + 777777, 5) });
        for (const auto &[name, content] : files) {
            makeDirs(root + "/" + name.substr(0, name.rfind('/')));
            writeFile(root + "/" + name, content, 1600000000);
        }
    }
    // Where a file lands when stored with its path and extracted into dest.
    std::string extractedPath(const std::string &dest, const std::string &name) const
    {
        return dest + root + "/" + name;
    }
};

TEST(EngineLibraries, ReportVersionsThatSelectTheNewerLayouts)
{
    EXPECT_GE(LibDriver::instance().zipVersion(), QVZIP_ADD_NEW_LAYOUT_VERSION);
    EXPECT_GE(LibDriver::instance().unzVersion(), QVZIP_EXTRACT_NEW_LAYOUT_VERSION);
}

struct RoundTripCase {
    const char *label;
    int level;
    bool encrypt;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ExtractsIdenticalFilesWithOrderedProgress)
{
    const RoundTripCase c = GetParam();
    SourceTree tree;
    TempDir out;
    AddParams add;
    add.archive = out / "a.zip";
    add.specs = { tree.root };
    add.recurse = true;
    add.level = c.level;
    add.encrypt = c.encrypt;
    add.password = c.encrypt ? "s3cr\xc3\xa9t" : "";
    const LibRun added = LibDriver::instance().add(add);
    EXPECT_EQ(added.returned, static_cast<int>(tree.files.size()));
    EXPECT_EQ(added.problems(), 0) << ::testing::PrintToString(added.problemTexts());
    EXPECT_EQ(added.protocolProblem(), "");

    makeDirs(out / "x");
    ExtractParams extract;
    extract.archive = add.archive;
    extract.destination = out / "x";
    extract.password = add.password;
    const LibRun extracted = LibDriver::instance().extract(extract);
    EXPECT_EQ(extracted.problems(), 0) << ::testing::PrintToString(extracted.problemTexts());
    EXPECT_EQ(extracted.protocolProblem(), "");
    EXPECT_EQ(extracted.returned, static_cast<int>(tree.files.size()));
    for (const auto &[name, content] : tree.files) {
        const std::string path = tree.extractedPath(out / "x", name);
        EXPECT_EQ(readFile(path), content) << name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mtim.tv_sec, 1600000000) << name;
    }
    ExtractParams test = extract;
    test.test = true;
    const LibRun tested = LibDriver::instance().extract(test);
    EXPECT_EQ(tested.problems(), 0);
    EXPECT_EQ(tested.returned, static_cast<int>(tree.files.size()));
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTrip,
                         ::testing::Values(RoundTripCase { "stored", 0, false }, RoundTripCase { "fast", 1, false },
                                           RoundTripCase { "best", 9, false },
                                           RoundTripCase { "best_encrypted", 9, true },
                                           RoundTripCase { "stored_encrypted", 0, true }),
                         [](const auto &info) { return std::string(info.param.label); });

// A file made on Linux whose name holds a backslash: the entry is made on Unix,
// where "\" is a name character, so extraction gives back the same name, not a
// folder and a file; even where the name looks like a climb to a DOS tool.
struct BackslashCase {
    const char *label;
    const char *name;  // relative to the source folder
};

class BackslashName : public ::testing::TestWithParam<BackslashCase> {};

TEST_P(BackslashName, ComesBackIntact)
{
    TempDir dir;
    const std::string src = dir / "src";
    const std::string name = GetParam().name;
    const size_t slash = name.rfind('/');
    makeDirs(slash == std::string::npos ? src : src + "/" + name.substr(0, slash));
    writeFile(src + "/" + name, "content of " + name, 1600000000);

    AddParams add;
    add.archive = dir / "a.zip";
    add.specs = { src };
    add.recurse = true;
    add.hidden = true;  // the name ..\not-up.txt starts with a dot
    const LibRun added = LibDriver::instance().add(add);
    EXPECT_EQ(added.problems(), 0) << ::testing::PrintToString(added.problemTexts());
    EXPECT_EQ(added.startedNames().size(), 1u) << ::testing::PrintToString(added.startedNames());

    ExtractParams extract;
    extract.archive = add.archive;
    extract.destination = dir / "x";
    makeDirs(extract.destination);
    const LibRun extracted = LibDriver::instance().extract(extract);
    EXPECT_EQ(extracted.problems(), 0) << ::testing::PrintToString(extracted.problemTexts());
    EXPECT_EQ(extracted.returned, 1);
    const std::string root = extract.destination + src;  // stored with its path, as the round trip above
    EXPECT_EQ(listTree(root), listTree(src));
    EXPECT_EQ(readFile(root + "/" + name), "content of " + name);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackslashName,
    ::testing::Values(BackslashCase { "inside", "back\\slash.txt" }, BackslashCase { "several", "a\\b\\c.txt" },
                      BackslashCase { "leading", "\\lead.txt" }, BackslashCase { "trailing", "trail\\" },
                      BackslashCase { "looks_like_a_climb", "..\\not-up.txt" },
                      BackslashCase { "looks_like_a_deep_climb", "a\\..\\..\\x" },
                      BackslashCase { "looks_like_a_share", "\\\\server\\share" },
                      BackslashCase { "in_a_folder", "sub/in\\side.txt" }),
    [](const auto &info) { return std::string(info.param.label); });

TEST(EngineLibraries, OutputDoesNotDependOnTiming)
{
    SourceTree tree;
    TempDir out;
    AddParams add;
    add.specs = { tree.root };
    add.recurse = true;
    add.archive = out / "1.zip";
    ASSERT_EQ(LibDriver::instance().add(add).problems(), 0);
    add.archive = out / "2.zip";
    ASSERT_EQ(LibDriver::instance().add(add).problems(), 0);
    EXPECT_TRUE(readFile(out / "1.zip") == readFile(out / "2.zip"));
}

// A directory larger than the writer's 1 MiB pieces: every entry is in it, once,
// and the end record counts it right (the peers read every name back).
TEST(EngineLibraries, DirectoryOfManyEntriesIsWrittenWhole)
{
    TempDir source;
    TempDir out;
    constexpr int Files = 15000;
    for (int i = 0; i < Files; ++i) {
        const std::string folder = source / ("d" + std::to_string(i / 500));
        mkdir(folder.c_str(), 0755);
        writeFile(folder + "/file-with-a-longish-name-" + std::to_string(i) + ".txt", "");
    }
    AddParams add;
    add.specs = { source.path() };
    add.recurse = true;
    add.level = 0;
    add.archive = out / "many.zip";
    ASSERT_EQ(LibDriver::instance().add(add).problems(), 0);
    std::string listed;
    ASSERT_EQ(run("/usr/bin/python3 -c 'import sys, zipfile; n = zipfile.ZipFile(sys.argv[1]).namelist();"
                  " print(len(n), len(set(n)))' " + quote(add.archive), &listed), 0);
    EXPECT_EQ(listed, std::to_string(Files) + " " + std::to_string(Files) + "\n");
    EXPECT_EQ(run("unzip -tqq " + quote(add.archive)), 0);
}

} // namespace
