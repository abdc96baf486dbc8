#include "CentralDirectory.h"

#include "DosTime.h"
#include "EndRecordScan.h"
#include "EntryName.h"
#include "EntryPath.h"
#include "ExtraField.h"
#include "ZipConstants.h"
#include "ZipHeaders.h"

#include <algorithm>
#include <sys/stat.h>

namespace qvzip::engine {

using namespace zip;

namespace {

void applyExtraFields(EntryInfo &e, bool needSize, bool needCompressed, bool needOffset)
{
    const uint8_t *field = e.centralExtra.data();
    const size_t length = e.centralExtra.size();
    const Zip64Values zip64 = Zip64Values::locate(field, length, needSize, needCompressed, needOffset);
    if (zip64.uncompressedAt)
        e.uncompressedSize = le::get64(field + *zip64.uncompressedAt);
    if (zip64.compressedAt)
        e.compressedSize = le::get64(field + *zip64.compressedAt);
    if (zip64.localHeaderOffsetAt)
        e.localHeaderOffset = le::get64(field + *zip64.localHeaderOffsetAt);
    ExtraFieldWalker walker(field, length);
    while (const std::optional<ExtraBlock> block = walker.next()) {
        const uint8_t *data = field + block->dataStart;
        if (block->id == ExtraTimestamp && block->dataSize >= 5 && (data[0] & 1)) {
            e.modificationTime = static_cast<int32_t>(le::get32(data + 1));
        } else if (block->id == ExtraAes && block->dataSize >= 7) {
            e.isAes = true;
            e.aesVersion = le::get16(data);
            e.aesStrength = data[4];
            e.aesMethod = le::get16(data + 5);
        }
    }
}

struct Zip64End {
    Zip64EndRecord record;
    uint64_t position = 0;
};

// The Zip64 end record of the classic end record at `eocdPos`, when it has one.
std::optional<Zip64End> findZip64End(const ByteSource &source, uint64_t eocdPos)
{
    Zip64EndLocator locator;
    uint8_t locatorBytes[Zip64EndLocator::Size];
    if (eocdPos < Zip64EndLocator::Size
        || !source.readAt(eocdPos - Zip64EndLocator::Size, locatorBytes, sizeof locatorBytes)
        || !locator.read(locatorBytes))
        return std::nullopt;
    // The record sits right before its locator unless it has an extensible data
    // field; try the computed place first, then the stored offset.
    const uint64_t candidates[2] = { eocdPos - Zip64EndLocator::Size - Zip64EndRecord::Size, locator.recordOffset };
    for (uint64_t pos : candidates) {
        uint8_t bytes[Zip64EndRecord::Size];
        Zip64End found;
        found.position = pos;
        if (pos <= eocdPos && source.readAt(pos, bytes, sizeof bytes) && found.record.read(bytes))
            return found;
    }
    return std::nullopt;
}

} // namespace

// Bytes after the archive, as a listing reports them: a few zero bytes that
// round the file up to a 512-byte block are filler, anything else garbage.
void CentralDirectory::noteTrailingBytes(const std::vector<uint8_t> &tail, size_t recordAt, uint16_t commentLength,
                                         uint64_t fileSize)
{
    const size_t commentEnd = recordAt + EndOfCentralSize + commentLength;
    if (commentEnd == tail.size())
        return;
    bool filler = commentEnd < tail.size() && tail.size() - commentEnd < 512 && fileSize % 512 == 0;
    for (size_t k = commentEnd; filler && k < tail.size(); ++k)
        filler = tail[k] == 0;
    if (!filler)
        m_warnings.push_back("Warning - Garbage at the end of the zipfile!");
}

EngineError CentralDirectory::fail(EngineError code, std::string text)
{
    m_errorText = std::move(text);
    return code;
}

EngineError CentralDirectory::read(const ByteSource &source)
{
    m_entries.clear();
    m_convertedNames.clear();
    m_warnings.clear();
    const uint64_t fileSize = source.size();
    if (fileSize < EndOfCentralSize)
        return fail(EngineError::NotAnArchive, "This archive is not a valid Zip archive");

    const uint64_t tailSize = std::min<uint64_t>(fileSize, EndSearchWindow);
    const uint64_t tailStart = fileSize - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (!source.readAt(tailStart, tail.data(), tail.size()))
        return fail(EngineError::ArchiveReadFailed, "Error while reading the End Of Central Directory");

    // The rule every reader of ours shares, so that what is listed is what is extracted.
    auto read32 = [&source](uint64_t at, uint32_t &value) {
        uint8_t bytes[4];
        if (!source.readAt(at, bytes, sizeof bytes))
            return false;
        value = le::get32(bytes);
        return true;
    };
    const std::optional<size_t> found = EndRecordScan::choose(tail.data(), tail.size(), [&](size_t at) {
        return EndRecordScan::endsDirectory(&tail[at], tailStart + at, read32);
    });
    EndOfCentralRecord end;
    if (!found || !end.read(&tail[*found]))
        return fail(EngineError::NotAnArchive, "This archive is not a valid Zip archive");
    noteTrailingBytes(tail, *found, end.commentLength, fileSize);

    const uint64_t eocdPos = tailStart + *found;
    uint64_t totalEntries = end.totalEntries;
    uint64_t centralSize = end.centralSize;
    uint64_t storedOffset = end.centralOffset;
    m_comment.assign(reinterpret_cast<const char *>(&tail[*found + EndOfCentralSize]),
                     std::min<size_t>(end.commentLength, tailSize - *found - EndOfCentralSize));

    uint64_t centralEnd = eocdPos;
    bool zip64 = false;
    if (const std::optional<Zip64End> zip64End = findZip64End(source, eocdPos)) {
        totalEntries = zip64End->record.totalEntries;
        centralSize = zip64End->record.centralSize;
        storedOffset = zip64End->record.centralOffset;
        centralEnd = zip64End->position;
        zip64 = true;
    }
    if (!zip64 && (end.diskNumber != 0 || end.centralDirDisk != 0))
        return fail(EngineError::MultiDiskArchive, "The archive is one part of a multi-disk set");
    if (centralSize > centralEnd)
        return fail(EngineError::ArchiveCorrupt, "The central directory is larger than the file");

    m_centralEnd = centralEnd;
    m_centralStart = centralEnd - centralSize;
    const int64_t shift = static_cast<int64_t>(m_centralStart) - static_cast<int64_t>(storedOffset);

    std::vector<uint8_t> central(centralSize);
    if (!source.readAt(m_centralStart, central.data(), central.size()))
        return fail(EngineError::ArchiveReadFailed, "Error while reading a central header");
    if (!parseEntries(central))
        return fail(EngineError::ArchiveCorrupt, "A central header signature is wrong");
    // A classic count wraps at 65,536; any other difference means entries the
    // end record promises are not there, and an extraction without them must
    // not look complete.
    const uint64_t delivered = zip64 ? m_entries.size() : m_entries.size() % 0x10000;
    if (delivered != totalEntries)
        return fail(EngineError::ArchiveCorrupt,
                    "The end record declares " + std::to_string(totalEntries) + " entries, the directory holds "
                        + std::to_string(m_entries.size()));
    if (shift != 0)
        m_warnings.push_back("Warning - Error in zip structure! (the directory is not where its offset says)");
    applyShift(source, shift);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const EntryInfo &e = m_entries[i];
        std::string name = EntryName::nameToUtf8(e.name, e.hostSystem(), uint8_t(e.versionMadeBy & 0xff), e.flags,
                                                 e.centralExtra.data(), e.centralExtra.size());
        if (name != e.name)
            m_convertedNames.emplace(i, std::move(name));
    }

    m_prefixSize = m_centralStart;
    for (const EntryInfo &e : m_entries)
        m_prefixSize = std::min(m_prefixSize, e.localHeaderOffset);
    return EngineError::None;
}

bool CentralDirectory::parseEntries(const std::vector<uint8_t> &bytes)
{
    size_t pos = 0;
    // Room for as many entries as the directory can hold, so the list is never
    // copied as it grows: pages of it that are never written cost nothing.
    m_entries.reserve(bytes.size() / CentralHeader::Size);
    // The count in a classic end record wraps at 65,536; the directory's own size
    // is the reliable bound, so parse as long as headers follow one another.
    while (pos + CentralHeader::Size <= bytes.size()) {
        CentralHeader h;
        if (!h.read(&bytes[pos]))
            return false;
        if (pos + CentralHeader::Size + h.variableSize() > bytes.size())
            return false;
        EntryInfo &e = m_entries.emplace_back();
        e.versionMadeBy = h.versionMadeBy;
        e.versionNeeded = h.versionNeeded;
        e.flags = h.flags;
        e.method = h.method;
        e.dosDateTime = h.dosDateTime;
        e.crc32 = h.crc32;
        e.compressedSize = h.compressedSize;
        e.uncompressedSize = h.uncompressedSize;
        e.internalAttributes = h.internalAttributes;
        e.externalAttributes = h.externalAttributes;
        e.localHeaderOffset = h.localHeaderOffset;
        const uint8_t *name = &bytes[pos + CentralHeader::Size];
        e.name.assign(reinterpret_cast<const char *>(name), h.nameLength);
        e.centralExtra.assign(name + h.nameLength, name + h.nameLength + h.extraLength);
        e.comment.assign(reinterpret_cast<const char *>(name + h.nameLength + h.extraLength), h.commentLength);
        e.modificationTime = DosTime::toUnix(e.dosDateTime);
        applyExtraFields(e, e.uncompressedSize == Max32, e.compressedSize == Max32, e.localHeaderOffset == Max32);
        e.utf8Name = (e.flags & FlagUtf8) != 0;
        e.isEncrypted = (e.flags & FlagEncrypted) != 0;
        const uint8_t host = e.hostSystem();
        if (host == HostUnix || host == HostOsx)
            e.unixMode = e.externalAttributes >> 16;
        e.isSymlink = e.unixMode != 0 && S_ISLNK(e.unixMode);
        // A trailing backslash marks a folder only where it separates folders.
        const bool folderName = !e.name.empty()
            && (e.name.back() == '/' || (e.name.back() == '\\' && EntryPath::backslashSeparates(host)));
        e.isDirectory = !e.isSymlink
            && (folderName
                || (e.unixMode != 0 && S_ISDIR(e.unixMode))
                || (host == HostDos && (e.externalAttributes & 0x10) && e.uncompressedSize == 0));
        pos += CentralHeader::Size + h.variableSize();
    }
    return pos == bytes.size();
}

void CentralDirectory::applyShift(const ByteSource &source, int64_t shift)
{
    if (shift == 0 || m_entries.empty())
        return;
    // Trust the shift only when it lands on a local header and the stored offset
    // does not: some writers count from the file start even behind a prefix.
    auto headerAt = [&](uint64_t offset) {
        uint8_t bytes[LocalHeader::Size];
        LocalHeader header;
        return source.readAt(offset, bytes, sizeof bytes) && header.read(bytes);
    };
    const EntryInfo &first = m_entries.front();
    const uint64_t shifted = static_cast<uint64_t>(static_cast<int64_t>(first.localHeaderOffset) + shift);
    if (!headerAt(shifted) && headerAt(first.localHeaderOffset))
        return;
    for (EntryInfo &e : m_entries)
        e.localHeaderOffset = static_cast<uint64_t>(static_cast<int64_t>(e.localHeaderOffset) + shift);
}

} // namespace qvzip::engine
