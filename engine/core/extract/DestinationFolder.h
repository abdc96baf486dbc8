#pragma once

#include "EntryPath.h"
#include "UniqueFd.h"
#include "qvzip/EngineErrors.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qvzip::engine {

// The extraction destination, reached only through descriptors: every folder
// below it is opened with O_NOFOLLOW relative to its parent, so an existing
// link (planted by an archive or by anyone else) is never followed, and no
// path length limits how deep it goes.
//
// It also tidies up after entries: the first time a run reaches a folder that
// was there before, parts left in it by killed extractions go (PartFiles); and
// folders the run created for entries that then failed go again at finish()
// when they are empty, unless an entry of their own asked for them.
class DestinationFolder {
public:
    DestinationFolder() = default;
    DestinationFolder(const DestinationFolder &) = delete;
    DestinationFolder &operator=(const DestinationFolder &) = delete;

    // Empty path: the current directory.
    bool open(const std::string &path);

    // Descriptor of the folder named by components below the destination
    // (borrowed: valid until the next call), creating missing folders when
    // create is set. -1 on failure with error and reason set; -1 with error
    // left at None when a folder is missing and create is not set.
    int folder(const std::vector<std::string> &components, bool create, EngineError &error, std::string &reason);

    struct Existing {
        bool exists = false;
        bool isDirectory = false;
        bool isLink = false;
        int64_t modificationTime = 0;
    };
    static Existing inspect(int folderFd, const std::string &name);

    // Remembers a folder's stored time and mode, applied by finish() once the
    // files inside are in place (a read-only folder would refuse them).
    void rememberFolder(const std::vector<std::string> &components, int64_t modificationTime, uint32_t mode);
    // An entry in this folder failed (or was cancelled) after its folders were made.
    void entryFailed(const std::vector<std::string> &components);
    void finish();

    // Why a link at `path` (components below the destination) to `target` may
    // not be made, empty when it may; `link` gets the target resolved. The
    // target must stay inside when resolved by its text against the link's own
    // folder, which holds only while no folder it passes is a link: not one on
    // disk, nor one this run made, and no link may be made later where an
    // earlier one's target passed (linkMade() records them).
    std::string linkRefusal(const std::vector<std::string> &path, const std::string &target,
                            EntryPath::LinkTarget &link) const;
    void linkMade(const std::vector<std::string> &path, const std::vector<std::vector<std::string>> &passed);

private:
    struct PendingFolder {
        std::vector<std::string> components;
        int64_t modificationTime = 0;
        uint32_t mode = 0;
    };
    // A folder below the destination that the run has reached. They form a
    // tree of indexes into m_nodes, so a deep name costs memory in proportion
    // to its length, not to its square.
    struct Node {
        size_t parent = 0;
        std::string name;
        bool created = false;    // made by this run
        bool askedFor = false;   // by an entry of its own
        bool swept = false;      // cleared of stale parts
    };
    static constexpr size_t RootNode = 0;

    void closeCached();
    int cachedFd() const { return m_cachedBelowRoot.valid() ? m_cachedBelowRoot.get() : m_root.get(); }
    int reach(const std::vector<std::string> &components, bool create, EngineError &error, std::string &reason);
    UniqueFd openStep(int parentFd, const std::string &part, bool create, bool &created, EngineError &error,
                      std::string &reason);
    size_t childNode(size_t parent, const std::string &name);
    // The deepest known folder on the way to components, and how many of them it covers.
    std::pair<size_t, size_t> findNode(const std::vector<std::string> &components) const;
    std::vector<std::string> componentsOf(size_t node) const;
    void removeEmptyCreated(size_t node);
    std::string passedLink(const std::vector<std::vector<std::string>> &passed) const;

    UniqueFd m_root;
    // The folder last asked for: m_cachedPath below the root, open in
    // m_cachedBelowRoot unless it is the root itself.
    bool m_haveCached = false;
    UniqueFd m_cachedBelowRoot;
    std::vector<std::string> m_cachedPath;
    size_t m_cachedNode = RootNode;
    std::vector<PendingFolder> m_pending;
    std::vector<Node> m_nodes { Node() };
    std::map<std::pair<size_t, std::string>, size_t> m_children;
    std::set<size_t> m_failedIn;
    std::set<std::vector<std::string>> m_links;          // made by this run
    std::set<std::vector<std::string>> m_passedByLinks;  // folders their targets pass
};

} // namespace qvzip::engine
