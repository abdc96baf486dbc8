// The unzipping wizard's extraction run through its pages, with the real archive
// component and extraction library: all and selected entries, folder names,
// overwriting, a damaged entry, cancelling, and the closing page.
#include "FKErrorsForm.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "SiteSettings.h"
#include "WizardDriver.h"
#include "ZipFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// An unreadable or missing file gives the same empty result as an empty one. The callers compare
// with non-empty content, so either case fails their check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below `folder`, as paths relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden files are listed too, so a stray dot file left by a run would break the comparison.
    // Folders themselves are not listed, so an empty one goes unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the expected lists are compared element by element, so
    // they have to be written in this sorted order as well.
    files.sort();
    return files;
}

// The row numbers in the selections of extracts_data() are positions in this list: 0 is
// readme.txt, 3 is img/pic.bin. The first entry's text must differ from "old readme", or an
// overwritten file could not be told from a kept one.
const QList<FixtureEntry> kSample = {
    {"readme.txt", "new readme"},
    {"docs/manual.txt", ZipFixture::text(5000, 'm')},
    {"docs/deep/notes.txt", "notes"},
    {"img/pic.bin", ZipFixture::text(40000, 'p'), {2024, 5, 17, 13, 45, 30}, 0100644, false},
};

// Writes the archive into the driver's work folder and returns its path even when writing failed.
// QVERIFY returns without a value and so cannot be used here; a failure is only logged, and shows
// later in the test that opens the path.
QString writeArchive(const WizardDriver &driver, const QString &name, const QList<FixtureEntry> &entries)
{
    const QString path = driver.work() + QLatin1Char('/') + name;
    QString error;
    if (!ZipFixture::write(path, entries, &error))
        qWarning("fixture: %s", qPrintable(error));
    return path;
}

}  // namespace

// QtTest runs each private slot as a test of its own, except extracts_data(), which supplies the
// rows for extracts(). Each test builds its own driver and dialog service, so none depends on what
// another left behind.
class TestUnzipExtract : public QObject {
    Q_OBJECT
private slots:
    void extracts_data();
    void extracts();
    void missingDestinationIsOfferedForCreation();
    void damagedEntryEndsOnContentsWithErrorList();
    void cancelStopsTheRunAndGuardsThePanel();
    void donePage();
    void longDestinationKeepsTheWindowsSize();
    void manySmallFilesPaintNowAndThen();
};

// Values are streamed into each row in the order of the addColumn calls, and extracts() fetches
// them by these names and types, so a new column has to be added in both places and in each row.
void TestUnzipExtract::extracts_data()
{
    QTest::addColumn<QList<int>>("selection");
    QTest::addColumn<bool>("selectedOnly");
    QTest::addColumn<bool>("folderNames");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("readme");  // readme.txt afterwards; it held "old readme" before
    QTest::addColumn<QString>("told");       // the closing page's account; %D the destination

    // Both lists contain readme.txt whatever is extracted, because extracts() puts one there
    // before the run.
    const QStringList tree = {"docs/deep/notes.txt", "docs/manual.txt", "img/pic.bin", "readme.txt"};
    const QStringList flat = {"manual.txt", "notes.txt", "pic.bin", "readme.txt"};
    QTest::newRow("all, folder names, overwrite") << QList<int>{} << false << true << true << tree
                                                  << QByteArray("new readme")
        << QStringLiteral("4 files were extracted into %D.");
    QTest::newRow("all, no folder names, overwrite") << QList<int>{} << false << false << true << flat
                                                     << QByteArray("new readme")
        << QStringLiteral("4 files were extracted into %D.");
    // Of the four entries only readme.txt meets an existing file, so three are extracted and one
    // is kept.
    QTest::newRow("all, existing file kept") << QList<int>{} << false << true << false << tree
                                             << QByteArray("old readme")
        << QStringLiteral("3 files were extracted into %D. 1 file was there already and was left as it was, as "
                                             "\"Overwrite Existing Files\" was off.");
    QTest::newRow("selected, folder names") << QList<int>{1} << true << true << false
                                            << QStringList{"docs/manual.txt", "readme.txt"}
                                            << QByteArray("old readme")
        << QStringLiteral("1 file was extracted into %D.");
    QTest::newRow("selected, no folder names") << QList<int>{1, 3} << true << false << false
                                               << QStringList{"manual.txt", "pic.bin", "readme.txt"}
                                               << QByteArray("old readme")
        << QStringLiteral("2 files were extracted into %D.");
    // Row 0 is readme.txt, which is selected and already there. With overwriting on it counts as
    // extracted, so the account says two and its content changes.
    QTest::newRow("selected, overwrite") << QList<int>{0, 2} << true << true << true
                                         << QStringList{"docs/deep/notes.txt", "readme.txt"}
                                         << QByteArray("new readme")
        << QStringLiteral("2 files were extracted into %D.");
    // Row 2 is selected, but the test then switches to all files, and the selection must no longer
    // limit the run.
    QTest::newRow("selection, but all files chosen") << QList<int>{2} << false << true << true << tree
                                                     << QByteArray("new readme")
        << QStringLiteral("4 files were extracted into %D.");
}

void TestUnzipExtract::extracts()
{
    QFETCH(QList<int>, selection);
    QFETCH(bool, selectedOnly);
    QFETCH(bool, folderNames);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, readme);
    QFETCH(QString, told);

    WizardDriver driver;
    ScriptedDialogService dialogs;
    driver.open(writeArchive(driver, QStringLiteral("sample.zip"), kSample));
    const QString dest = driver.work() + QStringLiteral("/sample");
    // With the folder in place no question about creating it comes up, so no dialog answer has to
    // be scripted.
    QDir().mkpath(dest);
    QFile old(dest + QStringLiteral("/readme.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old readme");
    // Closing writes the buffered text to disk before the wizard looks at the file.
    old.close();

    driver.selectRows(selection);
    driver.click("btnUnzipToFolder");
    QCOMPARE(driver.child<QLineEdit>("txtDestFolder")->text(), dest + QLatin1Char('/'));
    // For the selected-only rows the radio button is left alone, so these rows also check that the
    // page picks the selected files by itself when rows are selected.
    if (!selectedOnly)
        driver.child<QRadioButton>("optAllFiles")->setChecked(true);
    driver.child<QCheckBox>("chkUseFolderNames")->setChecked(folderNames);
    driver.child<QCheckBox>("chkOverwrite")->setChecked(overwrite);
    // The checks below follow at once, so the click must return only when the whole extraction is
    // over.
    driver.click("btnNext");

    QCOMPARE(filesBelow(dest), expected);
    QCOMPARE(readFile(dest + QStringLiteral("/readme.txt")), readme);
    // The path starts with a slash so that it can be appended to the destination; mid(1) takes it
    // off to match the relative names in the expected list. Rows that do not extract the manual
    // skip the content check.
    const QString manual = folderNames ? QStringLiteral("/docs/manual.txt") : QStringLiteral("/manual.txt");
    if (expected.contains(manual.mid(1)))
        QCOMPARE(readFile(dest + manual), kSample[1].data);
    // A kept file is no error: the run ends on the closing page, which tells how many
    // files went where and how many were left as they were.
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 0);
    QCOMPARE(driver.child<QLabel>("lblOutcome")->text(), told.replace(QStringLiteral("%D"), dest + QLatin1Char('/')));
    QVERIFY(driver.child<QLabel>("lblOutcome")->isVisible());
    QVERIFY(!driver.wizard()->isRunning());
}

void TestUnzipExtract::missingDestinationIsOfferedForCreation()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    driver.open(writeArchive(driver, QStringLiteral("sample.zip"), kSample));
    driver.click("btnUnzipToFolder");
    const QString dest = driver.work() + QStringLiteral("/new/nested/place");
    driver.child<QLineEdit>("txtDestFolder")->setText(dest);

    // The answer has to be queued before the click, as the question is asked while the click is
    // still being handled.
    dialogs.answerButton(DialogButton::No);
    driver.click("btnNext");
    QCOMPARE(dialogs.shown().back().caption, QStringLiteral("Directory Not Found"));
    QCOMPARE(driver.pageName(), QStringLiteral("pnlUnzip"));
    // Checks the topmost of the three missing folders, so a refusal that still created part of the
    // path would be noticed.
    QVERIFY(!QFileInfo::exists(driver.work() + QStringLiteral("/new")));

    dialogs.answerButton(DialogButton::Yes);
    driver.click("btnNext");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    // Nothing was selected and no option was touched, so all four entries are expected.
    QCOMPARE(filesBelow(dest).size(), 4);
}

void TestUnzipExtract::damagedEntryEndsOnContentsWithErrorList()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // The sound entry comes first, so that it is already extracted when the run reaches the
    // damaged one.
    const QString archive = writeArchive(driver, QStringLiteral("broken.zip"),
                                         {{"good.txt", "fine"}, {"bad.txt", ZipFixture::text(64000, 'b')}});
    QString error;
    QVERIFY2(ZipFixture::damage(archive, QStringLiteral("bad.txt"), &error), qPrintable(error));
    driver.open(archive);
    driver.click("btnUnzipToFolder");

    QString shownErrors;
    dialogs.answerButton(DialogButton::Yes);  // create the proposed folder
    // Called while the error dialog is up, the only time its text can be read. Without the memo
    // shownErrors stays empty and the comparison with the non-empty ErrorLines() fails.
    dialogs.answerModal([&shownErrors](QDialog &dialog) {
        if (auto *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("memoErrors")))
            shownErrors = memo->toPlainText();
        return int(QDialog::Accepted);
    });
    driver.click("btnNext");

    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
    QCOMPARE(dialogs.shown().back().dialogClass, QStringLiteral("qvzip::TfrmFKErrors"));
    QVERIFY(driver.wizard()->HasErrors());
    QVERIFY(!driver.wizard()->ErrorLines().isEmpty());
    QCOMPARE(shownErrors, driver.wizard()->ErrorLines().join(QLatin1Char('\n')));
    QVERIFY2(shownErrors.contains(QStringLiteral("bad.txt")), qPrintable(shownErrors));
    QCOMPARE(driver.pageName(), QStringLiteral("pnlSelectAction"));
    QCOMPARE(driver.caption(), QStringLiteral("Un-zip or Install Zip File"));
    QCOMPARE(driver.child<QProgressBar>("pbCurrent")->value(), 1);
    QCOMPARE(driver.child<QProgressBar>("pbTotal")->value(), 1);
    // Entries extracted before the error stay on disk.
    QCOMPARE(readFile(driver.work() + QStringLiteral("/broken/good.txt")), QByteArray("fine"));
}

void TestUnzipExtract::cancelStopsTheRunAndGuardsThePanel()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    QList<FixtureEntry> many;
    // Two-digit padding gives f00.txt to f59.txt, and the letters repeat after 26, so f27.txt is
    // filled with 'b'.
    for (int i = 0; i < 60; ++i)
        many.append({QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), ZipFixture::text(20000, char('a' + i % 26))});
    const QString archive = writeArchive(driver, QStringLiteral("many.zip"), many);
    // One entry, an .exe, so that the row count and ExeCount() checked at the end can only come
    // from this archive and not from the one with sixty.
    const QString other = writeArchive(driver, QStringLiteral("other.zip"), {{"x.exe", "x"}});
    TQVFKunzip *w = driver.open(archive);
    driver.click("btnUnzipToFolder");
    const QString dest = driver.work() + QStringLiteral("/many");
    QDir().mkpath(dest);

    // Runs inside the first report of the running extraction.
    struct Seen {
        // Each default is the opposite of what is expected, so a value that was never recorded
        // fails its check.
        bool ran = false, running = false, back = true, next = true, close = true, install = true, cancel = false;
        QString page;
    } seen;
    // The timer must be started before the click that runs the extraction. It fires when the run
    // first lets events through, and the locals captured by reference are still alive then because
    // that click has not returned.
    QTimer::singleShot(0, w, [&] {
        seen.ran = true;
        seen.running = w->isRunning();
        seen.page = driver.pageName();
        seen.back = driver.enabled("btnBack");
        seen.next = driver.enabled("btnNext");
        seen.close = driver.enabled("btnClose");
        seen.install = driver.enabled("btnInstall");
        seen.cancel = driver.enabled("btnCancel");
        // The button states are recorded above, before these clicks could change them. The clicks
        // must have no effect: the run goes on, and cancelCount is still 0 afterwards.
        driver.click("btnClose");
        driver.click("btnBack");
        driver.click("btnNext");
        w->setZipFileName(other);  // kept until the run has ended
        // Comes last, so that the new archive is handed over while the run is still going.
        driver.click("btnCancel");
    });
    driver.click("btnNext");

    QVERIFY(seen.ran);
    QVERIFY(seen.running);
    QCOMPARE(seen.page, QStringLiteral("pnlUnzipProgress"));
    QVERIFY(!seen.back);
    QVERIFY(!seen.next);
    QVERIFY(!seen.close);
    QVERIFY(!seen.install);
    QVERIFY(seen.cancel);
    QCOMPARE(driver.cancelCount, 0);
    QVERIFY(!w->isRunning());
    QVERIFY(filesBelow(dest).size() < 60);
    // The library tells a cancel without an error code, so a cancelled run that met
    // no damaged entry ends on the closing page, with no error list.
    QVERIFY(!w->HasErrors());
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    // ... which tells the cancel and how many files arrived before it.
    QCOMPARE(driver.caption(), QStringLiteral("Un-zipping Cancelled"));
    // How many files arrive before the cancel is not fixed, so the wizard's figure is compared
    // with what is on disk.
    const int arrived = int(filesBelow(dest).size());
    QCOMPARE(w->FilesExtracted(), arrived);
    QVERIFY2(driver.child<QLabel>("lblOutcome")->text().startsWith(QStringLiteral("Un-zipping was cancelled. ")),
             qPrintable(driver.child<QLabel>("lblOutcome")->text()));
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 0);
    // The archive handed over during the run is the one listed now.
    QCOMPARE(driver.rows(), 1);
    QCOMPARE(w->ExeCount(), 1);
    QVERIFY(driver.enabled("btnBack"));
    QVERIFY(driver.enabled("btnClose"));
}

void TestUnzipExtract::donePage()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    RecordingOpener opener;
    driver.open(writeArchive(driver, QStringLiteral("sample.zip"), kSample));
    driver.click("btnUnzipToFolder");
    // Ends in a slash because the same string is later compared with the opened address, the error
    // message and the edit field.
    const QString dest = driver.work() + QStringLiteral("/target/");
    QDir().mkpath(dest);
    driver.child<QLineEdit>("txtDestFolder")->setText(dest);
    driver.child<QCheckBox>("chkOverwrite")->setChecked(true);
    driver.click("btnNext");

    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    QCOMPARE(driver.caption(), QStringLiteral("Un-zip Complete!"));
    QVERIFY(driver.wizard()->lblStepCaption->alignment() & Qt::AlignHCenter);
    QVERIFY(!driver.shown("btnNext"));

    driver.click("btnOpenZipFolder");
    QCOMPARE(opener.opened, QStringList{QUrl::fromLocalFile(dest).toString()});

    // The picture is a label and not a button, so the mouse click is sent to it directly.
    QTest::mouseClick(driver.child<QLabel>("imgAd"), Qt::LeftButton);
    QCOMPARE(opener.opened.size(), 2);
    QCOMPARE(opener.opened.back(), QUrl(siteSettings().HostingSiteUrl).toString());

    // With the folder gone, the button must show a message and open nothing, so the number of
    // opened addresses stays at 2.
    QDir(dest).removeRecursively();
    driver.click("btnOpenZipFolder");
    QCOMPARE(opener.opened.size(), 2);
    QCOMPARE(dialogs.messageTexts().back(), QStringLiteral("Error! Could not find folder!\n\n") + dest);

    // Back returns to the destination page with what the user left there.
    driver.click("btnBack");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlUnzip"));
    QCOMPARE(driver.child<QLineEdit>("txtDestFolder")->text(), dest);
    QVERIFY(driver.child<QCheckBox>("chkOverwrite")->isChecked());
    QVERIFY(driver.shown("btnNext"));
}

// A destination far longer than the page is wide is told whole, wrapped at its
// separators, and does not make the wizard (so the window) wider.
void TestUnzipExtract::longDestinationKeepsTheWindowsSize()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    driver.open(writeArchive(driver, QStringLiteral("sample.zip"), kSample));
    // Taken before the long path is entered, as the measure for the end. A window cannot be
    // narrower than its content's minimum, so growth here would widen it.
    const int widthBefore = driver.wizard()->minimumSizeHint().width();
    driver.click("btnUnzipToFolder");
    QString dest = driver.work() + QLatin1Char('/');
    // Five folders, 'a' to 'e', of 30 letters and a slash each add 155 characters to the work
    // folder's path.
    for (char c = 'a'; c < 'f'; ++c)
        dest += QString(30, QLatin1Char(c)) + QLatin1Char('/');
    QDir().mkpath(dest);
    driver.child<QLineEdit>("txtDestFolder")->setText(dest);
    driver.click("btnNext");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    auto *outcome = driver.child<QLabel>("lblOutcome");
    // The path must appear unbroken in the text, so a break character inserted within it would
    // fail here.
    QVERIFY(outcome->text().contains(dest));
    QCOMPARE(driver.wizard()->minimumSizeHint().width(), widthBefore);
}

// Painting the name and bars for each of many small files cost many times
// the extraction itself: during a run they paint now and then, and the
// whole archive still arrives.
void TestUnzipExtract::manySmallFilesPaintNowAndThen()
{
    constexpr int kFiles = 2000;
    WizardDriver driver;
    ScriptedDialogService dialogs;
    QList<FixtureEntry> many;
    // A hundred files go into each folder, d0 to d19; number 1234 becomes d12/f1234.txt with the
    // content "1234".
    for (int i = 0; i < kFiles; ++i)
        many.append({QStringLiteral("d%1/f%2.txt").arg(i / 100).arg(i), QByteArray::number(i)});
    TQVFKunzip *w = driver.open(writeArchive(driver, QStringLiteral("small.zip"), many));
    QCOMPARE(driver.rows(), kFiles);
    driver.click("btnUnzipToFolder");
    const QString dest = driver.work() + QStringLiteral("/small");
    QDir().mkpath(dest);
    driver.child<QLineEdit>("txtDestFolder")->setText(dest);
    driver.child<QRadioButton>("optAllFiles")->setChecked(true);

    // Counts the paint events of the widget it is installed on, but only during a run, so painting
    // before and after does not add to the figure. Returning false lets the event go on to the
    // widget, which still paints.
    struct PaintCounter : QObject {
        TQVFKunzip *wizard = nullptr;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && wizard->isRunning())
                ++paints;
            return false;
        }
    } label, total;
    // Must be set before the filters are installed, as eventFilter() uses the pointer without
    // checking it.
    label.wizard = total.wizard = w;
    driver.child<QLabel>("lblZippedFilename")->installEventFilter(&label);
    driver.child<QProgressBar>("pbTotal")->installEventFilter(&total);
    driver.click("btnNext");

    QCOMPARE(driver.pageName(), QStringLiteral("pnlDone"));
    QCOMPARE(filesBelow(dest).size(), kFiles);
    QCOMPARE(w->FilesDone(), kFiles);
    QVERIFY(label.paints >= 1);
    QVERIFY(total.paints >= 1);
    // The limit is 2000 / 4 = 500, so 499 paints pass and 500 fail, while one paint per file would
    // reach 2000. The lower bound above catches a run that never paints at all.
    QVERIFY2(label.paints < kFiles / 4, qPrintable(QString::number(label.paints)));
    QVERIFY2(total.paints < kFiles / 4, qPrintable(QString::number(total.paints)));
}

// The test class is declared in a .cpp file, so its moc output has to be included at the end,
// after the class is known.
QTEST_MAIN(TestUnzipExtract)
#include "tst_unzipextract.moc"
