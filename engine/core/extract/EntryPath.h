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

    // A link target resolved by its text alone against the folder the link is
    // in (components below the destination). `passedFolders` are the folders the
    // walk goes through on its way (each one as components); the lexical result
    // holds only where none of them is a link, which the caller checks.
    struct LinkTarget {
        bool inside = false;
        std::string reason;  // why not, when not inside
        std::vector<std::string> resolved;
        std::vector<std::vector<std::string>> passedFolders;
    };
    static LinkTarget resolveLinkTarget(std::string_view target, const std::vector<std::string> &linkFolder);

    // The lexical half of that rule for a link linkDepth folders below the
    // destination: whether its target stays inside while no folder it passes is a link.
    static bool linkTargetStaysInside(std::string_view target, size_t linkDepth);

    // A name or target for a message: whole, with each control byte written as
    // \xNN (a NUL as \x00), so that nothing is cut off or hidden.
    static std::string printable(std::string_view text);

    static std::string join(const std::vector<std::string> &components);
};

} // namespace qvzip::engine
