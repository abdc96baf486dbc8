#include "FileCollector.h"

#include "LongPath.h"
#include "RetryOnEintr.h"
#include "UniqueFd.h"
#include "Wildcard.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace qvzip::engine {

namespace {

// Levels deeper than this keep their folder open only while it is the one
// being walked, and get it back through ".." on the way up, so a tree of any
// depth needs at most this many descriptors.
constexpr size_t MaxOpenLevels = 64;
constexpr size_t ListingBufferSize = 32 * 1024;
// The name length field of the zip headers.
constexpr size_t MaxStoredName = 0xffff;

struct Subfolder {
    std::string name;
    struct stat st {};
};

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
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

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
    if (parts.empty())
        return std::string();
    if (!storePaths)
        parts.erase(parts.begin(), parts.end() - 1);
    if (forceDos)
        for (std::string &part : parts)
            part = dosName(part);
    // Exactly the room it needs (and one more byte for a folder's "/"): a long
    // list holds one of these per file.
    size_t length = parts.size();
    for (const std::string &part : parts)
        length += part.size();
    std::string name;
    name.reserve(length);
    for (const std::string &part : parts) {
        if (!name.empty())
            name += '/';
        name += part;
    }
    return name;
}

void FileCollector::addItem(const std::string &path, const struct stat &st)
{
    if (m_excluded.count({ st.st_dev, st.st_ino }))
        return;
    SourceItem item;
    item.path = path;
    item.isDirectory = S_ISDIR(st.st_mode);
    item.size = item.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    item.modificationTime = st.st_mtim.tv_sec;
    item.mode = st.st_mode;
    item.storedName = storedNameFor(path, m_options.storePaths, m_options.forceDos);
    if (item.storedName.empty())
        return;
    if (item.isDirectory)
        item.storedName += '/';
    if (item.storedName.size() > MaxStoredName) {
        problem(EngineError::NameTooLong, path + ": the name is longer than the 65,535 bytes a zip entry can hold");
        return;
    }
    m_items.push_back(std::move(item));
}

void FileCollector::collect(const std::string &spec)
{
    if (spec.empty())
        return;
    const size_t slash = spec.rfind('/');
    const std::string last = slash == std::string::npos ? spec : spec.substr(slash + 1);
    bool matched = false;
    if (Wildcard::hasWildcards(last)) {
        const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : spec.substr(0, slash));
        walk(folder, last == "*.*" ? "*" : last, matched);
    } else {
        struct stat st {};
        if (!LongPath::stat(spec, st)) {
            problem(EngineError::SourceOpenFailed, spec + ": " + std::strerror(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            // A folder stands for its files; its own entry only with folder entries
            // and stored paths (a bare folder name means nothing on its own).
            if (m_options.folderEntries && m_options.storePaths)
                addItem(spec, st);
            walk(spec, "*", matched);
            matched = true;
        } else if (S_ISREG(st.st_mode)) {
            addItem(spec, st);
            matched = true;
        } else {
            problem(EngineError::SourceOpenFailed, spec + ": not a regular file");
            return;
        }
    }
    if (!matched)
        problem(EngineError::NoFilesMatched, spec + ": no files matched");
}

// One folder on the path from the walk's start to the folder being read.
struct FileCollector::Level {
    UniqueFd fd;  // closed while deeper levels are walked, past MaxOpenLevels
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<Subfolder> subfolders;  // to walk after the folder's own files
    size_t next = 0;
};

// The walk goes depth first with an explicit path of open folders rather than
// recursion, so a deep tree costs neither stack nor descriptors.
void FileCollector::walk(const std::string &folder, const std::string &pattern, bool &matched)
{
    Level start;
    start.path = folder;
    start.fd = LongPath::open(folder, O_RDONLY | O_DIRECTORY);
    struct stat st {};
    if (!start.fd.valid() || ::fstat(start.fd.get(), &st) != 0) {
        problem(EngineError::SourceOpenFailed, folder + ": " + std::strerror(errno));
        return;
    }
    start.device = st.st_dev;
    start.inode = st.st_ino;
    std::vector<Level> path;
    path.push_back(std::move(start));
    readLevel(path.back(), pattern, matched);
    while (!path.empty()) {
        if (!enter(path, pattern, matched))
            leave(path);
    }
}

// Adds the matching files of one folder, in name order, and lists its
// subfolders for later.
void FileCollector::readLevel(Level &level, const std::string &pattern, bool &matched)
{
    std::vector<std::pair<std::string, unsigned char>> names;
    m_listing.resize(ListingBufferSize);
    for (;;) {
        const ssize_t n = retryOnEintr([&] { return ::getdents64(level.fd.get(), m_listing.data(), m_listing.size()); });
        if (n < 0)
            problem(EngineError::SourceReadFailed, level.path + ": " + std::strerror(errno));
        if (n <= 0)
            break;
        for (size_t at = 0; at < static_cast<size_t>(n);) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(m_listing.data() + at);
            at += entry->d_reclen;
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (name[0] == '.' && !m_options.hiddenFiles)
                continue;
            names.emplace_back(name, entry->d_type);
        }
    }
    std::sort(names.begin(), names.end());

    for (const auto &[name, type] : names) {
        if (type == DT_REG && !Wildcard::match(pattern, name))
            continue;  // a file the pattern leaves out needs no look
        const std::string path = joinPath(level.path, name);
        struct stat st {};
        if (::fstatat(level.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)  // not gone since the listing
                problem(EngineError::SourceOpenFailed, path + ": " + std::strerror(errno));
            continue;
        }
        const bool isLink = S_ISLNK(st.st_mode);
        if (isLink && ::fstatat(level.fd.get(), name.c_str(), &st, 0) != 0) {
            if (errno != ENOENT)  // a dangling link has nothing to add
                problem(EngineError::SourceOpenFailed, path + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Linked folders are not entered: they can loop or leave the tree.
            if (m_options.recurse && !isLink)
                level.subfolders.push_back({ name, st });
        } else if (S_ISREG(st.st_mode) && Wildcard::match(pattern, name)) {
            addItem(path, st);
            matched = true;
        }
    }
}

// Opens the deepest level's next subfolder as a new deepest level; false when
// that level has none left.
bool FileCollector::enter(std::vector<Level> &path, const std::string &pattern, bool &matched)
{
    Level &level = path.back();
    if (level.next == level.subfolders.size())
        return false;
    const Subfolder &sub = level.subfolders[level.next++];
    Level child;
    child.path = joinPath(level.path, sub.name);
    child.device = sub.st.st_dev;
    child.inode = sub.st.st_ino;
    const bool onItsOwnPath = std::any_of(path.begin(), path.end(), [&](const Level &l) {
        return l.device == child.device && l.inode == child.inode;
    });
    if (onItsOwnPath) {
        problem(EngineError::SourceOpenFailed, child.path + ": the folder is inside itself; not walked again");
        return true;
    }
    if (m_options.folderEntries && m_options.storePaths)
        addItem(child.path, sub.st);
    child.fd.reset(retryOnEintr([&] {
        return ::openat(level.fd.get(), sub.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!child.fd.valid()) {
        problem(EngineError::SourceOpenFailed, child.path + ": " + std::strerror(errno));
        return true;
    }
    if (path.size() >= MaxOpenLevels)
        level.fd.reset();
    path.push_back(std::move(child));  // level and sub are gone from here
    readLevel(path.back(), pattern, matched);
    return true;
}

// Drops the deepest level. A parent whose folder was closed is reopened
// through "..", and must still be the folder it was; if it cannot be, what it
// had left to walk is reported, and so on up to a level that stayed open.
void FileCollector::leave(std::vector<Level> &path)
{
    Level done = std::move(path.back());
    path.pop_back();
    bool lost = false;
    while (!path.empty() && !path.back().fd.valid()) {
        Level &parent = path.back();
        if (!lost) {
            UniqueFd fd(retryOnEintr([&] { return ::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
            struct stat st {};
            if (fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_dev == parent.device && st.st_ino == parent.inode) {
                parent.fd = std::move(fd);
                return;
            }
            lost = true;
        }
        if (parent.next < parent.subfolders.size())
            problem(EngineError::SourceOpenFailed,
                    parent.path + ": the folder moved while it was read; its remaining subfolders are left out");
        path.pop_back();
    }
}

} // namespace qvzip::engine
