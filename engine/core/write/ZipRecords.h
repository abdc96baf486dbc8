#pragma once

#include "EntryInfo.h"
#include "ZipHeaders.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace qvzip::engine {

// Builds the zip records this engine writes. Zip64 fields appear exactly where
// a size, an offset or the entry count needs them.
class ZipRecords {
public:
    // At this size a file's local header carries Zip64 sizes (leaves room for
    // the encryption header and a little deflate growth).
    static constexpr uint64_t Zip64Threshold = 0xffffffffull - (1ull << 20);

    // Where a local header built by localHeader() keeps what is patched once the
    // data is written: the CRC and 32-bit sizes sit at LocalHeader's fixed offsets;
    // the Zip64 sizes (uncompressed, compressed) follow the name.
    struct LocalLayout {
        size_t zip64At = 0;  // 0 when the header has no Zip64 sizes
    };

    static std::vector<uint8_t> localHeader(const EntryInfo &entry, bool zip64, bool withTimestamp,
                                            LocalLayout &layout);
    // The WinZip AES record (0x9901) of an entry with method 99: its AE version,
    // strength and real method.
    static void appendAesExtra(std::vector<uint8_t> &extra, const EntryInfo &entry);
    static void appendCentralHeader(std::vector<uint8_t> &out, const EntryInfo &entry, bool withTimestamp);
    static void appendEnd(std::vector<uint8_t> &out, uint64_t entryCount, uint64_t centralOffset,
                          uint64_t centralSize, const std::string &comment);
    static void appendDataDescriptor(std::vector<uint8_t> &out, uint32_t crc, uint64_t compressed,
                                     uint64_t uncompressed, bool zip64);
    // The extra field without its Zip64 and (when asked) timestamp records.
    static std::vector<uint8_t> withoutRecords(const std::vector<uint8_t> &extra, bool dropTimestamp);
    static bool timestampFits(int64_t t) { return t >= INT32_MIN && t <= INT32_MAX; }
};

} // namespace qvzip::engine
