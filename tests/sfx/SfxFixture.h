#pragma once

#include "TestZipWriter.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sfxtest {

using Bytes = std::vector<std::uint8_t>;

// A stored-only zip written byte by byte, so that tests can put anything into
// it, hostile names and links included.
class StoredZip {
public:
    void addFile(const std::string &name, const std::string &data, std::uint32_t unixMode = 0100644);
    void addFolder(const std::string &name);
    void addSymlink(const std::string &name, const std::string &target);
    Bytes bytes() const;

private:
    void add(const std::string &name, const std::string &data, std::uint32_t unixMode);

    std::vector<qvzip::testzip::Entry> m_entries;
};

// What goes into the settings block.
struct BlockSpec {
    std::uint8_t options = 0;
    std::string caption = "Test archive";
    std::string defaultDir;
    std::string commandLine;
};

Bytes settingsBlock(const BlockSpec &spec);

// Stub, settings block and the zip with its directory offsets moved up by the
// size of the first two, as the archive component builds it.
Bytes makeSelfExtracting(const Bytes &stub, const BlockSpec &spec, const Bytes &zip);

Bytes readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const Bytes &bytes, bool executable = false);
std::string readText(const std::filesystem::path &path);
Bytes toBytes(const std::string &text);

// The stub built by this tree.
std::filesystem::path stubPath();
Bytes stubBytes();

// A fresh folder below the test's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::string &name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs a program without a shell, standard input from the given text (never a
// terminal), in the given working folder.
RunResult run(const std::vector<std::string> &argv, const std::filesystem::path &workingFolder,
              const std::string &input = {});

// Every path below a folder, relative to it, sorted.
std::vector<std::string> listTree(const std::filesystem::path &folder);

} // namespace sfxtest
