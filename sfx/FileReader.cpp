/*
 * Reads a byte range at a given offset with pread, which leaves the descriptor's own position
 * alone.
 */
#include "FileReader.h"

#include <cerrno>
#include <unistd.h>

namespace qvzip::sfx {

bool readExactly(int fd, std::uint64_t offset, void *buffer, std::size_t length)
{
    auto *out = static_cast<unsigned char *>(buffer);
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early; the buffer then holds only part of the range.
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace qvzip::sfx
