#include "ZipTail.h"

#include "EndRecordScan.h"
#include "FileReader.h"
#include "ZipHeaders.h"

#include <algorithm>
#include <vector>

namespace qvzip::sfx {
namespace {

using namespace zipformat;

// Fills the Zip64 fields from the record the locator points to; the offset may
// count from the file or from the archive behind a prefix.
bool readZip64(int fd, ZipTail &tail, std::uint64_t archiveStart)
{
    if (tail.endRecordOffset < Zip64EndLocator::Size)
        return false;
    unsigned char bytes[Zip64EndLocator::Size];
    Zip64EndLocator locator;
    if (!readExactly(fd, tail.endRecordOffset - Zip64EndLocator::Size, bytes, sizeof bytes) || !locator.read(bytes))
        return false;
    for (std::uint64_t candidate : {locator.recordOffset, locator.recordOffset + archiveStart}) {
        unsigned char recordBytes[Zip64EndRecord::Size];
        Zip64EndRecord record;
        if (candidate + Zip64EndRecord::Size > tail.endRecordOffset ||
            !readExactly(fd, candidate, recordBytes, sizeof recordBytes) || !record.read(recordBytes))
            continue;
        tail.zip64 = true;
        tail.directoryEndOffset = candidate;
        tail.entryCount = record.totalEntries;
        tail.directorySize = record.centralSize;
        tail.directoryOffset = record.centralOffset;
        return true;
    }
    return false;
}

} // namespace

std::optional<ZipTail> ZipTail::find(int fd, std::uint64_t fileSize, std::uint64_t archiveStart)
{
    if (fileSize < EndOfCentralRecord::Size)
        return std::nullopt;
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, EndSearchWindow));
    const std::uint64_t spanStart = fileSize - span;
    std::vector<unsigned char> buffer(span);
    if (!readExactly(fd, spanStart, buffer.data(), span))
        return std::nullopt;

    // The record whose comment ends exactly at the end of the file, else the last
    // one in the file.
    const EndRecordScan scan = EndRecordScan::of(buffer.data(), span);
    const std::optional<std::size_t> chosen = scan.exact ? scan.exact : scan.last;
    EndOfCentralRecord end;
    if (!chosen || !end.read(&buffer[*chosen]))
        return std::nullopt;

    ZipTail tail;
    tail.endRecordOffset = spanStart + *chosen;
    tail.directoryEndOffset = tail.endRecordOffset;
    tail.entryCount = end.totalEntries;
    tail.directorySize = end.centralSize;
    tail.directoryOffset = end.centralOffset;
    tail.commentLength = end.commentLength;
    if (!readZip64(fd, tail, archiveStart) && end.saturated())
        return std::nullopt;
    return tail;
}

} // namespace qvzip::sfx
