/*
 * Reads a zip archive's directory from the end of the file backwards. read() finds the end record,
 * lets a zip64 record override its numbers, loads the central directory and has parseEntries()
 * turn it into entries; applyShift() then corrects their offsets when data was put in front of the
 * archive. The directory's real position, worked out from the end record, is compared with the
 * stored one to get that shift. The prefix size comes last, as it depends on the corrected
 * offsets.
 */
#include "CentralDirectory.h"

#include "DosTime.h"
#include "LittleEndian.h"
#include "ZipConstants.h"

#include <algorithm>
#include <sys/stat.h>

namespace qvzip::engine {

using namespace zip;

namespace {

// Overrides header values with those from extra fields. The three flags say which 32-bit fields
// held the marker 0xffffffff and so have their real value in the zip64 field.
void applyExtraFields(EntryInfo &e, const uint8_t *extra, size_t length, bool needSize, bool needCompressed,
                      bool needOffset)
{
    size_t pos = 0;
    while (pos + 4 <= length) {
        const uint16_t id = le::get16(extra + pos);
        const uint16_t size = le::get16(extra + pos + 2);
        const uint8_t *data = extra + pos + 4;
        // A field that claims more than is left ends the walk; values taken from earlier fields
        // stay.
        if (pos + 4 + size > length)
            break;
        if (id == ExtraZip64) {
            // The zip64 field holds just the marked values, in this fixed order. If the offset
            // alone is marked, it sits at byte 0; if both sizes are marked too, at byte 16.
            size_t at = 0;
            if (needSize && at + 8 <= size) { e.uncompressedSize = le::get64(data + at); at += 8; }
            if (needCompressed && at + 8 <= size) { e.compressedSize = le::get64(data + at); at += 8; }
            if (needOffset && at + 8 <= size) { e.localHeaderOffset = le::get64(data + at); at += 8; }
        } else if (id == ExtraTimestamp && size >= 5 && (data[0] & 1)) {
            // The signed cast keeps times before 1970 negative.
            e.modificationTime = static_cast<int32_t>(le::get32(data + 1));
        } else if (id == ExtraAes && size >= 7) {
            e.isAes = true;
            e.aesVersion = le::get16(data);
            e.aesStrength = data[4];
            e.aesMethod = le::get16(data + 5);
        }
        pos += 4 + size;
    }
}

} // namespace

EngineError CentralDirectory::fail(EngineError code, std::string text)
{
    m_errorText = std::move(text);
    return code;
}

EngineError CentralDirectory::read(const ByteSource &source)
{
    // Lets the same object read again without keeping the entries of the earlier archive.
    m_entries.clear();
    const uint64_t fileSize = source.size();
    if (fileSize < EndOfCentralSize)
        return fail(EngineError::NotAnArchive, "This archive is not a valid Zip archive");

    // The comment length has 16 bits, so the end record cannot start further back than 65,535
    // bytes plus its own size.
    const uint64_t tailSize = std::min<uint64_t>(fileSize, 0xffff + EndOfCentralSize);
    const uint64_t tailStart = fileSize - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (!source.readAt(tailStart, tail.data(), tail.size()))
        return fail(EngineError::ArchiveReadFailed, "Error while reading the End Of Central Directory");

    // The last record whose comment reaches exactly to the end wins; failing that,
    // the last one whose comment fits (garbage after the archive).
    int64_t found = -1;
    // Starts at the last place where a whole record fits and goes back. An exact fit ends the
    // search; a looser one is remembered once, so the one nearest the end is kept while the search
    // goes on.
    for (int64_t i = static_cast<int64_t>(tailSize - EndOfCentralSize); i >= 0; --i) {
        if (le::get32(&tail[i]) != EndOfCentralSignature)
            continue;
        const uint64_t commentLength = le::get16(&tail[i + 20]);
        const uint64_t end = i + EndOfCentralSize + commentLength;
        if (end == tailSize) { found = i; break; }
        if (end < tailSize && found < 0)
            found = i;
    }
    if (found < 0)
        return fail(EngineError::NotAnArchive, "This archive is not a valid Zip archive");

    const uint8_t *eocd = &tail[found];
    const uint64_t eocdPos = tailStart + static_cast<uint64_t>(found);
    const uint16_t diskNumber = le::get16(eocd + 4);
    const uint16_t centralDisk = le::get16(eocd + 6);
    uint64_t totalEntries = le::get16(eocd + 10);
    uint64_t centralSize = le::get32(eocd + 12);
    uint64_t storedOffset = le::get32(eocd + 16);
    const uint16_t commentLength = le::get16(eocd + 20);
    m_comment.assign(reinterpret_cast<const char *>(eocd + EndOfCentralSize),
                     std::min<size_t>(commentLength, tailSize - found - EndOfCentralSize));

    // The directory is taken to end where the end record starts, or where the zip64 record starts
    // if there is one.
    uint64_t centralEnd = eocdPos;
    bool zip64 = false;
    if (eocdPos >= Zip64LocatorSize) {
        uint8_t locator[Zip64LocatorSize];
        if (source.readAt(eocdPos - Zip64LocatorSize, locator, sizeof locator)
            && le::get32(locator) == Zip64LocatorSignature) {
            const uint64_t storedZip64Pos = le::get64(locator + 8);
            uint8_t rec[Zip64EndSize];
            // The record sits right before its locator unless it has an extensible
            // data field; try the computed place first, then the stored offset.
            uint64_t candidates[2] = { eocdPos - Zip64LocatorSize - Zip64EndSize, storedZip64Pos };
            for (uint64_t pos : candidates) {
                // The first test also rejects a computed place that wrapped below zero, as this
                // makes it a huge number beyond eocdPos.
                if (pos <= eocdPos && source.readAt(pos, rec, sizeof rec) && le::get32(rec) == Zip64EndSignature) {
                    totalEntries = le::get64(rec + 32);
                    centralSize = le::get64(rec + 40);
                    storedOffset = le::get64(rec + 48);
                    centralEnd = pos;
                    zip64 = true;
                    break;
                }
            }
        }
    }
    // With a zip64 record the classic disk fields may hold just a marker, so they are judged only
    // without one.
    if (!zip64 && (diskNumber != 0 || centralDisk != 0))
        return fail(EngineError::MultiDiskArchive, "The archive is one part of a multi-disk set");
    // Keeps the subtraction below from wrapping and bounds the buffer for the directory by the
    // file's size.
    if (centralSize > centralEnd)
        return fail(EngineError::ArchiveCorrupt, "The central directory is larger than the file");

    m_centralEnd = centralEnd;
    m_centralStart = centralEnd - centralSize;
    // Bytes put in front of the archive move it all. With the directory really at 1500 and 1000
    // stored, the shift is 500, and an entry stored at 0 is looked for at 500.
    const int64_t shift = static_cast<int64_t>(m_centralStart) - static_cast<int64_t>(storedOffset);

    std::vector<uint8_t> central(centralSize);
    if (!source.readAt(m_centralStart, central.data(), central.size()))
        return fail(EngineError::ArchiveReadFailed, "Error while reading a central header");
    if (!parseEntries(central, totalEntries))
        return fail(EngineError::ArchiveCorrupt, "A central header signature is wrong");
    applyShift(source, shift);

    // The lowest local header marks the end of the prefix. Without entries everything before the
    // directory counts as prefix.
    m_prefixSize = m_centralStart;
    for (const EntryInfo &e : m_entries)
        m_prefixSize = std::min(m_prefixSize, e.localHeaderOffset);
    return EngineError::None;
}

bool CentralDirectory::parseEntries(const std::vector<uint8_t> &bytes, uint64_t expectedCount)
{
    size_t pos = 0;
    // The count in a classic end record wraps at 65,536; the directory's own size
    // is the reliable bound, so parse as long as headers follow one another.
    while (pos + CentralHeaderSize <= bytes.size()) {
        const uint8_t *h = &bytes[pos];
        if (le::get32(h) != CentralHeaderSignature)
            return false;
        const size_t nameLength = le::get16(h + 28);
        const size_t extraLength = le::get16(h + 30);
        const size_t commentLength = le::get16(h + 32);
        // Checks the three variable parts together before name, extra field and comment are read
        // from behind the header.
        if (pos + CentralHeaderSize + nameLength + extraLength + commentLength > bytes.size())
            return false;
        EntryInfo e;
        e.versionMadeBy = le::get16(h + 4);
        e.versionNeeded = le::get16(h + 6);
        e.flags = le::get16(h + 8);
        e.method = le::get16(h + 10);
        e.dosDateTime = le::get32(h + 12);
        e.crc32 = le::get32(h + 16);
        e.compressedSize = le::get32(h + 20);
        e.uncompressedSize = le::get32(h + 24);
        e.internalAttributes = le::get16(h + 36);
        e.externalAttributes = le::get32(h + 38);
        e.localHeaderOffset = le::get32(h + 42);
        const uint8_t *name = h + CentralHeaderSize;
        e.name.assign(reinterpret_cast<const char *>(name), nameLength);
        e.centralExtra.assign(name + nameLength, name + nameLength + extraLength);
        e.comment.assign(reinterpret_cast<const char *>(name + nameLength + extraLength), commentLength);
        // The DOS time comes first as a fallback; applyExtraFields() replaces it if there is a
        // timestamp field.
        e.modificationTime = DosTime::toUnix(e.dosDateTime);
        applyExtraFields(e, e.centralExtra.data(), e.centralExtra.size(), e.uncompressedSize == Max32,
                         e.compressedSize == Max32, e.localHeaderOffset == Max32);
        e.utf8Name = (e.flags & FlagUtf8) != 0;
        e.isEncrypted = (e.flags & FlagEncrypted) != 0;
        const uint8_t host = e.hostSystem();
        // Unix hosts keep the file mode in the upper 16 bits; for other hosts those bits are not
        // used as one.
        if (host == HostUnix || host == 19 /* OS X */)
            e.unixMode = e.externalAttributes >> 16;
        e.isSymlink = e.unixMode != 0 && S_ISLNK(e.unixMode);
        // A link is never a directory here, whatever its name ends in. Otherwise a trailing slash
        // or backslash, a Unix directory mode, or the DOS directory bit on an entry without data
        // is enough.
        e.isDirectory = !e.isSymlink
            && ((!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\'))
                || (e.unixMode != 0 && S_ISDIR(e.unixMode))
                || (host == HostDos && (e.externalAttributes & 0x10) && e.uncompressedSize == 0));
        m_entries.push_back(std::move(e));
        pos += CentralHeaderSize + nameLength + extraLength + commentLength;
    }
    (void)expectedCount;
    // Leftover bytes too few for another header make the directory invalid; an empty directory
    // passes.
    return pos == bytes.size();
}

void CentralDirectory::applyShift(const ByteSource &source, int64_t shift)
{
    if (shift == 0 || m_entries.empty())
        return;
    // Trust the shift only when it lands on a local header and the stored offset
    // does not: some writers count from the file start even behind a prefix.
    auto headerAt = [&](uint64_t offset) {
        uint8_t sig[4];
        return source.readAt(offset, sig, 4) && le::get32(sig) == LocalHeaderSignature;
    };
    const EntryInfo &first = m_entries.front();
    const uint64_t shifted = static_cast<uint64_t>(static_cast<int64_t>(first.localHeaderOffset) + shift);
    // The first entry speaks for all. Stored offsets are kept in one case: no header at the
    // shifted place but one at the stored place. In the others, also when neither place has a
    // header, the shift is applied.
    if (!headerAt(shifted) && headerAt(first.localHeaderOffset))
        return;
    for (EntryInfo &e : m_entries)
        e.localHeaderOffset = static_cast<uint64_t>(static_cast<int64_t>(e.localHeaderOffset) + shift);
}

} // namespace qvzip::engine
