#pragma once

#include <cstdint>
#include <string>

namespace qvzip::engine {

// A file or folder found for adding.
struct SourceItem {
    std::string path;         // in the file system
    std::string storedName;   // in the archive, "/" separators, folders end in "/"
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t modificationTime = 0;
    uint32_t mode = 0;        // st_mode
};

} // namespace qvzip::engine
