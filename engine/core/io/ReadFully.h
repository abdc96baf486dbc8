#pragma once

#include "RetryOnEintr.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace qvzip::engine {

// Reads exactly length bytes, again after a signal or a partial read. False on
// an error (errno says which) or when the file ends first (shortRead set).
inline bool readFully(int fd, uint8_t *buffer, size_t length, bool &shortRead)
{
    shortRead = false;
    while (length > 0) {
        const ssize_t n = retryOnEintr([&] { return ::read(fd, buffer, length); });
        if (n < 0)
            return false;
        if (n == 0) {
            shortRead = true;
            return false;
        }
        buffer += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace qvzip::engine
