#pragma once

#include <QString>
#include <QtGlobal>

namespace qvzip {

// One entry of an archive's central directory, in directory order. The fields up to
// LocalHeaderOffset are the 42 bytes that follow the signature of the entry's central
// header, copied verbatim (little-endian, unsigned unless noted).
//
// The 32-bit size and offset fields hold 0xFFFFFFFF (-1 for the signed sizes) when
// the real value lives in the Zip64 extra field; Size64, CompressedSize64 and
// LocalHeaderOffset64 always hold the true values, so read those.
struct ZipDirEntry {
    quint8 MadeByVersion = 0;       // low byte of version made by
    quint8 HostSystem = 0;          // high byte of version made by: 0 FAT, 3 Unix, 6 HPFS, 11 NTFS ...
    quint16 VersionNeeded = 0;
    quint16 GeneralFlags = 0;       // bit 0: encrypted; bit 11: UTF-8 name and comment
    quint16 CompressionMethod = 0;
    quint32 DosDateTime = 0;        // MS-DOS time in the low 16 bits, date in the high 16 bits
    quint32 Crc32 = 0;
    qint32 CompressedSize = 0;      // as stored, signed
    qint32 UncompressedSize = 0;    // as stored, signed
    quint16 FileNameLength = 0;
    quint16 ExtraFieldLength = 0;
    quint16 FileCommentLength = 0;
    quint16 DiskNumberStart = 0;
    quint16 InternalAttributes = 0;
    quint32 ExternalAttributes = 0;
    quint32 LocalHeaderOffset = 0;

    // The stored name, decoded (CP437, UTF-8 or as is; the Unicode Path extra field
    // when it belongs to the name), with the platform's separator. Extraction
    // writes the entry under this name.
    QString FileName;
    // The entry comment, decoded the same way; empty when there is none.
    QString FileComment;

    // True values, from the Zip64 extra field where the 32-bit fields are saturated.
    qint64 Size64 = 0;
    qint64 CompressedSize64 = 0;
    qint64 LocalHeaderOffset64 = 0;
    // The method the data is compressed with: CompressionMethod, or for a WinZip AES
    // entry (99) the method its AES extra field names.
    quint16 DataMethod = 0;

    bool isEncrypted() const { return (GeneralFlags & 0x0001) != 0; }
    // WinZip AES (method 99): its two-byte verifier proves a password, so data that
    // then fails its check is damage, not a wrong password.
    bool isAesEncrypted() const { return isEncrypted() && CompressionMethod == 99; }
};

// The name of a compression method as the zip format knows it ("stored", "deflate",
// "bzip2", "WinZip AES" ...); empty for a number that has none. Give it an entry's
// DataMethod to name what its data is compressed with.
QString ZipMethodName(quint16 method);

}  // namespace qvzip

// Plain values and implicitly shared strings: a growing list may move entries bytewise.
Q_DECLARE_TYPEINFO(qvzip::ZipDirEntry, Q_RELOCATABLE_TYPE);
