#pragma once

#include <string>

namespace qvzip::sfx {

// Where the self-extractor talks to its user. The terminal is the production
// one; without a terminal every question takes its default answer.
class Prompter {
public:
    virtual ~Prompter() = default;

    // True when questions can be answered by someone.
    virtual bool interactive() const = 0;
    // Shows the question and returns the answer line; the default when the
    // answer is empty or nobody can answer.
    virtual std::string askLine(const std::string &question, const std::string &defaultAnswer) = 0;
    // As askLine, without echoing what is typed.
    virtual std::string askSecret(const std::string &question) = 0;
    virtual void say(const std::string &line) = 0;
    virtual void warn(const std::string &line) = 0;

    // A question with one-letter answers (case-sensitive, e.g. "yn" or "ynAN");
    // asks again until one of them is given.
    char askChoice(const std::string &question, const std::string &letters, char defaultLetter);
    bool askYesNo(const std::string &question, bool defaultYes);
};

// Text from the archive or the settings block made safe for a terminal: control
// characters (escape sequences included) become "?".
std::string printable(const std::string &text);

} // namespace qvzip::sfx
