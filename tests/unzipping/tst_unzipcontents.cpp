// The unzipping wizard's contents page, destination page and page machine, driven
// through its controls with archives that Python's zipfile writes.
#include "ContentsModel.h"
#include "ScriptedDialogService.h"
#include "WizardDriver.h"
#include "ZipFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTreeView>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

using Entries = QList<FixtureEntry>;
// QTest keeps table columns as QVariant, so the list type has to be known to the meta-object
// system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(Entries)

namespace {

// Month 0 and day 0 name no calendar day, which is how a test gets an entry whose date cannot be
// decoded.
constexpr std::array<int, 6> kZeroDate = {1980, 0, 0, 0, 0, 0};

// Runs a peer tool and returns what it printed, or "failed".
QString runTool(const QString &program, const QStringList &args)
{
    // Only standard output is returned. A tool that cannot start, runs past two minutes or exits
    // with an error gives "failed", which then shows up in the caller's comparison.
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("failed");
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The name may hold folders, such as "a/b.zip"; they are made first. A fixture that cannot be
// written only logs a warning and the path is returned all the same, so the failure surfaces in
// the caller's checks.
QString buildArchive(const WizardDriver &driver, const QString &name, const Entries &entries)
{
    const QString path = driver.work() + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!ZipFixture::write(path, entries, &error))
        qWarning("fixture: %s", qPrintable(error));
    return path;
}

}  // namespace

// Each test builds its own WizardDriver and dialog service, so no wizard state passes from one to
// the next. What they do share is the default locale: initTestCase() sets it before the first
// test, and a test that changes it has to put it back. A slot ending in _data fills the table for
// the slot of the same name, which runs once per row.
class TestUnzipContents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void listsEveryEntryInColumns();
    void countsProgramsAndFolders_data();
    void countsProgramsAndFolders();
    void missingArchiveIsReported();
    void hundredThousandEntries();
    void sizesBeyondFourGigabytes();
    void nameAndPathInSightAndGrowWithTheWindow();
    void sizesReadInThousands_data();
    void sizesReadInThousands();
    void namesEachEntrysMethod_data();
    void namesEachEntrysMethod();

    void proposesDestination_data();
    void proposesDestination();
    void destinationPageRules_data();
    void destinationPageRules();
    void browseForDestination();

    void pageMachine();
    void progressHandler();
};

// QtTest calls this once before the tests; sizesReadInThousands() calls it again to undo its own
// change of locale.
void TestUnzipContents::initTestCase()
{
    // A fixed locale, so the "Modified" column's short formats are known.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestUnzipContents::listsEveryEntryInColumns()
{
    WizardDriver driver;
    // Stands before open(), so that a dialog raised while the archive loads is recorded here.
    ScriptedDialogService dialogs;
    const QByteArray readme = ZipFixture::text(1000);
    const QByteArray manual = ZipFixture::text(5000, 'm');
    // The undatable entry is placed before the last one on purpose of the check: "after.txt" has
    // to be listed still, so a bad date must not end the reading. "bin/" and "disk1/" have no
    // folder entries of their own.
    const QString archive = buildArchive(driver, QStringLiteral("tools.zip"),
        {{"readme.txt", readme},
         {"docs/", {}},
         {"docs/manual.txt", manual, {2023, 12, 31, 23, 59, 58}},
         {"bin/tool.exe", QByteArray(300, 'x'), {2001, 2, 3, 4, 5, 6}, 0100644, false},
         {"disk1/Setup.EXE", ZipFixture::text(2000, 's')},
         {"zero.dat", "no date", kZeroDate},
         {"after.txt", "still listed"}});
    TQVFKunzip *w = driver.open(archive);

    // The bad date must not raise a message either.
    QCOMPARE(dialogs.shown().size(), size_t(0));
    QCOMPARE(driver.rows(), 7);
    using M = ContentsModel;
    auto *model = driver.child<QTreeView>("lvContents")->model();
    QCOMPARE(model->headerData(M::ColFile, Qt::Horizontal).toString(), QStringLiteral("File"));
    QCOMPARE(model->headerData(M::ColSize, Qt::Horizontal).toString(), QStringLiteral("Size"));
    QCOMPARE(model->headerData(M::ColPacked, Qt::Horizontal).toString(), QStringLiteral("Packed"));
    QCOMPARE(model->headerData(M::ColModified, Qt::Horizontal).toString(), QStringLiteral("Modified"));
    QCOMPARE(model->headerData(M::ColPath, Qt::Horizontal).toString(), QStringLiteral("Path"));

    struct Row {
        const char *file, *size, *modified, *path, *storedName;
    };
    // In archive order. Sizes carry the German grouping point, so 1000 reads "1.000"; the date and
    // time stand two spaces apart and the seconds are dropped, 23:59:58 becoming 23:59.
    const Row expected[] = {
        {"readme.txt", "1.000", "17.05.24  13:45", "", "readme.txt"},
        {"docs/", "0", "17.05.24  13:45", "", "docs/"},  // a folder row shows the folder's name
        {"manual.txt", "5.000", "31.12.23  23:59", "docs/", "docs/manual.txt"},
        {"tool.exe", "300", "03.02.01  04:05", "bin/", "bin/tool.exe"},
        {"Setup.EXE", "2.000", "17.05.24  13:45", "disk1/", "disk1/Setup.EXE"},
        {"zero.dat", "7", "", "", "zero.dat"},  // an undecodable date leaves the column empty
        {"after.txt", "12", "17.05.24  13:45", "", "after.txt"},
    };
    for (int row = 0; row < 7; ++row) {
        const Row &e = expected[row];
        QCOMPARE(driver.cell(row, M::ColFile), QString::fromUtf8(e.file));
        QCOMPARE(driver.cell(row, M::ColSize), QString::fromUtf8(e.size));
        QCOMPARE(driver.cell(row, M::ColModified), QString::fromUtf8(e.modified));
        QCOMPARE(driver.cell(row, M::ColPath), QString::fromUtf8(e.path));
        QCOMPARE(w->contents->storedName(row), QString::fromUtf8(e.storedName));
        const QString stored = QString::fromUtf8(e.storedName);
        // The packed size depends on the compressor, so it is not in the table: the cell is read
        // back to a number in the default locale and compared with what the peer finds in the
        // archive.
        QCOMPARE(QLocale().toLongLong(driver.cell(row, M::ColPacked)), ZipFixture::compressedSize(archive, stored));
        // Path is far right: the File cell's tooltip names the whole entry.
        QCOMPARE(model->index(row, M::ColFile).data(Qt::ToolTipRole).toString(), stored);
    }
    // Row 3 is bin/tool.exe, written with deflate off, so its 300 bytes take 300.
    QCOMPARE(driver.cell(3, M::ColPacked), QStringLiteral("300"));  // stored, not deflated

    // tool.exe and Setup.EXE: the extension counts in either case, and so does the name that makes
    // HasSetupExe() true inside a folder.
    QCOMPARE(w->ExeCount(), 2);
    QVERIFY(w->HasSetupExe());
    QVERIFY(w->HasFolders());
    QVERIFY(driver.enabled("btnUnzipToFolder"));
    QVERIFY(driver.enabled("btnInstall"));
}

// The last two columns are the buttons' states. Unzipping needs an entry to unzip; installing
// needs a program, which the rows below approach from several sides.
void TestUnzipContents::countsProgramsAndFolders_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<int>("exeCount");
    QTest::addColumn<bool>("hasSetupExe");
    QTest::addColumn<bool>("hasFolders");
    QTest::addColumn<bool>("unzipEnabled");
    QTest::addColumn<bool>("installEnabled");

    QTest::newRow("flat, no programs") << Entries{{"a.txt", "a"}, {"b.txt", "b"}} << 0 << false << false << true
                                       << false;
    QTest::newRow("three entries, Setup.EXE in a folder")
        << Entries{{"readme.txt", "r"}, {"pkg/Setup.EXE", "s"}, {"pkg/data.bin", "d"}} << 1 << true << true << true
        << true;
    // "notes.exe.txt" does not count, because only the last extension matters; TOOL.EXE counts as
    // a program but not as a setup program.
    QTest::newRow("upper-case extension, no folder") << Entries{{"TOOL.EXE", "t"}, {"notes.exe.txt", "n"}} << 1
                                                     << false << false << true << true;
    // The name before the slash is a folder, so no program is found. The archive has no entry for
    // that folder itself; the slash in the file's name is enough for HasFolders().
    QTest::newRow("setup.exe only as a folder name") << Entries{{"setup.exe/readme.txt", "r"}} << 0 << false << true
                                                     << true << false;
    // Mode 0100755 has the execute bits. That enables Install although ExeCount() stays 0, so the
    // count and the button follow different rules.
    QTest::newRow("Unix program without extension")
        << Entries{{"install", "#!/bin/sh\n", {2024, 5, 17, 13, 45, 30}, 0100755}, {"data.txt", "d"}} << 0 << false
        << false << true << true;
    QTest::newRow("folder entry with execute bits is no program") << Entries{{"tools/", {}}} << 0 << false << true
                                                                  << true << false;
    // An archive without entries opens as an empty list, with both buttons off.
    QTest::newRow("empty archive") << Entries{} << 0 << false << false << false << false;
}

void TestUnzipContents::countsProgramsAndFolders()
{
    QFETCH(Entries, entries);
    QFETCH(int, exeCount);
    QFETCH(bool, hasSetupExe);
    QFETCH(bool, hasFolders);
    QFETCH(bool, unzipEnabled);
    QFETCH(bool, installEnabled);

    WizardDriver driver;
    ScriptedDialogService dialogs;
    TQVFKunzip *w = driver.open(buildArchive(driver, QStringLiteral("case.zip"), entries));
    // One row per entry, folder entries included.
    QCOMPARE(driver.rows(), int(entries.size()));
    QCOMPARE(w->ExeCount(), exeCount);
    QCOMPARE(w->HasSetupExe(), hasSetupExe);
    QCOMPARE(w->HasFolders(), hasFolders);
    QCOMPARE(driver.enabled("btnUnzipToFolder"), unzipEnabled);
    QCOMPARE(driver.enabled("btnInstall"), installEnabled);
}

void TestUnzipContents::missingArchiveIsReported()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // A good archive comes first, so that there are a row, a program count and enabled buttons
    // which the failed load has to clear.
    TQVFKunzip *w = driver.open(buildArchive(driver, QStringLiteral("first.zip"), {{"setup.exe", "s"}}));
    QCOMPARE(driver.rows(), 1);

    const QString missing = driver.work() + QStringLiteral("/gone.zip");
    // Setting the name loads at once; the message and the emptied list are checked without any
    // further step.
    w->setZipFileName(missing);

    // Exactly one message: the failure must not be reported a second time on the way out.
    QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Message), 1);
    const auto &box = dialogs.shown().back();
    QCOMPARE(box.caption, QStringLiteral("File Not Found"));
    QCOMPARE(box.text, QStringLiteral("The following file could not be found:\r\n\r\n") + missing);
    QCOMPARE(box.icon, DialogIcon::Warning);
    QCOMPARE(box.buttons, DialogButtons(DialogButton::Ok));
    QCOMPARE(driver.rows(), 0);
    QCOMPARE(w->ExeCount(), 0);
    QVERIFY(!w->HasSetupExe());
    QVERIFY(!driver.enabled("btnUnzipToFolder"));
    QVERIFY(!driver.enabled("btnInstall"));
}

void TestUnzipContents::hundredThousandEntries()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = driver.work() + QStringLiteral("/many.zip");
    // This archive is written directly and not by the peer, so the peer counts its entries next.
    // That way a wrong row count below points at the wizard and not at the fixture.
    QVERIFY(ZipFixture::writeMany(archive, 100000));
    QCOMPARE(runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"),
        QStringLiteral("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))"), archive})
                 .trimmed(),
             QStringLiteral("100000"));

    driver.open(archive);
    QCOMPARE(driver.rows(), 100000);
    // Entries are numbered from 0 with 100 to a folder: number 99999 is f099999.txt, in folder
    // 99999 / 100 = 999.
    QCOMPARE(driver.cell(99999, ContentsModel::ColFile), QStringLiteral("f099999.txt"));
    QCOMPARE(driver.cell(99999, ContentsModel::ColPath), QStringLiteral("d999/"));
    // The view only lays out what it shows; scrolling to the end stays cheap.
    auto *view = driver.child<QTreeView>("lvContents");
    view->scrollToBottom();
    QCoreApplication::processEvents();
    // The row at the top of the view, not the bottom one. Anything above 99000 shows that the view
    // really went to the end, whatever number of rows fits in it.
    QVERIFY(view->indexAt(QPoint(1, 1)).row() > 99000);
}

void TestUnzipContents::sizesBeyondFourGigabytes()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = driver.work() + QStringLiteral("/huge.zip");
    QVERIFY(ZipFixture::writeHugeListing(archive, Q_INT64_C(6000000000), Q_INT64_C(4500000123)));
    driver.open(archive);
    QCOMPARE(driver.rows(), 1);
    QCOMPARE(driver.cell(0, ContentsModel::ColFile), QStringLiteral("huge.iso"));
    QCOMPARE(driver.cell(0, ContentsModel::ColSize), QStringLiteral("6.000.000.000"));
    QCOMPARE(driver.cell(0, ContentsModel::ColPacked), QStringLiteral("4.500.000.123"));
    QCOMPARE(driver.cell(0, ContentsModel::ColPath), QStringLiteral("big/"));
}

void TestUnzipContents::sizesReadInThousands_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Qt's C locale leaves out group separators by itself, so this row fails if the text is taken
    // from the locale as it is.
    QTest::newRow("C locale groups too") << QLocale::c() << qint64(1234567) << "1,234,567";
    QTest::newRow("English") << english << qint64(70000) << "70,000";
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << qint64(1234567) << "1.234.567";
    // The largest number that needs no separator.
    QTest::newRow("below a thousand") << english << qint64(999) << "999";
    QTest::newRow("beyond 4 GiB") << english << Q_INT64_C(6000000000) << "6,000,000,000";
}

void TestUnzipContents::sizesReadInThousands()
{
    QFETCH(QLocale, locale);
    QFETCH(qint64, size);
    QFETCH(QString, text);
    // Set before the wizard is made, so that the whole load and the column widths work with the
    // row's locale.
    QLocale::setDefault(locale);
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = driver.work() + QStringLiteral("/sizes.zip");
    // The same number serves as size and packed size, so one expected text covers both columns.
    // Only a listing is written, so even 6000000000 bytes take no room.
    QVERIFY(ZipFixture::writeHugeListing(archive, size, size));
    driver.open(archive);
    const QString shownSize = driver.cell(0, ContentsModel::ColSize);
    const QString shownPacked = driver.cell(0, ContentsModel::ColPacked);
    // The column is wide enough for the grouped text: a number is never cut.
    auto *view = driver.child<QTreeView>("lvContents");
    const int textWidth = view->fontMetrics().horizontalAdvance(shownSize);
    // Measured in the view's own font, with 6 pixels on top for the cell's margins. This runs
    // while the row's locale is still set.
    QVERIFY2(view->header()->sectionSize(ContentsModel::ColSize) > textWidth + 6, qPrintable(shownSize));
    QVERIFY(view->header()->sectionSize(ContentsModel::ColPacked) > textWidth + 6);
    initTestCase();  // back to the locale the other tests expect
    // Compared after the locale is back, because a failing QCOMPARE leaves the function at once.
    // The texts were read earlier, so they still show the row's locale.
    QCOMPARE(shownSize, text);
    QCOMPARE(shownPacked, text);
}

void TestUnzipContents::nameAndPathInSightAndGrowWithTheWindow()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // Long enough to compete with the folder for the width of the small window, and to need the
    // larger one to be seen whole.
    const QString longName = QStringLiteral("a-long-file-name-the-design-width-would-cut.txt");
    const QString archive = driver.work() + QStringLiteral("/names.zip");
    QVERIFY(ZipFixture::write(archive, {{"short.txt", "s"}, {"../evil.txt", "e"}, {"deeper/folder/" + longName, "l"}}));
    driver.open(archive);
    auto *view = driver.child<QTreeView>("lvContents");
    QHeaderView *header = view->header();

    // The folder comes right after the name, so "../" is seen beside "evil.txt".
    QCOMPARE(header->visualIndex(ContentsModel::ColFile), 0);
    // Visual indexes tell the order on screen, which may differ from the model's column numbers.
    QCOMPARE(header->visualIndex(ContentsModel::ColPath), 1);
    // A path that climbs out of the archive is listed as it is stored, not tidied away.
    QCOMPARE(driver.cell(1, ContentsModel::ColPath), QStringLiteral("../"));
    const QFontMetrics metrics = view->fontMetrics();
    // In the narrow list the long name gives way: the whole folder is in sight.
    const int folderText = metrics.horizontalAdvance(QStringLiteral("deeper/folder/"));
    QVERIFY(header->sectionSize(ContentsModel::ColPath) > folderText);
    // The left edge of the Path column plus the width of the text has to end inside the viewport,
    // which means that no scrolling is needed to read the folder.
    QVERIFY2(header->sectionViewportPosition(ContentsModel::ColPath) + folderText < view->viewport()->width(),
             qPrintable(QString::number(header->sectionViewportPosition(ContentsModel::ColPath))));

    // A larger window gives the list the room, and the name takes it.
    QWidget *host = driver.wizard()->window();
    const QSize before = view->size();
    host->resize(host->width() + 300, host->height() + 200);
    // The resize reaches the view through the layout's events; without this the old sizes would be
    // measured.
    QCoreApplication::processEvents();
    // The list takes the whole gain: 300 more in width and 200 in height, with nothing going to
    // the controls around it.
    QCOMPARE(view->width(), before.width() + 300);
    QCOMPARE(view->height(), before.height() + 200);
    // The gain in width goes to the File column, which now holds the full name, while the folder
    // beside it must stay in sight.
    QVERIFY(header->sectionSize(ContentsModel::ColFile) > metrics.horizontalAdvance(longName));
    QVERIFY(header->sectionViewportPosition(ContentsModel::ColPath) + folderText < view->viewport()->width());
}

// The first column holds the switches handed to 7-Zip, the second the text expected in the Method
// column.
void TestUnzipContents::namesEachEntrysMethod_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("method");
    QTest::newRow("deflate") << QStringList{QStringLiteral("-mm=Deflate")} << QStringLiteral("Deflate");
    QTest::newRow("stored") << QStringList{QStringLiteral("-mm=Copy")} << QStringLiteral("Stored");
    QTest::newRow("bzip2") << QStringList{QStringLiteral("-mm=BZip2")} << QStringLiteral("Bzip2");
    QTest::newRow("lzma") << QStringList{QStringLiteral("-mm=LZMA")} << QStringLiteral("LZMA");
    QTest::newRow("deflate64") << QStringList{QStringLiteral("-mm=Deflate64")} << QStringLiteral("Deflate64");
    // Listing does not depend on being able to extract: the method is named all the same.
    QTest::newRow("ppmd, which is not extracted") << QStringList{QStringLiteral("-mm=PPMd")} << QStringLiteral("PPMd");
    // The header says 99; the row names what is under the encryption.
    QTest::newRow("bzip2 under AES") << QStringList{QStringLiteral("-pk"), QStringLiteral("-mem=AES256"),
                                                    QStringLiteral("-mm=BZip2")}
                                     << QStringLiteral("Bzip2");
}

void TestUnzipContents::namesEachEntrysMethod()
{
    QFETCH(QStringList, switches);
    QFETCH(QString, method);
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = driver.work() + QStringLiteral("/methods.zip");
    QString error;
    // The peer's complaint is printed on failure, for instance when 7-Zip does not know a switch.
    // The archive has a single file, so row 0 carries the method under test.
    QVERIFY2(ZipFixture::write7z(archive, {{"notes.txt", ZipFixture::text(20000)}}, switches, &error),
             qPrintable(error));
    driver.open(archive);
    QCOMPARE(driver.rows(), 1);
    auto *model = driver.child<QTreeView>("lvContents")->model();
    QCOMPARE(model->headerData(ContentsModel::ColMethod, Qt::Horizontal).toString(), QStringLiteral("Method"));
    QCOMPARE(driver.cell(0, ContentsModel::ColMethod), method);
}

void TestUnzipContents::proposesDestination_data()
{
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<QString>("destination");
    // Both names are relative to the driver's work folder. The destination is the archive's own
    // folder plus its name without the extension.
    QTest::newRow("b.zip in a") << "a/b.zip" << "a/b/";
    // Only the last extension is dropped; the other dots belong to the name.
    QTest::newRow("dots in the name") << "dl/my.tools.v2.zip" << "dl/my.tools.v2/";
    QTest::newRow("upper-case extension") << "TOOLS.ZIP" << "TOOLS/";
    // With nothing to drop, the whole name becomes the folder.
    QTest::newRow("no extension") << "x/archive" << "x/archive/";
}

void TestUnzipContents::proposesDestination()
{
    QFETCH(QString, archiveName);
    QFETCH(QString, destination);
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // Opening alone fills the field, so no page has to be turned before it is read.
    driver.open(buildArchive(driver, archiveName, {{"f.txt", "f"}}));
    QCOMPARE(driver.child<QLineEdit>("txtDestFolder")->text(), driver.work() + QLatin1Char('/') + destination);
}

void TestUnzipContents::destinationPageRules_data()
{
    QTest::addColumn<bool>("withFolders");
    // Row numbers to select in the list of three files; the last case takes two rows that are not
    // neighbours.
    QTest::addColumn<QList<int>>("selection");
    QTest::newRow("flat, nothing selected") << false << QList<int>{};
    QTest::newRow("flat, one selected") << false << QList<int>{1};
    QTest::newRow("folders, nothing selected") << true << QList<int>{};
    QTest::newRow("folders, two selected") << true << QList<int>{0, 2};
}

void TestUnzipContents::destinationPageRules()
{
    QFETCH(bool, withFolders);
    QFETCH(QList<int>, selection);
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // Only the second file moves into a folder; one such entry is enough to switch the folder
    // names on.
    const QString prefix = withFolders ? QStringLiteral("sub/") : QString();
    driver.open(buildArchive(driver, QStringLiteral("rules.zip"),
                             {{"one.txt", "1"}, {prefix + "two.txt", "2"}, {"three.txt", "3"}}));

    // Selected before the page is turned, because the destination page takes its starting state
    // from the list's selection.
    driver.selectRows(selection);
    driver.click("btnUnzipToFolder");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlUnzip"));
    auto *all = driver.child<QRadioButton>("optAllFiles");
    auto *selected = driver.child<QRadioButton>("optSelectedFiles");
    auto *folders = driver.child<QCheckBox>("chkUseFolderNames");
    // With {1} the "selected" choice is enabled and ticked and "all" is not; with {} it is the
    // other way round. The box for folder names is likewise ticked and enabled only when the
    // archive has folders.
    QCOMPARE(selected->isEnabled(), !selection.isEmpty());
    QCOMPARE(selected->isChecked(), !selection.isEmpty());
    QCOMPARE(all->isChecked(), selection.isEmpty());
    QCOMPARE(folders->isChecked(), withFolders);
    QCOMPARE(folders->isEnabled(), withFolders);
    QVERIFY(!driver.child<QCheckBox>("chkOverwrite")->isChecked());

    // The rules hold again on the next visit, whatever the user changed.
    all->setChecked(true);
    // Turns the box against its rule, even where it is disabled for the user. Ticking "all" above
    // has already taken the tick from "selected".
    folders->setChecked(!withFolders);
    driver.click("btnBack");
    QCOMPARE(driver.pageName(), QStringLiteral("pnlSelectAction"));
    driver.click("btnUnzipToFolder");
    // The rows are still selected in the list, so entering the page anew brings the first state
    // back.
    QCOMPARE(selected->isChecked(), !selection.isEmpty());
    QCOMPARE(folders->isChecked(), withFolders);
}

void TestUnzipContents::browseForDestination()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    const QString archive = buildArchive(driver, QStringLiteral("b.zip"), {{"f.txt", "f"}});
    driver.open(archive);
    driver.click("btnUnzipToFolder");
    auto *dest = driver.child<QLineEdit>("txtDestFolder");

    // The proposed folder does not exist and there is no "My Zip Files": the dialog
    // starts where it last was (nowhere yet).
    const QString chosen = driver.work() + QStringLiteral("/chosen");
    QDir().mkpath(chosen);
    // One answer for one dialog. The next two clicks have none waiting, and those dialogs count as
    // cancelled.
    dialogs.answerPaths({chosen});
    driver.click("btnBrowseDestFolder");
    QCOMPARE(dialogs.shown().back().kind, ScriptedDialogService::Kind::ChooseFolder);
    // An empty start folder leaves the choice to the dialog.
    QCOMPARE(dialogs.shown().back().folder, QString());
    QCOMPARE(dest->text(), chosen);

    // An existing folder in the box: the dialog starts there; cancelling keeps the text.
    driver.click("btnBrowseDestFolder");
    QCOMPARE(dialogs.shown().back().folder, chosen);
    QCOMPARE(dest->text(), chosen);

    // "My Zip Files" exists: it is where the dialog starts for a missing folder.
    const QString myZipFiles = QDir::homePath() + QStringLiteral("/My Zip Files");
    // The driver points HOME into its temporary folder, so this is made inside the test and not in
    // the user's home. It is made only now, because the first dialog had to find it missing.
    QDir().mkpath(myZipFiles);
    dest->setText(driver.work() + QStringLiteral("/missing"));
    driver.click("btnBrowseDestFolder");
    // cleanPath makes the comparison independent of a trailing slash.
    QCOMPARE(QDir::cleanPath(dialogs.shown().back().folder), myZipFiles);
}

void TestUnzipContents::pageMachine()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // g.exe is there so that Install is available as well as unzipping.
    driver.open(buildArchive(driver, QStringLiteral("m.zip"), {{"f.txt", "f"}, {"g.exe", "g"}}));

    QCOMPARE(driver.wizard()->CurrentStep(), 1);
    QCOMPARE(driver.pageName(), QStringLiteral("pnlSelectAction"));
    QCOMPARE(driver.caption(), QStringLiteral("Un-zip or Install Zip File"));
    // The first page has no Next: the two action buttons lead on from it, and they give way to
    // Next on the second page.
    QVERIFY(!driver.shown("btnNext"));
    QVERIFY(driver.shown("btnUnzipToFolder"));
    QVERIFY(driver.shown("btnInstall"));

    driver.click("btnUnzipToFolder");
    QCOMPARE(driver.wizard()->CurrentStep(), 2);
    QCOMPARE(driver.caption(), QStringLiteral("Select a Destination Folder"));
    QVERIFY(driver.shown("btnNext"));
    QVERIFY(driver.enabled("btnNext"));
    QCOMPARE(driver.child<QPushButton>("btnNext")->text(), QStringLiteral("Un-Zip It!"));
    QVERIFY(!driver.shown("btnUnzipToFolder"));
    QVERIFY(!driver.shown("btnInstall"));

    driver.click("btnBack");
    QCOMPARE(driver.wizard()->CurrentStep(), 1);
    // Back from page 2 is only a page turn; the cancel event must not fire.
    QCOMPARE(driver.cancelCount, 0);

    driver.click("btnBack");  // Back on the first page leaves the wizard, not the program
    QCOMPARE(driver.cancelCount, 1);
    QVERIFY(!driver.lastWantsToClose);

    // Leaving by Back did not end the wizard for the driver, so the same one is taken forward
    // again, and Close is tried from page 2.
    driver.click("btnUnzipToFolder");
    driver.click("btnClose");
    // The count runs on from the earlier Back, so 2 means that Close fired once. This time the
    // event must say that the whole window is to close.
    QCOMPARE(driver.cancelCount, 2);
    QVERIFY(driver.lastWantsToClose);
    QVERIFY(!driver.wizard()->isRunning());
}

void TestUnzipContents::progressHandler()
{
    WizardDriver driver;
    ScriptedDialogService dialogs;
    // No archive is needed: the reports are made up below and no file is unpacked.
    TQVFKunzip *w = driver.open();
    auto *current = driver.child<QProgressBar>("pbCurrent");
    auto *total = driver.child<QProgressBar>("pbTotal");
    auto *label = driver.child<QLabel>("lblZippedFilename");
    // Reports reach the panel as the library's would: through the component's event.
    const auto report = [w](ProgressType kind, const QString &name, qint64 size) {
        w->zmUnZip->OnProgress(w->zmUnZip, kind, name, size);
    };

    report(FileTotal, {}, 3);
    QCOMPARE(total->maximum(), 3);
    // The bars count from 1, so the start of a batch already stands at 1.
    QCOMPARE(total->value(), 1);
    report(ByteTotal, {}, 20000);
    QCOMPARE(w->TotalBytes(), qint64(20000));
    // A new byte total also starts the count of bytes done from zero.
    QCOMPARE(w->BytesSoFar(), qint64(0));

    // A small file: one-step bar, advanced at once.
    report(FileStart, QStringLiteral("docs/small.txt"), 1000);
    QCOMPARE(label->text(), QStringLiteral("docs/small.txt"));
    // 1000 bytes are less than one step of 32 KiB, so minimum, maximum and value are all 1.
    QCOMPARE(current->minimum(), 1);
    QCOMPARE(current->maximum(), 1);
    QCOMPARE(current->value(), 1);
    QCOMPARE(w->FilesDone(), 1);
    // The first file leaves the total bar at 1, where it began; the second one below moves it to
    // 2.
    QCOMPARE(total->value(), 1);

    // A large file: one step per 32 KiB, positions from the batch's byte share.
    report(FileStart, QStringLiteral("big.bin"), qint64(32768) * 40000);
    // 32768 * 40000 bytes at 32768 a step make 40000 steps.
    QCOMPARE(current->maximum(), 40000);
    QCOMPARE(current->value(), 1);
    QCOMPARE(total->value(), 2);
    struct Step {
        qint64 bytes;
        int position;
    };
    // The byte counts add up: 1, 3, 5 and then 10000 of the batch's 20000. The position is that
    // share in ten-thousandths plus 1, so 10000 of 20000 gives 5000 + 1 = 5001.
    const Step steps[] = {{1, 1},        // 0.5 rounds to even: 0, plus 1
                          {2, 3},        // 1.5 -> 2
                          {2, 3},        // 2.5 -> 2
                          {9995, 5001}};
    for (const Step &s : steps) {
        report(BytesDone, {}, s.bytes);
        QCOMPARE(current->value(), s.position);
    }
    // A batch of zero bytes would mean a division by zero; the share then counts as full, 10000 +
    // 1 = 10001.
    report(ByteTotal, {}, 0);
    report(BytesDone, {}, 5);
    QCOMPARE(current->value(), 10001);

    report(BatchEnd, {}, 0);
    // The end of the batch clears the file name and puts both bars back to their start, ready for
    // another run.
    QCOMPARE(label->text(), QString());
    QCOMPARE(current->value(), 1);
    QCOMPARE(total->value(), 1);
}

// Makes the QApplication the widgets need and runs the slots. The class is declared in a .cpp, so
// moc's output has to be included below it.
QTEST_MAIN(TestUnzipContents)
#include "tst_unzipcontents.moc"
