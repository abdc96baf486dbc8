// The library binding, against stand-in libraries that record the request they get
// and call back from a script.
#include "FakeLibHandle.h"
#include "ScriptedDialogService.h"
#include "ZipMstr.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

// Needed so that the option sets can be stored in test data columns and fetched again.
Q_DECLARE_METATYPE(AddOpts)
Q_DECLARE_METATYPE(ExtrOpts)

class TestZipBinding : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void addRequestFields_data();
    void addRequestFields();
    void extractRequestFields_data();
    void extractRequestFields();
    void layoutFollowsVersion_data();
    void layoutFollowsVersion();
    void passwordCutTo80_data();
    void passwordCutTo80();
    void missingLibraryOrEntryPoint_data();
    void missingLibraryOrEntryPoint();
    void currentFolderIsNotSearched();
    void traceReportsLoading();
    void extractMovesIntoExistingBaseDir_data();
    void extractMovesIntoExistingBaseDir();
    void preconditions();
    void tooManySpecsForOlderLayout();
    void encryptionMethodReachesTheRequest_data();
    void encryptionMethodReachesTheRequest();
    void addToMissingExeStartsSelfExtractor();

private:
    // Called first in a test, since it sets several properties; a test overrides what it needs
    // afterwards.
    void prepare(TZipMaster &zm, const QString &variant);
    QTemporaryDir m_dir;
    QString m_archive;
    // Folder the program was started in. Tests that change the current folder return here before
    // they compare, because a failing check would otherwise leave the next test in the wrong
    // place.
    QString m_startFolder;
};

void TestZipBinding::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_archive = m_dir.filePath("archive.zip");
    QVERIFY(writeEmptyArchive(m_archive));
    m_startFolder = QDir::currentPath();
}

void TestZipBinding::prepare(TZipMaster &zm, const QString &variant)
{
    useStandIn(zm, variant, m_archive);
}

// Flags in the request are -1 for true and 0 for false. Two of them are worded negatively,
// noDirEntries and junkDirNames: they are -1 by default, and the "folders" row turns both to 0.
void TestZipBinding::addRequestFields_data()
{
    QTest::addColumn<AddOpts>("options");
    QTest::addColumn<bool>("trace");
    // encrypt hidden noDirEntries verbose junkDirNames recurse forceDOS move update freshen zipTime
    QTest::addColumn<QList<int>>("fields");
    QTest::newRow("defaults") << AddOpts() << false << QList<int>{0, 0, -1, 0, -1, 0, 0, 0, 0, 0, 0};
    // The two options exclude each other in the request. With both set, update is -1 and freshen
    // stays 0.
    QTest::newRow("update wins over freshen")
        << AddOpts(AddFreshen | AddUpdate) << false << QList<int>{0, 0, -1, 0, -1, 0, 0, 0, -1, 0, 0};
    QTest::newRow("freshen alone") << AddOpts(AddFreshen) << false << QList<int>{0, 0, -1, 0, -1, 0, 0, 0, 0, -1, 0};
    QTest::newRow("folders") << AddOpts(AddDirNames | AddSeparateDirs | AddRecurseDirs) << false
                             << QList<int>{0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0};
    QTest::newRow("the rest") << AddOpts(AddEncrypt | AddHiddenFiles | AddForceDOS | AddMove | AddZipTime) << false
                              << QList<int>{-1, -1, -1, 0, -1, 0, -1, -1, 0, 0, -1};
    // The test switches Verbose off, so the -1 in the fourth field can come from tracing alone.
    QTest::newRow("trace asks for verbose too") << AddOpts() << true << QList<int>{0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0};
}

void TestZipBinding::addRequestFields()
{
    QFETCH(AddOpts, options);
    QFETCH(bool, trace);
    QFETCH(QList<int>, fields);
    // The test keeps its own hold on the library, so the record can still be read after the
    // component has finished with it.
    FakeLib lib("v152", "zip");
    TZipMaster zm;
    prepare(zm, "v152");
    zm.setVerbose(false);
    zm.setTrace(trace);
    zm.setAddOptions(options);
    zm.setAddCompLevel(6);
    zm.setTempDir(m_dir.filePath("tmp"));
    zm.Add();
    const FakeRecord &r = lib.record();
    QCOMPARE(r.calls, 1);
    QCOMPARE(r.oldLayout, 0);
    const AddRequestHead &h = r.addHead;
    // The order has to follow the list of names above the fields column, since the values are
    // compared by position.
    const QList<int> got{h.Encrypt, h.HiddenFiles, h.NoDirEntries, h.Verbose, h.JunkDirNames, h.Recurse,
                         h.ForceDOS, h.Move, h.Update, h.Freshen, h.ZipTime};
    QCOMPARE(got, fields);
    QCOMPARE(h.Trace, trace ? -1 : 0);
    QCOMPARE(h.OwnerWindow, uintptr_t(0));
    QCOMPARE(h.Caller, static_cast<void *>(&zm));
    QVERIFY(h.Callback != nullptr);
    // Fixed values, the same whatever options the row sets.
    QCOMPARE(h.Const158, 158);
    QCOMPARE(h.ConstMinus1At56, -1);
    QCOMPARE(h.ConstMinus1At80, -1);
    QCOMPARE(h.Level, 6);
    QCOMPARE(h.Reserved78, int16_t(0));
    // One nonzero bit in any of the reserved fields makes the combined value nonzero, so a single
    // comparison covers them.
    QCOMPARE(h.Reserved24 | h.Reserved36 | h.Reserved40 | h.Reserved48 | h.Reserved64 | h.Reserved68 | h.Reserved92 |
                 h.Reserved104 | h.Reserved112 | h.Reserved116,
             0);
    QCOMPARE(h.SpecCount, 2);
    QCOMPARE(QString(r.archive), m_archive);
    // These specs were not set in this test; they come from prepare().
    QCOMPARE(QString(r.specs[0]), QString("/data/one.txt"));
    QCOMPARE(QString(r.specs[1]), QString("/data/two/*.c"));
    QCOMPARE(r.slotRestZero, 1);
    QCOMPARE(r.tempDirNull, 0);
    QCOMPARE(QString(r.tempDir), m_dir.filePath("tmp"));
    QCOMPARE(r.const7, 7);
    // A run that reached the library uses up the specs. missingLibraryOrEntryPoint checks the
    // opposite case, where they are kept.
    QVERIFY(zm.FSpecArgs().isEmpty());
}

// Here the folder flag is worded positively, unlike in the add request, so the defaults are plain
// zeros.
void TestZipBinding::extractRequestFields_data()
{
    QTest::addColumn<ExtrOpts>("options");
    // test update freshen dirNames overWrite
    QTest::addColumn<QList<int>>("fields");
    QTest::newRow("defaults") << ExtrOpts() << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("update wins over freshen") << ExtrOpts(ExtrUpdate | ExtrFreshen) << QList<int>{0, -1, 0, 0, 0};
    QTest::newRow("freshen alone") << ExtrOpts(ExtrFreshen) << QList<int>{0, 0, -1, 0, 0};
    QTest::newRow("test, folders, overwrite") << ExtrOpts(ExtrTest | ExtrDirNames | ExtrOverWrite)
                                              << QList<int>{-1, 0, 0, -1, -1};
}

void TestZipBinding::extractRequestFields()
{
    QFETCH(ExtrOpts, options);
    QFETCH(QList<int>, fields);
    FakeLib lib("v152", "unz");
    TZipMaster zm;
    prepare(zm, "v152");
    // Verbose on with tracing left off gives the two fields different values, -1 and 0, so a
    // mix-up between them would be seen.
    zm.setVerbose(true);
    zm.setExtrOptions(options);
    zm.setFSpecArgs({"dir/entry.txt", "*.c"});
    zm.Extract();
    const FakeRecord &r = lib.record();
    QCOMPARE(r.calls, 1);
    QCOMPARE(r.oldLayout, 0);
    const ExtractRequestHead &h = r.extractHead;
    // The parentheses keep the preprocessor from splitting the braced list at its commas into
    // separate macro arguments.
    QCOMPARE((QList<int>{h.Test, h.Update, h.Freshen, h.DirNames, h.OverWrite}), fields);
    QCOMPARE(h.Const152, 152);
    QCOMPARE(h.ConstMinus1At40, -1);
    QCOMPARE(h.Verbose, -1);
    QCOMPARE(h.Trace, 0);
    QCOMPARE(h.Reserved20 | h.Reserved32 | h.Reserved36, 0);
    QCOMPARE(h.Caller, static_cast<void *>(&zm));
    QCOMPARE(h.SpecCount, 2);
    QCOMPARE(QString(r.specs[0]), QString("dir/entry.txt"));
    QCOMPARE(QString(r.specs[1]), QString("*.c"));
    QCOMPARE(r.slotRestZero, 1);
    QCOMPARE(r.const7, 7);
    QVERIFY(zm.FSpecArgs().isEmpty());
}

// The two libraries changed layout at different versions: the add request at 151, the extract
// request at 152. Version 151 is therefore the row that catches a single shared test of the
// version.
void TestZipBinding::layoutFollowsVersion_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("addOld");
    QTest::addColumn<int>("extractOld");
    QTest::newRow("150: older layouts") << "v150" << 1 << 1;
    QTest::newRow("151: newer add, older extract") << "v151" << 0 << 1;
    QTest::newRow("152: newer layouts") << "v152" << 0 << 0;
}

void TestZipBinding::layoutFollowsVersion()
{
    QFETCH(QString, variant);
    QFETCH(int, addOld);
    QFETCH(int, extractOld);
    FakeLib zip(variant, "zip");
    FakeLib unz(variant, "unz");
    TZipMaster zm;
    prepare(zm, variant);
    zm.setPassword("secret");
    zm.Add();
    QCOMPARE(zip.record().oldLayout, addOld);
    QCOMPARE(zip.record().const7, 7);
    // The second spec is the telling one: it is found only if the writer and the reader agree on
    // the size of a spec slot.
    QCOMPARE(QString(zip.record().specs[1]), QString("/data/two/*.c"));
    QCOMPARE(QString(zip.record().password), QString("secret"));
    // The older layout has a fixed number of slots, and those after the last spec must be zero.
    // The check does not apply to the newer layout.
    if (addOld)
        QCOMPARE(zip.record().oldSlotsAfterSpecsZero, 1);
    // Add() has used up the first specs, so Extract() needs its own.
    zm.setFSpecArgs({"x.txt"});
    zm.Extract();
    QCOMPARE(unz.record().oldLayout, extractOld);
    QCOMPARE(unz.record().const7, 7);
    QCOMPARE(unz.record().specCount, 1);
    QCOMPARE(QString(unz.record().specs[0]), QString("x.txt"));
    QCOMPARE(QString(unz.record().password), QString("secret"));
    if (extractOld)
        QCOMPARE(unz.record().oldSlotsAfterSpecsZero, 1);
}

// The limit of 80 counts UTF-8 bytes and not characters. The row with exactly 80 characters shows
// that nothing is lost at the limit itself.
void TestZipBinding::passwordCutTo80_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");
    const QString long100 = QString("0123456789").repeated(10);
    QTest::newRow("100 characters") << long100 << long100.left(80);
    QTest::newRow("80 characters") << long100.left(80) << long100.left(80);
    QTest::newRow("empty") << QString() << QString();
    // 80 two-byte characters do not fit 80 bytes: the cut falls between characters.
    QTest::newRow("multi-byte") << QString(90, QChar(0x00E4)) << QString(40, QChar(0x00E4));
}

// The zip side uses the newer layout and the unzip side the older one, so one test covers the cut
// in both.
void TestZipBinding::passwordCutTo80()
{
    QFETCH(QString, password);
    QFETCH(QString, expected);
    FakeLib zip("v152", "zip");
    FakeLib unz("v150", "unz");
    TZipMaster zm;
    prepare(zm, "v152");
    zm.setPassword(password);
    zm.Add();
    QCOMPARE(QString::fromUtf8(zip.record().password), expected);
    zm.setDLLDirectory(fakeDir("v150"));
    zm.setFSpecArgs({"x"});
    zm.Extract();
    QCOMPARE(QString::fromUtf8(unz.record().password), expected);
    // The cut applies to the request alone; the property keeps the full password.
    QCOMPARE(zm.Password(), password);
}

// In the "neither" row both missing functions are reported, the exec function first. The lists are
// compared whole, so the order counts.
void TestZipBinding::missingLibraryOrEntryPoint_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QStringList>("addMessages");
    QTest::addColumn<QStringList>("extractMessages");
    QTest::newRow("no library") << "absent"
                                << QStringList{"ZIPDLL.DLL not found!"} << QStringList{"UNZDLL.DLL not found!"};
    QTest::newRow("no exec") << "noexec" << QStringList{"ZipDllExec function not found in ZIPDLL.DLL!"}
                             << QStringList{"UnzDllExec function not found in UNZDLL.DLL!"};
    QTest::newRow("no version") << "noversion" << QStringList{"GetZipDllVersion function not found in ZIPDLL.DLL!"}
                                << QStringList{"GetUnzDllVersion function not found in UNZDLL.DLL!"};
    QTest::newRow("neither") << "neither"
                             << QStringList{"ZipDllExec function not found in ZIPDLL.DLL!",
                                            "GetZipDllVersion function not found in ZIPDLL.DLL!"}
                             << QStringList{"UnzDllExec function not found in UNZDLL.DLL!",
                                            "GetUnzDllVersion function not found in UNZDLL.DLL!"};
}

// A library that cannot be used must give its messages and nothing else: no entry processed, the
// specs kept, the component not left busy and the archive unchanged.
void TestZipBinding::missingLibraryOrEntryPoint()
{
    QFETCH(QString, variant);
    QFETCH(QStringList, addMessages);
    QFETCH(QStringList, extractMessages);
    ScriptedDialogService dialogs;
    TZipMaster zm;
    prepare(zm, variant);
    // Set after prepare(), because the messages are to be read from the dialogs here.
    zm.setUnattended(false);
    QList<int> codes;
    zm.OnMessage = [&](TZipMaster *, int code, const QString &) { codes << code; };
    // Read inside a lambda so that the file is closed again before Add() starts.
    const QByteArray before = [&] {
        QFile f(m_archive);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    zm.Add();
    QCOMPARE(dialogs.messageTexts(), addMessages);
    QCOMPARE(zm.ProcessedCount(), 0);
    QCOMPARE(zm.FSpecArgs().size(), 2);  // kept: the library never ran
    QVERIFY(!zm.isBusy());
    // Without this the messages from Add() would still be in the list compared after Extract().
    dialogs.clear();
    zm.Extract();
    QCOMPARE(dialogs.messageTexts(), extractMessages);
    QCOMPARE(zm.FSpecArgs().size(), 2);
    // One code of 0 per message. The "neither" row expects four of them, two from each operation.
    QCOMPARE(codes, QList<int>(addMessages.size() + extractMessages.size(), 0));
    QFile f(m_archive);
    f.open(QIODevice::ReadOnly);
    QCOMPARE(f.readAll(), before);
    // A library that was opened and found lacking must be closed again, not left mapped in the
    // process.
    QVERIFY(!mapped(fakeDir(variant) + "/libzipdll.so"));
    QVERIFY(!mapped(fakeDir(variant) + "/libunzdll.so"));
}

void TestZipBinding::currentFolderIsNotSearched()
{
    // A library in the current folder (where Extract may have put files from an
    // archive) is never loaded.
    TZipMaster zm;
    prepare(zm, "v152");
    // With no folder given, the search falls back to its other places. The test needs them to hold
    // no zip library, or the first Add() would find one.
    zm.setDLLDirectory(QString());
    QVERIFY(QDir::setCurrent(fakeDir("v152")));
    zm.Add();
    // Back to the start folder before the comparisons, so that a failing one cannot leave the
    // process in the library folder.
    QVERIFY(QDir::setCurrent(m_startFolder));
    QCOMPARE(zm.LastMessage(), QString("ZIPDLL.DLL not found!"));
    QCOMPARE(zm.LastErrCode(), int(ZipMsg::ZipLibNotFound));
    // Nor one beside a relative DLLDirectory that only exists below the current folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(QVZIP_FAKE_LIB_DIR)));
    // Taken from the current folder, this relative name would lead straight to a working library,
    // so "not found" proves that it was not resolved that way. The specs are still there for this
    // second Add() because the first never reached a library.
    zm.setDLLDirectory("v152");
    zm.Add();
    QVERIFY(QDir::setCurrent(m_startFolder));
    QCOMPARE(zm.LastMessage(), QString("ZIPDLL.DLL not found!"));
}

void TestZipBinding::traceReportsLoading()
{
    FakeLib zip("v152", "zip");
    FakeLib unz("v152", "unz");
    TZipMaster zm;
    prepare(zm, "v152");
    zm.setTrace(true);
    QStringList messages;
    zm.OnMessage = [&](TZipMaster *, int, const QString &t) { messages << t; };
    zm.Add();
    zm.setFSpecArgs({"x"});
    zm.Extract();
    // Compared as a whole: tracing adds one line per library and nothing more when the scripted
    // run ends.
    QCOMPARE(messages, (QStringList{"ZIP DLL Loaded", "UNZDLL Loaded!"}));
    QCOMPARE(zip.record().addHead.Trace, -1);
    QCOMPARE(unz.record().extractHead.Verbose, -1);
}

void TestZipBinding::extractMovesIntoExistingBaseDir_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing folder") << true;
    QTest::newRow("missing folder") << false;
}

void TestZipBinding::extractMovesIntoExistingBaseDir()
{
    QFETCH(bool, exists);
    FakeLib unz("v152", "unz");
    TZipMaster zm;
    prepare(zm, "v152");
    // A relative archive name must still name the archive after the move.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // Given as a relative name on purpose. Extract() changes the current folder before the library
    // sees the request, so the name has to be made absolute first.
    zm.setZipFilename("archive.zip");
    // The folder "nowhere" is never created; in that row the current folder has to stay where it
    // was.
    const QString target = m_dir.filePath(exists ? "out" : "nowhere");
    if (exists)
        QDir().mkpath(target);
    zm.setExtrBaseDir(target);
    zm.setFSpecArgs({"x"});
    zm.Extract();
    // Read before returning to the start folder, to see where Extract() left the process.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_startFolder));
    QCOMPARE(unz.record().calls, 1);
    // Canonical paths on both sides, because the temporary folder may be reached through a
    // symbolic link while the recorded folder is the real one.
    QCOMPARE(QString(unz.record().cwd), QFileInfo(exists ? target : m_dir.path()).canonicalFilePath());
    // The move is not undone: after Extract() the process is still in the folder the library ran
    // in.
    QCOMPARE(QFileInfo(cwd).canonicalFilePath(), QString(unz.record().cwd));
    QCOMPARE(QString(unz.record().archive), m_archive);
}

// Three calls that must be refused before the library is involved: no specs, no archive name, and
// extracting from an archive that does not exist.
void TestZipBinding::preconditions()
{
    ScriptedDialogService dialogs;
    FakeLib zip("v152", "zip");
    TZipMaster zm;
    prepare(zm, "v152");
    zm.setUnattended(false);
    int codes = 0;
    // The codes are added up, so the sum stays 0 as long as the refusals report code 0.
    zm.OnMessage = [&](TZipMaster *, int code, const QString &) { codes += code; };
    zm.setFSpecArgs({});
    zm.Add();
    QCOMPARE(dialogs.messageTexts(), QStringList{"Error - no files to zip!"});
    QCOMPARE(zm.LastErrCode(), int(ZipMsg::NoFilesToZip));
    QCOMPARE(zm.ProcessedCount(), 0);
    zm.setFSpecArgs({"x"});
    zm.setZipFilename(QString());
    zm.Add();
    QCOMPARE(zm.LastMessage(), QString("Error - no zip file specified!"));
    zm.setZipFilename(m_dir.filePath("gone.zip"));
    zm.Extract();
    QCOMPARE(zm.LastErrCode(), int(ZipMsg::NoZipFile));
    // One message for each refused call. Setting the name of the missing archive adds none of its
    // own.
    QCOMPARE(dialogs.messageTexts().size(), 3);
    QCOMPARE(zip.record().calls, 0);
    QCOMPARE(codes, 0);
    // Refused calls leave the specs alone, so the caller can correct the problem and try again.
    QCOMPARE(zm.FSpecArgs(), QStringList{"x"});
}

void TestZipBinding::tooManySpecsForOlderLayout()
{
    FakeLib zip("v150", "zip");
    TZipMaster zm;
    prepare(zm, "v150");
    QStringList specs;
    // One spec more than the older layout has slots for.
    for (int i = 0; i < QVZIP_OLD_LAYOUT_SPEC_SLOTS + 1; ++i)
        specs << QString("/f%1").arg(i);
    zm.setFSpecArgs(specs);
    zm.Add();
    // Too many specs stop the operation before the library is called; the list is not cut down to
    // what fits. Unlike with a missing library, the specs are used up afterwards.
    QCOMPARE(zip.record().calls, 0);
    QCOMPARE(zm.LastMessage(), QString("Fatal Error in ZipDLL.DLL: abort exception"));
    QVERIFY(zm.FSpecArgs().isEmpty());
}

void TestZipBinding::encryptionMethodReachesTheRequest_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("field");
    QTest::newRow("newer layout, ZipCrypto") << "v152" << int(AddEncryptionMethod::ZipCrypto) << 1
                                             << int(QVZIP_ENCRYPTION_ZIPCRYPTO);
    QTest::newRow("newer layout, AES-256") << "v152" << int(AddEncryptionMethod::Aes256) << 1
                                           << int(QVZIP_ENCRYPTION_AES256);
    QTest::newRow("older layout, ZipCrypto") << "v150" << int(AddEncryptionMethod::ZipCrypto) << 1 << -1;
    // Not quietly the weak method instead.
    QTest::newRow("older layout refuses AES-256") << "v150" << int(AddEncryptionMethod::Aes256) << 0 << -1;
}

void TestZipBinding::encryptionMethodReachesTheRequest()
{
    QFETCH(QString, variant);
    QFETCH(int, method);
    QFETCH(int, calls);
    QFETCH(int, field);
    FakeLib zip(variant, "zip");
    TZipMaster zm;
    prepare(zm, variant);
    // The default method, checked before the row sets its own.
    QCOMPARE(zm.AddEncryption(), AddEncryptionMethod::ZipCrypto);
    zm.setPassword("secret");
    zm.setAddOptions(AddEncrypt);
    zm.setAddEncryption(AddEncryptionMethod(method));
    zip.record().encryption = -1;
    zm.Add();
    QCOMPARE(zip.record().calls, calls);
    QCOMPARE(zip.record().encryption, field);
    if (calls == 1)
        QCOMPARE(zip.record().addHead.Encrypt, -1);
    else
        QCOMPARE(zm.LastMessage(), QString("Fatal Error in ZipDLL.DLL: abort exception"));
}

void TestZipBinding::addToMissingExeStartsSelfExtractor()
{
    FakeLib zip("v152", "zip");
    TZipMaster zm;
    prepare(zm, "v152");
    const QString stub = m_dir.filePath("stub.bin");
    QFile s(stub);
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write(QByteArray(1234, 'Z'));
    s.close();
    zm.setSFXPath(stub);
    const QString exe = m_dir.filePath("fresh.exe");
    zm.setZipFilename(exe);
    zm.setFSpecArgs({"/data/x"});
    zm.Add();
    QCOMPARE(zip.record().calls, 1);
    QCOMPARE(QString(zip.record().archive), exe);
    QFile f(exe);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Stub, settings block and a bare 22-byte end record with no entries and no comment: 1512
    // bytes.
    QCOMPARE(bytes.size(), 1234 + 256 + 22);
    QCOMPARE(bytes.mid(1234, 3), QByteArray("MPU"));
    const QByteArray end = bytes.right(22);
    QCOMPARE(end.left(4), QByteArray("PK\x05\x06"));
    // Byte 16 of the end record holds the start of the central directory. With no entries that is
    // where the end record itself begins, 1234 + 256 = 1490, so the offset already counts the stub
    // and block.
    QCOMPARE(qFromLittleEndian<quint32>(end.constData() + 16), quint32(1234 + 256));
    // An .exe that exists already is handed over as it is.
    zm.setFSpecArgs({"/data/y"});
    zm.Add();
    QCOMPARE(zip.record().calls, 2);
    // The size is unchanged after the second call, so no second stub was put in front.
    QCOMPARE(QFileInfo(exe).size(), qint64(bytes.size()));
}

// As the test class is declared in this .cpp, its moc output is included below and not compiled
// separately.
QTEST_MAIN(TestZipBinding)
#include "tst_zipbinding.moc"
