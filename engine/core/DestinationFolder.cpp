#include "DestinationFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

DestinationFolder::~DestinationFolder()
{
    closeCached();
    if (m_root >= 0)
        ::close(m_root);
}

void DestinationFolder::closeCached()
{
    if (m_cachedFd >= 0 && m_cachedFd != m_root)
        ::close(m_cachedFd);
    m_cachedFd = -1;
    m_cachedPath.clear();
}

bool DestinationFolder::open(const std::string &path)
{
    m_root = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return m_root >= 0;
}

int DestinationFolder::folder(const std::vector<std::string> &components, bool create, EngineError &error,
                              std::string &reason)
{
    if (m_cachedFd >= 0 && m_cachedPath == components)
        return m_cachedFd;
    closeCached();
    int fd = m_root;
    for (const std::string &part : components) {
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
                reason = std::string("cannot create folder: ") + std::strerror(errno);
                error = EngineError::WriteFailed;
            } else {
                next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
        }
        if (next < 0 && !create && errno == ENOENT) {
            // Missing and not to be made: no error, the caller decides.
        } else if (next < 0 && error == EngineError::None) {
            const Existing existing = inspect(fd, part);
            if (existing.isLink) {
                error = EngineError::LinkInPath;
                reason = "\"" + part + "\" is a link; it is not followed";
            } else {
                error = EngineError::WriteFailed;
                reason = existing.exists ? "\"" + part + "\" is in the way and is not a folder"
                                         : std::string("cannot open folder: ") + std::strerror(errno);
            }
        }
        if (fd != m_root)
            ::close(fd);
        if (next < 0)
            return -1;
        fd = next;
    }
    m_cachedFd = fd;
    m_cachedPath = components;
    return fd;
}

DestinationFolder::Existing DestinationFolder::inspect(int folderFd, const std::string &name)
{
    Existing result;
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return result;
    result.exists = true;
    result.isDirectory = S_ISDIR(st.st_mode);
    result.isLink = S_ISLNK(st.st_mode);
    result.modificationTime = st.st_mtim.tv_sec;
    return result;
}

void DestinationFolder::rememberFolder(const std::vector<std::string> &components, int64_t modificationTime,
                                       uint32_t mode)
{
    m_pending.push_back({ components, modificationTime, mode });
}

void DestinationFolder::finish()
{
    closeCached();
    // Deepest first, so setting a parent's time is not undone by its children.
    std::stable_sort(m_pending.begin(), m_pending.end(), [](const PendingFolder &a, const PendingFolder &b) {
        return a.components.size() > b.components.size();
    });
    for (const PendingFolder &pending : m_pending) {
        EngineError error = EngineError::None;
        std::string reason;
        const int fd = folder(pending.components, false, error, reason);
        if (fd < 0 || fd == m_root)
            continue;
        if (pending.mode != 0)
            ::fchmod(fd, pending.mode & 0777);
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(pending.modificationTime), 0 } };
        ::futimens(fd, times);
    }
    m_pending.clear();
    closeCached();
}

} // namespace qvzip::engine
