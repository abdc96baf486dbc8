/*
 * Reads a ZIP archive's directory from a QIODevice. findEndRecord locates the end record near the
 * file's tail and returns its figures, which readZip64EndRecord replaces when a Zip64 record is
 * present. readDirectory takes an absolute start and an entry count, decodes the central headers
 * in order and hands the entries over one at a time through onEntry. Failures to find or read
 * these structures leave as EZipMaster exceptions with a message id, while trailing garbage is
 * just passed to warn.
 */
#include "ZipDirReader.h"

#include "BufferedFileReader.h"
#include "EZipMaster.h"
#include "EndRecordScan.h"
#include "EntryName.h"
#include "ExtraField.h"
#include "MethodNames.h"
#include "ZipHeaders.h"

#include <QDir>
#include <QIODevice>

#include <cstring>
#include <limits>

namespace qvzip {

namespace {

using namespace zipformat;

const uint8_t *bytesOf(const QByteArray &bytes) { return reinterpret_cast<const uint8_t *>(bytes.constData()); }

// Values of 2^63 and above become the largest qint64 instead of turning negative.
qint64 clampToSigned(quint64 v)
{
    return v > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v);
}

// Reads exactly `count` bytes at `position`, or returns an empty array.
QByteArray readAt(QIODevice &device, qint64 position, qint64 count)
{
    if (position < 0 || !device.seek(position))
        return {};
    QByteArray bytes = device.read(count);
    // A short read counts as a failure, so callers can test for emptiness or for the full size
    // alike.
    return bytes.size() == count ? bytes : QByteArray();
}

EntryName::CodePage sharedCodePage(CodePageOpts codePage)
{
    return codePage == cpOEM ? EntryName::CodePage::Oem
                             : codePage == cpNone ? EntryName::CodePage::None : EntryName::CodePage::Auto;
}

std::string_view viewOf(const QByteArray &bytes) { return {bytes.constData(), size_t(bytes.size())}; }

}  // namespace

QString ZipDirReader::decodeText(const QByteArray &bytes, quint8 hostSystem, quint8 madeByVersion, quint16 flags,
                                 CodePageOpts codePage)
{
    return QString::fromStdString(
        EntryName::textToUtf8(viewOf(bytes), hostSystem, madeByVersion, flags, sharedCodePage(codePage)));
}

// Takes the extra field as well because it may hold a Unicode Path for the name; decodeText serves
// comments and has no such second source.
QString ZipDirReader::decodeName(const QByteArray &bytes, const QByteArray &extra, quint8 hostSystem,
                                 quint8 madeByVersion, quint16 flags, CodePageOpts codePage)
{
    return QString::fromStdString(EntryName::nameToUtf8(viewOf(bytes), hostSystem, madeByVersion, flags,
                                                        bytesOf(extra), size_t(extra.size()),
                                                        sharedCodePage(codePage)));
}

namespace {

// Fills `record` from the end record at `at` in `window`, the last bytes of a file of
// `size` bytes: the record, its comment (up to a NUL), and whether anything but a
// block's zero filler follows the comment.
void takeEndRecord(ZipEndRecord &record, const QByteArray &window, qint64 size, qint64 at,
                   const std::function<void(int)> &warn)
{
    const qint64 n = window.size();
    // at counts from the window's start. In a file of 5000 bytes with a window of 1000, at 900
    // means position 4900; with the 22-byte record and a 10-byte comment, commentEnd is 4932 and
    // 68 bytes trail.
    record.position = size - n + at;
    record.raw = window.mid(at, qint64(EndOfCentralSize));
    const quint16 commentLength = le::get16(bytesOf(window) + at + EndOfCentralRecord::CommentLengthAt);
    const qint64 commentEnd = record.position + qint64(EndOfCentralSize) + commentLength;
    const qint64 trailing = size - commentEnd;
    if (trailing != 0) {
        record.logicalEnd = commentEnd;
        bool filler = false;
        // Zeros that pad the file to a whole 512-byte block are not garbage: a 1024-byte file
        // whose comment ends at 1000 has 24 bytes to test. A comment length that runs past the
        // file's end makes trailing negative and counts as garbage.
        if (trailing > 0 && trailing < 512 && size % 512 == 0) {
            filler = true;
            for (qint64 k = n - trailing; k < n; ++k)
                filler = filler && window[k] == 0;
        }
        if (!filler) {
            record.garbage = true;
            if (warn)
                warn(ZipMsg::GarbageAtEnd);
        }
    }
    if (commentLength > 0) {
        const qint64 from = at + qint64(EndOfCentralSize);
        QByteArray comment = window.mid(from, std::min<qint64>(commentLength, n - from));
        if (const qsizetype zero = comment.indexOf('\0'); zero >= 0)
            comment.truncate(zero);
        record.comment = comment;
    }
}

}  // namespace

// Tries the file's last kEndRecordSize bytes as a record without a comment, then scans up to
// kSearchWindow bytes at the end. Both ways use endsDirectory to test a candidate beyond its
// signature. labelDiskNumber just picks the error when nothing is found; 0 selects the messages
// that name no disk.
ZipEndRecord ZipDirReader::findEndRecord(const std::function<void(int)> &warn, int labelDiskNumber)
{
    ZipEndRecord record;
    const qint64 size = m_device.size();
    record.realFileSize = size;

    // The first part of a split set starts with a marker that has the data descriptor's signature
    // value, followed by the first local header. This matters just when no end record is found, to
    // tell such a part from a file that is no archive.
    bool firstOfSpannedSet = false;
    if (const QByteArray head = readAt(m_device, 0, 8); head.size() == 8)
        firstOfSpannedSet = le::get32(bytesOf(head)) == DataDescriptorSignature &&
                            le::get32(bytesOf(head) + 4) == LocalHeaderSignature;

    bool found = false;
    if (size >= kEndRecordSize) {
        record.logicalEnd = size;
        const QByteArray tail = readAt(m_device, size - kEndRecordSize, kEndRecordSize);
        // Takes absolute file positions, not window offsets, so a check can reach directory data
        // that lies before the window.
        auto read32 = [this](quint64 at, uint32_t &value) {
            const QByteArray bytes = readAt(m_device, clampToSigned(at), 4);
            if (bytes.size() == 4)
                value = le::get32(bytesOf(bytes));
            return bytes.size() == 4;
        };
        if (tail.size() == kEndRecordSize && le::get32(bytesOf(tail)) == EndOfCentralSignature &&
            le::get16(bytesOf(tail) + EndOfCentralRecord::CommentLengthAt) == 0 &&
            EndRecordScan::endsDirectory(bytesOf(tail), quint64(size - kEndRecordSize), read32)) {
            // The common case: no comment, the record ends the file.
            record.position = size - kEndRecordSize;
            record.raw = tail;
            found = true;
        } else {
            const qint64 n = std::min(size, kSearchWindow);
            if (!m_device.seek(size - n))
                throw EZipMaster(ZipMsg::InputSeekError);
            const QByteArray window = m_device.read(n);
            if (window.size() != n)
                throw EZipMaster(ZipMsg::EndRecordReadError);
            const std::optional<size_t> chosen =
                EndRecordScan::choose(bytesOf(window), size_t(n), [&](size_t at) {
                    return EndRecordScan::endsDirectory(bytesOf(window) + at, quint64(size - n) + at, read32);
                });
            if (chosen) {
                found = true;
                takeEndRecord(record, window, size, qint64(*chosen), warn);
            }
        }
    }
    if (!found) {
        if (!firstOfSpannedSet)
            throw labelDiskNumber != 0 ? EZipMaster(ZipMsg::NthDiskOfSet, labelDiskNumber)
                                       : EZipMaster(ZipMsg::NotAZipArchive);
        throw EZipMaster(labelDiskNumber == 1 ? ZipMsg::FirstDiskOfSet : ZipMsg::FirstFileOfSet);
    }

    EndOfCentralRecord end;
    end.read(bytesOf(record.raw));
    record.diskNumber = end.diskNumber;
    record.centralDirDisk = end.centralDirDisk;
    record.totalEntries = end.totalEntries;
    record.centralDirSize = end.centralSize;
    record.storedCentralDirOffset = end.centralOffset;
    record.commentLength = end.commentLength;
    // Has to come after the figures above are in place, because it overwrites them when it finds a
    // Zip64 record.
    readZip64EndRecord(record);
    return record;
}

// Leaves the record unchanged when no locator sits right before the end record or no candidate
// passes; for a plain archive that is the normal case, not an error.
void ZipDirReader::readZip64EndRecord(ZipEndRecord &record)
{
    constexpr qint64 locatorSize = Zip64EndLocator::Size;
    constexpr qint64 recordSize = Zip64EndRecord::Size;
    const qint64 locatorAt = record.position - locatorSize;
    if (locatorAt < 0)
        return;
    Zip64EndLocator locator;
    const QByteArray locatorBytes = readAt(m_device, locatorAt, locatorSize);
    if (locatorBytes.isEmpty() || !locator.read(bytesOf(locatorBytes)))
        return;

    // The record normally sits right before the locator; when something was put in
    // front of the archive the stored offset is off by that much, so try the usual
    // place first and the stored offset second.
    const qint64 candidates[] = {locatorAt - recordSize, clampToSigned(locator.recordOffset)};
    for (const qint64 at : candidates) {
        if (at < 0 || at > locatorAt - recordSize)
            continue;
        const QByteArray bytes = readAt(m_device, at, recordSize);
        Zip64EndRecord z;
        if (bytes.isEmpty() || !z.read(bytesOf(bytes)))
            continue;
        // The stored size counts the bytes after its own field. With the format's 56-byte record
        // and 12 bytes up to there, it has to be at least 44 and may not reach into the locator:
        // exactly 44 at the usual place, more when the stored offset points further back.
        if (z.recordSize < recordSize - Zip64EndRecord::SizeFieldBase ||
            z.recordSize > quint64(locatorAt - at) - Zip64EndRecord::SizeFieldBase)
            continue;
        record.zip64 = true;
        record.zip64RecordPosition = at;
        record.zip64LocatorPosition = locatorAt;
        record.diskNumber = z.diskNumber;
        record.centralDirDisk = z.centralDirDisk;
        record.totalEntries = z.totalEntries;
        record.centralDirSize = z.centralSize;
        record.storedCentralDirOffset = z.centralOffset;
        return;
    }
}

// Index of the 64-bit local offset inside extra, or -1 when the 32-bit field is not saturated or
// the value is absent. The Zip64 block holds just the saturated values in a fixed order, so both
// sizes matter: with the block at the start of extra, the offset is at 4 when alone and at 20 when
// both sizes precede it.
int ZipDirReader::zip64OffsetPosition(const QByteArray &extra, quint32 uncompressed, quint32 compressed,
                                      quint32 localOffset)
{
    if (localOffset != Max32)
        return -1;
    const Zip64Values values = Zip64Values::locate(bytesOf(extra), size_t(extra.size()), uncompressed == Max32,
                                                   compressed == Max32, true);
    return values.localHeaderOffsetAt ? int(*values.localHeaderOffsetAt) : -1;
}

// The casts through quint32 undo the signed storage: a size of 3000000000 is held as -1294967296
// and becomes 3000000000 again. A field with no 64-bit value in extra keeps its 32-bit one.
void ZipDirReader::applyZip64Extra(ZipDirEntry &entry, const QByteArray &extra)
{
    entry.Size64 = quint32(entry.UncompressedSize);
    entry.CompressedSize64 = quint32(entry.CompressedSize);
    entry.LocalHeaderOffset64 = entry.LocalHeaderOffset;
    const Zip64Values values =
        Zip64Values::locate(bytesOf(extra), size_t(extra.size()), quint32(entry.UncompressedSize) == Max32,
                            quint32(entry.CompressedSize) == Max32, entry.LocalHeaderOffset == Max32);
    auto take = [&](const std::optional<size_t> &at, qint64 &target) {
        if (at)
            target = clampToSigned(le::get64(bytesOf(extra) + *at));
    };
    take(values.uncompressedAt, entry.Size64);
    take(values.compressedAt, entry.CompressedSize64);
    take(values.localHeaderOffsetAt, entry.LocalHeaderOffset64);
}

// start is the absolute position of the first central header; a wrong one fails at the signature
// test. Entries go out as they are read, so those before a failure have already reached onEntry
// when the exception leaves.
void ZipDirReader::readDirectory(qint64 start, quint64 count, CodePageOpts codePage,
                                 const std::function<void(ZipDirEntry &&, bool)> &onEntry)
{
    BufferedFileReader in(m_device);
    if (!in.seek(start))
        throw EZipMaster(ZipMsg::ListSeekError);
    const QChar separator = QDir::separator();
    uint8_t bytes[CentralHeader::Size];
    // The count comes from the file; the loop also ends when the headers run out,
    // since each one has to be read in full.
    for (quint64 k = 0; k < count; ++k) {
        if (in.read(reinterpret_cast<char *>(bytes), CentralHeader::Size) != qint64(CentralHeader::Size))
            throw EZipMaster(ZipMsg::CentralHeaderReadError);
        CentralHeader h;
        if (!h.read(bytes))
            throw EZipMaster(ZipMsg::CentralHeaderBadSignature);
        ZipDirEntry entry;
        entry.MadeByVersion = h.madeByVersion();
        entry.HostSystem = h.hostSystem();
        entry.VersionNeeded = h.versionNeeded;
        entry.GeneralFlags = h.flags;
        entry.CompressionMethod = h.method;
        entry.DosDateTime = h.dosDateTime;
        entry.Crc32 = h.crc32;
        // Keeps the stored bits as signed values; applyZip64Extra reads these fields, so they have
        // to be filled in before it runs.
        entry.CompressedSize = qint32(h.compressedSize);
        entry.UncompressedSize = qint32(h.uncompressedSize);
        entry.FileNameLength = h.nameLength;
        entry.ExtraFieldLength = h.extraLength;
        entry.FileCommentLength = h.commentLength;
        entry.DiskNumberStart = h.diskNumberStart;
        entry.InternalAttributes = h.internalAttributes;
        entry.ExternalAttributes = h.externalAttributes;
        entry.LocalHeaderOffset = h.localHeaderOffset;

        const QByteArray name = in.read(entry.FileNameLength);
        if (name.size() != entry.FileNameLength)
            throw EZipMaster(ZipMsg::CentralNameReadError);
        // The extra field is read rather than skipped: it may hold the Zip64 values
        // and the Unicode name. A short one is only a problem if more headers
        // follow, as with a seek.
        const QByteArray extra = in.read(entry.ExtraFieldLength);
        // Moves past the part that was not read: with 20 bytes announced and 12 read, the position
        // advances by the other 8.
        if (extra.size() != entry.ExtraFieldLength && !in.seek(in.pos() + entry.ExtraFieldLength - extra.size()))
            throw EZipMaster(ZipMsg::ListSeekError);
        applyZip64Extra(entry, extra);
        entry.DataMethod = zipformat::dataMethod(entry.CompressionMethod, bytesOf(extra), size_t(extra.size()));
        entry.FileName =
            decodeName(name, extra, entry.HostSystem, entry.MadeByVersion, entry.GeneralFlags, codePage);
        if (separator != QLatin1Char('/'))
            entry.FileName.replace(QLatin1Char('/'), separator);

        if (entry.FileCommentLength > 0) {
            const QByteArray comment = in.read(entry.FileCommentLength);
            if (comment.size() != entry.FileCommentLength) {
                // The entry itself was read; it stays listed without its comment.
                onEntry(std::move(entry), false);
                throw EZipMaster(ZipMsg::FileCommentReadError);
            }
            entry.FileComment =
                decodeText(comment, entry.HostSystem, entry.MadeByVersion, entry.GeneralFlags, codePage);
        }
        // true marks a complete entry; false goes with the one whose comment could not be read,
        // just before the exception.
        onEntry(std::move(entry), true);
    }
}

}  // namespace qvzip
