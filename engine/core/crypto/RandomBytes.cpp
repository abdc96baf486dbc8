/*
 * Fills a buffer from getrandom(), asking again for the rest when a call returns fewer bytes than
 * wanted, and fails on an error.
 */
#include "RandomBytes.h"

#include "RetryOnEintr.h"

#include <cerrno>
#include <sys/random.h>

namespace qvzip::engine {

bool RandomBytes::fill(void *buffer, size_t length)
{
    auto *p = static_cast<unsigned char *>(buffer);
    while (length > 0) {
        const ssize_t n = retryOnEintr([&] { return ::getrandom(p, length, 0); });
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace qvzip::engine
