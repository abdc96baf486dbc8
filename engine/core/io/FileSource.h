#pragma once

#include "ByteSource.h"
#include "UniqueFd.h"

#include <string>
#include <vector>

namespace qvzip::engine {

// A ByteSource on an open file descriptor, read with pread. Small reads (local
// headers, small entries) come from a 64 KiB window, so an archive of many
// small files is read in few calls. Not for use from several threads at once.
class FileSource final : public ByteSource {
public:
    ~FileSource() override = default;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    // Null when the file cannot be opened; errno tells why.
    static FileSource *open(const std::string &path);
    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t offset, void *buffer, size_t count) const override;
    int descriptor() const { return m_fd.get(); }

private:
    FileSource(UniqueFd fd, uint64_t size) : m_fd(std::move(fd)), m_size(size) {}
    bool readDirect(uint64_t offset, void *buffer, size_t count) const;

    static constexpr size_t WindowSize = 64 * 1024;
    static constexpr size_t SmallRead = 8 * 1024;
    UniqueFd m_fd;
    uint64_t m_size = 0;
    mutable std::vector<uint8_t> m_window;
    mutable uint64_t m_windowStart = 0;
};

} // namespace qvzip::engine
