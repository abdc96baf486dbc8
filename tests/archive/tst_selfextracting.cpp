// The self-extracting conversion: the file it writes, its result codes and messages,
// and what outside tools and our stub make of the result.
#include "ScriptedDialogService.h"
#include "TestZipBuilder.h"
#include "ZipMstr.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// Twelve bytes of text and 988 filler bytes make a stub of 1000 bytes. With the 256-byte settings
// block after it, the archive in a converted file starts at 1256, the shift that the offset checks
// below count on.
const QByteArray kStub = QByteArray("#!fake stub\n") + QByteArray(988, '\x90');

// Gives an empty array both for an empty file and for one that cannot be opened, so a test that
// must tell the two apart checks for existence itself.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held before. The parent folder must exist already, since nothing here
// creates it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// The order of the entries matters: tests pick entries 1 and 2 by index and work out offsets from
// the names and lengths before them. Some tests build the sample a second time to get the bytes
// they expect, so it must come out the same on every call.
TestZipArchive sample()
{
    TestZipArchive a;
    for (const char *name : {"readme.txt", "docs/guide.txt", "bin/tool"}) {
        TestZipEntry e;
        e.name = name;
        // The data length follows from the name: "contents of " is 12 bytes, so readme.txt (10
        // bytes) holds 22. The offset check in writesStubBlockAndShiftedArchive uses these
        // numbers.
        e.data = QByteArray("contents of ") + name;
        e.hostSystem = 3;
        // Just docs/guide.txt starts with 'd', so entry 1 alone carries a comment. That shows
        // whether a comment stays with its own entry after the conversion.
        e.comment = name[0] == 'd' ? "entry comment" : "";
        a.entries << e;
    }
    a.comment = "archive comment";
    return a;
}

// Exit code of a peer tool, with its output for the failure message.
int run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    // The two negative results stand apart from a tool's own exit code: -100 when the program did
    // not start or ran past 60 seconds, -101 when it crashed. Callers compare with 0, so either
    // one fails the test. On -100 the output string is left as it was.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return -100;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -101;
}

}  // namespace

// QtTest keeps column values in QVariant, so both types must be known to the meta-type system
// before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(SFXOpts)
Q_DECLARE_METATYPE(SfxResult)

class TestSelfExtracting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // QtTest calls this before every test function and again before every data row, after
    // initTestCase has run once.
    void init();
    void writesStubBlockAndShiftedArchive_data();
    void writesStubBlockAndShiftedArchive();
    void failures_data();
    void failures();
    void archiveWithUnshiftedStubIsCopiedWhole();
    void zip64OffsetsAreShifted();
    void deletionGoesToTrash();
    void deletionNeverWritesIntoCurrentFolder_data();
    void deletionNeverWritesIntoCurrentFolder();
    void realStubExtractsResult();

private:
    QString stubPath() const { return m_dir.filePath("stub.bin"); }
    // Removed with everything below it when the test object goes, including the work folders and
    // the trash that initTestCase sets up.
    QTemporaryDir m_dir;
    // Folder of the current round, set by init(). Tests put their archives and results here.
    QString m_work;
};

void TestSelfExtracting::initTestCase()
{
    // A failure here ends the run before any test function starts, so the others can take the
    // folder for granted.
    QVERIFY(m_dir.isValid());
    writeFile(stubPath(), kStub);
    // Anything moved to the desktop's trash lands below the test's own folder.
    QDir().mkpath(m_dir.filePath("xdg-data"));
    // This holds for the whole process, so it has to be set before the first test that deletes a
    // file. deletionNeverWritesIntoCurrentFolder points it elsewhere for a while and then puts it
    // back.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("xdg-data")));
}

void TestSelfExtracting::init()
{
    // The counter outlives the single call, so the rounds get work1, work2 and so on. Without
    // that, a Sample.exe left by one data row would already be there for the next.
    static int round = 0;
    m_work = m_dir.filePath(QString("work%1").arg(++round));
    QDir().mkpath(m_work);
}

// The bits column is the flag byte expected in the settings block. Most rows switch one thing,
// which ties one bit to one setting; the last rows combine flags and fill the block to its limit.
void TestSelfExtracting::writesStubBlockAndShiftedArchive_data()
{
    QTest::addColumn<SFXOpts>("options");
    QTest::addColumn<int>("overwrite");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("defaultDir");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("bits");
    QTest::newRow("defaults") << SFXOpts(SFXCheckSize) << int(OvrConfirm) << "Self-extracting Archive" << ""
                              << "" << 0x00;
    QTest::newRow("ask command line") << SFXOpts(SFXCheckSize | SFXAskCmdLine) << int(OvrConfirm) << "c" << "d"
                                      << "e" << 0x01;
    QTest::newRow("ask files") << SFXOpts(SFXCheckSize | SFXAskFiles) << int(OvrConfirm) << "" << "" << "" << 0x02;
    QTest::newRow("hide overwrite box") << SFXOpts(SFXCheckSize | SFXHideOverWriteBox) << int(OvrConfirm) << ""
                                        << "" << "" << 0x04;
    QTest::newRow("overwrite always") << SFXOpts(SFXCheckSize) << int(OvrAlways) << "" << "" << "" << 0x08;
    QTest::newRow("overwrite never") << SFXOpts(SFXCheckSize) << int(OvrNever) << "" << "" << "" << 0x10;
    // This flag works the other way round: leaving SFXCheckSize out sets 0x20. That is why the
    // rows testing other bits pass SFXCheckSize.
    QTest::newRow("no size check") << SFXOpts() << int(OvrConfirm) << "" << "" << "" << 0x20;
    QTest::newRow("auto run") << SFXOpts(SFXCheckSize | SFXAutoRun) << int(OvrConfirm) << "Setup" << "/opt/app"
                              << "setup.sh --quiet" << 0x40;
    // All the option bits together: 0x01 + 0x02 + 0x04 + 0x40, plus 0x10 for never overwriting and
    // 0x20 for the absent size check, give 0x77. The caption has five characters but seven UTF-8
    // bytes, so a length counted in characters would show up here.
    QTest::newRow("everything") << SFXOpts(SFXAskCmdLine | SFXAskFiles | SFXAutoRun | SFXHideOverWriteBox)
                                << int(OvrNever) << QString::fromUtf8("Größe") << "x" << "" << 0x77;
    // The largest text that fits: 256 bytes less the 7 in front of the texts leaves 249, and no
    // zero padding remains. The "long" row of failures() goes one byte further and is refused.
    QTest::newRow("249 bytes of text") << SFXOpts(SFXCheckSize) << int(OvrConfirm) << QString(100, 'c')
                                       << QString(100, 'd') << QString(49, 'e') << 0x00;
}

// Converts one archive per row, then checks the result three ways: byte by byte, through the
// component's own listing, and with two outside zip readers.
void TestSelfExtracting::writesStubBlockAndShiftedArchive()
{
    QFETCH(SFXOpts, options);
    QFETCH(int, overwrite);
    QFETCH(QString, caption);
    QFETCH(QString, defaultDir);
    QFETCH(QString, commandLine);
    QFETCH(int, bits);

    const QString zip = m_work + "/Sample.Zip";
    const QByteArray archive = TestZipBuilder::build(sample());
    writeFile(zip, archive);
    ScriptedDialogService dialogs;
    TZipMaster zm;
    zm.setZipFilename(zip);
    zm.setSFXPath(stubPath());
    zm.setSFXOptions(options);
    zm.setSFXOverWriteMode(OvrOpts(overwrite));
    zm.setSFXCaption(caption);
    zm.setSFXDefaultDir(defaultDir);
    zm.setSFXCommandLine(commandLine);
    // The default setting sends deleted files to the trash, which deletionGoesToTrash covers.
    zm.setHowToDelete(htdFinal);
    QCOMPARE(zm.MakeSelfExtracting(), SfxOk);
    QCOMPARE(dialogs.shown().size(), size_t(0));

    const QString exe = m_work + "/Sample.exe";
    // After a conversion the component names the new file, so the listing checks further down
    // describe the .exe and not the deleted archive. The mixed-case extension .Zip is replaced
    // like any other spelling.
    QCOMPARE(zm.ZipFilename(), exe);
    QVERIFY(!QFile::exists(zip));
    const QByteArray bytes = readAll(exe);
    const qint64 shift = kStub.size() + 256;
    // The conversion may rewrite offsets inside the archive but must not add or drop a byte of it.
    QCOMPARE(bytes.size(), shift + archive.size());
    QCOMPARE(bytes.left(kStub.size()), kStub);
    // Layout of the block: three signature bytes, the flag byte, three length bytes for caption,
    // folder and command line, then the three texts from byte 7 with nothing between them. The
    // lengths are what separates the texts again.
    const QByteArray block = bytes.mid(kStub.size(), 256);
    const QByteArray texts = caption.toUtf8() + defaultDir.toUtf8() + commandLine.toUtf8();
    QCOMPARE(block.left(3), QByteArray("MPU"));
    // Plain char may be signed, so the cast makes the byte read as 0 to 255 before it is compared
    // with an int.
    QCOMPARE(int(quint8(block[3])), bits);
    QCOMPARE(int(quint8(block[4])), int(caption.toUtf8().size()));
    QCOMPARE(int(quint8(block[5])), int(defaultDir.toUtf8().size()));
    QCOMPARE(int(quint8(block[6])), int(commandLine.toUtf8().size()));
    QCOMPARE(block.mid(7, texts.size()), texts);
    // Unused space has to be zero. In the row with 249 bytes of text both sides are empty.
    QCOMPARE(block.mid(7 + texts.size()), QByteArray(256 - 7 - texts.size(), '\0'));

    // The listing of the new file: no structure warning, data after stub and block.
    QCOMPARE(zm.EntryCount(), 3);
    QVERIFY(!zm.OffsetMismatch());
    QCOMPARE(zm.DataStartOffset(), shift);
    // Entry 1 follows entry 0, which takes a 30-byte local header, 10 bytes of name and 22 bytes
    // of stored data. With the shift of 1256 that gives 1318.
    QCOMPARE(zm.Entries()[1].LocalHeaderOffset64, shift + 30 + 10 + 22);
    QCOMPARE(zm.ArchiveComment(), QString("archive comment"));
    QCOMPARE(zm.Entries()[1].FileComment, QString("entry comment"));

    QString out;
    QCOMPARE(run("unzip", {"-t", exe}, &out), 0);
    // unzip can find its way in a file whose offsets ignore the data in front, but then it reports
    // extra bytes. Their absence shows that the offsets were really shifted.
    QVERIFY2(!out.contains("extra bytes"), qPrintable(out));
    // testzip() returns the name of the first damaged entry or None, so exit code 0 means every
    // checksum was right.
    QCOMPARE(run("/usr/bin/python3", {"-c", "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                            "sys.exit(1 if z.testzip() else 0)",
                                      exe}, &out),
             0);
}

// An empty message means that neither the event nor a dialog may report anything; the result code
// is then the whole answer.
void TestSelfExtracting::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<SfxResult>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("archive missing") << "missing" << SfxRefused << "Error - no zip file specified!";
    // 100 + 100 + 50 bytes is one more than the block can hold. The sum at the end of the message
    // is compared as well.
    QTest::newRow("texts of 250 bytes")
        << "long" << SfxRefused
        << "Error - On or more of the 4 property strings mentioned below exceeds 255 characters!"
           "\r\nSFXCaption + SFXDefaultDir + SFXCommandLine = 250";
    QTest::newRow("stub missing") << "nostub" << SfxRefused << "Error - ZIPSFX.BIN not found!";
    QTest::newRow("not a .zip name") << "txt" << SfxRefused << "Error: input file is not a zip file";
    QTest::newRow("output cannot be created") << "exe-is-folder" << SfxCreateFailed << "";
    // A folder passes as an existing stub path and fails when it is read, hence a different result
    // from the row where the stub is missing.
    QTest::newRow("stub cannot be read") << "stub-is-folder" << SfxReadFailed << "";
    QTest::newRow("archive is no zip") << "garbage" << SfxReadFailed << "";
}

// Each row spoils one thing before the conversion. Whatever went wrong, the archive must still be
// there unchanged, still be the current one, and have no new file beside it.
void TestSelfExtracting::failures()
{
    QFETCH(QString, setup);
    QFETCH(SfxResult, result);
    QFETCH(QString, message);

    QString zip = m_work + "/archive.zip";
    QByteArray archive = TestZipBuilder::build(sample());
    if (setup == "txt")
        zip = m_work + "/archive.txt";
    if (setup == "garbage")
        archive = "this is not an archive at all";
    if (setup != "missing")
        writeFile(zip, archive);
    // Both archive.zip and archive.txt lead to archive.exe, so one path serves every row.
    const QString exe = QFileInfo(zip).path() + "/archive.exe";
    // The subfolder keeps the folder from being empty, so it cannot be removed as an empty one to
    // make room. It also shows afterwards that nothing was cleared away.
    if (setup == "exe-is-folder")
        QDir().mkpath(exe + "/keep");

    ScriptedDialogService dialogs;
    TZipMaster zm;
    // Unattended just while the name is set: a complaint about a missing or unreadable archive at
    // that point would land in the dialogs before the handler below is in place, and the two lists
    // would differ.
    zm.setUnattended(true);
    zm.setZipFilename(zip);
    zm.setUnattended(false);
    zm.setHowToDelete(htdFinal);
    zm.setSFXPath(stubPath());
    if (setup == "nostub")
        zm.setSFXPath(m_work + "/no-such-stub.bin");
    if (setup == "stub-is-folder")
        zm.setSFXPath(m_work);
    if (setup == "long") {
        zm.setSFXCaption(QString(100, 'c'));
        zm.setSFXDefaultDir(QString(100, 'd'));
        zm.setSFXCommandLine(QString(50, 'e'));
    }
    QStringList messages;
    // A failed QCOMPARE leaves this lambda and not the test. The test is still marked as failed,
    // and the message is missing from the list too.
    zm.OnMessage = [&](TZipMaster *, int code, const QString &text) {
        QCOMPARE(code, 0);
        messages << text;
    };
    QCOMPARE(zm.MakeSelfExtracting(), result);
    QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
    // The event and the dialogs must carry the same texts in the same order.
    QCOMPARE(dialogs.messageTexts(), messages);
    // A stub path that leads nowhere is not kept: the property comes back empty.
    if (setup == "nostub")
        QCOMPARE(zm.SFXPath(), QString());
    // Nothing lost, nothing half-written.
    QCOMPARE(zm.ZipFilename(), zip);
    if (setup != "missing")
        QCOMPARE(readAll(zip), archive);
    if (setup == "exe-is-folder")
        QVERIFY(QFileInfo::exists(exe + "/keep"));
    else
        QVERIFY(!QFileInfo::exists(exe));
    // Hidden files are included so that a leftover temporary file cannot go unnoticed. Folders are
    // not listed, so the one standing in for archive.exe does not count.
    const QStringList left = QDir(QFileInfo(zip).path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, setup == "missing" ? QStringList() : QStringList{QFileInfo(zip).fileName()});
}

// The archive already has data in front that its offsets do not count. It is then copied byte for
// byte behind the new stub and block, with no offsets rewritten.
void TestSelfExtracting::archiveWithUnshiftedStubIsCopiedWhole()
{
    TestZipArchive a = sample();
    // These 13 bytes stand before the first entry while the stored offsets still count from the
    // archive proper, which OffsetMismatch reports below.
    a.prefix = "an older stub";
    const QByteArray archive = TestZipBuilder::build(a);
    const QString zip = m_work + "/old.zip";
    writeFile(zip, archive);
    TZipMaster zm;
    zm.setUnattended(true);
    zm.setZipFilename(zip);
    QVERIFY(zm.OffsetMismatch());
    zm.setSFXPath(stubPath());
    zm.setHowToDelete(htdFinal);
    QCOMPARE(zm.MakeSelfExtracting(), SfxOk);
    // The block is taken from the result itself, so its content is not judged here. The comparison
    // fixes the stub, the untouched archive and the total length.
    QCOMPARE(readAll(m_work + "/old.exe"), kStub + readAll(m_work + "/old.exe").mid(kStub.size(), 256) + archive);
}

void TestSelfExtracting::zip64OffsetsAreShifted()
{
    TestZipArchive a = sample();
    // Zip64 end records and two zip64 entries put offsets in 64-bit fields as well as in the
    // ordinary ones, and both kinds need the shift.
    a.zip64EndRecords = true;
    a.entries[1].zip64 = true;
    a.entries[2].zip64 = true;
    const QString zip = m_work + "/big.zip";
    writeFile(zip, TestZipBuilder::build(a));
    TZipMaster zm;
    zm.setUnattended(true);
    zm.setZipFilename(zip);
    QVERIFY(zm.IsZip64());
    // Read before the conversion, because Entries() describes the new file afterwards.
    const qint64 before = zm.Entries()[2].LocalHeaderOffset64;
    zm.setSFXPath(stubPath());
    zm.setHowToDelete(htdFinal);
    QCOMPARE(zm.MakeSelfExtracting(), SfxOk);
    QVERIFY(!zm.OffsetMismatch());
    QCOMPARE(zm.LastMessage(), QString());
    // The value 0xFFFFFFFF says that the real offset is in the zip64 field. Adding the shift to it
    // would destroy the marker, so it must stay as it is while the 64-bit offset grows by 1256.
    QCOMPARE(zm.Entries()[2].LocalHeaderOffset, 0xFFFFFFFFu);
    QCOMPARE(zm.Entries()[2].LocalHeaderOffset64, before + kStub.size() + 256);
    QString out;
    QCOMPARE(run("/usr/bin/python3", {"-c", "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                            "sys.exit(1 if z.testzip() else 0)",
                                      zm.ZipFilename()}, &out),
             0);
    QCOMPARE(run("unzip", {"-t", zm.ZipFilename()}, &out), 0);
    QVERIFY2(!out.contains("extra bytes"), qPrintable(out));
}

void TestSelfExtracting::deletionGoesToTrash()
{
    const QString zip = m_work + "/keep.zip";
    const QString exe = m_work + "/keep.exe";
    writeFile(zip, TestZipBuilder::build(sample()));
    // The conversion has to replace this file, which makes two files to dispose of: the old
    // program and the archive.
    writeFile(exe, "an earlier program");
    TZipMaster zm;
    zm.setUnattended(true);
    zm.setZipFilename(zip);
    zm.setSFXPath(stubPath());
    QCOMPARE(zm.HowToDelete(), htdAllowUndo);
    QCOMPARE(zm.MakeSelfExtracting(), SfxOk);
    QVERIFY(!QFile::exists(zip));
    QVERIFY(readAll(exe).startsWith(kStub));
    // Both the archive and the earlier program can be had back from the trash.
    QStringList trashed;
    // The trash may be in the data folder set by initTestCase or in a .Trash- folder at the top of
    // the volume, so the whole test folder is searched. Hidden names must be included for the
    // second case.
    for (QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        // Eighteen bytes cover the whole text "an earlier program". For the archive they reach to
        // the end of the CRC in the first local header, enough to recognise it without knowing the
        // name it got in the trash.
        if (path.contains("/Trash/files/") || path.contains("/.Trash-"))
            trashed << readAll(path).left(18);
    }
    QVERIFY(trashed.contains(QByteArray("an earlier program")));
    QVERIFY(trashed.contains(TestZipBuilder::build(sample()).left(18)));
}

void TestSelfExtracting::deletionNeverWritesIntoCurrentFolder_data()
{
    QTest::addColumn<QString>("dataHome");      // below the work folder
    QTest::addColumn<QString>("inTheWay");      // a plain file made there first, if any
    QTest::addColumn<bool>("trashed");          // else deleted for good
    // A fresh account: no data folder at all, so no trash either.
    QTest::newRow("no data folder") << "fresh/.local/share" << QString() << true;
    QTest::newRow("data folder without trash") << "data" << QString() << true;
    // A file where the trash would go: the files are deleted, not dropped elsewhere.
    QTest::newRow("trash cannot be made") << "blocked" << "blocked/Trash" << false;
}

// Runs a conversion with the default deletion from an empty current folder, with the trash in a
// different state per row. Nothing may appear in that folder, whether the files reach the trash or
// are deleted for good.
void TestSelfExtracting::deletionNeverWritesIntoCurrentFolder()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, inTheWay);
    QFETCH(bool, trashed);

    const QString dataFolder = m_work + "/" + dataHome;
    if (!inTheWay.isEmpty()) {
        QDir().mkpath(QFileInfo(m_work + "/" + inTheWay).path());
        writeFile(m_work + "/" + inTheWay, "not a folder");
    }
    // Just this row gets its data folder beforehand. In the "fresh" row the whole chain of folders
    // is missing and has to be created on the way to the trash.
    if (dataHome == "data")
        QDir().mkpath(dataFolder);
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    const QString savedCurrent = QDir::currentPath();
    const QString current = m_work + "/started-here";
    QDir().mkpath(current);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataFolder));
    QDir::setCurrent(current);

    const QString zip = m_work + "/gone.zip";
    const QString exe = m_work + "/gone.exe";
    writeFile(zip, TestZipBuilder::build(sample()));
    writeFile(exe, "an earlier program");
    TZipMaster zm;
    zm.setUnattended(true);
    zm.setZipFilename(zip);
    zm.setSFXPath(stubPath());
    // The result is kept and compared later: a failing QCOMPARE returns at once and would skip the
    // two restoring lines, leaving later tests with the wrong folder and environment.
    const SfxResult result = zm.MakeSelfExtracting();

    QDir::setCurrent(savedCurrent);
    qputenv("XDG_DATA_HOME", savedDataHome);

    QCOMPARE(result, SfxOk);
    QVERIFY(!QFile::exists(zip));
    QVERIFY(readAll(exe).startsWith(kStub));
    QCOMPARE(QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    const QString trash = dataFolder + "/Trash";
    if (!trashed) {
        // The plain file still blocks the place, so no trash folder was made there.
        QVERIFY(!QFileInfo(trash).isDir());
        return;
    }
    // The trash is new in these rows, so the files keep their own names in it and can be looked up
    // directly.
    QCOMPARE(readAll(trash + "/files/gone.zip").left(18), TestZipBuilder::build(sample()).left(18));
    QCOMPARE(readAll(trash + "/files/gone.exe"), QByteArray("an earlier program"));
    // A trashed file is paired with an info file of the same name plus .trashinfo, which desktops
    // need to restore it.
    QVERIFY(QFile::exists(trash + "/info/gone.zip.trashinfo"));
    // The trash is the user's alone: no group or other bits.
    for (const QString &folder : {trash, trash + "/files", trash + "/info"})
        QCOMPARE(QFile::permissions(folder).toInt() & 0x7777, 0x7700);
}

// The whole way with the built stub: archive made by the zip tool, converted, then run as a
// program to unpack itself.
void TestSelfExtracting::realStubExtractsResult()
{
    const QString stub = QStringLiteral(QVZIP_BIN_DIR "/ZipSFX.bin");
    QVERIFY2(QFile::exists(stub), "ZipSFX.bin is missing from the build folder");
    QTemporaryDir src;
    QDir(src.path()).mkpath("folder");
    writeFile(src.filePath("hello.txt"), "hello from the archive\n");
    // Repeated bytes compress well, so the stub has to inflate this entry and not just copy it.
    writeFile(src.filePath("folder/data.bin"), QByteArray(70000, 'q'));
    const QString zip = m_work + "/real.zip";
    QProcess zipTool;
    // Run from the source folder, so the archive holds relative names such as folder/data.bin.
    zipTool.setWorkingDirectory(src.path());
    zipTool.start("zip", {"-q", "-r", zip, "."});
    QVERIFY(zipTool.waitForFinished());
    QCOMPARE(zipTool.exitCode(), 0);

    TZipMaster zm;
    zm.setUnattended(true);
    zm.setZipFilename(zip);
    // An empty path makes the component look for the stub itself. The path it finds is written
    // back to SFXPath, which is checked after the conversion.
    zm.setSFXPath(QString());
    zm.setDLLDirectory(QStringLiteral(QVZIP_BIN_DIR));  // the stub's last place to look
    zm.setHowToDelete(htdFinal);
    QCOMPARE(zm.MakeSelfExtracting(), SfxOk);
    QCOMPARE(zm.SFXPath(), stub);
    const QString exe = m_work + "/real.exe";
    QCOMPARE(run("unzip", {"-t", exe}), 0);
    QVERIFY(QFileInfo(exe).isExecutable());  // runs as it is, no chmod needed
    const QString dest = m_work + "/out";
    QString out;
    // The destination does not exist yet, so the extractor has to create it along with the
    // subfolder.
    QCOMPARE(run(exe, {"--dest", dest, "--yes", "--no-run"}, &out), 0);
    QCOMPARE(readAll(dest + "/hello.txt"), QByteArray("hello from the archive\n"));
    QCOMPARE(readAll(dest + "/folder/data.bin"), QByteArray(70000, 'q'));
}

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included at
// the end.
QTEST_MAIN(TestSelfExtracting)
#include "tst_selfextracting.moc"
