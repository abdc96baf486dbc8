/*
 * Reads the start of the process's status text and picks the octal mask out of it. read() gathers
 * the text and parseStatus() does the parsing, with an empty result when the text cannot be opened
 * or holds no well-formed mask line.
 */
#include "ProcessUmask.h"

#include "RetryOnEintr.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

namespace qvzip::engine {

std::optional<mode_t> ProcessUmask::read()
{
    UniqueFd fd(retryOnEintr([] { return ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); }));
    if (!fd.valid())
        return std::nullopt;
    // The mask is on the second or third line; the first 4 KiB always hold it.
    char text[4096];
    size_t used = 0;
    // A read may return less than asked for; an error ends the loop like the end of the file, and
    // what has arrived is parsed.
    while (used < sizeof text) {
        const ssize_t n = retryOnEintr([&] { return ::read(fd.get(), text + used, sizeof text - used); });
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    return parseStatus(std::string_view(text, used));
}

std::optional<mode_t> ProcessUmask::parseStatus(std::string_view status)
{
    constexpr std::string_view key = "Umask:";
    size_t at = 0;
    // Compares only at line starts, so the key in the middle of another line does not match.
    while (status.compare(at, key.size(), key) != 0) {
        at = status.find('\n', at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
    }
    at += key.size();
    while (at < status.size() && (status[at] == ' ' || status[at] == '\t'))
        ++at;
    mode_t mask = 0;
    size_t digits = 0;
    // "0022" runs through 0, 0, 2 and 18, which is octal 022.
    for (; at < status.size() && status[at] >= '0' && status[at] <= '7'; ++at, ++digits)
        mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(status[at] - '0'));
    const bool lineEnds = at == status.size() || status[at] == '\n';
    // Something like "1022" has four valid digits but exceeds 0777 and is refused.
    if (digits == 0 || digits > 4 || !lineEnds || mask > 0777)
        return std::nullopt;
    return mask;
}

} // namespace qvzip::engine
