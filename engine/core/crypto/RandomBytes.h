#pragma once

#include <cstddef>

namespace qvzip::engine {

// Bytes from the kernel's cryptographic random source.
class RandomBytes {
public:
    static bool fill(void *buffer, size_t length);
};

} // namespace qvzip::engine
