/*
 * Opens, examines and removes files whose path may be too long for one system call. Each public
 * method first tries the plain call and goes further only on ENAMETOOLONG; other errors are
 * returned as they are. The fallback opens the parent folder in pieces and then repeats the
 * operation on the last component, relative to that folder.
 */
#include "LongPath.h"

#include "RetryOnEintr.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace qvzip::engine {

namespace {

// The longest piece handed to the kernel at once: PATH_MAX counts the NUL.
constexpr size_t MaxPiece = PATH_MAX - 1;

// The folder named by the whole of folder, reached piece by piece.
UniqueFd openFolderInPieces(const std::string &folder)
{
    UniqueFd reached;  // none yet: the first piece is relative to the current folder, or absolute
    size_t at = 0;
    while (at < folder.size()) {
        size_t end = folder.size();
        // With a folder path of 5,000 bytes whose last slash within reach is at 4,090, the first
        // piece is 4,090 bytes and the second the 909 after the slash.
        if (end - at > MaxPiece) {
            end = folder.rfind('/', at + MaxPiece);
            if (end == std::string::npos || end <= at) {
                errno = ENAMETOOLONG;  // one component past the limit
                return UniqueFd();
            }
        }
        const std::string piece = folder.substr(at, end - at);
        // O_PATH needs no read permission on the folder, only the right to pass through the ones
        // leading to it.
        UniqueFd next(retryOnEintr([&] {
            return ::openat(reached.valid() ? reached.get() : AT_FDCWD, piece.c_str(),
                            O_PATH | O_DIRECTORY | O_CLOEXEC);
        }));
        if (!next.valid())
            return next;
        reached = std::move(next);
        at = end;
        // A piece starting with a slash would be absolute, and openat() would then ignore the
        // folder reached so far.
        while (at < folder.size() && folder[at] == '/')
            ++at;
    }
    return reached;
}

} // namespace

// "a/b//" is cut back to "a/b", giving the folder "a" and the leaf "b". A path without a slash has
// the current folder as its parent.
UniqueFd LongPath::openParent(const std::string &path, std::string &leaf)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) {
        leaf = path.substr(0, end);
        return UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    leaf = path.substr(slash + 1, end - slash - 1);
    return openFolderInPieces(slash == 0 ? std::string("/") : path.substr(0, slash));
}

UniqueFd LongPath::open(const std::string &path, int flags, mode_t mode)
{
    UniqueFd fd(retryOnEintr([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
    if (fd.valid() || errno != ENAMETOOLONG)
        return fd;
    std::string leaf;
    const UniqueFd parent = openParent(path, leaf);
    if (!parent.valid())
        return UniqueFd();
    return UniqueFd(retryOnEintr([&] { return ::openat(parent.get(), leaf.c_str(), flags | O_CLOEXEC, mode); }));
}

bool LongPath::stat(const std::string &path, struct stat &st, bool followLink)
{
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0)
        return true;
    if (errno != ENAMETOOLONG)
        return false;
    std::string leaf;
    const UniqueFd parent = openParent(path, leaf);
    // AT_SYMLINK_NOFOLLOW gives the lstat() behaviour, so a link as the last component is
    // described itself.
    return parent.valid() && ::fstatat(parent.get(), leaf.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool LongPath::remove(const std::string &path, bool folder)
{
    if ((folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0)
        return true;
    if (errno != ENAMETOOLONG)
        return false;
    std::string leaf;
    const UniqueFd parent = openParent(path, leaf);
    // Without AT_REMOVEDIR unlinkat() refuses folders; with it, it acts as rmdir().
    return parent.valid() && ::unlinkat(parent.get(), leaf.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
}

} // namespace qvzip::engine
