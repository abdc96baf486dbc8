/*
 * Answers reads by copying from a vector filled at construction, so the caller's bytes need not
 * outlive the constructor.
 */
#pragma once

#include "ByteSource.h"

#include <cstring>
#include <vector>

namespace qvzip::engine {

// A ByteSource over bytes held in memory (its own copy).
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t *data, size_t size) : m_bytes(data, data + size) {}
    uint64_t size() const override { return m_bytes.size(); }
    bool readAt(uint64_t offset, void *buffer, size_t count) const override
    {
        // Compared by subtraction, as offset + count could wrap round and pass.
        if (offset > m_bytes.size() || count > m_bytes.size() - offset)
            return false;
        if (count > 0)
            std::memcpy(buffer, m_bytes.data() + offset, count);
        return true;
    }

private:
    std::vector<uint8_t> m_bytes;
};

} // namespace qvzip::engine
