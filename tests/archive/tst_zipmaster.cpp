// TZipMaster's properties, defaults and message reporting.
#include "ScriptedDialogService.h"
#include "TestZipBuilder.h"
#include "ZipMstr.h"
#include "qvzip/EngineErrors.h"

#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

// Each test slot builds its own TZipMaster, so no setting or last error carries over from one test
// to the next. A slot ending in _data fills the table for the slot of the same name, which QtTest
// then runs once per row.
class TestZipMaster : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before the other slots. componentMessage relies on it, because the display
    // name set here is the caption it expects on the box.
    void initTestCase() { QApplication::setApplicationDisplayName("Quorvane Free Fardelkit"); }
    void defaults();
    void dllDirectoryLosesOneTrailingSeparator_data();
    void dllDirectoryLosesOneTrailingSeparator();
    void passwordKeepsAtMost255Characters();
    void componentMessage_data();
    void componentMessage();
    void unattendedShowsNoBox();
    void throwingHandlerDoesNotEscape();
    void busyCursorOnlyWhileListing();
    void libraryCodesTellPasswordFromDamage_data();
    void libraryCodesTellPasswordFromDamage();
};

// Nothing is set between construction and the checks, so a changed default fails here by name.
void TestZipMaster::defaults()
{
    TZipMaster zm;
    QCOMPARE(zm.ZipFilename(), QString());
    QVERIFY(zm.FSpecArgs().isEmpty());
    QCOMPARE(zm.ExtrBaseDir(), QString());
    QCOMPARE(zm.ExtrOptions(), ExtrOpts());
    QCOMPARE(zm.AddOptions(), AddOpts());
    QCOMPARE(zm.AddCompLevel(), 9);
    QCOMPARE(zm.Password(), QString());
    QCOMPARE(zm.SFXPath(), QString("ZipSFX.bin"));
    QCOMPARE(zm.SFXCaption(), QString("Self-extracting Archive"));
    QCOMPARE(zm.SFXDefaultDir(), QString());
    QCOMPARE(zm.SFXCommandLine(), QString());
    QCOMPARE(zm.SFXOverWriteMode(), OvrConfirm);
    QCOMPARE(zm.SFXOptions(), SFXOpts(SFXCheckSize));
    QCOMPARE(zm.DLLDirectory(), QString());
    QCOMPARE(zm.TempDir(), QString());
    QVERIFY(!zm.Unattended());
    QVERIFY(!zm.Verbose());
    QVERIFY(!zm.Trace());
    QCOMPARE(zm.HowToDelete(), htdAllowUndo);
    QCOMPARE(zm.CodePage(), cpAuto);
    QCOMPARE(zm.EntryCount(), 0);
    QCOMPARE(zm.ProcessedCount(), 0);
    QVERIFY(!zm.CancelRequested());
    QCOMPARE(zm.LastErrCode(), 0);
    // QCOMPARE wants the same type on both sides, hence the explicit qint64.
    QCOMPARE(zm.BatchTotalSize(), qint64(0));
    QVERIFY(!zm.isBusy());
}

void TestZipMaster::dllDirectoryLosesOneTrailingSeparator_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << "/opt/qvzip/lib" << "/opt/qvzip/lib";
    QTest::newRow("one separator") << "/opt/qvzip/lib/" << "/opt/qvzip/lib";
    // Just one separator goes, so "lib//" becomes "lib/" and not "lib".
    QTest::newRow("two separators") << "/opt/qvzip/lib//" << "/opt/qvzip/lib/";
    // Cutting this one would leave an empty string and lose the root folder.
    QTest::newRow("root stays") << "/" << "/";
    QTest::newRow("empty") << "" << "";
}

void TestZipMaster::dllDirectoryLosesOneTrailingSeparator()
{
    QFETCH(QString, value);
    QFETCH(QString, stored);
    TZipMaster zm;
    zm.setDLLDirectory(value);
    QCOMPARE(zm.DLLDirectory(), stored);
}

// An overlong password is cut, not refused: of 300 characters 255 remain.
void TestZipMaster::passwordKeepsAtMost255Characters()
{
    TZipMaster zm;
    zm.setPassword(QString(300, 'p'));
    QCOMPARE(zm.Password().size(), 255);
}

void TestZipMaster::componentMessage_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << int(ZipMsg::NoFilesToZip) << "" << "Error - no files to zip!";
    // A non-empty suffix follows the text after a line break; with an empty one no break is added.
    QTest::newRow("with suffix") << int(ZipMsg::ListUnknownError) << "more" << "Unknown error in List() function\nmore";
    // No text exists for 10150, so the fallback text is expected, with the ID written into it.
    QTest::newRow("missing text") << 10150 << ""
                                  << "ZipMsgXX.res is probably not bound to executable\nMissing String ID is: 10150";
    QTest::newRow("library names kept") << int(ZipMsg::ZipLibNotFound) << "" << "ZIPDLL.DLL not found!";
}

void TestZipMaster::componentMessage()
{
    QFETCH(int, id);
    QFETCH(QString, suffix);
    QFETCH(QString, text);
    ScriptedDialogService dialogs;
    TZipMaster zm;
    QList<QPair<int, QString>> seen;
    // A failing QCOMPARE in here returns from the lambda alone. The message is then not added to
    // seen, so the comparison after the call fails as well.
    zm.OnMessage = [&](TZipMaster *sender, int code, const QString &message) {
        QCOMPARE(sender, &zm);
        // The box has been closed by the time the event fires.
        QCOMPARE(dialogs.shown().size(), size_t(1));
        seen << qMakePair(code, message);
    };
    zm.ShowComponentMessage(id, suffix);
    // The event carries code 0 even though LastErrCode() holds the message ID; handlers cannot
    // tell messages apart by the code here.
    QCOMPARE(seen, (QList<QPair<int, QString>>{{0, text}}));
    QCOMPARE(zm.LastMessage(), text);
    QCOMPARE(zm.LastErrCode(), id);
    QCOMPARE(dialogs.shown().size(), size_t(1));
    const auto &box = dialogs.shown().front();
    QCOMPARE(box.text, text);
    QCOMPARE(box.caption, QString("Quorvane Free Fardelkit"));
    QCOMPARE(box.buttons, DialogButtons(DialogButton::Ok));
}

void TestZipMaster::unattendedShowsNoBox()
{
    ScriptedDialogService dialogs;
    TZipMaster zm;
    zm.setUnattended(true);
    int events = 0;
    zm.OnMessage = [&](TZipMaster *, int, const QString &) { ++events; };
    zm.ShowComponentMessage(ZipMsg::NoFilesToZip);
    // A fresh component has no files to add, so Add() reports a message of its own. Together with
    // the explicit one that makes two events.
    zm.Add();
    QCOMPARE(events, 2);
    QCOMPARE(dialogs.shown().size(), size_t(0));
}

void TestZipMaster::throwingHandlerDoesNotEscape()
{
    TZipMaster zm;
    zm.setUnattended(true);
    zm.OnMessage = [](TZipMaster *, int, const QString &) { throw std::runtime_error("handler failed"); };
    // An int is not a std::exception, so only a catch-all handler in the component can stop this
    // one.
    zm.OnDirUpdate = [](TZipMaster *) { throw 42; };
    zm.ShowComponentMessage(ZipMsg::NoFilesToZip);
    zm.setZipFilename("/no/such/archive.zip");
    // Setting the name of an archive that does not exist leaves the earlier error code in place.
    QCOMPARE(zm.LastErrCode(), int(ZipMsg::NoFilesToZip));
}

void TestZipMaster::busyCursorOnlyWhileListing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("garbage.zip");
    TestZipEntry entry;
    entry.name = "x";
    entry.data = "y";
    TestZipArchive a;
    a.entries = {entry};
    // The bytes after the archive make the listing report a message, which gives OnMessage a
    // chance to look at the cursor while listing is under way.
    a.trailing = "junk";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(TestZipBuilder::build(a));
    // Closing flushes the data, so the component reads the whole archive from disk.
    f.close();
    TZipMaster zm;
    zm.setUnattended(true);
    // The value stays -1 if no message arrives or no override cursor is set, and both fail the
    // check below.
    int shapeDuring = -1;
    zm.OnMessage = [&](TZipMaster *, int, const QString &) {
        shapeDuring = QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1;
    };
    // Starting with true makes the test fail if OnDirUpdate never fires.
    bool cursorAtDirUpdate = true;
    zm.OnDirUpdate = [&](TZipMaster *) { cursorAtDirUpdate = QGuiApplication::overrideCursor() != nullptr; };
    zm.setZipFilename(path);
    QCOMPARE(shapeDuring, int(Qt::WaitCursor));
    QVERIFY(!cursorAtDirUpdate);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestZipMaster::libraryCodesTellPasswordFromDamage_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("fault");
    using engine::EngineError;
    // The enums travel as int, so they need no metatype registration to serve as table columns.
    const auto row = [](const char *name, EngineError code, LibraryFault fault) {
        QTest::newRow(name) << int(code) << int(fault);
    };
    row("no problem", EngineError::None, LibraryFault::Other);
    row("wrong password", EngineError::WrongPassword, LibraryFault::WrongPassword);
    row("no password given", EngineError::PasswordRequired, LibraryFault::WrongPassword);
    // A failed authentication code counts as damage, not as a wrong password.
    row("AES code", EngineError::AuthenticationFailed, LibraryFault::Damaged);
    row("CRC", EngineError::CrcMismatch, LibraryFault::Damaged);
    row("undecodable data", EngineError::DataCorrupt, LibraryFault::Damaged);
    row("unknown method", EngineError::UnsupportedMethod, LibraryFault::Other);
    row("cannot write", EngineError::WriteFailed, LibraryFault::Other);
    // Other also covers cancelling and success, so it does not by itself mean that something is
    // broken.
    row("cancelled", EngineError::Cancelled, LibraryFault::Other);
}

// The unzipping wizard proves a password by these answers.
void TestZipMaster::libraryCodesTellPasswordFromDamage()
{
    QFETCH(int, code);
    // QTEST compares with the "fault" column of the current row.
    QTEST(int(LibraryFaultOf(code)), "fault");
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp file and
// not in a header.
QTEST_MAIN(TestZipMaster)
#include "tst_zipmaster.moc"
