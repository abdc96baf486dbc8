// Install's started program and "Open Zip File Folder" tell the user when the
// desktop could not start or open what they were given, and stay quiet when it
// could.
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WizardDriver.h"
#include "ZipFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// A failed write only logs a warning and the path is returned all the same, so the test then fails
// at its own checks, with the reason in the log.
QString writeArchive(const WizardDriver &driver, const QString &name, const QList<FixtureEntry> &entries)
{
    const QString path = driver.work() + QLatin1Char('/') + name;
    QString error;
    if (!ZipFixture::write(path, entries, &error))
        qWarning("fixture: %s", qPrintable(error));
    return path;
}

// The failures an opener reports, each with the sentence the user reads after it.
void addOutcomeRows()
{
    QTest::addColumn<QString>("failure");
    // Each non-empty ending is the failure text with ": " before it and a full stop after it. The
    // tests put their own beginning and the path in front.
    QTest::addColumn<QString>("told");  // the message's end; empty: no message
    QTest::newRow("it worked") << QString() << QString();
    QTest::newRow("no program for it") << QStringLiteral("no program to open it was found")
                                       << QStringLiteral(": no program to open it was found.");
    QTest::newRow("it stopped at once")
        << QStringLiteral("it stopped with status 126 and said: cannot execute binary file")
        << QStringLiteral(": it stopped with status 126 and said: cannot execute binary file.");
}

}  // namespace

class TestOpenFailures : public QObject {
    Q_OBJECT
private slots:
    // The first test compares the message box caption with this name, so it is set before any test
    // runs.
    void initTestCase() { QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit")); }

    void installedProgram_data() { addOutcomeRows(); }
    void installedProgram()
    {
        QFETCH(QString, failure);
        QFETCH(QString, told);
        WizardDriver driver;
        ScriptedDialogService dialogs;
        RecordingOpener opener;
        // Set before the archive is opened, because the click on Install already leads to the
        // start request.
        opener.failure = failure;
        driver.open(writeArchive(driver, QStringLiteral("pkg.zip"), {{"readme.txt", "r"}, {"bin/tool.exe", "t"}}));
        driver.click("btnInstall");

        const QString program = driver.installFolder() + QStringLiteral("/bin/tool.exe");
        // Exactly one request must reach the opener, whether it came as an open or as a start.
        QCOMPARE(opener.opened.size() + opener.started.size(), 1);
        // The outcome may arrive after the click returns, so this waits for it. Without the wait,
        // the check for no message could pass merely because it ran too early.
        QTRY_COMPARE(opener.reported, 1);
        if (told.isEmpty()) {
            QVERIFY(dialogs.shown().empty());
            return;
        }
        QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Could not start ") + program + told});
        QCOMPARE(dialogs.shown().back().caption, QApplication::applicationDisplayName());
        // A failed start leaves the user on the first page with Install enabled, ready for another
        // try.
        QCOMPARE(driver.pageName(), QStringLiteral("pnlSelectAction"));
        QVERIFY(driver.enabled("btnInstall"));
    }

    void extractionFolder_data() { addOutcomeRows(); }
    void extractionFolder()
    {
        QFETCH(QString, failure);
        QFETCH(QString, told);
        WizardDriver driver;
        ScriptedDialogService dialogs;
        RecordingOpener opener;
        driver.open(writeArchive(driver, QStringLiteral("sample.zip"), {{"a.txt", "a"}}));
        driver.click("btnUnzipToFolder");
        const QString dest = driver.work() + QStringLiteral("/target/");
        QDir().mkpath(dest);
        driver.child<QLineEdit>("txtDestFolder")->setText(dest);
        driver.click("btnNext");
        QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
        // Extraction itself must stay silent, so that a message found below can only come from
        // opening the folder.
        QVERIFY(dialogs.shown().empty());

        // Set only now, since the failure belongs to the folder button and not to the extraction
        // before it.
        opener.failure = failure;
        driver.click("btnOpenZipFolder");
        // The folder keeps its trailing slash, both in the URL here and in the message below.
        QCOMPARE(opener.opened, QStringList{QUrl::fromLocalFile(dest).toString()});
        QTRY_COMPARE(opener.reported, 1);
        if (told.isEmpty())
            QVERIFY(dialogs.shown().empty());
        else
            QCOMPARE(dialogs.messageTexts(), QStringList{QStringLiteral("Could not open the folder ") + dest + told});
    }
};

// Creates the QApplication that the widgets need. The .moc include after it is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestOpenFailures)
#include "tst_openfailures.moc"
