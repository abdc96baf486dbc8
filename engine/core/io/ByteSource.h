#pragma once

#include <cstddef>
#include <cstdint>

namespace qvzip::engine {

// Random-access bytes of an archive: a file, or memory for the fuzz target.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly count bytes at offset; false on a short read or an error.
    virtual bool readAt(uint64_t offset, void *buffer, size_t count) const = 0;
};

} // namespace qvzip::engine
