#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvzip::testzip {

// Writes zip files record by record for the tests, including ones no honest tool
// writes: lying sizes and checksums, shared data, any name bytes, host and flags,
// Zip64 values, prefixes and bytes after the end. Byte strings are std::string.
struct Entry {
    std::string name;
    std::string content;                         // uncompressed
    bool deflate = false;
    uint32_t unixMode = 0100644;                 // 0 for an entry made on MS-DOS
    std::optional<uint16_t> versionMadeBy;       // default: Unix 3.0 with a mode, MS-DOS 2.0 without
    std::optional<uint32_t> externalAttributes;  // default: the mode in the high half, 0x10 for a folder
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint32_t dosDateTime = 0x5a210000;           // 2025-01-01 00:00
    std::string comment;
    std::string centralExtra;                    // more extra blocks for the central header, any bytes
    std::optional<uint16_t> method;              // written as is; the data stays as `deflate` says
    std::optional<uint32_t> declaredCrc;
    std::optional<uint64_t> declaredSize;        // uncompressed size in the headers
    std::optional<uint64_t> declaredCompressedSize;
    std::optional<size_t> shareDataOf;           // central header points at that entry's local header
    bool zip64 = false;                          // sizes and offset saturated, real values in Zip64 blocks
    bool omitData = false;                       // headers only, for listings of data that is not there
};

struct Archive {
    std::vector<Entry> entries;
    std::string prefix;                          // bytes in front, e.g. a stub
    bool offsetsFromFileStart = false;           // stored offsets count the prefix too
    bool zip64EndRecords = false;                // Zip64 end record and locator; classic record saturated
    std::string comment;
    std::string trailing;                        // bytes after the end record's comment
};

// Positions inside the built file, for tests that damage it.
struct Layout {
    std::vector<size_t> localHeaders;
    std::vector<size_t> centralHeaders;
    size_t centralStart = 0;
    size_t endRecord = 0;
};

std::string build(const Archive &archive, Layout *layout = nullptr);
std::string build(const std::vector<Entry> &entries);

std::string rawDeflate(const std::string &data, int level = 6);
uint32_t crc(const std::string &data);

} // namespace qvzip::testzip
