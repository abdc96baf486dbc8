#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvzip::enginetest {

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void writeFile(const std::string &path, const std::string &content, int64_t mtime = 0);
std::string readFile(const std::string &path);
bool exists(const std::string &path);       // lstat: links count
bool isSymlink(const std::string &path);
// Every path below root, relative, sorted; folders end in "/".
std::vector<std::string> listTree(const std::string &root);
void makeDirs(const std::string &path);
// Runs a shell command; returns its exit status, output in out.
int run(const std::string &command, std::string *out = nullptr);
std::string quote(const std::string &s);
// Bytes that compress somewhat, reproducibly.
std::string sampleData(size_t size, uint32_t seed);
std::string randomData(size_t size, uint32_t seed);

struct CallbackEvent {
    int action = 0;
    int code = 0;
    int32_t number = 0;
    int64_t wideNumber = 0;
    std::string text;
};

struct LibRun {
    int32_t returned = 0;
    std::vector<CallbackEvent> events;
    int problems() const;                 // messages with a non-zero code
    std::vector<std::string> problemTexts() const;
    bool hasCode(int code) const;
    // Empty when the events follow the callback protocol: totals first, then per
    // file a start and 32 KiB steps (the last the remainder), the end last. With
    // complete, every file's steps add up to its size and the totals match.
    std::string protocolProblem(bool complete = true) const;
    std::vector<std::string> startedNames() const;
};

struct AddParams {
    std::string archive;
    std::vector<std::string> specs;
    int level = 9;
    bool recurse = false;
    bool hidden = false;
    bool dirEntries = false;
    bool dirNames = true;
    bool update = false;
    bool freshen = false;
    bool move = false;
    bool zipTime = false;
    bool forceDos = false;
    bool encrypt = false;
    int encryption = 0;  // AddRequest.Encryption: QVZIP_ENCRYPTION_*
    std::string password;
};

struct ExtractParams {
    std::string archive;
    std::vector<std::string> specs;
    std::string destination;  // becomes the current directory for the call
    bool test = false;
    bool dirNames = true;
    bool overwrite = false;
    bool update = false;
    bool freshen = false;
    std::string password;
};

// Drives libzipdll.so and libunzdll.so through dlopen and the request records,
// as the archive component does. answer decides each callback's reply from the
// event and its index (default: always go on).
class LibDriver {
public:
    static LibDriver &instance();
    LibRun add(const AddParams &params, std::function<int32_t(const CallbackEvent &, size_t)> answer = {});
    LibRun extract(const ExtractParams &params, std::function<int32_t(const CallbackEvent &, size_t)> answer = {});
    int32_t zipVersion() const;
    int32_t unzVersion() const;

private:
    LibDriver();
    void *m_zip = nullptr;
    void *m_unz = nullptr;
};

} // namespace qvzip::enginetest
