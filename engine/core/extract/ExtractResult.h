#pragma once

#include <cstdint>

namespace qvzip::engine {

struct ExtractResult {
    uint32_t processed = 0;  // entries extracted (or tested good), folders included
    uint32_t failed = 0;     // entries that got a message with a non-zero code
    bool cancelled = false;
};

} // namespace qvzip::engine
