#pragma once

#include "UniqueFd.h"

#include <optional>
#include <string>
#include <sys/types.h>

namespace qvzip::engine {

// A new version of a file, written beside it and put in place by one rename.
// Until commit() the old file is untouched; a failed or abandoned write (error,
// cancel, crash) leaves no temporary file behind, because the new file has no
// name until it is complete (O_TMPFILE). It gets a temporary name just before
// the rename, and from the start only where the file system has no unnamed
// files (removed on failure).
class AtomicFile {
public:
    using NameMaker = std::string (*)();

    struct Settings {
        mode_t mode = 0666;               // narrowed by the process's umask
        NameMaker temporaryName = nullptr; // random ".qvz-*.tmp" names when not set
        bool flushToDisk = true;          // the file before the rename, the folder after it
    };

    // The step that failed, and errno then.
    enum class Step { OpenFolder, Create, Write, Link, Rename };
    struct Failure {
        Step step = Step::Create;
        int error = 0;
    };

    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    bool create(const std::string &finalPath, const Settings &settings);
    // In a folder the caller keeps open until commit() or discard().
    bool create(int folderFd, const std::string &finalName, const Settings &settings);
    int descriptor() const { return m_fd.get(); }
    // Gives the file the mode (without one it keeps the mode it was created
    // with), closes it and replaces the final name.
    bool commit(std::optional<mode_t> mode);
    void discard();

    const Failure &failure() const { return m_failure; }
    const std::string &folder() const { return m_folder; }

private:
    bool openBeside(int folderFd, const std::string &finalName, const Settings &settings);
    bool fail(Step step);
    bool nameUnnamedFile();
    std::string temporaryName() const;

    Settings m_settings;
    Failure m_failure;
    std::string m_folder;     // for messages; empty when the caller gave the folder
    std::string m_finalName;
    std::string m_namedTemporary;  // once the file has a name
    UniqueFd m_ownedFolder;
    int m_folderFd = -1;
    UniqueFd m_fd;
};

} // namespace qvzip::engine
