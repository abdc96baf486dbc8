/*
 * Puts questions on standard output and reads answers through one shared line reader, which
 * refuses at once when input is no terminal. Without an answer, a plain question falls back to its
 * default and a secret to an empty string.
 */
#include "TerminalPrompter.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace qvzip::sfx {

TerminalPrompter::TerminalPrompter() : m_interactive(::isatty(STDIN_FILENO) == 1) {}

bool TerminalPrompter::readLine(std::string &line)
{
    // Without a terminal getline is never called, so piped input stays unread and the caller gets
    // an empty line with false.
    if (!m_interactive || !std::getline(std::cin, line)) {
        line.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string TerminalPrompter::askLine(const std::string &question, const std::string &defaultAnswer)
{
    std::cout << question << std::flush;
    std::string line;
    const bool answered = readLine(line);
    if (!answered)
        std::cout << defaultAnswer << "\n";
    if (line.empty())
        return defaultAnswer;
    return line;
}

std::string TerminalPrompter::askSecret(const std::string &question)
{
    // Echo goes off before the question shows, and without flushing, so that
    // nothing typed after the question is lost or shown.
    termios saved{};
    const bool canHide = m_interactive && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (canHide) {
        termios hidden = saved;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    std::cout << question << std::flush;
    std::string line;
    readLine(line);
    if (canHide)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // With echo off the user's Enter does not show, so the line is ended here.
    std::cout << "\n";
    return line;
}

void TerminalPrompter::say(const std::string &line)
{
    std::cout << line << "\n";
}

void TerminalPrompter::warn(const std::string &line)
{
    // Standard output goes first, so that a warning appears after the text said before it.
    std::cout << std::flush;
    std::cerr << line << std::endl;
}

} // namespace qvzip::sfx
