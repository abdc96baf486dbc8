#pragma once

#include <openssl/crypto.h>

#include <string>
#include <vector>

namespace qvzip::engine {

struct AddOptions {
    std::string archivePath;
    // Full paths; the last part may hold "*" and "?" ("*.*" is every file).
    // A folder without wildcards stands for its files.
    std::vector<std::string> specs;
    int level = 9;                 // 0 stores, 1 to 9 deflate
    bool recurse = false;          // descend into subfolders
    bool hiddenFiles = false;      // names beginning with "." found by a wildcard or a walk
    bool folderEntries = false;    // store folders as entries of their own
    bool storePaths = true;        // the path without its root, else the bare name
    bool update = false;           // add new files, replace older entries
    bool freshen = false;          // only replace older existing entries
    bool move = false;             // delete sources once the archive is in place
    bool zipTime = false;          // the archive gets the time of its newest entry
    bool forceDos = false;         // MS-DOS names and attributes (host 0)
    bool encrypt = false;          // encrypt new entries with password
    // How: the traditional zip encryption, or WinZip AES-256 (AE-2).
    enum class Encryption { ZipCrypto, Aes256 };
    Encryption encryption = Encryption::ZipCrypto;
    std::string password;
    unsigned threads = 0;          // 0: one per core, at most 4

    AddOptions() = default;
    AddOptions(const AddOptions &) = default;
    AddOptions &operator=(const AddOptions &) = default;
    // The password does not stay behind in freed memory.
    ~AddOptions() { OPENSSL_cleanse(password.data(), password.size()); }
};

} // namespace qvzip::engine
