// The stub on a real (pseudo) terminal: questions appear, typed answers are
// taken, and a typed password is not echoed.
#include "SfxFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sfxtest;
namespace fs = std::filesystem;

namespace {

// Runs a program on a pseudo terminal and plays the person at it. Everything read from the master
// side piles up in m_seen, while m_consumed marks how far waitFor() has matched. exitStatus()
// reaps the child, so it comes last and only once.
class Terminal {
public:
    Terminal(const fs::path &program, const fs::path &workingFolder)
    {
        // The child gets the terminal as its standard input, output and error; the parent keeps
        // the master side. A failed fork leaves m_child at -1, which started() reports.
        m_child = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_child == 0) {
            if (::chdir(workingFolder.c_str()) == 0)
                ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~Terminal()
    {
        if (m_master >= 0)
            ::close(m_master);
        // A reaped pid may already belong to another process, and kill() with -1 would reach far
        // more than one, so both are ruled out first.
        if (m_child > 0 && !m_reaped) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool started() const { return m_child > 0 && m_master >= 0; }

    // Reads until the text appeared (true) or ten seconds passed.
    bool waitFor(const std::string &text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_seen.find(text, m_consumed) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome())
                return false;
        }
        // The next search begins after this match, so a prompt that was already answered cannot
        // satisfy a later wait for the same text.
        m_consumed = m_seen.find(text, m_consumed) + text.size();
        return true;
    }
    void type(const std::string &line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(m_master, text.data(), text.size()), ssize_t(text.size()));
    }
    int exitStatus()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Keeps draining output, since a child that fills the terminal's buffer would block and
        // never exit.
        while (std::chrono::steady_clock::now() < deadline && readSome()) {
        }
        // The terminal closes while the program exits, a moment before it can be
        // reaped: give it until the deadline to become so.
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = ::waitpid(m_child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (reaped != m_child) {
            ::kill(m_child, SIGKILL);  // still waiting for input: a failure
            ::waitpid(m_child, &status, 0);
        }
        m_reaped = true;
        // A child killed above did not exit by itself, so it gives -1, as does one ended by any
        // other signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string &transcript() const { return m_seen; }

private:
    bool readSome()
    {
        pollfd fd{m_master, POLLIN, 0};
        // A silent 200 ms is not the end: signal 0 only probes whether the child exists, and
        // callers keep their own deadline.
        if (::poll(&fd, 1, 200) <= 0)
            return !(fd.revents & (POLLHUP | POLLERR)) && ::kill(m_child, 0) == 0;
        char buffer[4096];
        const ssize_t got = ::read(m_master, buffer, sizeof buffer);
        // On Linux the read fails once the child's side is closed everywhere, which is how the end
        // of output shows.
        if (got <= 0)
            return false;
        m_seen.append(buffer, std::size_t(got));
        return true;
    }

    int m_master = -1;
    pid_t m_child = -1;
    bool m_reaped = false;
    std::string m_seen;
    std::size_t m_consumed = 0;
};

TEST(TerminalSession, QuestionsAnsweredAtTheTerminalAndPasswordNotEchoed)
{
    TempFolder folder;
    writeFile(folder / "keep.txt", toBytes("new keep"));
    writeFile(folder / "fresh.txt", toBytes("fresh"));
    const RunResult zipped =
        run({"zip", "-q", "-P", "hunter2secret", "locked.zip", "keep.txt", "fresh.txt"}, folder.path());
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    const fs::path program = folder / "setup.run";
    writeFile(program, makeSelfExtracting(stubBytes(), {0, "Terminal test", "", ""}, readFile(folder / "locked.zip")),
              true);
    // Already there with other contents, so that the stub has a reason to ask about existing
    // files.
    writeFile(folder / "out/keep.txt", toBytes("old keep"));

    Terminal terminal(program, folder.path());
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("Extract to [")) << terminal.transcript();
    terminal.type((folder / "out").string());
    ASSERT_TRUE(terminal.waitFor("Existing files:")) << terminal.transcript();
    terminal.type("n");
    ASSERT_TRUE(terminal.waitFor("Password: ")) << terminal.transcript();
    terminal.type("hunter2secret");
    EXPECT_EQ(terminal.exitStatus(), 0) << terminal.transcript();

    // Echoed input comes back through the master like output does, so an echoed password would be
    // in the transcript, complete now that exitStatus() has drained it.
    EXPECT_EQ(terminal.transcript().find("hunter2secret"), std::string::npos) << terminal.transcript();
    EXPECT_EQ(readText(folder / "out/keep.txt"), "old keep");
    EXPECT_EQ(readText(folder / "out/fresh.txt"), "fresh");
}

} // namespace
