// The directory reader: archives built in code, each with the entries, values and
// messages that listing it must give.
#include "ScriptedDialogService.h"
#include "TestZipBuilder.h"
#include "ZipMstr.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// Leaves every field not named here at the TestZipEntry default; tests that need a version, flags
// or a comment set them on the returned copy.
TestZipEntry entry(const QByteArray &name, const QByteArray &data = "data", quint8 host = 0)
{
    TestZipEntry e;
    e.name = name;
    e.data = data;
    e.hostSystem = host;
    return e;
}

// The base archive for most rows. It is returned by value, so a case can change its copy without
// affecting the others.
TestZipArchive threeFiles()
{
    TestZipArchive a;
    a.entries = {entry("alpha.txt", "first file"), entry("folder/beta.txt", "second"), entry("gamma.bin", "3")};
    return a;
}

// In directory order, not sorted: the tests compare lists, so the reader has to keep the order of
// the headers.
const QStringList kThreeNames{"alpha.txt", "folder/beta.txt", "gamma.bin"};
const QString kGarbage = "Warning - Garbage at the end of the zipfile!";
const QString kStructure = "Warning - Error in zip structure!";
const QString kNotZip = "This archive is not a valid Zip archive";

// What one listing gave: the names from Entries() and, from the handlers, each message with its
// code at the same index, plus the number of OnDirUpdate calls.
struct Listing {
    QStringList names;
    QStringList messages;
    QList<int> codes;
    int dirUpdates = 0;
};

// Writes the bytes to path and lists them by setting the file name, which reads the directory
// before it returns. It takes over OnMessage and OnDirUpdate and leaves both empty, so a handler
// that the caller wants to use has to be set after this call.
Listing listBytes(TZipMaster &zm, const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    // Closed before the name is set, so that the component finds all bytes on disk and none left
    // in the write buffer.
    f.close();
    Listing result;
    zm.OnMessage = [&](TZipMaster *, int code, const QString &text) {
        result.messages << text;
        result.codes << code;
    };
    zm.OnDirUpdate = [&](TZipMaster *) { ++result.dirUpdates; };
    zm.setZipFilename(path);
    for (const auto &e : zm.Entries())
        result.names << e.FileName;
    // Both lambdas refer to the local result, which ends with this function; a later listing must
    // not call them.
    zm.OnMessage = nullptr;
    zm.OnDirUpdate = nullptr;
    return result;
}

}  // namespace

class TestZipList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Message boxes are expected to carry this name as their caption; listsArchive checks it.
        QApplication::setApplicationDisplayName("Quorvane Free Fardelkit");
        QVERIFY(m_dir.isValid());
    }

    void listsArchive_data();
    void listsArchive();
    void missingArchiveIsQuiet();
    void folderIsNoArchive();
    void entryFieldsAreVerbatim();
    void zip64ValuesAndManyEntries();
    void agreesWithPythonOnRealZip();
    void settingSameNameListsAgain();

private:
    QTemporaryDir m_dir;
};

// Each row holds the raw bytes of an archive and everything that listing it must give. The last
// two columns go together with the messages: dataStart is the expected DataStartOffset and
// mismatch tells whether the stored directory offset disagrees with where the directory was found.
void TestZipList::listsArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<qint64>("dataStart");
    QTest::addColumn<bool>("mismatch");

    // Undamaged bytes that the rows below copy before they change them, so the order of the rows
    // doesn't matter.
    const QByteArray plain = TestZipBuilder::build(threeFiles());
    QTest::newRow("three entries") << plain << int(cpAuto) << kThreeNames << QStringList() << QString() << qint64(0)
                                   << false;
    QTest::newRow("empty archive") << TestZipBuilder::build({}) << int(cpAuto) << QStringList() << QStringList()
                                   << QString() << qint64(0) << false;
    {
        TestZipArchive a;
        a.comment = "just a comment";
        // Kept in a variable because its full length is also the expected data start.
        const QByteArray bytes = TestZipBuilder::build(a);
        // An empty archive with a comment keeps its logical end as the data start.
        QTest::newRow("empty with comment") << bytes << int(cpAuto) << QStringList() << QStringList()
                                            << QString("just a comment") << qint64(bytes.size()) << false;
    }
    {
        TestZipArchive a = threeFiles();
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end: 15 bytes before it, the zero itself and 11 after it make 27. Only the first 15 may
        // show up in the comment.
        a.comment = QByteArray("made for a test\0hidden part", 27);
        QTest::newRow("comment up to zero byte") << TestZipBuilder::build(a) << int(cpAuto) << kThreeNames
                                                 << QStringList() << QString("made for a test") << qint64(0) << false;
    }
    {
        QByteArray bytes = plain;
        // Brings the file to a multiple of 512. The result is 1 to 512 and never 0: 300 bytes
        // would get 212 more, and a size that already fits would get a full 512.
        const qsizetype fill = 512 - bytes.size() % 512;
        bytes.append(QByteArray(fill, '\0'));
        QTest::newRow("zero filler to 512") << bytes << int(cpAuto) << kThreeNames << QStringList() << QString()
                                            << qint64(0) << false;
        // One non-zero byte at the very end is enough to turn silent filler into garbage, though
        // the entries are still listed.
        bytes[bytes.size() - 1] = 'x';
        QTest::newRow("filler with a non-zero byte") << bytes << int(cpAuto) << kThreeNames << QStringList{kGarbage}
                                                     << QString() << qint64(0) << false;
    }
    {
        TestZipArchive a = threeFiles();
        a.trailing = "appended junk";
        QTest::newRow("garbage after archive") << TestZipBuilder::build(a) << int(cpAuto) << kThreeNames
                                               << QStringList{kGarbage} << QString() << qint64(0) << false;
    }
    {
        TestZipArchive a = threeFiles();
        // With offsets that ignore the 1000 bytes in front, the directory is not where the end
        // record says. The entries are still found, with a warning, the mismatch flag and a data
        // start of 0.
        a.prefix = QByteArray(1000, 'S');
        QTest::newRow("stub in front, offsets not shifted") << TestZipBuilder::build(a) << int(cpAuto) << kThreeNames
                                                            << QStringList{kStructure} << QString() << qint64(0) << true;
        // The same stub, but now the stored offsets count it: no warning, and the data start is
        // the length of the stub.
        a.shiftOffsets = true;
        QTest::newRow("stub in front, offsets shifted") << TestZipBuilder::build(a) << int(cpAuto) << kThreeNames
                                                        << QStringList() << QString() << qint64(1000) << false;
    }
    {
        TestZipBuilder::Layout layout;
        QByteArray bytes = TestZipBuilder::build(threeFiles(), &layout);
        // Spoils the third byte of the second header's signature. The entry before it stays listed
        // and reading stops there, so gamma.bin is missing too although its header is intact.
        bytes[layout.centralHeaders[1] + 2] = 9;
        QTest::newRow("wrong signature midway") << bytes << int(cpAuto) << QStringList{"alpha.txt"}
                                                << QStringList{"A central header signature is wrong"} << QString()
                                                << qint64(0) << false;
    }
    {
        // "äöü.txt" in code page 437, and "é" in UTF-8.
        const QByteArray oem("\x84\x94\x81.txt");
        const QByteArray utf8("caf\xC3\xA9.txt");
        TestZipArchive a;
        // The same bytes under different host systems: in automatic mode hosts 0 and 6 are read as
        // code page 437 and host 3 as UTF-8.
        a.entries = {entry(oem, "x", 0), entry(oem, "x", 6), entry(utf8, "x", 3)};
        TestZipEntry ntfs50 = entry(oem, "x", 11);
        // For host 11 the version decides: with 50 the name is read as code page 437, while the
        // entry below, with the default version, is read as UTF-8.
        ntfs50.madeByVersion = 50;
        TestZipEntry ntfs20 = entry(utf8, "x", 11);
        TestZipEntry flagged = entry(utf8, "x", 0);
        // Bit 11 of the flags declares the name to be UTF-8. It outranks both the host system and
        // the chosen code page, so this entry reads the same in all three rows.
        flagged.flags = 0x0800;
        a.entries << ntfs50 << ntfs20 << flagged;
        const QByteArray bytes = TestZipBuilder::build(a);
        const QString oemName = QString::fromUtf8("äöü.txt");
        const QString cafe = QString::fromUtf8("café.txt");
        // The UTF-8 name misread as code page 437: the two bytes of the accented letter, C3 and
        // A9, become two characters.
        const QString cafeOem = QString::fromUtf8("caf├⌐.txt");
        QTest::newRow("code pages, auto")
            << bytes << int(cpAuto) << QStringList{oemName, oemName, cafe, oemName, cafe, cafe} << QStringList()
            << QString() << qint64(0) << false;
        // Bytes left unconverted that are not UTF-8 still read as CP437: as
        // Latin-1 they would be control characters.
        QTest::newRow("code pages, none")
            << bytes << int(cpNone) << QStringList{oemName, oemName, cafe, oemName, cafe, cafe}
            << QStringList() << QString() << qint64(0) << false;
        // Forcing the OEM code page changes only the UTF-8 names without the flag, the third and
        // the fifth; the last keeps its proper reading.
        QTest::newRow("code pages, OEM")
            << bytes << int(cpOEM) << QStringList{oemName, oemName, cafeOem, oemName, cafeOem, cafe}
            << QStringList() << QString() << qint64(0) << false;
    }
    {
        TestZipArchive a = threeFiles();
        a.zip64EndRecords = true;
        // Only the middle entry gets the extra field, so entries with and without it are read from
        // one directory.
        a.entries[1].zip64 = true;
        QTest::newRow("zip64 end records and extra field") << TestZipBuilder::build(a) << int(cpAuto) << kThreeNames
                                                           << QStringList() << QString() << qint64(0) << false;
        // Reuses the archive above with its zip64 parts, so the shift has to be right in the zip64
        // records as well.
        a.prefix = QByteArray(777, 'S');
        a.shiftOffsets = true;
        QTest::newRow("zip64 behind a stub") << TestZipBuilder::build(a) << int(cpAuto) << kThreeNames
                                             << QStringList() << QString() << qint64(777) << false;
    }
    // Damaged and foreign files.
    QTest::newRow("zero bytes") << QByteArray() << int(cpAuto) << QStringList() << QStringList{kNotZip} << QString()
                                << qint64(0) << false;
    // Has the signature of an end record but only 10 bytes, where the fixed part of the record
    // takes 22.
    QTest::newRow("shorter than an end record") << QByteArray("PK\x05\x06 short") << int(cpAuto) << QStringList()
                                                << QStringList{kNotZip} << QString() << qint64(0) << false;
    // Longer than the 65557 bytes (22 plus a comment of at most 65535) in which an end record can
    // lie, so the search has to give up without having reached the start of the file.
    QTest::newRow("text file") << QByteArray(70000, 'a') << int(cpAuto) << QStringList() << QStringList{kNotZip}
                               << QString() << qint64(0) << false;
    // There is no end record here either, but the marker at the start gets the user a more useful
    // message than the one for a file that is no archive.
    QTest::newRow("first part of a spanned set")
        << QByteArray("PK\x07\x08PK\x03\x04 and nothing more of it") << int(cpAuto) << QStringList()
        << QStringList{"This is the first file in a backup set,\nplease choose the last file of this set"} << QString()
        << qint64(0) << false;
    // Takes off the 22 bytes of the end record and 8 more of the last header, so nothing is left
    // to locate the directory by.
    QTest::newRow("cut inside the directory") << plain.left(plain.size() - 30) << int(cpAuto) << QStringList()
                                              << QStringList{kNotZip} << QString() << qint64(0) << false;
    {
        // The end record claims more entries than there are headers: the next read
        // runs into the end record and comes up short.
        QByteArray bytes = plain;
        const qsizetype end = bytes.lastIndexOf("PK\x05\x06");
        // Low byte of the total entry count, raised from 3 to 5. After the third header only the
        // 22 bytes of the end record are left, fewer than the 46 of a central header. The three
        // entries already read are kept.
        bytes[end + 10] = 5;
        QTest::newRow("count larger than the directory") << bytes << int(cpAuto) << kThreeNames
                                                         << QStringList{"Error while reading a central header"}
                                                         << QString() << qint64(0) << false;
        QByteArray huge = plain;
        // The directory size. Counting back that far from the end record leads to before the start
        // of the file, so no entry can be read and the data start is left at the file's length.
        qToLittleEndian<quint32>(0x7FFFFFF0u, huge.data() + end + 12);
        QTest::newRow("directory size past the start") << huge << int(cpAuto) << QStringList()
                                                       << QStringList{kStructure, "Seek error reading Zip archive!"}
                                                       << QString() << qint64(huge.size()) << true;
        QByteArray offset = plain;
        // The stored directory offset. All names are still listed, which shows that the directory
        // is found from its size and the end record; the stored value only causes the warning.
        qToLittleEndian<quint32>(0xFFFFFF00u, offset.data() + end + 16);
        QTest::newRow("stored offset past the end") << offset << int(cpAuto) << kThreeNames
                                                    << QStringList{kStructure} << QString() << qint64(0) << true;
    }
    {
        TestZipBuilder::Layout layout;
        QByteArray bytes = TestZipBuilder::build(threeFiles(), &layout);
        // The name length of the third header. That entry has no complete name and is left out,
        // while the two before it stay.
        qToLittleEndian<quint16>(60000, bytes.data() + layout.centralHeaders[2] + 28);
        QTest::newRow("name runs past the end") << bytes << int(cpAuto) << QStringList{"alpha.txt", "folder/beta.txt"}
                                                << QStringList{"Error while reading a central file name"}
                                                << QString() << qint64(0) << false;
        QByteArray comment = TestZipBuilder::build(threeFiles(), &layout);
        // The comment length of the third header. By then the name has been read, so unlike in the
        // row above the entry stays in the list.
        qToLittleEndian<quint16>(60000, comment.data() + layout.centralHeaders[2] + 32);
        QTest::newRow("entry comment runs past the end") << comment << int(cpAuto) << kThreeNames
                                                         << QStringList{"Error while reading a file comment"}
                                                         << QString() << qint64(0) << false;
    }
    {
        QByteArray bytes = plain;
        const qsizetype end = bytes.lastIndexOf("PK\x05\x06");
        // The archive comment's length: 500 claimed, 13 bytes present. The reader takes what is
        // there as the comment and warns.
        qToLittleEndian<quint16>(500, bytes.data() + end + 20);
        bytes.append("short comment");
        QTest::newRow("archive comment runs past the end") << bytes << int(cpAuto) << kThreeNames
                                                           << QStringList{kGarbage} << QString("short comment")
                                                           << qint64(0) << false;
    }
}

// Lists each row twice with the same component, first with message boxes and then unattended, and
// expects the same messages both times. All rows share one file name, since listBytes overwrites
// the file.
void TestZipList::listsArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, codePage);
    QFETCH(QStringList, names);
    QFETCH(QStringList, messages);
    QFETCH(QString, comment);
    QFETCH(qint64, dataStart);
    QFETCH(bool, mismatch);

    ScriptedDialogService dialogs;
    TZipMaster zm;
    zm.setCodePage(CodePageOpts(codePage));
    const Listing got = listBytes(zm, m_dir.filePath("case.zip"), bytes);
    QCOMPARE(got.names, names);
    QCOMPARE(zm.EntryCount(), names.size());
    QCOMPARE(got.messages, messages);
    // Messages of the component itself reach OnMessage with code 0; a non-zero code is for those
    // of the libraries.
    QCOMPARE(got.codes, QList<int>(messages.size(), 0));
    // Each message is shown in a box as well as sent to OnMessage, in the same order.
    QCOMPARE(dialogs.messageTexts(), messages);
    for (const auto &shown : dialogs.shown())
        QCOMPARE(shown.caption, QString("Quorvane Free Fardelkit"));
    // One update per listing, even for a file that turns out to be no archive, so that a window
    // showing the old entries gets to clear them.
    QCOMPARE(got.dirUpdates, 1);
    QCOMPARE(zm.ArchiveComment(), comment);
    QCOMPARE(zm.DataStartOffset(), dataStart);
    QCOMPARE(zm.OffsetMismatch(), mismatch);

    // Unattended: the same messages reach OnMessage and no box is shown.
    dialogs.clear();
    zm.setUnattended(true);
    const Listing quiet = listBytes(zm, m_dir.filePath("case.zip"), bytes);
    QCOMPARE(quiet.messages, messages);
    QCOMPARE(dialogs.shown().size(), size_t(0));
}

// Naming an archive that does not exist yet is normal before adding to it: the list is empty and
// reported once, without a message. The component is left attended, so that an unwanted box would
// be counted.
void TestZipList::missingArchiveIsQuiet()
{
    ScriptedDialogService dialogs;
    TZipMaster zm;
    int updates = 0;
    int messages = 0;
    zm.OnDirUpdate = [&](TZipMaster *sender) {
        QCOMPARE(sender, &zm);
        ++updates;
    };
    zm.OnMessage = [&](TZipMaster *, int, const QString &) { ++messages; };
    zm.setZipFilename(m_dir.filePath("does-not-exist.zip"));
    QCOMPARE(zm.EntryCount(), 0);
    QCOMPARE(updates, 1);
    QCOMPARE(messages, 0);
    QCOMPARE(dialogs.shown().size(), size_t(0));
    QCOMPARE(zm.DataStartOffset(), qint64(0));
}

void TestZipList::folderIsNoArchive()
{
    ScriptedDialogService dialogs;
    TZipMaster zm;
    zm.setUnattended(true);
    // The path exists but is a folder. Unlike a path that does not exist, this one does set an
    // error.
    QDir(m_dir.path()).mkpath("folder.zip");
    zm.setZipFilename(m_dir.filePath("folder.zip"));
    QCOMPARE(zm.EntryCount(), 0);
    QCOMPARE(zm.LastErrCode(), int(ZipMsg::InputFileMissing));
    QCOMPARE(zm.LastMessage(), QString("Input file does not exist"));
}

// Checks the second entry rather than the first, because its header offset is not 0 and depends on
// the entry before it.
void TestZipList::entryFieldsAreVerbatim()
{
    TestZipArchive a;
    TestZipEntry e = entry("dir/name.txt", "hello world", 3);
    e.madeByVersion = 63;
    e.comment = "entry comment";
    a.entries = {entry("first", "1"), e};
    const QByteArray bytes = TestZipBuilder::build(a);
    TZipMaster zm;
    zm.setUnattended(true);
    listBytes(zm, m_dir.filePath("fields.zip"), bytes);
    QCOMPARE(zm.EntryCount(), 2);
    const ZipDirEntry &d = zm.Entries()[1];
    QCOMPARE(d.MadeByVersion, quint8(63));
    QCOMPARE(d.HostSystem, quint8(3));
    QCOMPARE(d.VersionNeeded, quint16(20));
    QCOMPARE(d.CompressionMethod, quint16(0));
    // The date is in the high word as year since 1980 (44), month and day, shifted by 9, 5 and 0
    // bits; the time is in the low word with hours shifted by 11 and minutes by 5. The seconds,
    // kept in steps of two, are 0.
    QCOMPARE(d.DosDateTime, quint32((((2024u - 1980u) << 9 | 5u << 5 | 17u) << 16) | (12u << 11 | 30u << 5)));
    QCOMPARE(d.Crc32, quint32(0x0D4A1185));  // CRC-32 of "hello world"
    // With method 0 the data is stored as it is, so both sizes are the 11 bytes of the text.
    QCOMPARE(d.CompressedSize, 11);
    QCOMPARE(d.UncompressedSize, 11);
    QCOMPARE(d.FileNameLength, quint16(12));
    QCOMPARE(d.FileCommentLength, quint16(13));
    // The Unix mode sits in the upper 16 bits: a regular file with permissions 644.
    QCOMPARE(d.ExternalAttributes, quint32(0100644u << 16));
    // The first entry takes up 30 bytes of fixed local header, 5 for its name and 1 of data, so
    // the second starts at 36.
    QCOMPARE(d.LocalHeaderOffset, quint32(30 + 5 + 1));
    QCOMPARE(d.LocalHeaderOffset64, qint64(36));
    QCOMPARE(d.Size64, qint64(11));
    QCOMPARE(d.FileName, QString("dir") + QDir::separator() + "name.txt");
    QCOMPARE(d.FileComment, QString("entry comment"));
}

// Covers two limits at once: a size that doesn't fit in 32 bits and a number of entries that
// doesn't fit in 16. The large size is only claimed in the extra field, so the test file itself
// stays small.
void TestZipList::zip64ValuesAndManyEntries()
{
    TestZipArchive a;
    TestZipEntry big = entry("big.iso", "tiny stand-in", 3);
    big.zip64 = true;
    big.claimedSize = 5LL * 1024 * 1024 * 1024;  // what a 5 GiB entry's extra field says
    a.entries << big;
    // With the entry above this makes 70001, more than the 65535 that the plain end record can
    // count, so the true number has to come from the zip64 records.
    for (int i = 0; i < 70000; ++i)
        a.entries << entry("f" + QByteArray::number(i), QByteArray(), 3);
    a.zip64EndRecords = true;
    const QByteArray bytes = TestZipBuilder::build(a);
    TZipMaster zm;
    zm.setUnattended(true);
    QString lastMessage;
    zm.OnMessage = [&](TZipMaster *, int, const QString &t) { lastMessage = t; };
    const QString path = m_dir.filePath("zip64.zip");
    listBytes(zm, path, bytes);
    QCOMPARE(lastMessage, QString());
    QCOMPARE(zm.EntryCount(), 70001);
    QVERIFY(zm.IsZip64());
    const ZipDirEntry &d = zm.Entries().first();
    // The 32-bit field holds all ones to point to the extra field and reads as -1 in a signed
    // field. Callers have to use Size64 for the real value.
    QCOMPARE(d.UncompressedSize, -1);
    QCOMPARE(d.Size64, 5LL * 1024 * 1024 * 1024);
    QCOMPARE(d.CompressedSize64, 5LL * 1024 * 1024 * 1024);
    QCOMPARE(d.LocalHeaderOffset64, qint64(0));
    // The last name proves that the directory was read to its end and not just counted.
    QCOMPARE(zm.Entries().last().FileName, QString("f69999"));
}

void TestZipList::agreesWithPythonOnRealZip()
{
    // An archive from the platform's zip tool, listed by us and by Python's zipfile.
    QTemporaryDir src;
    QDir(src.path()).mkpath("sub/deeper");
    // The files differ in size, 1185, 1333 and 1592 bytes, and consist of one repeated letter.
    // They compress well, so a mix-up of the two sizes would show.
    for (const QString name : {"a.txt", "sub/b.dat", "sub/deeper/c.txt"}) {
        QFile f(src.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(1000 + name.size() * 37, name.at(0).toLatin1()));
    }
    const QString zipPath = m_dir.filePath("tool.zip");
    // The zip tool adds to an archive that already exists, so a leftover would bring in entries of
    // its own.
    QFile::remove(zipPath);
    QProcess zip;
    zip.setWorkingDirectory(src.path());
    // With -z the tool reads the archive comment from standard input, up to a line with a single
    // dot; that is what is written and closed below.
    zip.start("zip", {"-q", "-r", "-z", zipPath, "."});
    zip.write("archive comment from zip\n.\n");
    zip.closeWriteChannel();
    QVERIFY(zip.waitForFinished());
    QVERIFY2(zip.exitCode() == 0, "zip could not build the archive");

    QProcess py;
    // Prints one line per entry: name, size, compressed size, CRC as eight hex digits and header
    // offset. The format further down has to match it character for character.
    py.start("/usr/bin/python3",
             {"-c", "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
                    "for i in z.infolist(): print('%s|%d|%d|%08x|%d' % (i.filename,i.file_size,i.compress_size,"
                    "i.CRC,i.header_offset))",
              zipPath});
    QVERIFY(py.waitForFinished());
    const QStringList expected = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // If Python fails it prints nothing to standard output; without this check the cause would be
    // hidden behind a confusing list difference.
    QVERIFY(!expected.isEmpty());

    TZipMaster zm;
    zm.setUnattended(true);
    zm.setZipFilename(zipPath);
    QStringList ours;
    for (const auto &e : zm.Entries())
        ours << QString("%1|%2|%3|%4|%5")
                    .arg(e.FileName)
                    .arg(e.Size64)
                    .arg(e.CompressedSize64)
                    .arg(e.Crc32, 8, 16, QChar('0'))
                    .arg(e.LocalHeaderOffset64);
    // Both lists follow the directory's order and include the folder entries that the recursive
    // zip run stores, with their closing slash.
    QCOMPARE(ours, expected);
    QCOMPARE(zm.ArchiveComment(), QString("archive comment from zip"));
    QCOMPARE(zm.LastMessage(), QString());
}

void TestZipList::settingSameNameListsAgain()
{
    TZipMaster zm;
    zm.setUnattended(true);
    const QString path = m_dir.filePath("again.zip");
    listBytes(zm, path, TestZipBuilder::build(threeFiles()));
    int updates = 0;
    // Set after listBytes, which clears the handlers when it returns; the count therefore covers
    // only the second listing.
    zm.OnDirUpdate = [&](TZipMaster *) { ++updates; };
    QFile::remove(path);
    zm.setZipFilename(path);  // same value: lists again and finds nothing now
    QCOMPARE(updates, 1);
    QCOMPARE(zm.EntryCount(), 0);
}

QTEST_MAIN(TestZipList)
#include "tst_ziplist.moc"
