/*
 * Turns typed lines into a letter or a yes or no, and makes text harmless to show on a terminal.
 * Both questions repeat until askLine() brings a valid answer.
 */
#include "Prompter.h"

namespace qvzip::sfx {

char Prompter::askChoice(const std::string &question, const std::string &letters, char defaultLetter)
{
    for (;;) {
        const std::string answer = askLine(question, std::string(1, defaultLetter));
        if (answer.size() == 1 && letters.find(answer[0]) != std::string::npos)
            return answer[0];
        // Without a user to correct the answer, asking again could go on forever, so the default
        // is taken.
        if (!interactive())
            return defaultLetter;
    }
}

bool Prompter::askYesNo(const std::string &question, bool defaultYes)
{
    const std::string hint = defaultYes ? " [Y/n] " : " [y/N] ";
    for (;;) {
        const std::string answer = askLine(question + hint, defaultYes ? "y" : "n");
        if (answer == "y" || answer == "Y" || answer == "yes")
            return true;
        if (answer == "n" || answer == "N" || answer == "no")
            return false;
        if (!interactive())
            return defaultYes;
    }
}

std::string printable(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls in their UTF-8 form (U+0080 to U+009F) act like escapes too.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            // Both bytes become one mark: C2 9B gives a single "?". Other bytes from 0x80 up pass
            // unchanged, so accented letters survive.
            out += '?';
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace qvzip::sfx
