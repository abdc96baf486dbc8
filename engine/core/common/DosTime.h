#pragma once

#include <cstdint>

namespace qvzip::engine {

// MS-DOS date and time (date in the high 16 bits), in local time as zip tools do.
class DosTime {
public:
    static uint32_t fromUnix(int64_t seconds);
    static int64_t toUnix(uint32_t dosDateTime);
};

} // namespace qvzip::engine
