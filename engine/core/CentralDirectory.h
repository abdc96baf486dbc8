#pragma once

#include "ByteSource.h"
#include "EntryInfo.h"
#include "qvzip/EngineErrors.h"

#include <string>
#include <vector>

namespace qvzip::engine {

// The directory of an archive: found from the end of the file, Zip64 aware, with
// local header offsets corrected when the archive was moved behind a prefix
// (offsets counted from the archive's own start instead of the file's).
class CentralDirectory {
public:
    EngineError read(const ByteSource &source);

    const std::vector<EntryInfo> &entries() const { return m_entries; }
    const std::string &errorText() const { return m_errorText; }
    const std::string &comment() const { return m_comment; }
    // Bytes before the first local header (the whole file before the directory
    // when the archive has no entries).
    uint64_t prefixSize() const { return m_prefixSize; }
    uint64_t centralStart() const { return m_centralStart; }
    uint64_t centralEnd() const { return m_centralEnd; }

private:
    EngineError fail(EngineError code, std::string text);
    bool parseEntries(const std::vector<uint8_t> &bytes, uint64_t expectedCount);
    void applyShift(const ByteSource &source, int64_t shift);

    std::vector<EntryInfo> m_entries;
    std::string m_errorText;
    std::string m_comment;
    uint64_t m_prefixSize = 0;
    uint64_t m_centralStart = 0;
    uint64_t m_centralEnd = 0;
};

} // namespace qvzip::engine
