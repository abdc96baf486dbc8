#pragma once

#include "SfxArguments.h"
#include "SfxSettings.h"

#include <string>
#include <vector>

namespace qvzip::engine {
class ArchiveExtractor;
struct EntryInfo;
} // namespace qvzip::engine

namespace qvzip::sfx {

class Prompter;

// One run of the self-extractor: read the settings behind the program, check the
// file, then list or extract with the engine's extractor (and its safety rules),
// and start the stored command when asked to.
class SfxSession {
public:
    // Exit statuses of the program, as its --help states them: Problems when some
    // entries or the stored command failed, NothingDone when no file was extracted
    // (every entry kept, refused or failed, a wrong password, a run that stopped
    // before it began).
    enum ExitStatus { Done = 0, Problems = 1, NothingDone = 2 };

    SfxSession(SfxArguments arguments, Prompter &prompter, std::string selfPath = "/proc/self/exe");
    SfxSession(const SfxSession &) = delete;
    SfxSession &operator=(const SfxSession &) = delete;

    int run();

private:
    bool asksQuestions() const;
    int list(const engine::ArchiveExtractor &archive);
    int extract(engine::ArchiveExtractor &archive, const SfxSettings &settings);
    bool chooseDestination(const SfxSettings &settings, std::string &destination);
    OverwriteMode chooseOverwriteMode(const SfxSettings &settings);
    std::vector<std::string> chooseEntries(const engine::ArchiveExtractor &archive, const SfxSettings &settings);
    // The archive's password: from standard input with --password-stdin, else at
    // a terminal with three tries, each proved on one encrypted entry. False
    // when none was given or every try was wrong.
    bool askPassword(engine::ArchiveExtractor &archive, std::string &password);
    int runCommand(const SfxSettings &settings, const std::string &destination);

    SfxArguments m_arguments;
    Prompter &m_prompter;
    std::string m_selfPath;
};

} // namespace qvzip::sfx
