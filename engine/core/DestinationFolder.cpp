/*
 * Opens folders below a destination root one component at a time, through descriptors relative to
 * the parent, and refuses links below the root. reach() does the walk and keeps the last folder
 * open, so that consecutive entries in one folder cost no system calls. folder() adds a single
 * cleanup of old part files per folder. Times, modes and failed entries are only noted along the
 * way; finish() acts on them after the last entry has been written.
 */
#include "DestinationFolder.h"

#include "PartFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

// Closes the kept descriptor, so a number handed out earlier by folder() or reach() for a path
// below the root is no longer valid.
void DestinationFolder::closeCached()
{
    m_cachedBelowRoot.reset();
    m_haveCached = false;
    m_cachedPath.clear();
}

bool DestinationFolder::open(const std::string &path)
{
    // An empty path means the current folder. O_NOFOLLOW is left out here, so the root itself may
    // be a link, unlike the steps below it.
    m_root.reset(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return m_root.valid();
}

// Returns a descriptor this object keeps: the caller must not close it, and a call for another
// path closes it. Returns -1 on failure.
int DestinationFolder::folder(const std::vector<std::string> &components, bool create, EngineError &error,
                              std::string &reason)
{
    if (m_haveCached && m_cachedPath == components)
        return cachedFd();
    const int fd = reach(components, create, error, reason);
    // A folder this run made holds no parts; any other is looked at once.
    if (fd >= 0 && !m_created.count(components) && m_swept.insert(components).second)
        PartFiles::removeStale(fd);
    return fd;
}

// Works like folder() without the cleanup of old parts, which lets finish() and
// removeEmptyCreated() use it. After a failure nothing is cached, as the old entry is dropped
// first.
int DestinationFolder::reach(const std::vector<std::string> &components, bool create, EngineError &error,
                             std::string &reason)
{
    if (m_haveCached && m_cachedPath == components)
        return cachedFd();
    closeCached();
    UniqueFd reached;  // none while at the root
    for (size_t i = 0; i < components.size(); ++i) {
        bool created = false;
        UniqueFd next = openStep(reached.valid() ? reached.get() : m_root.get(), components[i], create, created,
                                 error, reason);
        // Noted before the check on next, so a folder that was made but could not be opened still
        // counts as created. For a/b/c, i = 1 records {a, b}.
        if (created)
            m_created.emplace(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        if (!next.valid())
            return -1;
        // The parent's descriptor is released here, once its child is open.
        reached = std::move(next);
    }
    // Stays empty for the root, whose descriptor belongs to m_root.
    m_cachedBelowRoot = std::move(reached);
    m_cachedPath = components;
    m_haveCached = true;
    return cachedFd();
}

// One folder below parentFd, made first when missing and create is set.
UniqueFd DestinationFolder::openStep(int parentFd, const std::string &part, bool create, bool &created,
                                     EngineError &error, std::string &reason)
{
    // Expects error to be None on entry: a value left from an earlier call would end the step
    // below without a reason of its own.
    UniqueFd next(::openat(parentFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() && errno == ENOENT && create) {
        created = ::mkdirat(parentFd, part.c_str(), 0777) == 0;
        // EEXIST means something else made the name after the first open. It is opened like any
        // existing folder, and created stays false, so removeEmptyCreated() leaves it alone.
        if (!created && errno != EEXIST) {
            reason = std::string("cannot create folder: ") + std::strerror(errno);
            error = EngineError::WriteFailed;
        } else {
            next.reset(::openat(parentFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
    }
    if (next.valid() || (!create && errno == ENOENT) || error != EngineError::None)
        return next;  // open, missing and not to be made (the caller decides), or reason set
    const Existing existing = inspect(parentFd, part);
    if (existing.isLink) {
        error = EngineError::LinkInPath;
        reason = "\"" + part + "\" is a link; it is not followed";
    } else {
        error = EngineError::WriteFailed;
        reason = existing.exists ? "\"" + part + "\" is in the way and is not a folder"
                                 : std::string("cannot open folder: ") + std::strerror(errno);
    }
    return next;
}

// Looks at the name itself, not at what a link points to. When fstatat fails, for whatever cause,
// exists stays false.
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

// Only queued, because files written into the folder later would change its modification time
// again. A mode of 0 leaves the permissions as they are.
void DestinationFolder::rememberFolder(const std::vector<std::string> &components, int64_t modificationTime,
                                       uint32_t mode)
{
    m_pending.push_back({ components, modificationTime, mode });
}

void DestinationFolder::entryFailed(const std::vector<std::string> &components)
{
    // An empty path is the root, which is never a candidate for removal.
    if (!components.empty())
        m_failedIn.insert(components);
}

bool DestinationFolder::askedFor(const std::vector<std::string> &components) const
{
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [&](const PendingFolder &pending) { return pending.components == components; });
}

// The folder and then each parent, for as long as this run made them for
// nothing: the first that is not empty (another entry went in) stops it.
void DestinationFolder::removeEmptyCreated(std::vector<std::string> components)
{
    // A folder that was asked for by an entry of its own stays, even when it is empty.
    while (!components.empty() && m_created.count(components) && !askedFor(components)) {
        const std::vector<std::string> path = components;
        components.pop_back();
        EngineError error = EngineError::None;
        std::string reason;
        // Opening the parent also replaces the cached descriptor, so the folder about to be
        // removed is not the one kept open. The removal fails on a folder that still holds
        // something, which ends the climb.
        const int parentFd = reach(components, false, error, reason);
        if (parentFd < 0 || ::unlinkat(parentFd, path.back().c_str(), AT_REMOVEDIR) != 0)
            return;
        m_created.erase(path);
    }
}

void DestinationFolder::finish()
{
    closeCached();
    // Removal comes before the times are set, since taking out a child changes its parent's
    // modification time.
    for (const std::vector<std::string> &components : m_failedIn)
        removeEmptyCreated(components);
    m_failedIn.clear();
    // Deepest first, so setting a parent's time is not undone by its children.
    std::stable_sort(m_pending.begin(), m_pending.end(), [](const PendingFolder &a, const PendingFolder &b) {
        // The depth order matters for modes too: a parent that loses its search permission first
        // would block the way to its children. Equal depths keep their queued order, so for a
        // folder queued twice the later values win.
        return a.components.size() > b.components.size();
    });
    for (const PendingFolder &pending : m_pending) {
        EngineError error = EngineError::None;
        std::string reason;
        const int fd = reach(pending.components, false, error, reason);
        // Skips folders that can no longer be reached, and the root, whose own time and mode are
        // left untouched.
        if (fd < 0 || fd == m_root.get())
            continue;
        // The mask drops the set-user-ID, set-group-ID and sticky bits.
        if (pending.mode != 0)
            ::fchmod(fd, pending.mode & 0777);
        // UTIME_OMIT leaves the access time unchanged.
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(pending.modificationTime), 0 } };
        ::futimens(fd, times);
    }
    m_pending.clear();
    closeCached();
}

} // namespace qvzip::engine
