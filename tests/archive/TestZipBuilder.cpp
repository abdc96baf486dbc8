#include "TestZipBuilder.h"

#include <QtEndian>

#include <zlib.h>

namespace qvzip::test {

namespace {

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put64(QByteArray &out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

constexpr quint32 kDosTime = (12u << 11) | (30u << 5);             // 12:30:00
constexpr quint32 kDosDate = ((2024u - 1980u) << 9) | (5u << 5) | 17u;  // 2024-05-17

}  // namespace

QByteArray TestZipBuilder::build(const TestZipArchive &archive)
{
    return build(archive, nullptr);
}

QByteArray TestZipBuilder::build(const TestZipArchive &archive, Layout *layout)
{
    QByteArray out = archive.prefix;
    const qint64 base = archive.shiftOffsets ? 0 : archive.prefix.size();
    QList<qint64> localOffsets;
    QList<quint32> crcs;
    for (const auto &e : archive.entries) {
        localOffsets << out.size() - base;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(e.data.constData()), uInt(e.data.size())));
        crcs << crc;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, 0);
        put16(out, quint16(kDosTime));
        put16(out, quint16(kDosDate));
        put32(out, crc);
        put32(out, quint32(e.data.size()));
        put32(out, quint32(e.data.size()));
        put16(out, quint16(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += e.data;
    }
    const qint64 centralStart = out.size();
    for (qsizetype i = 0; i < archive.entries.size(); ++i) {
        const auto &e = archive.entries[i];
        if (layout)
            layout->centralHeaders << out.size();
        QByteArray extra;
        if (e.zip64) {
            put16(extra, 0x0001);
            put16(extra, 24);
            const qint64 size = e.claimedSize >= 0 ? e.claimedSize : e.data.size();
            put64(extra, quint64(size));
            put64(extra, quint64(size));
            put64(extra, quint64(localOffsets[i]));
        }
        put32(out, 0x02014B50);
        out.append(char(e.madeByVersion));
        out.append(char(e.hostSystem));
        put16(out, e.zip64 ? 45 : 20);
        put16(out, e.flags);
        put16(out, 0);
        put32(out, (kDosDate << 16) | kDosTime);
        put32(out, crcs[i]);
        put32(out, e.zip64 ? 0xFFFFFFFFu : quint32(e.data.size()));
        put32(out, e.zip64 ? 0xFFFFFFFFu : quint32(e.data.size()));
        put16(out, quint16(e.name.size()));
        put16(out, quint16(extra.size()));
        put16(out, quint16(e.comment.size()));
        put16(out, 0);
        put16(out, 0);
        put32(out, e.hostSystem == 3 ? (0100644u << 16) : 0x20u);
        put32(out, e.zip64 ? 0xFFFFFFFFu : quint32(localOffsets[i]));
        out += e.name;
        out += extra;
        out += e.comment;
    }
    const qint64 centralSize = out.size() - centralStart;
    const quint64 count = quint64(archive.entries.size());
    if (archive.zip64EndRecords) {
        const qint64 recordAt = out.size();
        put32(out, 0x06064B50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, quint64(centralSize));
        put64(out, quint64(centralStart - base));
        put32(out, 0x07064B50);
        put32(out, 0);
        put64(out, quint64(recordAt - base));
        put32(out, 1);
    }
    if (layout)
        layout->endRecord = out.size();
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    const bool z = archive.zip64EndRecords;
    put16(out, z ? 0xFFFF : quint16(count));
    put16(out, z ? 0xFFFF : quint16(count));
    put32(out, z ? 0xFFFFFFFFu : quint32(centralSize));
    put32(out, z ? 0xFFFFFFFFu : quint32(centralStart - base));
    put16(out, quint16(archive.comment.size()));
    out += archive.comment;
    out += archive.trailing;
    return out;
}

}  // namespace qvzip::test
