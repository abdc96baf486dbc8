/*
 * Turns stored entry names into relative path components and resolves link targets by text alone,
 * with no file system access. Both walks share the split helper and the drive-letter test, but
 * differ on "..": a name holding it is refused, while a link target may climb as long as it stays
 * at or below the destination. Refusals come back as short reason texts.
 */
#include "EntryPath.h"

#include <algorithm>

namespace qvzip::engine {

namespace {

// Counted in bytes, not characters; a part of exactly 255 passes.
constexpr size_t MaxComponent = 255;

bool hasDriveLetter(std::string_view s)
{
    return s.size() >= 2 && s[1] == ':'
        && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Running i up to s.size() closes the last part, so "a//b" gives "a", "", "b" and an empty string
// gives one empty part. The parts are views into s, which must outlive them.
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

// On false, components may still hold the parts before the refused one ("a/../b" leaves "a"), so
// use them only on true.
bool EntryPath::clean(std::string_view stored, uint8_t host, std::vector<std::string> &components,
                      std::string &reason)
{
    components.clear();
    if (stored.find('\0') != std::string_view::npos) {
        reason = "the name holds a NUL byte";
        return false;
    }
    // Backslashes are converted before the checks below, so that "\a" from a FAT host is refused
    // as absolute and "a\..\b" for its "..".
    std::string name(stored);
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

// From folder a/b, the target "../c/d" steps through a, a/c and a/c/d: the last becomes resolved,
// the first two passedFolders.
EntryPath::LinkTarget EntryPath::resolveLinkTarget(std::string_view target, const std::vector<std::string> &linkFolder)
{
    LinkTarget result;
    if (target.empty() || target.find('\0') != std::string_view::npos) {
        result.reason = "is empty or holds a NUL byte";
        return result;
    }
    if (target.front() == '/' || target.find('\\') != std::string_view::npos || hasDriveLetter(target)) {
        result.reason = "is an absolute path";
        return result;
    }
    std::vector<std::string> at = linkFolder;
    for (std::string_view part : split(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // Climbing is judged at each step, so "../../a/x" from folder a fails even though its
            // end would lie inside.
            if (at.empty()) {
                result.reason = "leaves the destination";
                return result;
            }
            at.pop_back();
        } else {
            at.emplace_back(part);
        }
        result.passedFolders.push_back(at);
    }
    // The last step names the target itself, not a folder passed on the way.
    if (!result.passedFolders.empty())
        result.passedFolders.pop_back();
    // An empty path is the destination itself, which is no folder below it to check.
    result.passedFolders.erase(std::remove_if(result.passedFolders.begin(), result.passedFolders.end(),
                                              [](const std::vector<std::string> &p) { return p.empty(); }),
                               result.passedFolders.end());
    result.inside = true;
    result.resolved = std::move(at);
    return result;
}

// At depth 1, "../x" stays inside and "../../x" does not.
bool EntryPath::linkTargetStaysInside(std::string_view target, size_t linkDepth)
{
    // Folder names that no target can spell, so only the depth matters.
    return resolveLinkTarget(target, std::vector<std::string>(linkDepth, std::string(1, '\0'))).inside;
}

std::string EntryPath::printable(std::string_view text)
{
    static const char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would compare below
        // 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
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
