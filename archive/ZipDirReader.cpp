#include "ZipDirReader.h"

#include "BufferedFileReader.h"
#include "Cp437.h"
#include "EZipMaster.h"

#include <QDir>
#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace qvzip {

namespace {

constexpr quint32 kEndSignature = 0x06054B50;
constexpr quint32 kCentralSignature = 0x02014B50;
constexpr quint32 kZip64EndSignature = 0x06064B50;
constexpr quint32 kZip64LocatorSignature = 0x07064B50;
constexpr quint32 kSpanMarker = 0x08074B50;
constexpr quint32 kLocalSignature = 0x04034B50;
constexpr qint64 kZip64LocatorSize = 20;
constexpr qint64 kZip64EndFixedSize = 56;
constexpr quint16 kZip64ExtraId = 0x0001;
constexpr quint16 kUtf8Flag = 0x0800;

quint16 u16(const char *p) { return qFromLittleEndian<quint16>(p); }

// Where the Zip64 block's data lies in an extra field: [data, end), or data < 0 when
// there is none or the field is damaged before it.
struct Zip64Block {
    qsizetype data = -1;
    qsizetype end = -1;
};

Zip64Block findZip64Block(const QByteArray &extra)
{
    const char *e = extra.constData();
    const qsizetype length = extra.size();
    qsizetype at = 0;
    while (at + 4 <= length) {
        const quint16 id = u16(e + at);
        const quint16 dataSize = u16(e + at + 2);
        const qsizetype data = at + 4;
        if (data + dataSize > length)
            return {};
        if (id == kZip64ExtraId)
            return {data, data + dataSize};
        at = data + dataSize;
    }
    return {};
}
quint32 u32(const char *p) { return qFromLittleEndian<quint32>(p); }
quint64 u64(const char *p) { return qFromLittleEndian<quint64>(p); }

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
    return bytes.size() == count ? bytes : QByteArray();
}

// Text whose bytes are to be taken as they are: on this platform that is UTF-8;
// bytes that are not valid UTF-8 are kept one character per byte.
QString bytesAsIs(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

}  // namespace

QString ZipDirReader::decodeText(const QByteArray &bytes, quint8 hostSystem, quint8 madeByVersion, quint16 flags,
                                 CodePageOpts codePage)
{
    if (flags & kUtf8Flag)
        return QString::fromUtf8(bytes);
    const bool convert = (codePage == cpAuto && hostSystem == 0) || hostSystem == 6 ||
                         (hostSystem == 11 && madeByVersion == 50) || codePage == cpOEM;
    return convert ? oemToUnicode(bytes) : bytesAsIs(bytes);
}

ZipEndRecord ZipDirReader::findEndRecord(const std::function<void(int)> &warn, int labelDiskNumber)
{
    ZipEndRecord record;
    const qint64 size = m_device.size();
    record.realFileSize = size;

    bool firstOfSpannedSet = false;
    if (const QByteArray head = readAt(m_device, 0, 8); head.size() == 8)
        firstOfSpannedSet = u32(head.constData()) == kSpanMarker && u32(head.constData() + 4) == kLocalSignature;

    bool found = false;
    if (size >= kEndRecordSize) {
        record.logicalEnd = size;
        const QByteArray tail = readAt(m_device, size - kEndRecordSize, kEndRecordSize);
        if (tail.size() == kEndRecordSize && u32(tail.constData()) == kEndSignature) {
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
            const char *w = window.constData();
            for (qint64 i = n - kEndRecordSize - 1; i >= 0; --i) {
                if (w[i] != 0x50 || w[i + 1] != 0x4B || w[i + 2] != 0x05 || w[i + 3] != 0x06)
                    continue;
                found = true;
                record.position = size - n + i;
                record.raw = window.mid(i, kEndRecordSize);
                const quint16 commentLength = u16(w + i + 20);
                const qint64 commentEnd = record.position + kEndRecordSize + commentLength;
                const qint64 trailing = size - commentEnd;
                if (trailing != 0) {
                    record.logicalEnd = commentEnd;
                    bool filler = false;
                    if (trailing > 0 && trailing < 512 && size % 512 == 0) {
                        filler = true;
                        for (qint64 k = n - trailing; k < n; ++k)
                            filler = filler && w[k] == 0;
                    }
                    if (!filler) {
                        record.garbage = true;
                        if (warn)
                            warn(ZipMsg::GarbageAtEnd);
                    }
                }
                if (commentLength > 0) {
                    const qint64 from = i + kEndRecordSize;
                    QByteArray comment = window.mid(from, std::min<qint64>(commentLength, n - from));
                    if (const qsizetype zero = comment.indexOf('\0'); zero >= 0)
                        comment.truncate(zero);
                    record.comment = comment;
                }
                break;
            }
        }
    }
    if (!found) {
        if (!firstOfSpannedSet)
            throw labelDiskNumber != 0 ? EZipMaster(ZipMsg::NthDiskOfSet, labelDiskNumber)
                                       : EZipMaster(ZipMsg::NotAZipArchive);
        throw EZipMaster(labelDiskNumber == 1 ? ZipMsg::FirstDiskOfSet : ZipMsg::FirstFileOfSet);
    }

    const char *r = record.raw.constData();
    record.diskNumber = u16(r + 4);
    record.centralDirDisk = u16(r + 6);
    record.totalEntries = u16(r + 10);
    record.centralDirSize = u32(r + 12);
    record.storedCentralDirOffset = u32(r + 16);
    record.commentLength = u16(r + 20);
    readZip64EndRecord(record);
    return record;
}

void ZipDirReader::readZip64EndRecord(ZipEndRecord &record)
{
    const qint64 locatorAt = record.position - kZip64LocatorSize;
    if (locatorAt < 0)
        return;
    const QByteArray locator = readAt(m_device, locatorAt, kZip64LocatorSize);
    if (locator.isEmpty() || u32(locator.constData()) != kZip64LocatorSignature)
        return;
    const quint64 storedRecordOffset = u64(locator.constData() + 8);

    // The record normally sits right before the locator; when something was put in
    // front of the archive the stored offset is off by that much, so try the usual
    // place first and the stored offset second.
    const qint64 candidates[] = {locatorAt - kZip64EndFixedSize, clampToSigned(storedRecordOffset)};
    for (const qint64 at : candidates) {
        if (at < 0 || at > locatorAt - kZip64EndFixedSize)
            continue;
        const QByteArray z = readAt(m_device, at, kZip64EndFixedSize);
        if (z.isEmpty() || u32(z.constData()) != kZip64EndSignature)
            continue;
        const char *p = z.constData();
        const quint64 recordSize = u64(p + 4);
        if (recordSize < kZip64EndFixedSize - 12 || recordSize > quint64(locatorAt - at - 12))
            continue;
        record.zip64 = true;
        record.zip64RecordPosition = at;
        record.zip64LocatorPosition = locatorAt;
        record.diskNumber = u32(p + 16);
        record.centralDirDisk = u32(p + 20);
        record.totalEntries = u64(p + 32);
        record.centralDirSize = u64(p + 40);
        record.storedCentralDirOffset = u64(p + 48);
        return;
    }
}

int ZipDirReader::zip64OffsetPosition(const QByteArray &extra, quint32 uncompressed, quint32 compressed,
                                      quint32 localOffset)
{
    if (localOffset != 0xFFFFFFFFu)
        return -1;
    const Zip64Block block = findZip64Block(extra);
    if (block.data < 0)
        return -1;
    qsizetype field = block.data;
    if (uncompressed == 0xFFFFFFFFu)
        field += 8;
    if (compressed == 0xFFFFFFFFu)
        field += 8;
    return field + 8 <= block.end ? int(field) : -1;
}

void ZipDirReader::applyZip64Extra(ZipDirEntry &entry, const QByteArray &extra)
{
    entry.Size64 = quint32(entry.UncompressedSize);
    entry.CompressedSize64 = quint32(entry.CompressedSize);
    entry.LocalHeaderOffset64 = entry.LocalHeaderOffset;
    const bool wantSize = quint32(entry.UncompressedSize) == 0xFFFFFFFFu;
    const bool wantCompressed = quint32(entry.CompressedSize) == 0xFFFFFFFFu;
    const bool wantOffset = entry.LocalHeaderOffset == 0xFFFFFFFFu;
    if (!wantSize && !wantCompressed && !wantOffset)
        return;
    const Zip64Block block = findZip64Block(extra);
    if (block.data < 0)
        return;
    // Only the saturated fields are present, in this order.
    const char *e = extra.constData();
    qsizetype field = block.data;
    auto take = [&](qint64 &target) {
        if (field + 8 <= block.end)
            target = clampToSigned(u64(e + field));
        field += 8;
    };
    if (wantSize)
        take(entry.Size64);
    if (wantCompressed)
        take(entry.CompressedSize64);
    if (wantOffset)
        take(entry.LocalHeaderOffset64);
}

void ZipDirReader::readDirectory(qint64 start, quint64 count, CodePageOpts codePage,
                                 const std::function<void(ZipDirEntry &&, bool)> &onEntry)
{
    BufferedFileReader in(m_device);
    if (!in.seek(start))
        throw EZipMaster(ZipMsg::ListSeekError);
    const QChar separator = QDir::separator();
    char h[kCentralHeaderSize];
    // The count comes from the file; the loop also ends when the headers run out,
    // since each one has to be read in full.
    for (quint64 k = 0; k < count; ++k) {
        if (in.read(h, kCentralHeaderSize) != kCentralHeaderSize)
            throw EZipMaster(ZipMsg::CentralHeaderReadError);
        if (u32(h) != kCentralSignature)
            throw EZipMaster(ZipMsg::CentralHeaderBadSignature);
        ZipDirEntry entry;
        entry.MadeByVersion = quint8(h[4]);
        entry.HostSystem = quint8(h[5]);
        entry.VersionNeeded = u16(h + 6);
        entry.GeneralFlags = u16(h + 8);
        entry.CompressionMethod = u16(h + 10);
        entry.DosDateTime = u32(h + 12);
        entry.Crc32 = u32(h + 16);
        entry.CompressedSize = qint32(u32(h + 20));
        entry.UncompressedSize = qint32(u32(h + 24));
        entry.FileNameLength = u16(h + 28);
        entry.ExtraFieldLength = u16(h + 30);
        entry.FileCommentLength = u16(h + 32);
        entry.DiskNumberStart = u16(h + 34);
        entry.InternalAttributes = u16(h + 36);
        entry.ExternalAttributes = u32(h + 38);
        entry.LocalHeaderOffset = u32(h + 42);

        const QByteArray name = in.read(entry.FileNameLength);
        if (name.size() != entry.FileNameLength)
            throw EZipMaster(ZipMsg::CentralNameReadError);
        entry.FileName = decodeText(name, entry.HostSystem, entry.MadeByVersion, entry.GeneralFlags, codePage);
        if (separator != QLatin1Char('/'))
            entry.FileName.replace(QLatin1Char('/'), separator);

        // The extra field is read rather than skipped: it may hold the Zip64 values.
        // A short one is only a problem if more headers follow, as with a seek.
        const QByteArray extra = in.read(entry.ExtraFieldLength);
        if (extra.size() != entry.ExtraFieldLength && !in.seek(in.pos() + entry.ExtraFieldLength - extra.size()))
            throw EZipMaster(ZipMsg::ListSeekError);
        applyZip64Extra(entry, extra);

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
        onEntry(std::move(entry), true);
    }
}

}  // namespace qvzip
