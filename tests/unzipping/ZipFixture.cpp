/*
 * Produces the zip files the unzipping tests read, and measures or damages them. The Python-backed
 * functions turn their arguments into a JSON object and pass it with a fixed script to runPython.
 * The encrypting and 7zz functions first have layOut put the entries on disk in a temporary
 * folder, then hand over the relative names it returns. The remaining writers build the archive in
 * memory with testzip::build. Nothing is kept between calls, but writeEncrypted changes the
 * current folder of the whole process while it works.
 */
#include "ZipFixture.h"

#include "TestZipWriter.h"

#include "ZipMstr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qvzip::test {

namespace {

// With create_system set to 3 (Unix), the upper 16 bits of external_attr hold the file mode, hence
// the shifts. Folder entries ignore the given mode: they get 0o40755 plus the DOS directory flag
// 0x10.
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

// The name and extra lengths come from the local header, since its extra field can differ from the
// directory's. With the header at 0, a 10-character name, no extra field and 100 packed bytes, the
// flipped byte is at 0 + 30 + 10 + 0 + 50 = 90. XOR with a non-zero value changes the byte
// whatever it was.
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
    // json.load reads until end of input, so the script would wait forever if the channel stayed
    // open.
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
        // The content travels as Base64 because a JSON string cannot hold arbitrary bytes.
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
    // The trim removes the newline that print adds. -1 stands for a failed run, so it cannot be
    // confused with an entry of 0 bytes.
    return out.trimmed().toLongLong();
}

namespace {

// 2024-05-17 13:45:30 in DOS form, the same moment as FixtureEntry's default date. Seconds are
// counted in twos, so 15 means 30.
constexpr quint32 kDosDateTime = (quint32((2024 - 1980) << 9 | 5 << 5 | 17) << 16) | (13 << 11 | 45 << 5 | 15);

bool writeBytes(const QString &zipPath, const std::string &bytes)
{
    QFile file(zipPath);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace

bool ZipFixture::writeMany(const QString &zipPath, int count)
{
    testzip::Archive archive;
    archive.entries.reserve(size_t(count));
    // Entry 12345 becomes "d123/f012345.txt": the folder number is i / 100, and both numbers are
    // padded with zeros.
    for (int i = 0; i < count; ++i) {
        testzip::Entry entry;
        entry.name = QStringLiteral("d%1/f%2.txt")
                         .arg(i / 100, 3, 10, QLatin1Char('0'))
                         .arg(i, 6, 10, QLatin1Char('0'))
                         .toStdString();
        entry.content = "x";
        entry.versionNeeded = 10;
        entry.dosDateTime = kDosDateTime;
        archive.entries.push_back(std::move(entry));
    }
    // More entries than the classic end record can count need the Zip64 end records.
    archive.zip64EndRecords = count > 0xFFFF;
    return writeBytes(zipPath, testzip::build(archive));
}

bool ZipFixture::writeHugeListing(const QString &zipPath, qint64 size, qint64 packed)
{
    testzip::Entry entry;
    entry.name = "big/huge.iso";
    entry.versionMadeBy = 0x032D;
    entry.dosDateTime = kDosDateTime;
    entry.declaredCrc = 0;
    entry.declaredSize = quint64(size);
    entry.declaredCompressedSize = quint64(packed);
    entry.zip64 = true;
    // The sizes exist only as declared numbers, so the file stays tiny however large they are.
    // Such an archive can be listed but not extracted.
    entry.omitData = true;
    return writeBytes(zipPath, testzip::build({entry}));
}

QByteArray ZipFixture::text(int size, char seed)
{
    QByteArray data;
    data.reserve(size);
    // The generator depends on the seed alone, so the same arguments give the same bytes in every
    // run. The unsigned arithmetic wraps around by design.
    quint32 state = quint32(seed) * 2654435761u;
    while (data.size() < size) {
        state = state * 1664525u + 1013904223u;
        data.append(char('a' + (state >> 24) % 26));
        if ((state >> 8) % 9 == 0)
            data.append(' ');
    }
    // The last round can add a letter and a space, one byte too many: from 9 bytes towards 10 it
    // may reach 11.
    data.truncate(size);
    return data;
}

// Uses only the name and data of each entry; date, mode and deflate have no effect here. An empty
// result means a failed write or a list without files, and the callers treat both as failure.
QStringList ZipFixture::layOut(const QString &folder, const QList<FixtureEntry> &entries, QString *error)
{
    QStringList names;
    for (const FixtureEntry &e : entries) {
        if (e.name.endsWith(QLatin1Char('/')))
            continue;
        const QString path = folder + QLatin1Char('/') + e.name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(e.data) != e.data.size()) {
            if (error)
                *error = QStringLiteral("cannot write ") + path;
            return {};
        }
        names << e.name;
    }
    return names;
}

bool ZipFixture::writeEncrypted(const QString &zipPath, const QList<FixtureEntry> &entries, const QString &password,
                                QString *error)
{
    QTemporaryDir source;
    const QStringList names = layOut(source.path(), entries, error);
    if (names.isEmpty())
        return false;
    // Relative names from the source folder keep their folder part in the archive.
    const QString before = QDir::currentPath();
    QDir::setCurrent(source.path());
    TZipMaster zm;
    zm.setUnattended(true);
    QStringList problems;
    // Collects messages with a non-zero code, so a run that processed every file but complained
    // still counts as failed.
    zm.OnMessage = [&problems](TZipMaster *, int code, const QString &text) {
        if (code != 0)
            problems << text;
    };
    zm.setZipFilename(QFileInfo(zipPath).absoluteFilePath());
    zm.setAddOptions(AddDirNames | AddEncrypt);
    zm.setPassword(password);
    zm.setFSpecArgs(names);
    zm.Add();
    // Restored before the result is checked, so success and failure both leave the process where
    // it was.
    QDir::setCurrent(before);
    if (zm.ProcessedCount() != names.size() || !problems.isEmpty()) {
        if (error)
            *error = QStringLiteral("the component added %1 of %2 files: %3 %4")
                         .arg(zm.ProcessedCount())
                         .arg(names.size())
                         .arg(problems.join(QLatin1Char(' ')), zm.LastMessage());
        return false;
    }
    return true;
}

bool ZipFixture::write7zAes(const QString &zipPath, const QList<FixtureEntry> &entries, const QString &password,
                            QString *error)
{
    return write7z(zipPath, entries, {QStringLiteral("-p") + password, QStringLiteral("-mem=AES256")}, error);
}

bool ZipFixture::write7z(const QString &zipPath, const QList<FixtureEntry> &entries, const QStringList &switches,
                         QString *error)
{
    QTemporaryDir source;
    const QStringList names = layOut(source.path(), entries, error);
    if (names.isEmpty())
        return false;
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(source.path());
    // 7zz runs inside the source folder, so the archive path must be absolute or it would be
    // resolved there. The method comes from the switches, not from an entry's deflate flag.
    sevenZip.start(QStringLiteral("/usr/bin/7zz"), QStringList{QStringLiteral("a"), QStringLiteral("-tzip")} + switches
                                                       + QStringList{QFileInfo(zipPath).absoluteFilePath()} + names);
    // waitForFinished also returns false when the program could not be started, so no separate
    // start check is needed.
    if (!sevenZip.waitForFinished(30000) || sevenZip.exitStatus() != QProcess::NormalExit || sevenZip.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("7zz failed: ") + sevenZip.errorString() + QLatin1Char(' ')
                   + QString::fromLocal8Bit(sevenZip.readAllStandardError() + sevenZip.readAllStandardOutput());
        return false;
    }
    return true;
}

}  // namespace qvzip::test
