#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qvzip::engine {

class CentralDirectory;

// The entries a list of specifications names. A specification without "*" or
// "?" is a stored name ("/" separators, case as stored; a folder also by its
// name without the final "/") and is found through a sorted index of the names,
// so that a caller passing every name of a large archive costs n log n, not n
// squared. Only specifications with wildcards go through the matcher, entry by
// entry.
class EntrySelection {
public:
    // Asked between steps of the work with the specifications looked at so far
    // and their number; false stops the selection.
    using GoOn = std::function<bool(uint64_t done, uint64_t total)>;

    // How many names looked up or wildcard matches tried between two questions.
    static constexpr uint64_t StepsPerQuestion = 4096;

    EntrySelection(const CentralDirectory &directory, GoOn goOn) : m_directory(directory), m_goOn(std::move(goOn)) {}

    // False when the caller stopped it; chosen() and unmatched() are then empty.
    bool select(const std::vector<std::string> &specs);

    // Entry indexes in directory order, each once.
    const std::vector<size_t> &chosen() const { return m_chosen; }
    // The specifications that named no entry, in the order given.
    const std::vector<std::string> &unmatched() const { return m_unmatched; }

private:
    void buildIndex();
    bool step(uint64_t done, uint64_t total);
    bool takeExact(const std::string &spec);
    bool takeMatching(const std::string &spec, uint64_t done, uint64_t total, bool &matched);
    void take(size_t index);

    struct Key {
        std::string_view name;
        size_t index;
    };

    const CentralDirectory &m_directory;
    GoOn m_goOn;
    std::vector<Key> m_index;  // sorted by name
    std::vector<bool> m_taken;
    std::vector<size_t> m_chosen;
    std::vector<std::string> m_unmatched;
    uint64_t m_steps = 0;
};

} // namespace qvzip::engine
