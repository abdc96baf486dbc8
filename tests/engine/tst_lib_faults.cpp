// What the system does to a run: trees deeper and paths longer than any one
// call takes, a process killed in the middle, a file system that refuses a
// write. Nothing is left out without a word, nothing is left behind, and every
// failure says the system's reason.

#include "EngineTestSupport.h"
#include "qvzip/EngineErrors.h"
#include "qvzip/LibApi.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qvzip::enginetest;
using qvzip::engine::EngineError;

namespace {

std::string join(const std::vector<std::string> &parts, const std::string &separator)
{
    std::string out;
    for (const std::string &part : parts)
        out += (out.empty() ? "" : separator) + part;
    return out;
}

// Folders one inside the other and a file in the last, each made relative to
// the one before, so no depth or path length stops it.
void makeNested(const std::string &root, const std::vector<std::string> &folders, const std::string &file,
                const std::string &content)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << root;
    for (const std::string &folder : folders) {
        ASSERT_EQ(::mkdirat(fd, folder.c_str(), 0755), 0) << std::strerror(errno);
        const int next = ::openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0) << std::strerror(errno);
        fd = next;
    }
    const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(out, 0) << std::strerror(errno);
    ASSERT_EQ(::write(out, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(out);
}

// The file at root/components, reached the same way; "(missing)" when it is not there.
std::string readNested(const std::string &root, const std::vector<std::string> &components)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const int next = ::openat(fd, components[i].c_str(), (last ? 0 : O_DIRECTORY) | O_RDONLY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return "(missing)";
    std::string content;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return content;
}

std::vector<std::string> split(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

std::string messages(const LibRun &run)
{
    std::string out;
    for (const CallbackEvent &e : run.events)
        if (e.action == QVZIP_ACTION_MESSAGE)
            out += std::to_string(e.code) + " " + e.text + "\n";
    return out;
}

// Runs body in a forked child (whatever limits it sets stay there) and gives
// back the text it returned.
std::string inChild(const std::function<std::string()> &body)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string text = body();
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(pipeFds[1], text.data() + at, text.size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// Files may grow to 64 KiB; a write past that fails with EFBIG instead of
// killing the process.
// Writes `name` into the folder and beside it "a.zip", holding that one file under
// its bare name.
void zipOneFile(const TempDir &t, const std::string &name, const std::string &content, int level = 9)
{
    writeFile(t / name, content);
    AddParams add;
    add.archive = t / "a.zip";
    add.specs = { t / name };
    add.dirNames = false;
    add.level = level;
    ASSERT_EQ(LibDriver::instance().add(add).returned, 1);
}

void limitFileSize()
{
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 64 << 10, 64 << 10 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// At most this many descriptors while it lives.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t most)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = most;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;

private:
    struct rlimit m_saved {};
};

// Makes relative specifications name the entries as given.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string &path)
    {
        if (!::getcwd(m_saved, sizeof m_saved) || ::chdir(path.c_str()) != 0)
            ADD_FAILURE() << "cannot enter " << path;
    }
    ~WorkingFolder()
    {
        if (::chdir(m_saved) != 0)
            ADD_FAILURE() << "cannot go back to " << m_saved;
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    char m_saved[4096] = {};
};

TEST(AddingAnyTree, FilesPastAnyDepthOrPathLengthAreAddedAndComeBack)
{
    TempDir t;
    const std::string src = t / "src";
    makeDirs(src);
    struct Planted {
        std::vector<std::string> folders;
        std::string file;
        std::string content;
    };
    // 300 folders deep; and a path of about 5,000 bytes, with a file that is
    // read in chunks and then once more to be stored.
    const std::vector<Planted> planted = {
        { std::vector<std::string>(300, "d"), "deep.txt", sampleData(5000, 1) },
        { std::vector<std::string>(25, std::string(200, 'n')), "long.bin", randomData((4u << 20) + 1000, 2) },
    };
    for (const Planted &p : planted)
        makeNested(src, p.folders, p.file, p.content);

    AddParams add;
    add.archive = t / "a.zip";
    add.specs = { src };
    add.recurse = true;
    add.level = 1;
    LibRun added;
    {
        const DescriptorLimit fewerThanTheDepth(128);
        added = LibDriver::instance().add(add);
    }
    EXPECT_EQ(added.problemTexts(), std::vector<std::string> {});
    EXPECT_EQ(added.returned, 2);

    std::vector<std::string> expected;
    for (const Planted &p : planted)
        expected.push_back(src.substr(1) + "/" + join(p.folders, "/") + "/" + p.file);
    std::string listing;
    run("/usr/bin/python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\nprint(z.testzip())\nprint(\"\\n\".join(sorted(z.namelist())))' "
            + quote(add.archive),
        &listing);
    EXPECT_EQ(listing, "None\n" + join(expected, "\n") + "\n");

    TempDir dest;
    ExtractParams x;
    x.archive = add.archive;
    x.destination = dest.path();
    const LibRun extracted = LibDriver::instance().extract(x);
    EXPECT_EQ(extracted.problemTexts(), std::vector<std::string> {});
    EXPECT_EQ(extracted.returned, 2);
    for (size_t i = 0; i < planted.size(); ++i)
        EXPECT_TRUE(readNested(dest.path(), split(expected[i])) == planted[i].content) << planted[i].file;
}

struct UnreadableCase {
    const char *label;
    std::function<void(const std::string &src)> plant;
    std::string expected;  // in the message about what was left out
};

class AddingUnreadable : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(AddingUnreadable, IsReportedAndTheRestIsAdded)
{
    TempDir t;
    const std::string src = t / "src";
    makeDirs(src);
    writeFile(src + "/a.txt", "a");
    GetParam().plant(src);
    AddParams add;
    add.archive = t / "a.zip";
    add.specs = { src };
    add.recurse = true;
    const LibRun r = LibDriver::instance().add(add);
    EXPECT_EQ(r.returned, 1);
    ASSERT_EQ(r.problems(), 1) << messages(r);
    EXPECT_NE(r.problemTexts()[0].find(GetParam().expected), std::string::npos) << messages(r);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AddingUnreadable,
    ::testing::Values(
        UnreadableCase { "link_to_itself",
                         [](const std::string &src) { ASSERT_EQ(::symlink("loop", (src + "/loop").c_str()), 0); },
                         "/loop: " + std::string(std::strerror(ELOOP)) },
        UnreadableCase { "name_longer_than_a_zip_entry_holds",
                         [](const std::string &src) {
                             makeNested(src, std::vector<std::string>(330, std::string(200, 'n')), "x.txt", "x");
                         },
                         "/x.txt: the name is longer than the 65,535 bytes a zip entry can hold" }),
    [](const auto &info) { return std::string(info.param.label); });

// A large file cut short while its pieces are read ahead: once where the
// piece that can no longer be read is the first of a pair, once where it is
// the second (its partner, read whole, is then joined on its own). The file
// is left out with a message; the rest is written and every peer reads it.
class ShrinkingSource : public ::testing::TestWithParam<uint64_t> {};

TEST_P(ShrinkingSource, IsLeftOutAndTheRestIsWritten)
{
    constexpr uint64_t Chunk = 4u << 20;
    TempDir t;
    const std::string src = t / "src";
    makeDirs(src);
    writeFile(src + "/a.txt", sampleData(3000, 1));
    writeFile(src + "/c.txt", sampleData(4000, 3));
    const std::string big = src + "/b.bin";
    writeFile(big, randomData(8 * Chunk + 12345, 2));
    AddParams add;
    add.archive = t / "a.zip";
    add.specs = { src };
    add.recurse = true;
    add.level = 1;
    const uint64_t cutTo = GetParam();
    const LibRun r = LibDriver::instance().add(add, [&](const CallbackEvent &e, size_t) {
        // The first piece is being written: the next few are read already.
        if (e.action == QVZIP_ACTION_FILE_START && e.text.size() >= 5 && e.text.substr(e.text.size() - 5) == "b.bin")
            EXPECT_EQ(::truncate(big.c_str(), static_cast<off_t>(cutTo)), 0);
        return 0;
    });
    EXPECT_EQ(r.returned, 2);
    ASSERT_EQ(r.problems(), 1) << messages(r);
    EXPECT_NE(r.problemTexts()[0].find("b.bin: the file became shorter while it was read"), std::string::npos)
        << messages(r);
    std::string listing;
    run("/usr/bin/python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\nprint(z.testzip())\nprint(\" \".join(sorted(n.rsplit(\"/\", 1)[-1] for n in z.namelist())))' "
            + quote(add.archive),
        &listing);
    EXPECT_EQ(listing, "None\na.txt c.txt\n");
    EXPECT_EQ(run("unzip -tq " + quote(add.archive) + " > /dev/null"), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ShrinkingSource,
                         ::testing::Values(uint64_t(5 * (4u << 20) + 100), uint64_t(9u << 20)),
                         [](const auto &info) { return info.param > (16u << 20) ? "partner_cut" : "pair_cut"; });

TEST(KilledExtraction, LeavesNoPartOfTheFileItWasReplacing)
{
    TempDir t;
    zipOneFile(t, "big.bin", sampleData(2u << 20, 7), 1);
    const std::string dest = t / "dest";
    makeDirs(dest);
    writeFile(dest + "/big.bin", "the old file");

    // The child tells through the pipe that bytes went out, then waits in the
    // callback to be killed.
    int midway[2];
    ASSERT_EQ(::pipe(midway), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(midway[0]);
        ExtractParams x;
        x.archive = t / "a.zip";
        x.destination = dest;
        x.overwrite = true;
        LibDriver::instance().extract(x, [&](const CallbackEvent &e, size_t) {
            if (e.action == QVZIP_ACTION_BYTES_DONE) {
                (void)!::write(midway[1], "!", 1);
                for (;;)
                    ::pause();
            }
            return 0;
        });
        ::_exit(1);  // the extraction ended without writing anything
    }
    ::close(midway[1]);
    char byte = 0;
    const bool wasWriting = ::read(midway[0], &byte, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(midway[0]);
    ASSERT_TRUE(wasWriting);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(listTree(dest), std::vector<std::string> { "big.bin" });
    EXPECT_EQ(readFile(dest + "/big.bin"), "the old file");
}

TEST(StaleParts, ThoseOfProcessesNoLongerRunningGoWithTheNextExtraction)
{
    TempDir t;
    zipOneFile(t, "a.txt", "a");

    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    const std::string alive = std::to_string(::getpid());
    const std::string dest = t / "dest";
    makeDirs(dest);
    const std::vector<std::string> kept = { ".qvz-" + alive + "-1.part", ".qvz-" + dead + "-1.part.keep",
                                            "mine.qvz-" + dead + "-1.part", ".qvz-" + dead + ".part" };
    for (const std::string &name : kept)
        writeFile(dest + "/" + name, "kept");
    writeFile(dest + "/.qvz-" + dead + "-1.part", "stale");
    writeFile(dest + "/.qvz-" + dead + "-27.part", "stale");

    ExtractParams x;
    x.archive = t / "a.zip";
    x.destination = dest;
    ASSERT_EQ(LibDriver::instance().extract(x).returned, 1);
    std::vector<std::string> expected = kept;
    expected.push_back("a.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listTree(dest), expected);
}

class ExtractionWriteFailure : public ::testing::TestWithParam<bool> {};

TEST_P(ExtractionWriteFailure, SaysTheSystemsReasonAndLeavesNothing)
{
    const bool replacing = GetParam();
    TempDir t;
    zipOneFile(t, "big.bin", randomData(1u << 20, 3), 0);
    const std::string dest = t / "dest";
    makeDirs(dest);
    if (replacing)
        writeFile(dest + "/big.bin", "the old file");

    const std::string said = inChild([&] {
        limitFileSize();
        ExtractParams x;
        x.archive = t / "a.zip";
        x.destination = dest;
        x.overwrite = true;
        return messages(LibDriver::instance().extract(x));
    });
    EXPECT_NE(said.find("big.bin: cannot write the file: " + std::string(std::strerror(EFBIG))), std::string::npos)
        << said;
    EXPECT_EQ(listTree(dest), replacing ? std::vector<std::string> { "big.bin" } : std::vector<std::string> {});
    if (replacing) {
        EXPECT_EQ(readFile(dest + "/big.bin"), "the old file");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ExtractionWriteFailure, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "replacing" : "new"; });

TEST(MissingArchive, IsNamedOnce)
{
    TempDir t;
    ExtractParams x;
    x.archive = t / "missing.zip";
    x.destination = t.path();
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.problemTexts(), std::vector<std::string> { std::to_string(static_cast<int>(EngineError::ArchiveOpenFailed))
                                                           + " " + x.archive + ": " + std::strerror(ENOENT) });
}

struct FailedAddCase {
    const char *label;
    bool existing;
    bool cancelled;  // else the new archive cannot grow past 64 KiB
};

class FailedAdding : public ::testing::TestWithParam<FailedAddCase> {};

TEST_P(FailedAdding, SaysTheArchiveWasNotChangedOnlyWhenThereWasOne)
{
    const FailedAddCase &c = GetParam();
    TempDir t;
    writeFile(t / "big.bin", randomData(1u << 20, 4));
    AddParams add;
    add.archive = t / "a.zip";
    add.specs = { t / "big.bin" };
    add.level = 0;
    std::string before;
    if (c.existing) {
        writeFile(t / "small.txt", "small");
        AddParams first = add;
        first.specs = { t / "small.txt" };
        ASSERT_EQ(LibDriver::instance().add(first).returned, 1);
        before = readFile(add.archive);
    }
    const std::string said = c.cancelled
        ? messages(LibDriver::instance().add(
              add, [](const CallbackEvent &e, size_t) { return e.action == QVZIP_ACTION_FILE_START ? -1 : 0; }))
        : inChild([&] {
              limitFileSize();
              return messages(LibDriver::instance().add(add));
          });
    EXPECT_NE(said.find(c.cancelled ? "Operation cancelled" : std::strerror(EFBIG)), std::string::npos) << said;
    EXPECT_EQ(said.find("the archive was not changed") != std::string::npos, c.existing) << said;
    EXPECT_EQ(exists(add.archive), c.existing);
    EXPECT_TRUE(readFile(add.archive) == before);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedAdding,
                         ::testing::Values(FailedAddCase { "new_cancelled", false, true },
                                           FailedAddCase { "existing_cancelled", true, true },
                                           FailedAddCase { "new_cannot_grow", false, false },
                                           FailedAddCase { "existing_cannot_grow", true, false }),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(FailedEntries, LeaveNoFolderThatWasMadeForThemAlone)
{
    TempDir t;
    const std::string src = t / "src";
    makeDirs(src + "/fine");
    makeDirs(src + "/kept");
    makeDirs(src + "/gone/deeper");
    makeDirs(src + "/mine");
    writeFile(src + "/fine/ok.txt", "ok");
    AddParams add;
    add.archive = t / "a.zip";
    {
        const WorkingFolder inSrc(src);
        add.specs = { "fine/ok.txt" };
        ASSERT_EQ(LibDriver::instance().add(add).returned, 1);
        add.specs = { "kept" };  // an entry of its own for the folder
        add.dirEntries = true;
        ASSERT_EQ(LibDriver::instance().add(add).returned, 1);
        for (const char *name : { "gone/deeper/secret.txt", "kept/secret.txt", "mine/secret.txt" })
            writeFile(src + "/" + name, "secret");
        add.specs = { "gone/deeper/secret.txt", "kept/secret.txt", "mine/secret.txt" };
        add.dirEntries = false;
        add.encrypt = true;
        add.password = "right";
        ASSERT_EQ(LibDriver::instance().add(add).returned, 3);
    }
    const std::string dest = t / "dest";
    makeDirs(dest + "/mine");  // there before: stays
    ExtractParams x;
    x.archive = add.archive;
    x.destination = dest;
    x.password = "wrong";
    const LibRun r = LibDriver::instance().extract(x);
    EXPECT_EQ(r.problems(), 3) << messages(r);
    EXPECT_EQ(listTree(dest), (std::vector<std::string> { "fine/", "fine/ok.txt", "kept/", "mine/" }));
}

} // namespace
