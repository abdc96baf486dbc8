/*
 * Reaches folders below a root descriptor one name at a time and keeps the last one open, so
 * entries that share a folder skip the walk. Control goes from folder() through reach() to
 * openStep(), and each name met gets a node in a tree that notes whether this run made it.
 * entryFailed() and rememberFolder() just record; finish() acts on the records, removing empty
 * folders first and setting modes and times after. open() has to succeed before a folder can be
 * reached. linkRefusal() judges a new link by the paths linkMade() recorded for earlier ones.
 */
#include "DestinationFolder.h"

#include "EntryPath.h"
#include "PartFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::engine {

void DestinationFolder::closeCached()
{
    m_cachedBelowRoot.reset();
    m_haveCached = false;
    m_cachedPath.clear();
}

bool DestinationFolder::open(const std::string &path)
{
    // No O_NOFOLLOW here: the destination itself may be named through a link, and the refusal of
    // links starts with the folders below it.
    m_root.reset(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return m_root.valid();
}

int DestinationFolder::folder(const std::vector<std::string> &components, bool create, EngineError &error,
                              std::string &reason)
{
    if (m_haveCached && m_cachedPath == components)
        return cachedFd();
    const int fd = reach(components, create, error, reason);
    if (fd < 0)
        return fd;
    // A folder this run made holds no parts; any other is looked at once.
    Node &node = m_nodes[m_cachedNode];
    if (!node.created && !node.swept) {
        // Set before the sweep, so whatever its outcome the folder is not swept again in this run.
        node.swept = true;
        PartFiles::removeStale(fd);
    }
    return fd;
}

int DestinationFolder::reach(const std::vector<std::string> &components, bool create, EngineError &error,
                             std::string &reason)
{
    if (m_haveCached && m_cachedPath == components)
        return cachedFd();
    // Dropped before the walk, so a failure halfway leaves no cached path behind. The walk starts
    // at the root: with a/b cached, asking for a/c opens a again.
    closeCached();
    UniqueFd reached;  // none while at the root
    size_t node = RootNode;
    for (const std::string &part : components) {
        bool created = false;
        UniqueFd next = openStep(reached.valid() ? reached.get() : m_root.get(), part, create, created, error, reason);
        // The node is entered before the result is checked: a folder that was made but could not
        // be opened is then still known as created by this run.
        node = childNode(node, part);
        if (created)
            m_nodes[node].created = true;
        if (!next.valid())
            return -1;
        reached = std::move(next);
    }
    m_cachedBelowRoot = std::move(reached);
    m_cachedPath = components;
    m_cachedNode = node;
    m_haveCached = true;
    return cachedFd();
}

size_t DestinationFolder::childNode(size_t parent, const std::string &name)
{
    // The value offered is the index the new node will get, so the map and m_nodes must grow
    // together. The root holds 0, so the first folder met gets 1.
    const auto [it, added] = m_children.try_emplace({ parent, name }, m_nodes.size());
    if (added) {
        Node node;
        node.parent = parent;
        node.name = name;
        m_nodes.push_back(std::move(node));
    }
    return it->second;
}

std::pair<size_t, size_t> DestinationFolder::findNode(const std::vector<std::string> &components) const
{
    size_t node = RootNode;
    size_t covered = 0;
    for (const std::string &part : components) {
        const auto it = m_children.find({ node, part });
        if (it == m_children.end())
            break;
        node = it->second;
        ++covered;
    }
    return { node, covered };
}

std::vector<std::string> DestinationFolder::componentsOf(size_t node) const
{
    std::vector<std::string> components;
    for (; node != RootNode; node = m_nodes[node].parent)
        components.push_back(m_nodes[node].name);
    std::reverse(components.begin(), components.end());
    return components;
}

// One folder below parentFd, made first when missing and create is set.
UniqueFd DestinationFolder::openStep(int parentFd, const std::string &part, bool create, bool &created,
                                     EngineError &error, std::string &reason)
{
    UniqueFd next(::openat(parentFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() && errno == ENOENT && create) {
        // EEXIST means that something else made the folder after the first open. It is opened
        // then, but created stays false, so finish() does not remove it.
        created = ::mkdirat(parentFd, part.c_str(), 0777) == 0;
        if (!created && errno != EEXIST) {
            reason = std::string("cannot create folder: ") + std::strerror(errno);
            error = EngineError::WriteFailed;
        } else {
            next.reset(::openat(parentFd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
    }
    if (next.valid() || (!create && errno == ENOENT) || error != EngineError::None)
        return next;  // open, missing and not to be made (the caller decides), or reason set
    const Existing existing = inspect(parentFd, part);
    if (existing.isLink) {
        error = EngineError::LinkInPath;
        reason = "\"" + part + "\" is a link; it is not followed";
    } else {
        error = EngineError::WriteFailed;
        reason = existing.exists ? "\"" + part + "\" is in the way and is not a folder"
                                 : std::string("cannot open folder: ") + std::strerror(errno);
    }
    return next;
}

DestinationFolder::Existing DestinationFolder::inspect(int folderFd, const std::string &name)
{
    Existing result;
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return result;
    result.exists = true;
    result.isDirectory = S_ISDIR(st.st_mode);
    result.isLink = S_ISLNK(st.st_mode);
    result.modificationTime = st.st_mtim.tv_sec;
    return result;
}

void DestinationFolder::rememberFolder(const std::vector<std::string> &components, int64_t modificationTime,
                                       uint32_t mode)
{
    m_pending.push_back({ components, modificationTime, mode });
    // askedFor needs an exact match, as findNode() otherwise returns an ancestor, which would then
    // be kept for no reason. The folder therefore has to be reached before it is remembered.
    const auto [node, covered] = findNode(components);
    if (covered == components.size())
        m_nodes[node].askedFor = true;
}

void DestinationFolder::entryFailed(const std::vector<std::string> &components)
{
    // When the walk stopped early this is the deepest folder that got a node. The set keeps one
    // record however many entries fail in it.
    const size_t node = findNode(components).first;
    if (node != RootNode)
        m_failedIn.insert(node);
}

// The folder, then each parent, for as long as this run made them for nothing;
// the first that is not empty (another entry went in) ends it. The way up is
// through "..", each parent checked to hold the folder under its name, so a
// deep chain costs a few calls a level.
void DestinationFolder::removeEmptyCreated(size_t node)
{
    const auto removable = [this](size_t n) { return n != RootNode && m_nodes[n].created && !m_nodes[n].askedFor; };
    if (!removable(node))
        return;
    EngineError error = EngineError::None;
    std::string reason;
    if (reach(componentsOf(node), false, error, reason) < 0)
        return;
    // The descriptor leaves the cache, so the cache has to be closed as well: with m_haveCached
    // still set, cachedFd() would hand out the root for this path.
    UniqueFd current = std::move(m_cachedBelowRoot);
    closeCached();
    while (removable(node)) {
        const Node &folder = m_nodes[node];
        UniqueFd parent(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat self {};
        struct stat named {};
        if (!parent.valid() || ::fstat(current.get(), &self) != 0
            || ::fstatat(parent.get(), folder.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || self.st_dev != named.st_dev || self.st_ino != named.st_ino)
            return;  // moved meanwhile: not ours to judge any more
        current.reset();
        if (::unlinkat(parent.get(), folder.name.c_str(), AT_REMOVEDIR) != 0)
            return;
        // Cleared so that a climb from another failed folder does not try it again. With a/b and
        // a/c both made for nothing, the first climb removes one and stops at a; the second
        // removes the other, then a.
        m_nodes[node].created = false;
        node = folder.parent;
        current = std::move(parent);
    }
}

void DestinationFolder::finish()
{
    closeCached();
    // Done before the times are set, because taking a folder out changes its parent's modification
    // time.
    for (size_t node : m_failedIn)
        removeEmptyCreated(node);
    m_failedIn.clear();
    // Deepest first, so setting a parent's time is not undone by its children.
    std::stable_sort(m_pending.begin(), m_pending.end(), [](const PendingFolder &a, const PendingFolder &b) {
        // Modes need this order too: a parent that lost its search permission first would keep its
        // children from being opened. The sort is stable, so the later of two records for one
        // folder wins.
        return a.components.size() > b.components.size();
    });
    for (const PendingFolder &pending : m_pending) {
        EngineError error = EngineError::None;
        std::string reason;
        const int fd = reach(pending.components, false, error, reason);
        // The root keeps its own time and mode, and a folder that is gone or replaced by a link is
        // passed over without a message.
        if (fd < 0 || fd == m_root.get())
            continue;
        // A mode of 0 leaves the permissions alone; the mask drops the setuid, setgid and sticky
        // bits, so 01755 becomes 0755.
        if (pending.mode != 0)
            ::fchmod(fd, pending.mode & 0777);
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(pending.modificationTime), 0 } };
        ::futimens(fd, times);
    }
    m_pending.clear();
    closeCached();
}

std::string DestinationFolder::passedLink(const std::vector<std::vector<std::string>> &passed) const
{
    // Each folder is looked at after the ones before it, so the path up to it
    // holds no link and lstat sees the folder itself.
    for (const std::vector<std::string> &folder : passed) {
        struct stat st {};
        // Links recorded by linkMade() count even when no root is open; a name that cannot be
        // looked up on disk counts as no link.
        const std::string path = EntryPath::join(folder);
        if (m_links.count(folder) != 0
            || (m_root.valid() && ::fstatat(m_root.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode)))
            return path;
    }
    return {};
}

std::string DestinationFolder::linkRefusal(const std::vector<std::string> &path, const std::string &target,
                                           EntryPath::LinkTarget &link) const
{
    // The last name is the link's own and is left out, so path must not be empty: a link at a/b/l
    // is resolved against a/b.
    link = EntryPath::resolveLinkTarget(target, { path.begin(), path.end() - 1 });
    if (!link.inside)
        return link.reason;
    if (const std::string via = passedLink(link.passedFolders); !via.empty())
        return "goes through the link \"" + EntryPath::printable(via) + "\"";
    if (m_passedByLinks.count(path) != 0)
        return "would stand where another link's target passes";
    return {};
}

void DestinationFolder::linkMade(const std::vector<std::string> &path, const std::vector<std::vector<std::string>> &passed)
{
    m_links.insert(path);
    m_passedByLinks.insert(passed.begin(), passed.end());
}

} // namespace qvzip::engine
