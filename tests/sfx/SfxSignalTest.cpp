// The stub stopped by a signal while it writes a large file: it cancels through
// the engine and exits on its own, leaving no partial file under the entry's
// name and a file it was replacing as it was.
#include "SfxFixture.h"
#include "SfxSession.h"
#include "ZipFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

// Large enough that the stub is still writing when the signal comes (it writes
// for tens of milliseconds), and mostly zeros, so that it deflates quickly to
// little.
std::string largeContent()
{
    constexpr std::size_t Size = 48u << 20;
    std::string data(Size, '\0');
    for (std::size_t i = 0; i < Size; i += 4096) {
        const std::string label = "block " + std::to_string(i / 4096);
        std::copy(label.begin(), label.end(), data.begin() + std::ptrdiff_t(i));
    }
    return data;
}

struct LargeArchive {
    std::string content = largeContent();
    Bytes program;
};

// Deflated at the fastest level here and stored as is: the writer's own level
// takes seconds over this much data.
const LargeArchive &largeArchive()
{
    static const LargeArchive archive = [] {
        LargeArchive built;
        qvzip::testzip::Entry entry;
        entry.name = "large.bin";
        entry.content = qvzip::testzip::rawDeflate(built.content, 1);
        entry.method = qvzip::zipformat::MethodDeflated;
        entry.declaredCrc = qvzip::testzip::crc(built.content);
        entry.declaredSize = built.content.size();
        built.program = makeSelfExtracting(stubBytes(), {}, toBytes(qvzip::testzip::build({entry})));
        return built;
    }();
    return archive;
}

// The whole file at once; the fixture's reader goes byte by byte.
std::string wholeFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string data(fs::file_size(path), '\0');
    in.read(data.data(), std::streamsize(data.size()));
    return data;
}

// The stub run in the background, its output in a file, with the stop signals
// at their defaults except one that may be started ignored (as nohup does).
class StubProcess {
public:
    StubProcess(const fs::path &program, const std::vector<std::string> &args, const fs::path &folder,
                int ignoredSignal = 0)
        : m_outputPath(folder / "stub-output.txt")
    {
        std::vector<std::string> words{program.string()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int output = ::open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (input < 0 || output < 0)
            throw std::runtime_error("cannot open the stub's input or output");

        // Only async-signal-safe calls between fork and exec.
        m_child = ::fork();
        if (m_child == 0) {
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal : {SIGINT, SIGTERM, SIGHUP})
                ::signal(signal, signal == ignoredSignal ? SIG_IGN : SIG_DFL);
            if (::chdir(folder.c_str()) == 0 && ::dup2(input, 0) == 0 && ::dup2(output, 1) == 1 &&
                ::dup2(output, 2) == 2)
                ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(input);
        ::close(output);
        if (m_child < 0)
            throw std::runtime_error("fork failed");
    }
    ~StubProcess()
    {
        if (!m_status) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    StubProcess(const StubProcess &) = delete;
    StubProcess &operator=(const StubProcess &) = delete;

    // Waits until the stub holds open a regular file in the folder (under any
    // name, or none at all) with some bytes in it. False when it ended first,
    // or after ten seconds.
    bool waitForWritingInto(const fs::path &folder)
    {
        const std::string prefix = fs::canonical(folder).string() + "/";
        const fs::path descriptors = "/proc/" + std::to_string(m_child) + "/fd";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && !ended()) {
            std::error_code error;
            for (const fs::directory_entry &fd : fs::directory_iterator(descriptors, error)) {
                const std::string target = fs::read_symlink(fd.path(), error).string();
                struct stat info {};
                if (!error && target.rfind(prefix, 0) == 0 && ::stat(fd.path().c_str(), &info) == 0 &&
                    S_ISREG(info.st_mode) && info.st_size > 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    void send(int signal) { ::kill(m_child, signal); }

    // The raw wait status.
    int wait()
    {
        if (!m_status) {
            int status = 0;
            ::waitpid(m_child, &status, 0);
            m_status = status;
        }
        return *m_status;
    }

    std::string output() const { return readText(m_outputPath); }

private:
    bool ended()
    {
        int status = 0;
        if (::waitpid(m_child, &status, WNOHANG) == m_child)
            m_status = status;
        return m_status.has_value();
    }

    fs::path m_outputPath;
    pid_t m_child = -1;
    std::optional<int> m_status;
};

struct SignalCase {
    const char *label;
    int signal;
    bool replacing;
};

class StopTest : public ::testing::Test {
protected:
    fs::path convert()
    {
        const fs::path path = m_folder / "setup.run";
        writeFile(path, largeArchive().program, true);
        return path;
    }

    TempFolder m_folder;
};

class SignalTest : public StopTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, StopsCleanlyInTheMiddleOfAFile)
{
    const SignalCase &c = GetParam();
    const fs::path program = convert();
    const fs::path out = m_folder / "out";
    fs::create_directories(out);
    if (c.replacing)
        writeFile(out / "large.bin", toBytes("the old contents"));

    StubProcess stub(program, {"--dest", out.string(), "--yes"}, m_folder.path());
    ASSERT_TRUE(stub.waitForWritingInto(out)) << stub.output();
    stub.send(c.signal);
    const int status = stub.wait();

    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << stub.output();
    // Stopped inside the only file: nothing was extracted.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvzip::sfx::SfxSession::NothingDone);
    EXPECT_NE(stub.output().find("Extraction was cancelled."), std::string::npos) << stub.output();
    if (c.replacing) {
        EXPECT_EQ(listTree(out), std::vector<std::string>{"large.bin"});
        EXPECT_EQ(readText(out / "large.bin"), "the old contents");
    } else {
        EXPECT_EQ(listTree(out), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"interrupt", SIGINT, false},
                                           SignalCase{"interrupt_replacing", SIGINT, true},
                                           SignalCase{"terminate", SIGTERM, false},
                                           SignalCase{"terminate_replacing", SIGTERM, true},
                                           SignalCase{"hangup", SIGHUP, false},
                                           SignalCase{"hangup_replacing", SIGHUP, true}),
                         [](const auto &info) { return std::string(info.param.label); });

// Started with SIGHUP ignored, the stub keeps it ignored and finishes.
TEST_F(StopTest, HangupIgnoredAtStartStaysIgnored)
{
    const fs::path program = convert();
    const fs::path out = m_folder / "out";
    fs::create_directories(out);

    StubProcess stub(program, {"--dest", out.string()}, m_folder.path(), SIGHUP);
    ASSERT_TRUE(stub.waitForWritingInto(out)) << stub.output();
    stub.send(SIGHUP);
    const int status = stub.wait();

    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << stub.output();
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, qvzip::sfx::SfxSession::Done) << stub.output();
    EXPECT_TRUE(wholeFile(out / "large.bin") == largeArchive().content);
}

} // namespace
