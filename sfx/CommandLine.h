#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvzip::sfx {

// The command line stored in the settings block, run after extraction.
//
// It is split into words here and started directly, never through a shell, so
// nothing in the archive (file names, the destination's name) can turn into
// shell syntax. Words are separated by blanks; double quotes group a word that
// holds blanks. The word {dest} (also inside a word) stands for the folder the
// archive was extracted to.
class CommandLine {
public:
    // Blank-separated words, double quotes grouping; empty on an unmatched quote.
    static std::optional<std::vector<std::string>> splitWords(const std::string &text);

    // Empty when the text holds no word or an unmatched quote.
    static std::optional<CommandLine> parse(const std::string &text, const std::string &destination);

    const std::vector<std::string> &words() const { return m_words; }

    // The file to start: a program word with a folder part names a path below
    // the destination (or an absolute path); a bare name is a file extracted into
    // the destination when there is one, else a program from PATH.
    std::string programPath(const std::string &destination) const;

    struct Outcome {
        bool started = false;
        int exitCode = -1;       // the program's exit status when it ended normally
        std::string problem;     // why it did not start or did not end normally
    };
    // Starts the program with the destination as working folder and waits for it.
    Outcome run(const std::string &destination) const;

private:
    std::vector<std::string> m_words;
};

} // namespace qvzip::sfx
