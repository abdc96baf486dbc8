#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace qvzip::engine {

// A file or folder found for adding.
struct SourceItem {
    std::string path;         // in the file system
    std::string storedName;   // in the archive, "/" separators, folders end in "/"
    uint64_t size = 0;
    int64_t modificationTime = 0;
    uint32_t mode = 0;        // st_mode
    bool isDirectory = false;
};

// A deque: it grows without moving what it holds, so a long list never
// needs its room twice over.
using SourceItems = std::deque<SourceItem>;

} // namespace qvzip::engine
