#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvzip::engine {

// Buffered sequential writes to a descriptor, with the position known, going
// back to patch a header, and cutting off a half-written entry.
class OutputStream {
public:
    explicit OutputStream(int fd) : m_fd(fd) { m_buffer.reserve(BufferSize); }
    OutputStream(const OutputStream &) = delete;
    OutputStream &operator=(const OutputStream &) = delete;

    bool write(const void *data, size_t length);
    bool write(const std::vector<uint8_t> &bytes) { return write(bytes.data(), bytes.size()); }
    bool flush();
    // Overwrites bytes already written (flushes first).
    bool patch(uint64_t position, const void *data, size_t length);
    // Appends length bytes of another file from offset (kernel copy when it can).
    bool copyFrom(int fd, uint64_t offset, uint64_t length);
    // Drops everything from position on.
    bool truncate(uint64_t position);
    uint64_t position() const { return m_position; }
    int error() const { return m_errno; }

private:
    static constexpr size_t BufferSize = 1 << 20;
    bool writeAll(const uint8_t *data, size_t length);

    int m_fd;
    std::vector<uint8_t> m_buffer;
    uint64_t m_position = 0;  // logical position, buffer included
    int m_errno = 0;
};

} // namespace qvzip::engine
