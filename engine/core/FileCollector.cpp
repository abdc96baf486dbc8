/*
 * Expands file, folder and wildcard arguments into the list of items to archive. collect() decides
 * what an argument means, walk() goes through folders, and both hand what they find to addItem(),
 * which derives the stored name. Trouble with one argument or folder is added to m_problems and
 * the rest carries on.
 */
#include "FileCollector.h"

#include "Wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace qvzip::engine {

namespace {

// Bounds the recursion of walk(); folders nested deeper are left out.
constexpr size_t MaxDepth = 256;

// Resolves "." and ".." by text alone and drops leading slashes and any ".." with nothing before
// it. "/home/../etc//x" gives "etc", "x", and "../a" gives "a", so stored names are always
// relative.
std::vector<std::string> splitPath(const std::string &path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(start, i - start);
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(std::move(part));
            }
            start = i + 1;
        }
    }
    return parts;
}

std::string joinPath(const std::string &folder, const std::string &name)
{
    // The check for a trailing slash keeps the root folder from giving "//name".
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

// Makes an upper-case 8.3 name, with "_" for each byte that is not allowed. "my.archive.tar.gz"
// splits at the last dot and becomes "MY_ARCHI.GZ".
std::string FileCollector::dosName(const std::string &component)
{
    static const std::string allowed = "!#$%&'()-@^_`{}~";
    auto clean = [](std::string s, size_t limit) {
        std::string out;
        for (unsigned char c : s) {
            if (out.size() == limit)
                break;
            if (c >= 'a' && c <= 'z')
                out += static_cast<char>(c - 'a' + 'A');
            else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || allowed.find(static_cast<char>(c)) != std::string::npos)
                out += static_cast<char>(c);
            else
                out += '_';
        }
        return out;
    };
    const size_t dot = component.rfind('.');
    // A leading dot does not start an extension: ".profile" becomes "_PROFILE".
    std::string base = dot == std::string::npos || dot == 0 ? component : component.substr(0, dot);
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : component.substr(dot + 1);
    base = clean(base, 8);
    ext = clean(ext, 3);
    if (base.empty())
        base.assign(1, '_');
    if (!ext.empty()) {
        base += '.';
        base.append(ext);
    }
    return base;
}

std::string FileCollector::storedNameFor(const std::string &path, bool storePaths, bool forceDos)
{
    std::vector<std::string> parts = splitPath(path);
    // Paths such as "." or "/" leave no parts. Returning here also keeps the end() - 1 below
    // valid.
    if (parts.empty())
        return std::string();
    if (!storePaths)
        parts.erase(parts.begin(), parts.end() - 1);
    std::string name;
    for (const std::string &part : parts) {
        if (!name.empty())
            name += '/';
        name += forceDos ? dosName(part) : part;
    }
    return name;
}

void FileCollector::addItem(const std::string &path, const struct stat &st)
{
    // Compares device and inode instead of the path, so an excluded file is recognised under
    // another spelling, through a link or as a hard link.
    if (m_excluded.count({ st.st_dev, st.st_ino }))
        return;
    SourceItem item;
    item.path = path;
    item.isDirectory = S_ISDIR(st.st_mode);
    item.size = item.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    item.modificationTime = st.st_mtim.tv_sec;
    item.mode = st.st_mode;
    item.storedName = storedNameFor(path, m_options.storePaths, m_options.forceDos);
    // Tested before the slash is added, or the folder "." would be stored as "/".
    if (item.storedName.empty())
        return;
    if (item.isDirectory)
        item.storedName += '/';
    m_items.push_back(std::move(item));
}

void FileCollector::collect(const std::string &spec)
{
    if (spec.empty())
        return;
    const size_t slash = spec.rfind('/');
    // Wildcards count in the last component only; the folders before it are taken literally.
    const std::string last = slash == std::string::npos ? spec : spec.substr(slash + 1);
    bool matched = false;
    if (Wildcard::hasWildcards(last)) {
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : spec.substr(0, slash));
        // "*.*" is widened to "*" so that names without a dot match too.
        walk(folder, last == "*.*" ? "*" : last, 0, matched);
    } else {
        struct stat st {};
        // stat follows links, so a linked folder named outright is entered, unlike those met in
        // walk(). The hidden-file filter does not apply to a path named outright either.
        if (::stat(spec.c_str(), &st) != 0) {
            m_problems.push_back({ EngineError::SourceOpenFailed, spec + ": " + std::strerror(errno) });
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder stands for its files; its own entry only with folder entries
            // and stored paths (a bare folder name means nothing on its own).
            if (m_options.folderEntries && m_options.storePaths)
                addItem(spec, st);
            walk(spec, "*", 0, matched);
            // A folder that exists counts as matched even when it is empty, so no "no files
            // matched" is reported for it.
            matched = true;
        } else if (S_ISREG(st.st_mode)) {
            addItem(spec, st);
            matched = true;
        } else {
            m_problems.push_back({ EngineError::SourceOpenFailed, spec + ": not a regular file" });
            return;
        }
    }
    if (!matched)
        m_problems.push_back({ EngineError::NoFilesMatched, spec + ": no files matched" });
}

// Adds the matching files of a folder first, then descends. The pattern is tested against file
// names only, so "*.c" still reaches files in subfolders of any name.
void FileCollector::walk(const std::string &folder, const std::string &pattern, size_t depth, bool &matched)
{
    if (depth > MaxDepth)
        return;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        m_problems.push_back({ EngineError::SourceOpenFailed, folder + ": " + std::strerror(errno) });
        return;
    }
    // The names are read in full and the folder is closed before the descent, so nesting does not
    // pile up open directory handles.
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name[0] == '.' && !m_options.hiddenFiles)
            continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the item order repeatable.
    std::sort(names.begin(), names.end());

    std::vector<std::string> subfolders;
    for (const std::string &name : names) {
        const std::string path = joinPath(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        // Taken before the stat below overwrites st with the target's data. A link to a regular
        // file is then added like the file itself.
        const bool isLink = S_ISLNK(st.st_mode);
        if (isLink && ::stat(path.c_str(), &st) != 0)
            continue;  // a dangling link has nothing to add
        if (S_ISDIR(st.st_mode)) {
            // Linked folders are not entered: they can loop or leave the tree.
            if (m_options.recurse && !isLink)
                subfolders.push_back(path);
        } else if (S_ISREG(st.st_mode) && Wildcard::match(pattern, name)) {
            addItem(path, st);
            matched = true;
        }
    }
    for (const std::string &sub : subfolders) {
        struct stat st {};
        // The folder's own entry goes in ahead of its contents. It does not set matched, so
        // folders alone do not satisfy a wildcard.
        if (m_options.folderEntries && m_options.storePaths && ::stat(sub.c_str(), &st) == 0)
            addItem(sub, st);
        walk(sub, pattern, depth + 1, matched);
    }
}

} // namespace qvzip::engine
