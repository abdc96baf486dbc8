#pragma once

#include "ByteSource.h"

#include <string>

namespace qvzip::engine {

// A ByteSource on an open file descriptor, read with pread.
class FileSource final : public ByteSource {
public:
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Null when the file cannot be opened; errno tells why.
    static FileSource *open(const std::string &path);
    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t offset, void *buffer, size_t count) const override;
    int descriptor() const { return m_fd; }

private:
    FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd = -1;
    uint64_t m_size = 0;
};

} // namespace qvzip::engine
