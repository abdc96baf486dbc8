#include "SfxSession.h"

#include "CommandLine.h"
#include "Prompter.h"
#include "SfxImage.h"

#include "ArchiveExtractor.h"
#include "Wildcard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace qvzip::sfx {
namespace {

using engine::ArchiveExtractor;
using engine::EngineError;
using engine::EntryInfo;

// Written by the signal handler and read by ordinary code, which is what this type is meant for.
volatile std::sig_atomic_t g_interrupted = 0;

// Does no more than set the flag, since very little is allowed inside a signal handler. The next
// callback from the engine sees the flag and asks for the stop.
void onInterrupt(int)
{
    g_interrupted = 1;
}

// Ctrl-C, a terminal that closes (SIGHUP) or a polite kill (SIGTERM) during
// extraction cancels through the engine, which then removes its half-written
// file and leaves a file it was replacing untouched, instead of the process
// dying in the middle of one. A signal the stub was started with ignored (as
// nohup does for SIGHUP) stays ignored.
class InterruptGuard {
public:
    InterruptGuard()
    {
        // Cleared before the handlers go in, so an interrupt from an earlier guard cannot cancel
        // this extraction.
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = &onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no restart: a question waiting for input gives up
        for (size_t i = 0; i < std::size(Signals); ++i) {
            // With a null new action the call only reads the current one, so an ignored signal is
            // recognised before anything is changed.
            if (::sigaction(Signals[i], nullptr, &m_previous[i]) != 0 || m_previous[i].sa_handler == SIG_IGN)
                continue;
            // Remembers which handlers were really replaced; the destructor puts back just those.
            m_installed[i] = ::sigaction(Signals[i], &action, nullptr) == 0;
        }
    }
    ~InterruptGuard()
    {
        for (size_t i = 0; i < std::size(Signals); ++i)
            if (m_installed[i])
                ::sigaction(Signals[i], &m_previous[i], nullptr);
    }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    // Also true for a signal that came after the engine's last look at the
    // flag, when every file was complete: the stored command must not start.
    static bool interrupted() { return g_interrupted != 0; }

private:
    // The index into this list also selects the entry in m_previous and m_installed.
    static constexpr int Signals[] = { SIGINT, SIGTERM, SIGHUP };

    struct sigaction m_previous[std::size(Signals)] {};
    bool m_installed[std::size(Signals)] {};
};

// Answers the engine's callbacks and counts the files written. An entry counts as finished when
// the next fileStart() or the batchEnd() arrives. With entries "d/", "d/a" and "d/b", where "d/b"
// draws a message, the start of "d/a" counts nothing because "d/" is a folder, the start of "d/b"
// counts "d/a", and batchEnd() skips "d/b", which leaves 1.
class ExtractObserver final : public engine::ProgressObserver {
public:
    ExtractObserver(Prompter &prompter, bool interactive, bool yes)
        : m_prompter(prompter), m_interactive(interactive), m_yes(yes)
    {
    }

    bool fileTotal(uint64_t) override { return goOn(); }
    bool byteTotal(uint64_t) override { return goOn(); }
    bool bytesDone(uint64_t) override { return goOn(); }
    bool fileStart(std::string_view name, uint64_t) override
    {
        // Has to come before the two flags are set below, because until then they still describe
        // the previous entry.
        countFinishedEntry();
        // The lookup catches folder entries whose names lack the final slash, so setFolderNames()
        // must be called before the extraction starts.
        m_inFile = !name.empty() && name.back() != '/' && m_folders.count(std::string(name)) == 0;
        m_drewMessage = false;
        m_prompter.say("  " + printable(std::string(name)));
        return goOn();
    }
    void batchEnd() override
    {
        countFinishedEntry();
        // Keeps the last file from being counted a second time.
        m_inFile = false;
    }
    bool message(EngineError code, std::string_view text) override
    {
        // Set for notices as well as errors: either kind keeps the entry out of the count.
        m_drewMessage = true;
        if (code != EngineError::None)
            m_prompter.warn("  error: " + printable(std::string(text)));
        else
            m_prompter.say("  " + printable(std::string(text)));
        return goOn();
    }
    bool confirmOverwrite(std::string_view relativePath) override
    {
        if (m_answerForAll)
            return *m_answerForAll;
        if (!m_interactive)
            return m_yes;
        const char answer = m_prompter.askChoice(
            "Replace the existing file " + printable(std::string(relativePath)) +
                "? [y]es, [n]o, [A]ll, [N]one: ",
            "ynAN", 'n');
        // Stores true for "A" and false for "N", which settles the files that follow. After "y" or
        // "n" it stays empty, and the next existing file is asked about again.
        if (answer == 'A' || answer == 'N')
            m_answerForAll = answer == 'A';
        return answer == 'y' || answer == 'A';
    }

    // Folder entries do not count as extracted files; most end in "/", the rest
    // are named here.
    void setFolderNames(std::set<std::string> names) { m_folders = std::move(names); }

    // Files and links put in place. The engine speaks about an entry only when it
    // did not write it (refused, failed, or an existing file kept), so a file
    // entry that drew no message is one that was extracted.
    std::size_t filesExtracted() const { return m_filesExtracted; }

private:
    static bool goOn() { return g_interrupted == 0; }

    void countFinishedEntry()
    {
        if (m_inFile && !m_drewMessage)
            ++m_filesExtracted;
    }

    Prompter &m_prompter;
    bool m_interactive = false;
    bool m_yes = false;
    std::optional<bool> m_answerForAll;
    std::set<std::string> m_folders;
    bool m_inFile = false;
    bool m_drewMessage = false;
    std::size_t m_filesExtracted = 0;
};

// Whether extracting `specs` (empty: everything) into `destination` meets a file
// that is there already; only then is there anything to ask about overwriting.
bool meetsExistingFile(const std::vector<EntryInfo> &entries, const std::vector<std::string> &specs,
                       const std::string &destination)
{
    for (const EntryInfo &entry : entries) {
        // A folder that is already there calls for no overwrite question.
        if (entry.isDirectory)
            continue;
        bool chosen = specs.empty();
        // One matching spec is enough. "*.*" is taken as everything here, including names without
        // a dot.
        for (const std::string &spec : specs)
            chosen = chosen || spec == "*" || spec == "*.*" || engine::Wildcard::match(spec, entry.name);
        if (!chosen)
            continue;
        struct stat info {};
        // lstat looks at a link itself, so even a link whose target is gone counts as an existing
        // file.
        if (::lstat((destination + "/" + entry.name).c_str(), &info) == 0)
            return true;
    }
    return false;
}

// Hears whether a test of one entry failed for its password. Traditional encryption
// checks a password by one byte, which a wrong one passes once in 256 times; the data
// then fails its CRC or cannot be decoded, so that counts as a wrong password too.
// WinZip AES proves a password by its two-byte verifier: a fault after it is damage.
class PasswordProbe final : public engine::ProgressObserver {
public:
    explicit PasswordProbe(bool aes) : m_aes(aes) {}
    bool message(EngineError code, std::string_view) override
    {
        if (code == EngineError::WrongPassword || code == EngineError::PasswordRequired)
            wrong = true;
        else if (!m_aes && (code == EngineError::CrcMismatch || code == EngineError::DataCorrupt))
            wrong = true;
        return true;
    }
    bool wrong = false;

private:
    bool m_aes = false;
};

// The folder itself or its nearest ancestor that does not exist yet: the top of
// what creating it adds. Empty when it exists.
std::filesystem::path firstMissingFolder(const std::filesystem::path &folder)
{
    std::filesystem::path missing;
    std::error_code error;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, error);
         at = at.parent_path()) {
        missing = at;
        if (at == at.parent_path())
            break;
    }
    return missing;
}

// Removes `folder` and its parents up to `top`, each only while it is empty.
void removeEmptyFolders(const std::filesystem::path &folder, const std::filesystem::path &top)
{
    std::error_code error;
    for (std::filesystem::path at = folder;; at = at.parent_path()) {
        if (!std::filesystem::is_directory(at, error) || !std::filesystem::is_empty(at, error) ||
            !std::filesystem::remove(at, error) || at == top || at == at.parent_path())
            break;
    }
}

// With HOME set to /home/u, "~/x" becomes "/home/u/x". A form such as "~name/x" is left as it is,
// and so is every path when HOME is unset or empty.
std::string expandHome(const std::string &path)
{
    const char *home = std::getenv("HOME");
    if (home && *home && (path == "~" || path.rfind("~/", 0) == 0))
        return std::string(home) + path.substr(1);
    return path;
}

std::string absoluteFolder(const std::string &path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(expandHome(path), error);
    // Normalising works on the text alone and does not follow links. In the folder /tmp, "."
    // becomes "/tmp/." and then "/tmp/", and the loop below cuts it to "/tmp"; its size test keeps
    // the root "/" intact.
    std::string text = (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

std::string formatTime(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    // These dashes remain when the time cannot be converted. They are 16 characters wide like a
    // formatted time, so the columns stay aligned.
    char text[32] = "---------- -----";
    if (::localtime_r(&time, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Gives the letter that chooseOverwriteMode() both shows in its question and uses as the default
// answer.
const char *modeLetter(OverwriteMode mode)
{
    switch (mode) {
    case OverwriteMode::Always:
        return "a";
    case OverwriteMode::Never:
        return "n";
    case OverwriteMode::Confirm:
        break;
    }
    return "c";
}

} // namespace

SfxSession::SfxSession(SfxArguments arguments, Prompter &prompter, std::string selfPath)
    : m_arguments(std::move(arguments)), m_prompter(prompter), m_selfPath(std::move(selfPath))
{
}

bool SfxSession::asksQuestions() const
{
    // --yes stands in for the person at the terminal: every question takes its
    // default or yes answer. Only a password still has to be typed.
    return m_prompter.interactive() && !m_arguments.yes;
}

int SfxSession::run()
{
    const SfxImage image = SfxImage::open(m_selfPath);
    if (image.status() != SfxImage::Status::Ok) {
        m_prompter.warn(image.errorText());
        return NothingDone;
    }
    const SfxSettings &settings = image.settings();
    m_prompter.say(settings.caption.empty() ? "Self-extracting archive" : printable(settings.caption));

    // The check comes before the engine opens the archive, so a file cut short is reported with
    // its sizes rather than as a general read error. The settings block can switch it off.
    if (settings.checkSize()) {
        if (std::optional<std::string> problem = image.sizeProblem()) {
            m_prompter.warn(*problem);
            return NothingDone;
        }
    }

    ArchiveExtractor archive;
    if (archive.open(m_selfPath) != EngineError::None) {
        m_prompter.warn("The archive cannot be read: " + printable(archive.errorText()));
        return NothingDone;
    }
    return m_arguments.list ? list(archive) : extract(archive, settings);
}

int SfxSession::list(const ArchiveExtractor &archive)
{
    char line[96];
    m_prompter.say("          Size  Date       Time   Name");
    m_prompter.say("--------------  ---------- -----  ----");
    uint64_t total = 0;
    for (const EntryInfo &entry : archive.entries()) {
        // Only the size and the time go through the fixed buffer. The name, which can be of any
        // length, is appended as a string on the next step.
        std::snprintf(line, sizeof line, "%14llu  %s  ", static_cast<unsigned long long>(entry.uncompressedSize),
                      formatTime(entry.modificationTime).c_str());
        m_prompter.say(line + printable(entry.name));
        total += entry.uncompressedSize;
    }
    m_prompter.say("--------------                     ----");
    std::snprintf(line, sizeof line, "%14llu                     %zu entries", static_cast<unsigned long long>(total),
                  archive.entries().size());
    m_prompter.say(line);
    return Done;
}

int SfxSession::extract(ArchiveExtractor &archive, const SfxSettings &settings)
{
    std::string destination;
    if (!chooseDestination(settings, destination))
        return NothingDone;

    engine::ExtractOptions options;
    options.destination = destination;
    options.specs = chooseEntries(archive, settings);
    options.recreateFolders = true;
    const bool existing = meetsExistingFile(archive.entries(), options.specs, destination);
    switch (existing ? chooseOverwriteMode(settings) : settings.overwriteMode()) {
    case OverwriteMode::Always:
        options.overwrite = engine::OverwritePolicy::Always;
        break;
    case OverwriteMode::Never:
        options.overwrite = engine::OverwritePolicy::Never;
        break;
    case OverwriteMode::Confirm:
        // Without anyone to ask, existing files stay unless --yes said otherwise.
        if (asksQuestions())
            options.overwrite = engine::OverwritePolicy::Ask;
        else
            options.overwrite = m_arguments.yes ? engine::OverwritePolicy::Always : engine::OverwritePolicy::Never;
        break;
    }
    if (!askPassword(archive, options.password))
        return NothingDone;

    std::error_code error;
    // A folder made for this run that ends up empty goes again.
    const std::filesystem::path created = firstMissingFolder(destination);
    std::filesystem::create_directories(destination, error);
    if (error || !std::filesystem::is_directory(destination, error)) {
        m_prompter.warn("Cannot create the folder " + printable(destination) +
                        (error ? ": " + error.message() : std::string()));
        if (!created.empty())
            removeEmptyFolders(destination, created);
        return NothingDone;
    }
    struct RemoveIfEmpty {
        std::filesystem::path folder, top;
        ~RemoveIfEmpty()
        {
            if (!top.empty())
                removeEmptyFolders(folder, top);
        }
    } removeIfEmpty{destination, created};

    ExtractObserver observer(m_prompter, asksQuestions(), m_arguments.yes);
    std::set<std::string> folders;
    for (const EntryInfo &entry : archive.entries())
        if (entry.isDirectory)
            folders.insert(entry.name);
    observer.setFolderNames(std::move(folders));
    engine::ExtractResult result;
    bool interrupted = false;
    {
        InterruptGuard guard;
        result = archive.extract(options, observer);
        interrupted = InterruptGuard::interrupted();
    }
    m_prompter.say(std::to_string(result.processed) + " entries extracted into " + printable(destination) + ".");
    // The statuses --help promises: nothing extracted outranks everything else,
    // since a caller's next step would find no file of this run.
    const bool nothing = observer.filesExtracted() == 0;
    const bool commandWaits = !settings.commandLine.empty() && settings.autoRun();
    if (result.cancelled || interrupted) {
        m_prompter.warn("Extraction was cancelled.");
        return nothing ? NothingDone : Problems;
    }
    if (result.failed > 0)
        m_prompter.warn(std::to_string(result.failed) + " entries could not be extracted.");
    if (nothing && result.failed == 0)
        m_prompter.warn("No file was extracted.");
    if (result.failed > 0 || nothing) {
        if (commandWaits)
            m_prompter.warn("The command stored with the archive was not started.");
        return nothing ? NothingDone : Problems;
    }
    return runCommand(settings, destination);
}

bool SfxSession::chooseDestination(const SfxSettings &settings, std::string &destination)
{
    // A folder from the command line settles the matter, even with someone at the terminal.
    if (m_arguments.destination) {
        destination = absoluteFolder(*m_arguments.destination);
        return true;
    }
    const std::string proposed = absoluteFolder(settings.defaultDir.empty() ? "." : settings.defaultDir);
    if (asksQuestions()) {
        // The answer is made absolute again because the user may type "~/x" or "../x". Only the
        // text shown goes through printable(); the default handed over is the unchanged path.
        destination = absoluteFolder(m_prompter.askLine("Extract to [" + printable(proposed) + "]: ", proposed));
        return true;
    }
    if (m_arguments.yes) {
        destination = proposed;
        return true;
    }
    // With neither a terminal nor --yes no folder is guessed: the run ends before anything is
    // written.
    m_prompter.warn("There is no terminal to ask for the destination: give --dest DIR, or --yes to extract into " +
                    printable(proposed) + ".");
    return false;
}

OverwriteMode SfxSession::chooseOverwriteMode(const SfxSettings &settings)
{
    const OverwriteMode preset = settings.overwriteMode();
    // The preset also stands when the archive hides this choice from the user.
    if (!asksQuestions() || settings.hideOverwriteBox())
        return preset;
    const char answer = m_prompter.askChoice(
        std::string("Existing files: [c]onfirm each, [a]lways overwrite, [n]ever overwrite [") + modeLetter(preset) +
            "]: ",
        "can", modeLetter(preset)[0]);
    return answer == 'a' ? OverwriteMode::Always : answer == 'n' ? OverwriteMode::Never : OverwriteMode::Confirm;
}

std::vector<std::string> SfxSession::chooseEntries(const ArchiveExtractor &archive, const SfxSettings &settings)
{
    // An empty list means every entry, both to meetsExistingFile() and in the extraction options.
    if (!settings.askFiles() || !asksQuestions())
        return {};
    for (const EntryInfo &entry : archive.entries())
        m_prompter.say("  " + printable(entry.name));
    for (;;) {
        const std::string answer =
            m_prompter.askLine("Entries to extract (names or patterns with * and ?, Enter for all): ", "");
        // An unclosed quote gives no list at all, so the question is put again instead of
        // extracting a part of what was meant.
        if (std::optional<std::vector<std::string>> words = CommandLine::splitWords(answer))
            return *words;
        m_prompter.warn("A quote is not closed.");
    }
}

bool SfxSession::askPassword(ArchiveExtractor &archive, std::string &password)
{
    // The smallest encrypted entry proves a password quickly.
    const EntryInfo *probe = nullptr;
    for (const EntryInfo &entry : archive.entries())
        if (entry.isEncrypted && !entry.isDirectory && (!probe || entry.compressedSize < probe->compressedSize))
            probe = &entry;
    if (m_arguments.passwordFromStdin) {
        if (!std::getline(std::cin, password)) {
            m_prompter.warn("--password-stdin: no password on standard input.");
            return false;
        }
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        return true;
    }
    if (!probe || !m_prompter.interactive())
        return true;
    // At a terminal a typing slip costs a try, not the run: three tries, each
    // proved on one entry before anything is written.
    constexpr int Tries = 3;
    for (int attempt = 1; attempt <= Tries; ++attempt) {
        password = m_prompter.askSecret(attempt == 1 ? "Password: " : "The password is wrong. Password: ");
        engine::ExtractOptions test;
        test.testOnly = true;
        test.specs = {probe->name};
        test.password = password;
        PasswordProbe heard(probe->isAes);
        archive.extract(test, heard);
        if (!heard.wrong)
            return true;
    }
    m_prompter.warn("The password is wrong. Nothing was extracted.");
    return false;
}

int SfxSession::runCommand(const SfxSettings &settings, const std::string &destination)
{
    if (settings.commandLine.empty())
        return Done;
    // Parsed before the options are looked at, so a command that cannot be read gives Problems
    // even when it would only have been shown.
    const std::optional<CommandLine> command = CommandLine::parse(settings.commandLine, destination);
    if (!command) {
        m_prompter.warn("The command stored with the archive cannot be read: " + printable(settings.commandLine));
        return Problems;
    }
    const std::string shown = printable(settings.commandLine);
    // --no-run is tested before any question and so wins over --yes. Showing the command instead
    // of starting it still counts as Done.
    if (!settings.autoRun() || m_arguments.noRun) {
        m_prompter.say("The archive suggests running, in " + printable(destination) + ": " + shown);
        return Done;
    }
    if (settings.askCommandLine()) {
        // At the terminal Enter means yes; with nobody to ask, the command starts only under
        // --yes. If the archive does not request the question, this block is skipped and the
        // command starts directly.
        const bool run = asksQuestions() ? m_prompter.askYesNo("Run " + shown + "?", true) : m_arguments.yes;
        if (!run) {
            m_prompter.say("Not started: " + shown);
            return Done;
        }
    }
    // Pushes out buffered text so that it appears ahead of the command's own output.
    std::cout << std::flush;
    const CommandLine::Outcome outcome = command->run(destination);
    // A problem text is reported first and the exit code is then not looked at; a nonzero exit
    // code alone also gives Problems.
    if (!outcome.problem.empty()) {
        m_prompter.warn(printable(outcome.problem));
        return Problems;
    }
    if (outcome.exitCode != 0) {
        m_prompter.warn(shown + " ended with status " + std::to_string(outcome.exitCode) + ".");
        return Problems;
    }
    return Done;
}

} // namespace qvzip::sfx
