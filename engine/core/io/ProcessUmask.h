#pragma once

#include <optional>
#include <string_view>
#include <sys/types.h>

namespace qvzip::engine {

// The process's file mode creation mask, learnt without changing it.
//
// umask() tells the mask only by replacing it, and the mask belongs to the
// whole process: a file that another thread creates while it is replaced (a
// compression worker, a thread of the program using the library) gets the
// wrong mode. Linux also shows the mask in /proc/self/status, and reading that
// changes nothing. It is read for each batch rather than once per process,
// because the program may change its mask between batches.
class ProcessUmask {
public:
    // Empty where /proc is missing or too old to show the mask. Callers then
    // create files with the mode they want before the mask and let the kernel
    // take the mask off, rather than guess one.
    static std::optional<mode_t> read();
    // The "Umask:" line of a /proc/<pid>/status text.
    static std::optional<mode_t> parseStatus(std::string_view status);
};

} // namespace qvzip::engine
