#pragma once

#include "ByteSource.h"
#include "EntryInfo.h"
#include "qvzip/EngineErrors.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace qvzip::engine {

// The directory of an archive: found from the end of the file by the end-record
// rule every reader of ours shares (EndRecordScan::choose), Zip64 aware, with
// local header offsets corrected when the archive was moved behind a prefix
// (offsets counted from the archive's own start instead of the file's). A
// directory that does not hold the entries its end record declares is refused:
// reading on would pass off part of an archive as the whole.
class CentralDirectory {
public:
    EngineError read(const ByteSource &source);

    const std::vector<EntryInfo> &entries() const { return m_entries; }
    // Entry i's name as listed and extracted: Unicode, in UTF-8, from its
    // Unicode Path field or its stored bytes (EntryName's rule).
    const std::string &name(size_t i) const
    {
        const auto it = m_convertedNames.find(i);
        return it == m_convertedNames.end() ? m_entries[i].name : it->second;
    }
    // Findings that do not stop a listing or an extraction (bytes after the
    // archive, a directory not where its stored offset says), in the listing's words.
    const std::vector<std::string> &warnings() const { return m_warnings; }
    const std::string &errorText() const { return m_errorText; }
    const std::string &comment() const { return m_comment; }
    // Bytes before the first local header (the whole file before the directory
    // when the archive has no entries).
    uint64_t prefixSize() const { return m_prefixSize; }
    uint64_t centralStart() const { return m_centralStart; }
    uint64_t centralEnd() const { return m_centralEnd; }

private:
    EngineError fail(EngineError code, std::string text);
    bool parseEntries(const std::vector<uint8_t> &bytes);
    void noteTrailingBytes(const std::vector<uint8_t> &tail, size_t recordAt, uint16_t commentLength,
                           uint64_t fileSize);
    void applyShift(const ByteSource &source, int64_t shift);

    std::vector<EntryInfo> m_entries;
    // Only the names that differ from their stored bytes: most are plain ASCII
    // or UTF-8 already, and an archive may list millions.
    std::unordered_map<size_t, std::string> m_convertedNames;
    std::vector<std::string> m_warnings;
    std::string m_errorText;
    std::string m_comment;
    uint64_t m_prefixSize = 0;
    uint64_t m_centralStart = 0;
    uint64_t m_centralEnd = 0;
};

} // namespace qvzip::engine
