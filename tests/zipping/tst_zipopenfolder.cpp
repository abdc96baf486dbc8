// "Open Zip File Folder" on the last step tells the user when the desktop could
// not open the folder, and stays quiet when it could.
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WizardTestKit.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QToolButton>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

// Presses the folder button of a finished wizard while a recording opener stands in for the
// desktop, then reads the messages the dialog service caught. The opener notes the request during
// the click and reports the outcome later, so the tests first wait for the report and then judge
// what was said.
class TestZipOpenFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The message caption is compared with the display name below, so a name of its own is set
        // before a wizard exists.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char *needed : {"/libzipdll.so", "/ZipSFX.bin"})
            QVERIFY2(QFileInfo::exists(bin + QLatin1String(needed)), needed);
    }

    void toldOnlyWhenTheDesktopFails_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("selfExtracting");
        QTest::addColumn<QString>("message");  // after "Could not open the folder <folder>"
        QTest::newRow("opened") << QString() << false << QString();
        QTest::newRow("opened after a conversion") << QString() << true << QString();
        QTest::newRow("no program for folders")
            << QStringLiteral("no program to open it was found") << false
            << QStringLiteral(": no program to open it was found.");
        // The first failure text has no full stop and gets one in the message; this one already
        // ends in a full stop and must not get a second.
        QTest::newRow("after a conversion, the opener's own sentence")
            << QStringLiteral("the desktop's opener xdg-open stopped with status 1 and said: boom.") << true
            << QStringLiteral(": the desktop's opener xdg-open stopped with status 1 and said: boom.");
    }
    void toldOnlyWhenTheDesktopFails()
    {
        QFETCH(QString, failure);
        QFETCH(bool, selfExtracting);
        QFETCH(QString, message);
        WizardHome home;
        ScriptedDialogService dialogs;
        RecordingOpener opener;
        TQVFKzip *raw = nullptr;
        // The trailing slash belongs to the expected URL and to the folder named in the message.
        const QString folder = home.work() + QLatin1Char('/');
        RunWizard(raw, folder + QStringLiteral("Open.zip"), {makeFile(home.work() + QStringLiteral("/in/o.txt"), 500)},
                  selfExtracting);
        // Ownership is taken before the failure check, so an early return still deletes the
        // wizard, and does so ahead of the opener and dialog service declared above it.
        std::unique_ptr<TQVFKzip> wizard(raw);
        QVERIFY(!QTest::currentTestFailed());
        // The run itself must be silent, or a message from it would be mistaken for one about the
        // folder.
        QVERIFY(dialogs.shown().empty());

        opener.failure = failure;
        wizard->btnOpenZipFolder->click();
        QCOMPARE(opener.opened, QStringList{QUrl::fromLocalFile(folder).toString()});
        // The outcome arrives through the event loop, so this keeps processing events until the
        // report is in. Checking for silence earlier would pass before there was anything to tell.
        QTRY_COMPARE(opener.reported, 1);
        if (message.isEmpty()) {
            QVERIFY(dialogs.shown().empty());
            return;
        }
        QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Could not open the folder ") + folder + message});
        QCOMPARE(dialogs.shown().back().caption, QGuiApplication::applicationDisplayName());
        QCOMPARE(dialogs.shown().back().icon, DialogIcon::None);
        QCOMPARE(wizard->CurrentStep(), 5);
    }

    // The outcome can arrive after the wizard has gone: the failure is still told,
    // in a message of its own.
    void outcomeAfterTheWizardIsGone()
    {
        WizardHome home;
        ScriptedDialogService dialogs;
        RecordingOpener opener;
        TQVFKzip *wizard = nullptr;
        RunWizard(wizard, home.work() + QStringLiteral("/Gone.zip"),
                  {makeFile(home.work() + QStringLiteral("/in/g.txt"), 10)}, false);
        QVERIFY(wizard);
        opener.failure = QStringLiteral("no program to open it was found");
        wizard->btnOpenZipFolder->click();
        // Deleted between the request and its outcome, so the report finds no wizard to return to.
        delete wizard;
        QTRY_COMPARE(opener.reported, 1);
        // Exactly one message: the failure is neither lost with the wizard nor told twice.
        QCOMPARE(dialogs.messageTexts().size(), 1);
        QCOMPARE(dialogs.messageTexts().front(), QStringLiteral("Could not open the folder ") + home.work()
                                                     + QStringLiteral("/: no program to open it was found."));
    }
};

QTEST_MAIN(TestZipOpenFolder)
#include "tst_zipopenfolder.moc"
