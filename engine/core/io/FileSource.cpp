/*
 * Serves reads from a regular file whose size is taken once, when it is opened. Requests above
 * SmallRead go straight to pread, while smaller ones are copied out of a window that is refilled
 * from the requested offset when it does not cover them. The window is changed even by const
 * reads.
 */
#include "FileSource.h"

#include "LongPath.h"
#include "RetryOnEintr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

FileSource *FileSource::open(const std::string &path)
{
    UniqueFd fd = LongPath::open(path, O_RDONLY);
    if (!fd.valid())
        return nullptr;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    return new FileSource(std::move(fd), static_cast<uint64_t>(st.st_size));
}

bool FileSource::readAt(uint64_t offset, void *buffer, size_t count) const
{
    // Subtracting instead of adding offset and count keeps a huge count from wrapping round.
    if (offset > m_size || count > m_size - offset)
        return false;
    if (count > SmallRead)
        return readDirect(offset, buffer, count);
    // With a 70,000-byte file and the window at 0 to 65,536, reading 30 bytes at 65,530 runs over
    // its end, so the window is reloaded with the 4,470 bytes from there on.
    if (offset < m_windowStart || offset + count > m_windowStart + m_window.size()) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(WindowSize, m_size - offset));
        m_window.resize(length);
        if (!readDirect(offset, m_window.data(), length)) {
            // The old contents may be partly overwritten, so no later read may find them valid.
            m_window.clear();
            return false;
        }
        m_windowStart = offset;
    }
    if (count > 0)
        std::memcpy(buffer, m_window.data() + (offset - m_windowStart), count);
    return true;
}

bool FileSource::readDirect(uint64_t offset, void *buffer, size_t count) const
{
    auto *p = static_cast<char *>(buffer);
    while (count > 0) {
        const ssize_t n = retryOnEintr([&] { return ::pread(m_fd.get(), p, count, static_cast<off_t>(offset)); });
        if (n <= 0)
            return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace qvzip::engine
