// WinZip AES-256 through the libraries alone (the peers' view is in
// tst_lib_aes.cpp): many small files, whose keys are made on the workers, and
// large ones in pieces, whose code runs on a thread of its own, come back as
// they went in; a batch cancelled anywhere leaves nothing behind. Run under
// the sanitizers by scripts/test.sh.

#include "EngineTestSupport.h"
#include "qvzip/EngineErrors.h"
#include "qvzip/LibApi.h"

#include <gtest/gtest.h>

#include <map>

using namespace qvzip::enginetest;

namespace {

struct AesTree {
    TempDir dir;
    std::string src = dir / "src";
    std::map<std::string, std::string> files;

    AesTree()
    {
        for (int i = 0; i < 120; ++i)
            files["small/f" + std::to_string(i) + ".txt"] = sampleData(static_cast<size_t>(i * 37), 10 + i);
        files["large/text.log"] = sampleData((9u << 20) + 4097, 1);
        files["large/noise.bin"] = randomData((5u << 20) + 3, 2);
        for (const auto &[name, content] : files) {
            makeDirs(src + "/" + name.substr(0, name.rfind('/')));
            writeFile(src + "/" + name, content);
        }
    }

    AddParams add(const std::string &archive, int level) const
    {
        AddParams p;
        p.archive = archive;
        p.specs = { src };
        p.recurse = true;
        p.level = level;
        p.encrypt = true;
        p.encryption = QVZIP_ENCRYPTION_AES256;
        p.password = "round trip";
        return p;
    }
};

class AesRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(AesRoundTrip, EveryFileComesBackWithThePassword)
{
    AesTree tree;
    const std::string archive = tree.dir / "aes.zip";
    const LibRun added = LibDriver::instance().add(tree.add(archive, GetParam()));
    ASSERT_EQ(added.problems(), 0) << ::testing::PrintToString(added.problemTexts());
    EXPECT_EQ(added.protocolProblem(), "");
    EXPECT_EQ(added.returned, static_cast<int32_t>(tree.files.size()));

    const std::string out = tree.dir / "out";
    makeDirs(out);
    ExtractParams x;
    x.archive = archive;
    x.destination = out;
    x.password = "round trip";
    const LibRun extracted = LibDriver::instance().extract(x);
    EXPECT_EQ(extracted.problems(), 0) << ::testing::PrintToString(extracted.problemTexts());
    const std::string prefix = out + tree.src;
    for (const auto &[name, content] : tree.files)
        EXPECT_TRUE(readFile(prefix + "/" + name) == content) << name;
}

INSTANTIATE_TEST_SUITE_P(Levels, AesRoundTrip, ::testing::Values(0, 1, 9),
                         [](const auto &info) { return "level" + std::to_string(info.param); });

// The threads that encrypt stop with the batch: nothing is left, nothing
// reported but the cancel.
TEST(AesCancel, AnywhereLeavesNoArchive)
{
    AesTree tree;
    const std::string folder = tree.dir / "out";
    makeDirs(folder);
    const AddParams add = tree.add(folder + "/a.zip", 0);
    const LibRun full = [&] {
        AddParams probe = add;
        probe.archive = tree.dir / "probe.zip";
        return LibDriver::instance().add(probe);
    }();
    ASSERT_EQ(full.problems(), 0);
    const size_t count = full.events.size();
    ASSERT_GT(count, 100u);
    for (size_t at = 0; at + 1 < count; at += count / 25) {
        SCOPED_TRACE("cancel at callback " + std::to_string(at));
        const LibRun r = LibDriver::instance().add(add, [at](const CallbackEvent &, size_t i) { return i == at ? -1 : 0; });
        EXPECT_EQ(r.returned, 0);
        EXPECT_EQ(r.problems(), 0);
        EXPECT_TRUE(listTree(folder).empty());
    }
}

} // namespace
