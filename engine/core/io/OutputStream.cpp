/*
 * Collects small writes in a buffer and sends them to the descriptor in order, with large writes
 * bypassing the buffer. Patching, copying and truncating flush first, so that they act on a file
 * holding everything written so far. The first error is kept in m_errno and never cleared, and
 * from then on each of these operations fails.
 */
#include "OutputStream.h"

#include "RetryOnEintr.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qvzip::engine {

bool OutputStream::writeAll(const uint8_t *data, size_t length)
{
    while (length > 0) {
        const ssize_t n = retryOnEintr([&] { return ::write(m_fd, data, length); });
        if (n <= 0) {
            // A result of 0 sets no errno, so one is supplied; m_errno left at 0 would let later
            // writes carry on.
            m_errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputStream::write(const void *data, size_t length)
{
    if (m_errno)
        return false;
    auto *bytes = static_cast<const uint8_t *>(data);
    m_position += length;
    // With 1,000,000 bytes buffered, 100,000 more would pass the 1,048,576 limit: the buffer is
    // flushed and the new bytes start it afresh. A write of the full buffer size or more goes out
    // directly, after the flush that keeps the order.
    if (m_buffer.size() + length <= BufferSize) {
        m_buffer.insert(m_buffer.end(), bytes, bytes + length);
        return true;
    }
    if (!flush())
        return false;
    if (length >= BufferSize)
        return writeAll(bytes, length);
    m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    return true;
}

bool OutputStream::flush()
{
    if (m_errno)
        return false;
    if (!m_buffer.empty() && !writeAll(m_buffer.data(), m_buffer.size()))
        return false;
    m_buffer.clear();
    return true;
}

bool OutputStream::patch(uint64_t position, const void *data, size_t length)
{
    if (!flush())
        return false;
    auto *bytes = static_cast<const uint8_t *>(data);
    while (length > 0) {
        // pwrite() leaves the descriptor's own offset alone, so the next sequential write still
        // lands at the end, and m_position needs no change.
        const ssize_t n = retryOnEintr([&] { return ::pwrite(m_fd, bytes, length, static_cast<off_t>(position)); });
        if (n <= 0) {
            m_errno = n < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += n;
        position += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool OutputStream::copyFrom(int fd, uint64_t offset, uint64_t length)
{
    if (!flush())
        return false;
    m_position += length;
    off_t from = static_cast<off_t>(offset);
    while (length > 0) {
        // The kernel advances both from and the output's offset. Whatever it did not copy, after
        // an error or an early stop, is taken over by the loop below from the same place.
        const ssize_t n = retryOnEintr([&] { return ::copy_file_range(fd, &from, m_fd, nullptr, length, 0); });
        if (n <= 0)
            break;
        length -= static_cast<uint64_t>(n);
    }
    std::vector<uint8_t> buffer(length > 0 ? BufferSize : 0);
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
        const ssize_t n = retryOnEintr([&] { return ::pread(fd, buffer.data(), want, from); });
        if (n <= 0) {
            // The source ended before length bytes were read.
            m_errno = n < 0 ? errno : EIO;
            return false;
        }
        if (!writeAll(buffer.data(), static_cast<size_t>(n)))
            return false;
        from += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool OutputStream::truncate(uint64_t position)
{
    if (!flush())
        return false;
    // ftruncate() does not move the write offset. Without the seek, the next write would land at
    // the old place and leave a gap of zeros.
    if (::ftruncate(m_fd, static_cast<off_t>(position)) != 0
        || ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
        m_errno = errno;
        return false;
    }
    m_position = position;
    return true;
}

} // namespace qvzip::engine
