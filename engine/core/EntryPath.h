#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvzip::engine {

// Turns untrusted stored names into safe relative paths, and judges link targets.
class EntryPath {
public:
    // Whether "\" separates folders in names made on host (the high byte of
    // "version made by"): MS-DOS and Windows file systems (FAT 0, OS/2 HPFS 6,
    // NTFS 11 as the zip and unzip tools number it and 10 as the APPNOTE does, VFAT 14).
    // Elsewhere, Unix first, it is an ordinary name character.
    static bool backslashSeparates(uint8_t host);

    // Splits a stored name, made on host, into path components. "/" separates
    // them, and so does "\" for the hosts above; "." and empty parts are
    // dropped. False, with a reason, for absolute names, drive letters, "..",
    // NUL bytes, over-long components and names that are empty after cleaning.
    static bool clean(std::string_view stored, uint8_t host, std::vector<std::string> &components,
                      std::string &reason);

    // True when a link placed linkDepth folders below the destination, pointing
    // at target, can only ever resolve inside the destination: a relative target
    // that climbs at most linkDepth levels first and then only descends. Folders
    // we create are real folders and every link is judged this way, so the rule
    // holds for chains of links too.
    static bool linkTargetStaysInside(std::string_view target, size_t linkDepth);

    static std::string join(const std::vector<std::string> &components);
};

} // namespace qvzip::engine
