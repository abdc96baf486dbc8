/*
 * Checks names and link targets purely as text, without touching the file system. clean() breaks a
 * stored name into components or refuses it with a reason, linkTargetStaysInside() counts the
 * upward steps of a target, and join() puts components back together with "/".
 */
#include "EntryPath.h"

namespace qvzip::engine {

namespace {

constexpr size_t MaxComponent = 255;

bool hasDriveLetter(std::string_view s)
{
    return s.size() >= 2 && s[1] == ':'
        && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Keeps empty parts, so "a//b/" gives "a", "", "b", "". The views point into s, which must outlive
// them.
std::vector<std::string_view> split(std::string_view s)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '/') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

bool EntryPath::backslashSeparates(uint8_t host)
{
    constexpr uint8_t Fat = 0, Hpfs = 6, NtfsPkware = 10, Ntfs = 11, Vfat = 14;
    return host == Fat || host == Hpfs || host == NtfsPkware || host == Ntfs || host == Vfat;
}

// After a false return, components may still hold the parts accepted before the refusal.
bool EntryPath::clean(std::string_view stored, uint8_t host, std::vector<std::string> &components,
                      std::string &reason)
{
    components.clear();
    if (stored.find('\0') != std::string_view::npos) {
        reason = "the name holds a NUL byte";
        return false;
    }
    std::string name(stored);
    // Must come before the checks below, so that "\x" counts as absolute and "..\x" as climbing
    // for these hosts.
    if (backslashSeparates(host))
        for (char &c : name)
            if (c == '\\')
                c = '/';
    if (!name.empty() && name.front() == '/') {
        reason = "absolute path";
        return false;
    }
    if (hasDriveLetter(name)) {
        reason = "drive letter in the name";
        return false;
    }
    for (std::string_view part : split(name)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            reason = "\"..\" in the name";
            return false;
        }
        if (part.size() > MaxComponent) {
            reason = "a name part is too long";
            return false;
        }
        components.emplace_back(part);
    }
    if (components.empty()) {
        reason = "empty name";
        return false;
    }
    return true;
}

bool EntryPath::linkTargetStaysInside(std::string_view target, size_t linkDepth)
{
    if (target.empty() || target.find('\0') != std::string_view::npos || target.find('\\') != std::string_view::npos
        || target.front() == '/' || hasDriveLetter(target))
        return false;
    size_t climbs = 0;
    bool descending = false;
    for (std::string_view part : split(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // With linkDepth 2, "../../x" passes and "../../../x" fails. "a/../b" is refused too,
            // because "a" may itself be a link and ".." would then lead somewhere else.
            if (descending || ++climbs > linkDepth)
                return false;
        } else {
            descending = true;
        }
    }
    return true;
}

std::string EntryPath::join(const std::vector<std::string> &components)
{
    std::string out;
    for (const std::string &c : components) {
        if (!out.empty())
            out += '/';
        out += c;
    }
    return out;
}

} // namespace qvzip::engine
