#pragma once

#include "UniqueFd.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace qvzip::engine {

// Paths of any length. The kernel refuses a whole path of PATH_MAX bytes or
// more (ENAMETOOLONG) however shallow each step is, so such a path is opened
// in pieces below that limit, each relative to the folder the one before
// reached. A path that fits costs the one call it always did, and links on the
// way are followed just as a whole-path call follows them.
class LongPath {
public:
    // open(2) with O_CLOEXEC added.
    static UniqueFd open(const std::string &path, int flags, mode_t mode = 0);
    // stat(2); with followLink false, lstat(2).
    static bool stat(const std::string &path, struct stat &st, bool followLink = true);
    // unlink(2), or rmdir(2) for a folder.
    static bool remove(const std::string &path, bool folder);

private:
    // The folder holding path's last component, and that component.
    static UniqueFd openParent(const std::string &path, std::string &leaf);
};

} // namespace qvzip::engine
