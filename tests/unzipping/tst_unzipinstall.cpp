// The Install action: which program is chosen, where the archive goes, what happens
// on errors and on a second install, and a program that really starts.
#include "ExePromptForm.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WizardDriver.h"
#include "ZipFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

using namespace qvzip;
using namespace qvzip::test;

using Entries = QList<FixtureEntry>;
// QTest::addColumn and QFETCH carry each row's data in a QVariant, so the list of entries has to
// be a registered meta type before the data function below uses it.
Q_DECLARE_METATYPE(Entries)

namespace {

// A file that is missing or cannot be opened reads as an empty array. A comparison with non-empty
// content therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed write is only logged and the path is returned all the same: QVERIFY expands to a plain
// return, which a function returning QString cannot use. The failure then shows in the caller's
// own checks, next to the warning.
QString writeArchive(const WizardDriver &driver, const QString &name, const Entries &entries)
{
    const QString path = driver.work() + QLatin1Char('/') + name;
    QString error;
    if (!ZipFixture::write(path, entries, &error))
        qWarning("fixture: %s", qPrintable(error));
    return path;
}

// What ShellOpen was asked to start or open, as local paths.
QStringList launched(const RecordingOpener &opener)
{
    // Started programs are recorded as paths and opened documents as URLs, so only the second list
    // is converted. Started ones come first whatever the real order was. A URL that is not a local
    // file turns into an empty string but still adds an element, so an isEmpty() check on the
    // result still notices it.
    QStringList paths = opener.started;
    for (const QString &url : opener.opened)
        paths << QUrl(url).toLocalFile();
    return paths;
}

}  // namespace

// Each test builds its own driver and scripted dialogs as locals, so no archive, answer or install
// folder carries over from one test or data row to the next.
class TestUnzipInstall : public QObject {
    Q_OBJECT
private slots:
    // The name is fixed once for the whole run because libraryErrorStopsTheStart compares a
    // message box caption with exactly this text.
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit")); }

    void choosesWithoutAsking_data();
    void choosesWithoutAsking();
    void promptAnswered();
    void promptListsInstallScriptsFirst();
    void promptCancelled_data();
    void promptCancelled();
    void secondInstallOverwritesFirst();
    void libraryErrorStopsTheStart();
    void entryOutsideTheFolderIsNotStarted();
    void noPrivateTemporaryFolderNoInstall();
    void startsTheProgram();
};

void TestUnzipInstall::choosesWithoutAsking_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("program");

    // The program stands between two other files, so neither the first nor the last entry would be
    // a right guess.
    QTest::newRow("the only program") << Entries{{"readme.txt", "r"}, {"bin/tool.exe", "t"}, {"lib/data.dat", "d"}}
                                      << "bin/tool.exe";
    // The setup name wins over a program listed earlier, and its case does not matter.
    QTest::newRow("SETUP.EXE among two") << Entries{{"first.exe", "f"}, {"SETUP.EXE", "s"}} << "SETUP.EXE";
    // With several setups the first in archive order is taken, here d1/setup.exe before
    // d2/Setup.exe, although x.exe stands before both. setup.exe.txt must not count, since its
    // name only contains the setup name.
    QTest::newRow("first setup.exe in any folder")
        << Entries{{"x.exe", "x"}, {"d1/setup.exe", "1"}, {"d2/Setup.exe", "2"}, {"setup.exe.txt", "n"}}
        << "d1/setup.exe";
}

void TestUnzipInstall::choosesWithoutAsking()
{
    QFETCH(Entries, entries);
    QFETCH(QString, program);
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    TQVFKunzip *w = driver.open(writeArchive(driver, QStringLiteral("pkg.zip"), entries));
    driver.selectRows({0});  // a selection does not limit what Install extracts

    // Both flags start at the failing value, so a timer that never fires during the run cannot let
    // the test pass.
    bool sawRunning = false, installEnabledDuringRun = true;
    // The zero timer is queued before the click and can fire only when events are processed. It
    // sees isRunning() as true only if the wizard handles events while it extracts, inside the
    // click.
    QTimer::singleShot(0, w, [&] {
        sawRunning = w->isRunning();
        installEnabledDuringRun = driver.enabled("btnInstall");
    });
    driver.click("btnInstall");

    QVERIFY(sawRunning);
    QVERIFY(!installEnabledDuringRun);
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 0);
    // The whole list is compared, so a second launch would fail the test as surely as a wrong
    // program.
    QCOMPARE(launched(opener), QStringList{driver.installFolder() + QLatin1Char('/') + program});
    // All entries are checked, not just the program, because row 0 alone was selected before the
    // click.
    for (const FixtureEntry &e : entries)
        QCOMPARE(readFile(driver.installFolder() + QLatin1Char('/') + e.name), e.data);
    QCOMPARE(driver.pageName(), QStringLiteral("pnlSelectAction"));
    QVERIFY(driver.enabled("btnInstall"));
}

// Neither program is called setup, so there is nothing to prefer and the choice goes to the user.
void TestUnzipInstall::promptAnswered()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    driver.open(writeArchive(driver, QStringLiteral("two.zip"),
                             {{"one.exe", "1"}, {"notes.txt", "n"}, {"two/two.exe", "2"}}));

    QStringList lines;
    bool okAtFirst = true, okAfterSelection = false;
    // The handler has to be in place before the click, because the dialog is opened and answered
    // while click() is still running. It hands back dialog.result(), the value the OK button
    // itself has set.
    dialogs.answerModal([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstExes"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("btnOk"));
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        okAtFirst = ok->isEnabled();
        ok->click();  // disabled: nothing happens
        // Row 1 is chosen rather than row 0, so the launch of two/two.exe proves that the
        // selection is used and not simply the first program.
        list->setCurrentRow(1);
        okAfterSelection = ok->isEnabled();
        ok->click();
        return dialog.result();
    });
    driver.click("btnInstall");

    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
    QCOMPARE(dialogs.shown().back().caption, QStringLiteral("Select a Program to Run"));
    QCOMPARE(dialogs.shown().back().dialogClass, QStringLiteral("qvzip::TfrmExePrompt"));
    QCOMPARE(lines, (QStringList{"one.exe", "two/two.exe"}));
    QVERIFY(!okAtFirst);
    QVERIFY(okAfterSelection);
    QCOMPARE(launched(opener), QStringList{driver.installFolder() + QStringLiteral("/two/two.exe")});
    QCOMPARE(readFile(driver.installFolder() + QStringLiteral("/notes.txt")), QByteArray("n"));
}

void TestUnzipInstall::promptListsInstallScriptsFirst()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    FixtureEntry tool{"bin/tool", "t"}, install{"pkg/INSTALL.sh", "i"}, setup{"setup.sh", "s"};
    // Octal 0100755 is a regular file with rwxr-xr-x. bin/tool has no extension that would mark it
    // as a program, and app.exe is listed without being given this mode.
    tool.mode = install.mode = setup.mode = 0100755;
    driver.open(writeArchive(driver, QStringLiteral("linux.zip"), {{"app.exe", "a"}, tool, install, setup}));

    QStringList lines;
    QString words;
    dialogs.answerModal([&](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstExes"));
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        words = dialog.findChild<QLabel *>(QStringLiteral("Label1"))->text() + dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    driver.click("btnInstall");

    // The archive order is app.exe, bin/tool, pkg/INSTALL.sh, setup.sh. The two install scripts
    // move to the front, whatever their case or folder, and within each group the archive order
    // stays.
    QCOMPARE(lines, (QStringList{"pkg/INSTALL.sh", "setup.sh", "app.exe", "bin/tool"}));
    // The list can hold scripts and files without an extension, so neither label nor title may
    // speak of an EXE. The next check is case-sensitive: a capitalised "Program" in the title
    // would not satisfy it.
    QVERIFY2(!words.contains(QLatin1String("EXE"), Qt::CaseInsensitive), qPrintable(words));
    QVERIFY(words.contains(QLatin1String("program")));
}

void TestUnzipInstall::promptCancelled_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Cancel button") << true;
    QTest::newRow("window closed") << false;
}

void TestUnzipInstall::promptCancelled()
{
    QFETCH(bool, byButton);
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    driver.open(writeArchive(driver, QStringLiteral("two.zip"), {{"one.exe", "1"}, {"two.exe", "2"}}));

    dialogs.answerModal([byButton](QDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("lstExes"));
        // A program is selected before the dialog is left, so the test shows that a selection
        // alone starts nothing.
        list->setCurrentRow(0);
        if (byButton)
            dialog.findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        else
            dialog.close();
        return int(QDialog::Rejected);
    });
    driver.click("btnInstall");

    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
    QVERIFY(launched(opener).isEmpty());
    // The folder itself must be absent, not merely empty: a cancelled choice leaves no trace of an
    // extraction.
    QVERIFY(!QFileInfo::exists(driver.installFolder()));
}

void TestUnzipInstall::secondInstallOverwritesFirst()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    driver.open(writeArchive(driver, QStringLiteral("v1.zip"),
                             {{"setup.exe", "first"}, {"data/config.txt", "first config"}, {"only1.txt", "1"}}));
    driver.click("btnInstall");
    QCOMPARE(readFile(driver.installFolder() + QStringLiteral("/data/config.txt")), QByteArray("first config"));

    // The second archive has no only1.txt. That the file is still there afterwards shows that the
    // install folder is not emptied between installs.
    driver.open(writeArchive(driver, QStringLiteral("v2.zip"),
                             {{"setup.exe", "second"}, {"data/config.txt", "second config"}}));
    // The overwrite option is off, yet both shared files must end up with the new content: Install
    // does not go by this check box.
    QVERIFY(!driver.child<QCheckBox>("chkOverwrite")->isChecked());
    driver.click("btnInstall");

    QCOMPARE(readFile(driver.installFolder() + QStringLiteral("/setup.exe")), QByteArray("second"));
    QCOMPARE(readFile(driver.installFolder() + QStringLiteral("/data/config.txt")), QByteArray("second config"));
    // Earlier installs leave their files.
    QCOMPARE(readFile(driver.installFolder() + QStringLiteral("/only1.txt")), QByteArray("1"));
    // The opener records across both runs, so two launches mean one for each install.
    QCOMPARE(launched(opener).size(), 2);
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), 0);
}

void TestUnzipInstall::libraryErrorStopsTheStart()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    // Only payload.bin gets damaged, while setup.exe stays readable. An error in any entry must
    // hold back the start, even when the program itself came out whole.
    const QString archive = writeArchive(driver, QStringLiteral("broken.zip"),
                                         {{"setup.exe", "s"}, {"payload.bin", ZipFixture::text(64000, 'q')}});
    QString error;
    QVERIFY2(ZipFixture::damage(archive, QStringLiteral("payload.bin"), &error), qPrintable(error));
    TQVFKunzip *w = driver.open(archive);
    driver.click("btnInstall");

    QVERIFY(w->HasErrors());
    QVERIFY(launched(opener).isEmpty());
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), 1);
    const auto &box = dialogs.shown().back();
    QCOMPARE(box.caption, QStringLiteral("Quorvane Free Fardelkit"));  // a plain message
    QCOMPARE(box.icon, DialogIcon::None);
    // The box shows the wizard's error lines joined by line breaks, and the Modal count below
    // confirms that no separate dialog is opened for them.
    QCOMPARE(box.text, w->ErrorLines().join(QLatin1Char('\n')));
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 0);
}

void TestUnzipInstall::entryOutsideTheFolderIsNotStarted()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    // A planted program beside the install folder, and an archive whose only program
    // names it through "..".
    QDir().mkpath(driver.installFolder());
    // The path climbs through the install folder, so that folder must exist before a file can be
    // created by way of "..".
    QFile planted(driver.installFolder() + QStringLiteral("/../evil.exe"));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("planted");
    planted.close();
    driver.open(writeArchive(driver, QStringLiteral("climb.zip"), {{"../evil.exe", "from the archive"}}));
    driver.click("btnInstall");

    QVERIFY(launched(opener).isEmpty());
    // The planted file and the archive entry hold different text, so this comparison tells whether
    // the entry was written over the file outside the folder.
    QCOMPARE(readFile(driver.installFolder() + QStringLiteral("/../evil.exe")), QByteArray("planted"));
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), 1);
}

void TestUnzipInstall::noPrivateTemporaryFolderNoInstall()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    // No runtime folder, and the fallback under the temporary folder can be entered
    // by others: it must not be used.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // A failing QVERIFY returns from the test at once. The guard puts TMPDIR back on that path
    // too, so the next test does not inherit a folder meant for this one.
    auto restore = qScopeGuard([&] {
        if (oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTmp);
    });
    const QString tmp = driver.root() + QStringLiteral("/tmp");
    // The fallback is named after the numeric user id, so for user 1000 it is qvzip-1000. The test
    // creates it first, so that the wizard finds it already there.
    const QString shared = tmp + QStringLiteral("/qvzip-%1").arg(::getuid());
    QVERIFY(QDir().mkpath(shared));
    // These flags add up to mode 0755, set explicitly because the mode that mkpath leaves depends
    // on the umask.
    QVERIFY(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.toLocal8Bit());

    driver.open(writeArchive(driver, QStringLiteral("pkg.zip"), {{"setup.exe", "s"}}));
    driver.click("btnInstall");

    QVERIFY(launched(opener).isEmpty());
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), 1);
    // Refusing the folder also means leaving nothing in it, not even a partial extraction.
    QVERIFY(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    QVERIFY(!driver.wizard()->isRunning());
}

void TestUnzipInstall::startsTheProgram()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString marker = driver.work() + QStringLiteral("/started.txt");
    // The script writes its working directory into the marker file, which proves both that it ran
    // and where. The single quotes keep a path with spaces in one piece.
    const QByteArray script = "#!/bin/sh\npwd > '" + marker.toLocal8Bit() + "'\n";
    driver.open(writeArchive(driver, QStringLiteral("prog.zip"),
                             {{"readme.txt", "r"}, {"run/install", script, {2024, 5, 17, 13, 45, 30}, 0100755}}));
    QVERIFY(driver.enabled("btnInstall"));
    driver.click("btnInstall");  // the real opener

    // The program is a process of its own, so the test polls for up to 20 seconds. The shell
    // creates the marker before pwd fills it, hence the size check next to the existence check.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker) && QFileInfo(marker).size() > 0, 20000);
    // Started in its own folder.
    QCOMPARE(QString::fromLocal8Bit(readFile(marker)).trimmed(),
             QFileInfo(driver.installFolder() + QStringLiteral("/run")).canonicalFilePath());
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), 0);
}

QTEST_MAIN(TestUnzipInstall)
#include "tst_unzipinstall.moc"
