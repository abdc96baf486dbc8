/*
 * Translates the tests' Qt description of an archive into the std::string form that testzip::build
 * takes, and returns the written bytes as a QByteArray. Each entry goes through convert, which
 * derives Unix or DOS attributes from the host byte. Header positions go back to the caller only
 * if it passes a Layout.
 */
#include "TestZipBuilder.h"

#include "TestZipWriter.h"

namespace qvzip::test {

namespace {

constexpr quint32 kDosTime = (12u << 11) | (30u << 5);                 // 12:30:00
constexpr quint32 kDosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;  // 2024-05-17
constexpr quint8 kHostUnix = 3;

std::string bytes(const QByteArray &b) { return b.toStdString(); }

testzip::Entry convert(const TestZipEntry &e)
{
    testzip::Entry out;
    out.name = bytes(e.name);
    out.content = bytes(e.data);
    out.unixMode = e.hostSystem == kHostUnix ? 0100644u : 0u;
    // The host byte sits above the version byte: host 3 with version 20 gives 0x0314.
    out.versionMadeBy = quint16(e.hostSystem << 8 | e.madeByVersion);
    out.externalAttributes = e.hostSystem == kHostUnix ? 0100644u << 16 : 0x20u;
    out.flags = e.flags;
    out.dosDateTime = kDosDate << 16 | kDosTime;
    out.comment = bytes(e.comment);
    out.zip64 = e.zip64;
    // The default of -1 leaves both declared sizes unset here; 0 is a valid claim.
    if (e.zip64 && e.claimedSize >= 0) {
        out.declaredSize = quint64(e.claimedSize);
        out.declaredCompressedSize = quint64(e.claimedSize);
    }
    return out;
}

}  // namespace

QByteArray TestZipBuilder::build(const TestZipArchive &archive)
{
    return build(archive, nullptr);
}

QByteArray TestZipBuilder::build(const TestZipArchive &archive, Layout *layout)
{
    testzip::Archive out;
    for (const TestZipEntry &e : archive.entries)
        out.entries.push_back(convert(e));
    out.prefix = bytes(archive.prefix);
    out.offsetsFromFileStart = archive.shiftOffsets;
    out.zip64EndRecords = archive.zip64EndRecords;
    out.comment = bytes(archive.comment);
    out.trailing = bytes(archive.trailing);
    testzip::Layout written;
    const QByteArray result = QByteArray::fromStdString(testzip::build(out, &written));
    // Positions are appended, so a Layout used for two builds keeps those of the first as well.
    if (layout) {
        for (size_t at : written.centralHeaders)
            layout->centralHeaders << qint64(at);
        layout->endRecord = qint64(written.endRecord);
    }
    return result;
}

}  // namespace qvzip::test
