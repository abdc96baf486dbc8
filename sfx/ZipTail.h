#pragma once

#include "ZipFormat.h"

#include <cstdint>
#include <optional>

namespace qvzip::sfx {

// Where a zip's end records sit in a file and what they say. Offsets are as
// stored; whether they count from the start of the file or from the start of
// the archive is for the caller to judge.
struct ZipTail {
    std::uint64_t endRecordOffset = 0;     // classic end record
    std::uint64_t directoryEndOffset = 0;  // the record that follows the directory (Zip64 or classic)
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t entryCount = 0;
    std::uint16_t commentLength = 0;
    bool zip64 = false;

    std::uint64_t logicalEnd() const { return endRecordOffset + zipformat::EndOfCentralSize + commentLength; }

    // The end-record search over the last 65,557 bytes; among several candidates
    // the one whose comment ends exactly at the end of the file wins.
    // archiveStart lets a Zip64 record whose offset counts from the archive be found.
    static std::optional<ZipTail> find(int fd, std::uint64_t fileSize, std::uint64_t archiveStart);
};

} // namespace qvzip::sfx
