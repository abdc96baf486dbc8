#pragma once

#include <cerrno>

namespace qvzip::engine {

// Runs a system call again for as long as a signal interrupts it before it did
// anything (-1 with EINTR) and returns its first real answer. For calls whose
// result is negative only on failure: read, write, open and their kin.
template<typename Call>
auto retryOnEintr(Call call) -> decltype(call())
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace qvzip::engine
