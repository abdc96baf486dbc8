/*
 * Fills a buffer with random bytes from the kernel, or returns false.
 */
#include "RandomBytes.h"

#include <cerrno>
#include <sys/random.h>

namespace qvzip::engine {

bool RandomBytes::fill(void *buffer, size_t length)
{
    auto *p = static_cast<unsigned char *>(buffer);
    while (length > 0) {
        const ssize_t n = ::getrandom(p, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // getrandom may deliver fewer bytes than asked; the loop fetches the rest.
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace qvzip::engine
