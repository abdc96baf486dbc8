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

    const std::vector<SourceItem> &items() const { return m_items; }
    const std::vector<Problem> &problems() const { return m_problems; }

    static std::string storedNameFor(const std::string &path, bool storePaths, bool forceDos);
    static std::string dosName(const std::string &component);

private:
    void walk(const std::string &folder, const std::string &pattern, size_t depth, bool &matched);
    void addItem(const std::string &path, const struct stat &st);

    const AddOptions &m_options;
    std::set<std::pair<dev_t, ino_t>> m_excluded;
    std::vector<SourceItem> m_items;
    std::vector<Problem> m_problems;
};

} // namespace qvzip::engine
