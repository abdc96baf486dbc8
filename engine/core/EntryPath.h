#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvzip::engine {

// Turns untrusted stored names into safe relative paths, and judges link targets.
class EntryPath {
public:
    // Splits a stored name into path components. "\" counts as a separator
    // (archives from DOS tools); "." and empty parts are dropped. False, with a
    // reason, for absolute names, drive letters, "..", NUL bytes, over-long
    // components and names that are empty after cleaning.
    static bool clean(std::string_view stored, std::vector<std::string> &components, std::string &reason);

    // True when a link placed linkDepth folders below the destination, pointing
    // at target, can only ever resolve inside the destination: a relative target
    // that climbs at most linkDepth levels first and then only descends. Folders
    // we create are real folders and every link is judged this way, so the rule
    // holds for chains of links too.
    static bool linkTargetStaysInside(std::string_view target, size_t linkDepth);

    static std::string join(const std::vector<std::string> &components);
};

} // namespace qvzip::engine
