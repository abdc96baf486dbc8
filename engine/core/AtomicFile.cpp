/*
 * Writes a replacement for a file into a temporary one in the same folder and puts it in place
 * with a rename. create() opens folder and temporary file, the caller writes through descriptor(),
 * and commit() syncs and renames; discard(), also run by the destructor, undoes whatever is left.
 * m_namedTemporary carries the state between them: empty means that there is no name to remove.
 */
#include "AtomicFile.h"

#include "RandomBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

namespace {

std::string randomName()
{
    uint8_t random[8] = {};
    RandomBytes::fill(random, sizeof random);
    char text[40];
    std::snprintf(text, sizeof text, ".qvz-%02x%02x%02x%02x%02x%02x%02x%02x.tmp", random[0], random[1], random[2],
                  random[3], random[4], random[5], random[6], random[7]);
    return text;
}

} // namespace

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::create(const std::string &finalPath, std::string &error)
{
    m_finalPath = finalPath;
    const size_t slash = finalPath.rfind('/');
    // "a.zip" gives ".", "/a.zip" gives "/", "/x/a.zip" gives "/x". The temporary file must share
    // the target's file system, as a rename cannot cross into another.
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : finalPath.substr(0, slash));
    m_finalName = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    m_folderFd.reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folderFd.valid()) {
        error = "cannot open the archive's folder " + m_folder + ": " + std::strerror(errno);
        return false;
    }
    m_fd.reset(::openat(m_folderFd.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (m_fd.valid())
        return true;
    // O_EXCL refuses a name already taken, so another random name is tried, up to eight times.
    for (int attempt = 0; attempt < 8 && !m_fd.valid(); ++attempt) {
        m_namedTemporary = randomName();
        m_fd.reset(::openat(m_folderFd.get(), m_namedTemporary.c_str(),
                            O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    if (!m_fd.valid()) {
        m_namedTemporary.clear();
        error = "cannot create a temporary file in " + m_folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool AtomicFile::commit(std::optional<mode_t> mode, std::string &error)
{
    if (!m_fd.valid()) {
        error = "no temporary file";
        return false;
    }
    // Data must reach the disk before the rename; otherwise a crash could leave the archive's name
    // on an incomplete file.
    if ((mode && ::fchmod(m_fd.get(), *mode & 07777) != 0) || ::fdatasync(m_fd.get()) != 0) {
        error = std::string("cannot write the archive: ") + std::strerror(errno);
        return false;
    }
    if (m_namedTemporary.empty()) {
        // Give the unnamed file a name, then move that name over the archive.
        const std::string name = randomName();
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
        // linkat() cannot replace an existing file, hence the detour over a temporary name. The
        // second form does without /proc but may need extra privileges.
        if (::linkat(AT_FDCWD, self.c_str(), m_folderFd.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0
            && ::linkat(m_fd.get(), "", m_folderFd.get(), name.c_str(), AT_EMPTY_PATH) != 0) {
            error = std::string("cannot name the new archive: ") + std::strerror(errno);
            return false;
        }
        // Recorded at once, so that discard() removes the name if the rename fails.
        m_namedTemporary = name;
    }
    if (::renameat(m_folderFd.get(), m_namedTemporary.c_str(), m_folderFd.get(), m_finalName.c_str()) != 0) {
        error = std::string("cannot replace the archive: ") + std::strerror(errno);
        return false;
    }
    // The name now belongs to the archive; clearing it keeps discard() from trying to unlink it.
    // Syncing the folder then makes the rename itself durable.
    m_namedTemporary.clear();
    m_fd.reset();
    ::fsync(m_folderFd.get());
    return true;
}

void AtomicFile::discard()
{
    m_fd.reset();
    if (!m_namedTemporary.empty() && m_folderFd.valid())
        ::unlinkat(m_folderFd.get(), m_namedTemporary.c_str(), 0);
    m_namedTemporary.clear();
    // Closed last, because unlinkat() above works relative to it.
    m_folderFd.reset();
}

} // namespace qvzip::engine
