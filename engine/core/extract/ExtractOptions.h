#pragma once

#include <string>
#include <vector>

namespace qvzip::engine {

enum class OverwritePolicy {
    Never,   // keep existing files (an informational message each)
    Always,
    Ask      // ProgressObserver::confirmOverwrite decides per file
};

struct ExtractOptions {
    // Destination folder; empty means the process's current directory. It must exist.
    std::string destination;
    // Stored names, "/" separators, "*" and "?" allowed ("*" also crosses "/").
    // Empty, "*" or "*.*" selects every entry.
    std::vector<std::string> specs;
    bool recreateFolders = true;  // false puts every file flat into the destination
    bool testOnly = false;        // decode and check everything, write nothing
    bool freshen = false;         // only replace existing files that are older
    bool update = false;          // new files, and replace existing older ones
    OverwritePolicy overwrite = OverwritePolicy::Never;
    std::string password;         // for ZipCrypto and WinZip AES entries
};

} // namespace qvzip::engine
