/*
 * Writes a new file next to its destination and swaps it in with a single rename. create() opens
 * the file through a folder descriptor, the caller writes to descriptor(), and commit() sets the
 * mode, flushes, names, closes and renames in that order. Between calls m_namedTemporary is
 * non-empty only while a temporary name exists that discard() has to unlink. After a failed
 * commit() that name stays until discard(), the next create() or the destructor removes it.
 */
#include "AtomicFile.h"

#include "RandomBytes.h"
#include "RetryOnEintr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

namespace {

constexpr int NameAttempts = 8;

std::string randomName()
{
    uint8_t random[8] = {};
    RandomBytes::fill(random, sizeof random);
    // The name takes 25 characters and a NUL: 5 for the prefix, 16 hex digits, 4 for the ending.
    char text[40];
    std::snprintf(text, sizeof text, ".qvz-%02x%02x%02x%02x%02x%02x%02x%02x.tmp", random[0], random[1], random[2],
                  random[3], random[4], random[5], random[6], random[7]);
    return text;
}

} // namespace

AtomicFile::~AtomicFile() { discard(); }

// Reads errno, so nothing that could change it may run between the failing call and this one.
// Returns false so that callers can return its result directly.
bool AtomicFile::fail(Step step)
{
    m_failure = { step, errno };
    return false;
}

std::string AtomicFile::temporaryName() const
{
    return m_settings.temporaryName ? m_settings.temporaryName() : randomName();
}

bool AtomicFile::create(const std::string &finalPath, const Settings &settings)
{
    discard();
    const size_t slash = finalPath.rfind('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : finalPath.substr(0, slash));
    m_ownedFolder.reset(retryOnEintr([&] { return ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!m_ownedFolder.valid())
        return fail(Step::OpenFolder);
    return openBeside(m_ownedFolder.get(), slash == std::string::npos ? finalPath : finalPath.substr(slash + 1),
                      settings);
}

bool AtomicFile::create(int folderFd, const std::string &finalName, const Settings &settings)
{
    discard();
    m_folder.clear();
    return openBeside(folderFd, finalName, settings);
}

bool AtomicFile::openBeside(int folderFd, const std::string &finalName, const Settings &settings)
{
    m_settings = settings;
    m_folderFd = folderFd;
    m_finalName = finalName;
    // O_EXCL must stay out of these flags: with O_TMPFILE it forbids linking the file in later.
    m_fd.reset(retryOnEintr([&] { return ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, settings.mode); }));
    if (m_fd.valid())
        return true;
    // EISDIR: a kernel without O_TMPFILE takes it for O_DIRECTORY.
    if (errno != EOPNOTSUPP && errno != EISDIR)
        return fail(Step::Create);
    for (int attempt = 0; attempt < NameAttempts && !m_fd.valid(); ++attempt) {
        m_namedTemporary = temporaryName();
        m_fd.reset(retryOnEintr([&] {
            return ::openat(folderFd, m_namedTemporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                            settings.mode);
        }));
        if (!m_fd.valid() && errno != EEXIST)
            break;
    }
    if (!m_fd.valid()) {
        // The last name tried was either taken by another file or never created, so discard() must
        // not unlink it.
        m_namedTemporary.clear();
        return fail(Step::Create);
    }
    return true;
}

// Links the unnamed file in under a temporary name: through /proc, which any
// process may use, or else AT_EMPTY_PATH, which needs a privilege on older
// kernels.
bool AtomicFile::nameUnnamedFile()
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd.get());
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const std::string name = temporaryName();
        // The /proc entry is a symbolic link, and AT_SYMLINK_FOLLOW makes the link point at the
        // open file instead of at that entry. A name already taken skips the second call and goes
        // on to a new name.
        if (::linkat(AT_FDCWD, self.c_str(), m_folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0
            || (errno != EEXIST && ::linkat(m_fd.get(), "", m_folderFd, name.c_str(), AT_EMPTY_PATH) == 0)) {
            m_namedTemporary = name;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return fail(Step::Link);
}

bool AtomicFile::commit(std::optional<mode_t> mode)
{
    if (!m_fd.valid()) {
        errno = EBADF;
        return fail(Step::Create);
    }
    // fchmod() is not subject to the umask, so the mode given here is applied exactly. The data is
    // flushed before the rename so that a crash cannot leave the final name on contents that never
    // reached the disk.
    if ((mode && ::fchmod(m_fd.get(), *mode & 07777) != 0) || (m_settings.flushToDisk && ::fdatasync(m_fd.get()) != 0))
        return fail(Step::Write);
    if (m_namedTemporary.empty() && !nameUnnamedFile())
        return false;
    // A failed close can be the first sign of a failed write (NFS).
    if (!m_fd.close())
        return fail(Step::Write);
    if (::renameat(m_folderFd, m_namedTemporary.c_str(), m_folderFd, m_finalName.c_str()) != 0)
        return fail(Step::Rename);
    // The temporary name is gone after the rename; a later discard() must not try to unlink it.
    m_namedTemporary.clear();
    if (m_settings.flushToDisk)
        ::fsync(m_folderFd);
    m_ownedFolder.reset();
    m_folderFd = -1;
    return true;
}

void AtomicFile::discard()
{
    // Closing is enough to make an unnamed file vanish. A named one is unlinked through the folder
    // descriptor, so that has to stay open until after the unlink. Calling this again does
    // nothing.
    m_fd.reset();
    if (!m_namedTemporary.empty() && m_folderFd >= 0)
        ::unlinkat(m_folderFd, m_namedTemporary.c_str(), 0);
    m_namedTemporary.clear();
    m_ownedFolder.reset();
    m_folderFd = -1;
}

} // namespace qvzip::engine
