#include "ZipFixture.h"

#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qvzip::test {

namespace {

const char *const kWriteScript = R"PY(
import base64, json, sys, zipfile
spec = json.load(sys.stdin)
with zipfile.ZipFile(spec["path"], "w") as z:
    for e in spec["entries"]:
        info = zipfile.ZipInfo(e["name"], date_time=tuple(e["date"]))
        info.create_system = 3
        info.compress_type = zipfile.ZIP_DEFLATED if e["deflate"] else zipfile.ZIP_STORED
        if e["name"].endswith("/"):
            info.external_attr = (0o40755 << 16) | 0x10
        else:
            info.external_attr = e["mode"] << 16
        z.writestr(info, base64.b64decode(e["data"]))
)PY";

const char *const kDamageScript = R"PY(
import json, struct, sys, zipfile
spec = json.load(sys.stdin)
with zipfile.ZipFile(spec["path"]) as z:
    info = z.getinfo(spec["name"])
with open(spec["path"], "r+b") as f:
    f.seek(info.header_offset)
    head = f.read(30)
    name_len, extra_len = struct.unpack("<HH", head[26:30])
    pos = info.header_offset + 30 + name_len + extra_len + info.compress_size // 2
    f.seek(pos)
    b = f.read(1)
    f.seek(pos)
    f.write(bytes([b[0] ^ 0x5A]))
)PY";

const char *const kSizeScript = R"PY(
import json, sys, zipfile
spec = json.load(sys.stdin)
with zipfile.ZipFile(spec["path"]) as z:
    print(z.getinfo(spec["name"]).compress_size)
)PY";

}  // namespace

bool ZipFixture::runPython(const QString &script, const QByteArray &input, QByteArray *output, QString *error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    if (!python.waitForStarted()) {
        if (error)
            *error = python.errorString();
        return false;
    }
    python.write(input);
    python.closeWriteChannel();
    python.waitForFinished(120000);
    if (output)
        *output = python.readAllStandardOutput();
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return false;
    }
    return true;
}

bool ZipFixture::write(const QString &zipPath, const QList<FixtureEntry> &entries, QString *error)
{
    QJsonArray list;
    for (const FixtureEntry &e : entries) {
        QJsonArray date;
        for (int part : e.date)
            date.append(part);
        list.append(QJsonObject{{"name", e.name},
                                {"data", QString::fromLatin1(e.data.toBase64())},
                                {"date", date},
                                {"mode", int(e.mode)},
                                {"deflate", e.deflate}});
    }
    const QJsonObject spec{{"path", zipPath}, {"entries", list}};
    return runPython(QString::fromUtf8(kWriteScript), QJsonDocument(spec).toJson(), nullptr, error);
}

bool ZipFixture::damage(const QString &zipPath, const QString &entryName, QString *error)
{
    const QJsonObject spec{{"path", zipPath}, {"name", entryName}};
    return runPython(QString::fromUtf8(kDamageScript), QJsonDocument(spec).toJson(), nullptr, error);
}

qint64 ZipFixture::compressedSize(const QString &zipPath, const QString &entryName)
{
    const QJsonObject spec{{"path", zipPath}, {"name", entryName}};
    QByteArray out;
    if (!runPython(QString::fromUtf8(kSizeScript), QJsonDocument(spec).toJson(), &out, nullptr))
        return -1;
    return out.trimmed().toLongLong();
}

bool ZipFixture::writeMany(const QString &zipPath, int count)
{
    QFile file(zipPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    constexpr quint32 kCrcOfX = 0x8CDC1683u;  // CRC-32 of the single byte "x"
    constexpr quint32 kDosDate = (quint32((2024 - 1980) << 9 | 5 << 5 | 17) << 16) | (13 << 11 | 45 << 5 | 15);
    QByteArray local, central;
    QDataStream out(&local, QIODevice::WriteOnly), dir(&central, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    dir.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QStringLiteral("d%1/f%2.txt")
                                    .arg(i / 100, 3, 10, QLatin1Char('0'))
                                    .arg(i, 6, 10, QLatin1Char('0'))
                                    .toLatin1();
        const quint32 offset = quint32(local.size());
        out << quint32(0x04034b50) << quint16(10) << quint16(0) << quint16(0) << kDosDate << kCrcOfX << quint32(1)
            << quint32(1) << quint16(name.size()) << quint16(0);
        out.writeRawData(name.constData(), int(name.size()));
        out.writeRawData("x", 1);
        dir << quint32(0x02014b50) << quint16(0x031E) << quint16(10) << quint16(0) << quint16(0) << kDosDate
            << kCrcOfX << quint32(1) << quint32(1) << quint16(name.size()) << quint16(0) << quint16(0) << quint16(0)
            << quint16(0) << quint32(0100644u << 16) << offset;
        dir.writeRawData(name.constData(), int(name.size()));
    }
    QByteArray end;
    QDataStream tail(&end, QIODevice::WriteOnly);
    tail.setByteOrder(QDataStream::LittleEndian);
    if (count > 0xFFFF) {
        // More entries than the classic end record can count: Zip64 end record and locator.
        const quint64 zip64End = quint64(local.size()) + quint64(central.size());
        tail << quint32(0x06064b50) << quint64(44) << quint16(45) << quint16(45) << quint32(0) << quint32(0)
             << quint64(count) << quint64(count) << quint64(central.size()) << quint64(local.size());
        tail << quint32(0x07064b50) << quint32(0) << zip64End << quint32(1);
    }
    tail << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(qMin(count, 0xFFFF))
         << quint16(qMin(count, 0xFFFF)) << quint32(central.size()) << quint32(local.size()) << quint16(0);
    return file.write(local) == local.size() && file.write(central) == central.size() && file.write(end) == end.size();
}

bool ZipFixture::writeHugeListing(const QString &zipPath, qint64 size, qint64 packed)
{
    QFile file(zipPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray name("big/huge.iso");
    constexpr quint32 kDosDate = (quint32((2024 - 1980) << 9 | 5 << 5 | 17) << 16) | (13 << 11 | 45 << 5 | 15);
    QByteArray local, central, end;
    QDataStream out(&local, QIODevice::WriteOnly), dir(&central, QIODevice::WriteOnly),
        tail(&end, QIODevice::WriteOnly);
    for (QDataStream *s : {&out, &dir, &tail})
        s->setByteOrder(QDataStream::LittleEndian);
    out << quint32(0x04034b50) << quint16(45) << quint16(0) << quint16(0) << kDosDate << quint32(0)
        << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF) << quint16(name.size()) << quint16(20);
    out.writeRawData(name.constData(), int(name.size()));
    out << quint16(0x0001) << quint16(16) << quint64(size) << quint64(packed);
    dir << quint32(0x02014b50) << quint16(0x032D) << quint16(45) << quint16(0) << quint16(0) << kDosDate
        << quint32(0) << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF) << quint16(name.size()) << quint16(20)
        << quint16(0) << quint16(0) << quint16(0) << quint32(0100644u << 16) << quint32(0);
    dir.writeRawData(name.constData(), int(name.size()));
    dir << quint16(0x0001) << quint16(16) << quint64(size) << quint64(packed);
    tail << quint32(0x06054b50) << quint16(0) << quint16(0) << quint16(1) << quint16(1) << quint32(central.size())
         << quint32(local.size()) << quint16(0);
    return file.write(local) == local.size() && file.write(central) == central.size() && file.write(end) == end.size();
}

QByteArray ZipFixture::text(int size, char seed)
{
    QByteArray data;
    data.reserve(size);
    quint32 state = quint32(seed) * 2654435761u;
    while (data.size() < size) {
        state = state * 1664525u + 1013904223u;
        data.append(char('a' + (state >> 24) % 26));
        if ((state >> 8) % 9 == 0)
            data.append(' ');
    }
    data.truncate(size);
    return data;
}

}  // namespace qvzip::test
