/*
 * Picks the archive entries that a list of specifications names, in one pass over the list. Plain
 * names go to a binary search in a sorted index, wildcard ones to a scan of the whole directory;
 * both mark entries through the same take step and count work through the same step counter, which
 * lets the caller stop the run.
 */
#include "EntrySelection.h"

#include "CentralDirectory.h"
#include "Wildcard.h"

#include <algorithm>

namespace qvzip::engine {

namespace {

// A folder entry "a/b/" also answers to "a/b", as it does in the matcher.
std::string_view withoutFolderSlash(std::string_view name)
{
    // A lone "/" yields an empty view, which callers read as "no folder name".
    if (name.size() > 1 && name.back() == '/')
        return name.substr(0, name.size() - 1);
    return {};
}

} // namespace

bool EntrySelection::select(const std::vector<std::string> &specs)
{
    const size_t count = m_directory.entries().size();
    m_taken.assign(count, false);
    m_chosen.clear();
    m_unmatched.clear();
    m_steps = 0;
    const uint64_t total = specs.size();
    bool indexed = false;
    for (size_t i = 0; i < specs.size(); ++i) {
        const std::string &spec = specs[i];
        bool matched = false;
        if (Wildcard::hasWildcards(spec)) {
            if (!takeMatching(spec, i, total, matched))
                break;
        } else {
            // Built at the first plain name, so a list of wildcards alone never pays for the sort.
            if (!indexed) {
                buildIndex();
                indexed = true;
            }
            matched = takeExact(spec);
            if (!step(i, total))
                break;
        }
        if (!matched)
            m_unmatched.push_back(spec);
    }
    if (m_steps == UINT64_MAX) {
        m_chosen.clear();
        m_unmatched.clear();
        return false;
    }
    // Entries were gathered in specification order; sorting the indexes restores directory order.
    std::sort(m_chosen.begin(), m_chosen.end());
    return true;
}

// Keys are views into the directory's names, which must stay in place while the index is used.
// "a/b/" gets two keys, "a/b/" and "a/b", both leading to the same entry.
void EntrySelection::buildIndex()
{
    const size_t count = m_directory.entries().size();
    m_index.reserve(count + count / 8);
    for (size_t i = 0; i < count; ++i) {
        const std::string &name = m_directory.name(i);
        m_index.push_back({ name, i });
        if (const std::string_view folder = withoutFolderSlash(name); !folder.empty())
            m_index.push_back({ folder, i });
    }
    // Stable, so that entries of one name keep directory order.
    std::stable_sort(m_index.begin(), m_index.end(), [](const Key &a, const Key &b) { return a.name < b.name; });
}

// Counts one step and asks the caller at every StepsPerQuestion-th. A "stop"
// is remembered as an impossible step count.
bool EntrySelection::step(uint64_t done, uint64_t total)
{
    if (m_steps == UINT64_MAX)
        return false;
    // The first question comes at step 4096; with no callback set, nothing is asked and the run
    // goes on.
    if (++m_steps % StepsPerQuestion == 0 && m_goOn && !m_goOn(done, total))
        m_steps = UINT64_MAX;
    return m_steps != UINT64_MAX;
}

bool EntrySelection::takeExact(const std::string &spec)
{
    const std::string_view wanted(spec);
    // Finds the first key not below the name; the loop then takes the whole run of equal keys, so
    // duplicate names are all chosen.
    auto it = std::lower_bound(m_index.begin(), m_index.end(), wanted,
                               [](const Key &key, std::string_view name) { return key.name < name; });
    bool matched = false;
    for (; it != m_index.end() && it->name == wanted; ++it) {
        take(it->index);
        matched = true;
    }
    return matched;
}

// False means stopped, not "no match"; that is told by matched, which is only ever set to true
// here, so the caller must clear it first.
bool EntrySelection::takeMatching(const std::string &spec, uint64_t done, uint64_t total, bool &matched)
{
    const size_t count = m_directory.entries().size();
    for (size_t i = 0; i < count; ++i) {
        const std::string &name = m_directory.name(i);
        const std::string_view folder = withoutFolderSlash(name);
        if (Wildcard::match(spec, name) || (!folder.empty() && Wildcard::match(spec, folder))) {
            take(i);
            matched = true;
        }
        if (!step(done, total))
            return false;
    }
    return true;
}

// The flag keeps an entry named by several specifications, such as "a.txt" and "*.txt", from being
// listed twice.
void EntrySelection::take(size_t index)
{
    if (!m_taken[index])
        m_chosen.push_back(index);
    m_taken[index] = true;
}

} // namespace qvzip::engine
