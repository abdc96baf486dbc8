#pragma once

#include "ZipDirEntry.h"
#include "ZipFormat.h"
#include "ZipMstr.h"

#include <QByteArray>
#include <functional>

class QIODevice;

namespace qvzip {

// What the end-record search found. Counts, sizes and offsets come from the Zip64
// end record when the archive has one, else from the classic record.
struct ZipEndRecord {
    qint64 realFileSize = 0;
    qint64 logicalEnd = 0;             // just after the comment the record announces
    qint64 position = 0;               // of the classic 22-byte record
    QByteArray raw;                    // its 22 bytes
    quint32 diskNumber = 0;
    quint32 centralDirDisk = 0;
    quint64 totalEntries = 0;
    quint64 centralDirSize = 0;
    quint64 storedCentralDirOffset = 0;
    quint16 commentLength = 0;
    QByteArray comment;                // up to the first zero byte, within the file
    bool garbage = false;
    bool zip64 = false;
    qint64 zip64RecordPosition = -1;   // where the Zip64 end record was found
    qint64 zip64LocatorPosition = -1;

    // Where the central directory should end: the Zip64 record, or the classic one.
    qint64 directoryEnd() const { return zip64 ? zip64RecordPosition : position; }
    // The directory's start computed from where it ends; negative when the stored
    // size is larger than what precedes the end.
    qint64 computedDirectoryStart() const { return directoryEnd() - qint64(centralDirSize); }
};

// Reads an archive's end record and central directory (PKWARE APPNOTE), never the
// local headers or the data. Errors are thrown as EZipMaster; callers inside the
// component catch them.
class ZipDirReader {
public:
    explicit ZipDirReader(QIODevice &device) : m_device(device) {}
    ZipDirReader(const ZipDirReader &) = delete;
    ZipDirReader &operator=(const ZipDirReader &) = delete;

    static constexpr qint64 kEndRecordSize = zipformat::EndOfCentralSize;
    static constexpr qint64 kSearchWindow = zipformat::EndSearchWindow;

    // The end-record search, by the rule all of qvzip's readers share (the last
    // record whose comment ends at the end of the file, else the last whose
    // comment fits, else the last; each only when it ends a directory). `warn` receives the id of a warning that does not stop
    // the search (garbage after the archive). `labelDiskNumber` is the disk number of
    // a backup-set volume label, 0 where there is none.
    ZipEndRecord findEndRecord(const std::function<void(int id)> &warn, int labelDiskNumber = 0);

    // Reads `count` central headers from `start`, in order, handing each entry to
    // `onEntry`; stops at the first damaged header. `complete` is false for an entry
    // whose comment could not be read (the error follows).
    void readDirectory(qint64 start, quint64 count, CodePageOpts codePage,
                       const std::function<void(ZipDirEntry &&entry, bool complete)> &onEntry);

    // Fills the 64-bit values of `entry` from its 32-bit fields and, where those are
    // saturated, from the Zip64 extra field in `extra`.
    static void applyZip64Extra(ZipDirEntry &entry, const QByteArray &extra);
    // Offset of the local-header-offset value inside the Zip64 extra field of an entry
    // whose 32-bit fields are given, or -1 when the field does not hold it.
    static int zip64OffsetPosition(const QByteArray &extra, quint32 uncompressed, quint32 compressed,
                                   quint32 localOffset);
    // Decodes a stored name or comment by the code-page rule of the header's host
    // system byte, version byte and flags.
    static QString decodeText(const QByteArray &bytes, quint8 hostSystem, quint8 madeByVersion, quint16 flags,
                              CodePageOpts codePage);
    // A stored name: as decodeText(), unless the header's extra field holds a
    // Unicode Path field written for these name bytes.
    static QString decodeName(const QByteArray &bytes, const QByteArray &extra, quint8 hostSystem,
                              quint8 madeByVersion, quint16 flags, CodePageOpts codePage);

private:
    void readZip64EndRecord(ZipEndRecord &record);

    QIODevice &m_device;
};

}  // namespace qvzip
