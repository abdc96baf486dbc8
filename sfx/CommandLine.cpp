/*
 * Turns a stored command text into words and runs it as a child process. parse() splits first and
 * fills in the destination afterwards; run() lets programPath() pick the file, starts it in the
 * destination folder and blocks until it ends. Failures come back as text in Outcome, not as
 * exceptions.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace qvzip::sfx {
namespace {

const std::string DestinationToken = "{dest}";

std::string substituteDestination(std::string word, const std::string &destination)
{
    // The search resumes behind the inserted text, so a destination that itself contains {dest}
    // cannot make this loop forever: "{dest}/a" with "/t/{dest}" gives "/t/{dest}/a".
    for (std::size_t at = word.find(DestinationToken); at != std::string::npos;
         at = word.find(DestinationToken, at + destination.size()))
        word.replace(at, DestinationToken.size(), destination);
    return word;
}

bool isRegularFile(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

std::optional<std::vector<std::string>> CommandLine::splitWords(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone begins a word, so "" yields an empty one. Quotes may also sit inside a
            // word: a"b c"d becomes the single word ab cd.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::optional<CommandLine> CommandLine::parse(const std::string &text, const std::string &destination)
{
    std::optional<std::vector<std::string>> words = splitWords(text);
    // An empty first word names no program, and programPath() looks at its first character.
    if (!words || words->empty() || words->front().empty())
        return std::nullopt;
    CommandLine command;
    // Replacing after the split keeps a destination with blanks within one word.
    for (std::string &word : *words)
        command.m_words.push_back(substituteDestination(std::move(word), destination));
    return command;
}

std::string CommandLine::programPath(const std::string &destination) const
{
    const std::string &program = m_words.front();
    if (program.front() == '/')
        return program;
    if (program.find('/') != std::string::npos)
        return destination + "/" + program;
    const std::string extracted = destination + "/" + program;
    return isRegularFile(extracted) ? extracted : program;
}

CommandLine::Outcome CommandLine::run(const std::string &destination) const
{
    Outcome outcome;
    const std::string program = programPath(destination);
    std::vector<char *> argv;
    // The pointers borrow from m_words, which outlives the call. The first argument stays the word
    // as written, even when programPath() found an extracted file.
    for (const std::string &word : m_words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);

    // The working folder is set in the child only; the stub's own stays put.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, destination.c_str());
    pid_t child = -1;
    // A name without a slash is what programPath() returns when no such file was extracted; only
    // then is PATH searched.
    const bool searchPath = program.find('/') == std::string::npos;
    const int spawnError = searchPath
        ? ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
        : ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        outcome.problem = "cannot start " + program + ": " + std::strerror(spawnError);
        return outcome;
    }
    outcome.started = true;

    int status = 0;
    // A signal to this process can interrupt the wait, which is then simply repeated.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.problem = std::string("lost track of ") + program + ": " + std::strerror(errno);
            return outcome;
        }
    }
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) {
        // exitCode keeps its -1 here, as a killed program has no exit status.
        outcome.problem = program + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return outcome;
}

} // namespace qvzip::sfx
