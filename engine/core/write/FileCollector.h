#pragma once

#include "AddOptions.h"
#include "SourceItem.h"
#include "qvzip/EngineErrors.h"

#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace qvzip::engine {

// Expands file specifications into the files and folders to add, in a stable
// order (names sorted within each folder), and gives each its stored name.
//
// Folders are walked through descriptors (each opened relative to its parent
// with O_NOFOLLOW), so neither depth nor the length of the full path limits
// what is found. Linked folders are not entered; a folder met again on its own
// path (a bind mount of an ancestor) is reported, not walked again. Whatever
// cannot be read is reported as a problem, never left out without a word.
class FileCollector {
public:
    struct Problem {
        EngineError code;
        std::string text;
    };

    explicit FileCollector(const AddOptions &options) : m_options(options) {}
    // Files with this identity (the archive itself) are never collected.
    void exclude(dev_t device, ino_t inode) { m_excluded.insert({ device, inode }); }

    void collect(const std::string &spec);

    SourceItems &items() { return m_items; }
    const std::vector<Problem> &problems() const { return m_problems; }

    static std::string storedNameFor(const std::string &path, bool storePaths, bool forceDos);
    static std::string dosName(const std::string &component);

private:
    struct Level;
    void walk(const std::string &folder, const std::string &pattern, bool &matched);
    void readLevel(Level &level, const std::string &pattern, bool &matched);
    bool enter(std::vector<Level> &path, const std::string &pattern, bool &matched);
    void leave(std::vector<Level> &path);
    void addItem(const std::string &path, const struct stat &st);
    void problem(EngineError code, const std::string &text) { m_problems.push_back({ code, text }); }

    const AddOptions &m_options;
    std::set<std::pair<dev_t, ino_t>> m_excluded;
    SourceItems m_items;
    std::vector<Problem> m_problems;
    std::vector<char> m_listing;  // getdents64 buffer, reused by every folder
};

} // namespace qvzip::engine
