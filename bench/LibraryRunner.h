#pragma once

#include <qvzip/LibApi.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvzip::bench {

// One of the two compression libraries, loaded from the folder of this program,
// with the callback side of a run: it counts, prints problems as they arrive and
// remembers whether one came.
class LibraryRunner {
public:
    enum class Kind { Zip, Unzip };

    explicit LibraryRunner(Kind kind, bool verbose);
    ~LibraryRunner();
    LibraryRunner(const LibraryRunner &) = delete;
    LibraryRunner &operator=(const LibraryRunner &) = delete;

    // Empty on success, else why the library or an entry point is missing.
    std::string load();

    int32_t version() const;
    // Runs the exec entry point with a request built for version().
    int32_t exec(void *request);

    void *caller() { return this; }
    static LibCallback callback() { return &onCallback; }

    bool problemSeen() const { return m_problemSeen; }
    int64_t bytesReported() const { return m_bytes; }

private:
    static int32_t onCallback(const LibCallbackInfo *info);

    Kind m_kind;
    bool m_verbose = false;
    void *m_handle = nullptr;
    int32_t (*m_version)() = nullptr;
    int32_t (*m_exec)(void *) = nullptr;
    bool m_problemSeen = false;
    int64_t m_bytes = 0;
};

// The folder this program runs from, with a trailing "/".
std::string programFolder();

// An absolute form of a path, without resolving links.
std::string absolutePath(const std::string &path);

} // namespace qvzip::bench
