#pragma once

#include "Prompter.h"

namespace qvzip::sfx {

// Questions on standard output, answers from standard input; interactive only
// when standard input is a terminal.
class TerminalPrompter final : public Prompter {
public:
    TerminalPrompter();

    bool interactive() const override { return m_interactive; }
    std::string askLine(const std::string &question, const std::string &defaultAnswer) override;
    std::string askSecret(const std::string &question) override;
    void say(const std::string &line) override;
    void warn(const std::string &line) override;

private:
    bool readLine(std::string &line);

    bool m_interactive = false;
};

} // namespace qvzip::sfx
