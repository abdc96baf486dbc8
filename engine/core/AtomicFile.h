#pragma once

#include "UniqueFd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace qvzip::engine {

// A new version of a file, written beside it and put in place by one rename.
// Until commit() the old file is untouched; a failed or abandoned write (error,
// cancel, crash) leaves no temporary file behind, because the new file has no
// name until it is complete (O_TMPFILE; a named ".qvz-*.tmp" file only where
// the file system lacks it, removed on failure).
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // The new file is created with mode 0666, which the kernel narrows by the
    // process's umask.
    bool create(const std::string &finalPath, std::string &error);
    int descriptor() const { return m_fd.get(); }
    // Flushes to disk, gives the file the mode (without one it keeps the mode
    // it was created with) and replaces finalPath.
    bool commit(std::optional<mode_t> mode, std::string &error);
    void discard();

private:
    std::string m_finalPath;
    std::string m_folder;
    std::string m_finalName;
    std::string m_namedTemporary;  // only without O_TMPFILE
    UniqueFd m_folderFd;
    UniqueFd m_fd;
};

} // namespace qvzip::engine
