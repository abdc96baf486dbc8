#include "ZipTail.h"

#include "FileReader.h"

#include <algorithm>
#include <vector>

namespace qvzip::sfx {
namespace {

constexpr std::uint32_t EndRecordSignature = 0x06054B50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t Zip64RecordSignature = 0x06064B50;
constexpr std::size_t EndRecordSize = 22;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::size_t Zip64RecordSize = 56;
constexpr std::size_t MaxTailSearch = EndRecordSize + 0xFFFF;

std::uint16_t le16(const unsigned char *p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char *p) { return std::uint32_t(le16(p)) | std::uint32_t(le16(p + 2)) << 16; }
std::uint64_t le64(const unsigned char *p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }

// Fills the Zip64 fields from the record the locator points to; the offset may
// count from the file or from the archive behind a prefix.
bool readZip64(int fd, ZipTail &tail, std::uint64_t archiveStart)
{
    if (tail.endRecordOffset < Zip64LocatorSize)
        return false;
    unsigned char locator[Zip64LocatorSize];
    if (!readExactly(fd, tail.endRecordOffset - Zip64LocatorSize, locator, sizeof locator) ||
        le32(locator) != Zip64LocatorSignature)
        return false;
    const std::uint64_t stored = le64(locator + 8);
    for (std::uint64_t candidate : {stored, stored + archiveStart}) {
        unsigned char record[Zip64RecordSize];
        if (candidate + Zip64RecordSize > tail.endRecordOffset ||
            !readExactly(fd, candidate, record, sizeof record) || le32(record) != Zip64RecordSignature)
            continue;
        tail.zip64 = true;
        tail.directoryEndOffset = candidate;
        tail.entryCount = le64(record + 32);
        tail.directorySize = le64(record + 40);
        tail.directoryOffset = le64(record + 48);
        return true;
    }
    return false;
}

} // namespace

std::optional<ZipTail> ZipTail::find(int fd, std::uint64_t fileSize, std::uint64_t archiveStart)
{
    if (fileSize < EndRecordSize)
        return std::nullopt;
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, MaxTailSearch));
    const std::uint64_t spanStart = fileSize - span;
    std::vector<unsigned char> buffer(span);
    if (!readExactly(fd, spanStart, buffer.data(), span))
        return std::nullopt;

    std::optional<std::size_t> chosen;
    for (std::size_t at = span - EndRecordSize + 1; at-- > 0;) {
        if (le32(&buffer[at]) != EndRecordSignature)
            continue;
        if (!chosen)
            chosen = at;  // the last one in the file, should none end exactly
        if (at + EndRecordSize + le16(&buffer[at + 20]) == span) {
            chosen = at;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;

    const unsigned char *record = &buffer[*chosen];
    ZipTail tail;
    tail.endRecordOffset = spanStart + *chosen;
    tail.directoryEndOffset = tail.endRecordOffset;
    tail.entryCount = le16(record + 10);
    tail.directorySize = le32(record + 12);
    tail.directoryOffset = le32(record + 16);
    tail.commentLength = le16(record + 20);
    const bool needsZip64 = tail.entryCount == 0xFFFF || tail.directorySize == 0xFFFFFFFF ||
                            tail.directoryOffset == 0xFFFFFFFF;
    if (!readZip64(fd, tail, archiveStart) && needsZip64)
        return std::nullopt;
    return tail;
}

} // namespace qvzip::sfx
