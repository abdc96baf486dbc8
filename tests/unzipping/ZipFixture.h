#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>

namespace qvzip::test {

// One entry of an archive built for a test. Names ending in "/" are folder entries.
struct FixtureEntry {
    QString name;
    QByteArray data;
    std::array<int, 6> date = {2024, 5, 17, 13, 45, 30};  // year .. second; {1980,0,0,0,0,0} is a zero date
    unsigned mode = 0100644;                               // Unix file mode stored in the external attributes
    bool deflate = true;
};

// Builds archives with Python's zipfile, a peer independent of our own libraries.
class ZipFixture {
public:
    // Writes `entries` to `zipPath`; false with the interpreter's complaint in `error`.
    static bool write(const QString &zipPath, const QList<FixtureEntry> &entries, QString *error = nullptr);
    // Writes the files among `entries` encrypted with `password`, by our own archive
    // component as the zipping wizard drives it (traditional zip encryption).
    static bool writeEncrypted(const QString &zipPath, const QList<FixtureEntry> &entries, const QString &password,
                               QString *error = nullptr);
    // Writes the files among `entries` with 7-Zip, WinZip AES-256 under `password`.
    static bool write7zAes(const QString &zipPath, const QList<FixtureEntry> &entries, const QString &password,
                           QString *error = nullptr);
    // The entries as 7zz writes them with these switches (-mm=BZip2 and so on).
    static bool write7z(const QString &zipPath, const QList<FixtureEntry> &entries, const QStringList &switches,
                        QString *error = nullptr);
    // Flips one byte in the middle of the stored data of `entryName`.
    static bool damage(const QString &zipPath, const QString &entryName, QString *error = nullptr);
    // Compressed size of an entry as the peer reads it.
    static qint64 compressedSize(const QString &zipPath, const QString &entryName);
    // Writes `count` stored one-byte entries "dNNN/fNNNNNN.txt", 100 to a folder,
    // directly: a listing of this size would take the peer many seconds to build.
    static bool writeMany(const QString &zipPath, int count);
    // An archive whose directory lists one entry "big/huge.iso" of `size` bytes
    // (`packed` compressed) in Zip64 form, without its data: enough for a listing.
    static bool writeHugeListing(const QString &zipPath, qint64 size, qint64 packed);
    // Data that deflates but is not trivial to compress, `size` bytes long.
    static QByteArray text(int size, char seed = 'a');

private:
    // Lays the files among `entries` out below `folder`; their names, relative to it.
    static QStringList layOut(const QString &folder, const QList<FixtureEntry> &entries, QString *error);
    static bool runPython(const QString &script, const QByteArray &input, QByteArray *output, QString *error);
};

}  // namespace qvzip::test
