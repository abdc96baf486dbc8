#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace qvzip::engine {

// Names for files of an extraction that will replace others,
// ".qvz-<pid>-<n>.part", and the removal of those a killed process left.
// Such a file has no name at all while it is written (O_TMPFILE); it carries
// one of these only between being linked in and renamed over the old file, and
// all along where the file system has no unnamed files.
class PartFiles {
public:
    static std::string newName();
    // The process a part's name belongs to; 0 when the name is not a part's.
    static pid_t ownerOf(std::string_view name);
    // Removes from an open folder the parts of processes no longer running.
    // The folder's read position is used up.
    static void removeStale(int folderFd);
};

} // namespace qvzip::engine
