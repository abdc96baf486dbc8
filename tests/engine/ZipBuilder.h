#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvzip::enginetest {

// Writes zip files record by record, including ones no honest tool writes:
// lying sizes, shared data, odd names. For hostile-input and format tests.
struct RawEntry {
    std::string name;
    std::string content;                  // uncompressed
    bool deflate = false;
    uint32_t unixMode = 0100644;          // 0 for a DOS-made entry
    std::optional<uint64_t> declaredSize; // uncompressed size written in the headers
    std::optional<uint32_t> declaredCrc;
    std::optional<size_t> shareDataOf;    // central header points at that entry's local header
    std::optional<uint16_t> method;       // written as is (the data stays stored)
};

class ZipBuilder {
public:
    static std::string build(const std::vector<RawEntry> &entries, const std::string &prefix = {},
                             bool offsetsFromArchiveStart = false);
    static std::string rawDeflate(const std::string &data, int level = 6);
    static uint32_t crc(const std::string &data);
};

} // namespace qvzip::enginetest
