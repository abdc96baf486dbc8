// The zipping run and the last step, with the real archive component and the
// compression libraries built beside this test; the archives are judged by unzip,
// Python's zipfile and the self-extractor itself.

#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WizardTestKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// The bars as they stand right after the panel handled one progress report.
struct BarState {
    // kind and size come from the report's own arguments, while the int fields are read back from
    // the two bars. One record so pairs what was reported with what the panel made of it.
    ProgressType kind = FileStart;
    qint64 size = 0;
    int fileMin = 0, fileMax = 0, fileValue = 0;
    int overallMax = 0, overallValue = 0;
};

}  // namespace

// Each test calls prepare(), changes options where it needs to, then finish(), which runs the
// zipping to its end before it returns. The checks that follow read the panel, the recorded
// reports, the scripted dialogs and the archive on disk. What must be seen while the run is still
// going has to be checked in duringRun.
class TestZipWizardRun : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    std::unique_ptr<RecordingOpener> opener;
    // Owned by this fixture: prepare() fills it and cleanup() deletes it. A test calls prepare()
    // once, since a second call would overwrite the pointer while the first wizard still lives.
    TQVFKzip *wizard = nullptr;
    // Holds the reports of the latest run in order of arrival, because finish() empties it before
    // it starts the next one.
    std::vector<BarState> reports;
    // Runs inside the panel's progress handler, after it, once per report.
    std::function<void(const BarState &)> duringRun;

    // Joins the names and nothing more; neither the file nor its folders are made here.
    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }

    // A wizard on step 3 with `files` in its list and `archive` as its name; every
    // progress report is recorded after the panel has handled it.
    void prepare(const QString &archive, const QStringList &files)
    {
        wizard = newWizard();
        // The panel's own handler is copied before OnProgress is overwritten, and the wrapper
        // calls that copy. Without it the bars would stay still and the records would say nothing
        // about the panel.
        auto panelHandler = wizard->zmZip->OnProgress;
        wizard->zmZip->OnProgress = [this, panelHandler](TZipMaster *sender, ProgressType kind,
                                                         const QString &name, qint64 size) {
            // The panel goes first, so that the bar values read below already reflect this report.
            panelHandler(sender, kind, name, size);
            // Filled by position, so the order must match the fields of BarState: kind, size, the
            // three values of the file bar, then maximum and value of the overall bar.
            const BarState s{kind,
                             size,
                             wizard->pbZippedFile->minimum(),
                             wizard->pbZippedFile->maximum(),
                             wizard->pbZippedFile->value(),
                             wizard->pbZipOverall->maximum(),
                             wizard->pbZipOverall->value()};
            // Stored before the hook is called, so a check that fails inside duringRun still
            // leaves the report on record.
            reports.push_back(s);
            if (duringRun)
                duringRun(s);
        };
        // Comes after the handler is wrapped; anything reported while the steps are filled in
        // lands in reports as well and is dropped by finish().
        FillWizard(wizard, archive, files);
    }
    void finish()
    {
        // Counts such as "one FileTotal" or "five FileStart" hold for a single run, so the records
        // of an earlier run have to go first.
        reports.clear();
        wizard->btnNext->click();  // "&Finish": the run happens inside this click
    }
    std::vector<BarState> reportsOf(ProgressType kind) const
    {
        std::vector<BarState> out;
        for (const auto &r : reports)
            if (r.kind == kind)
                out.push_back(r);
        return out;
    }

private slots:
    // A failure here makes Qt Test skip the test functions, so a missing library shows up once, by
    // its name, and not as a row of odd run failures.
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char *needed : {"/libzipdll.so", "/libunzdll.so", "/ZipSFX.bin"})
            QVERIFY2(QFileInfo::exists(bin + QLatin1String(needed)), needed);
    }
    // Runs before each test function and again before each data row, so queued answers, opened
    // folders and files on disk do not carry over from one row to the next.
    void init()
    {
        home = std::make_unique<WizardHome>();
        dlg = std::make_unique<ScriptedDialogService>();
        opener = std::make_unique<RecordingOpener>();
        reports.clear();
        // A hook set by a test refers to that test's local variables, which are gone once it
        // returns.
        duringRun = nullptr;
    }
    // Called after a failed test too. The wizard is deleted first, while the dialog service, the
    // opener and the home folder it worked with still exist; those then go in the reverse order of
    // init().
    void cleanup()
    {
        delete wizard;
        // If the next test fails before prepare(), cleanup() deletes a null pointer, which does
        // nothing.
        wizard = nullptr;
        opener.reset();
        dlg.reset();
        home.reset();
    }

    void progressFollowsTheFiles()
    {
        // The sizes fall on both sides of the bar's 32 KiB unit: one file below it, one a little
        // over three units and one of exactly 32 units.
        const QStringList files{makeFile(work(QStringLiteral("in/small.txt")), 10 * 1024),
                                makeFile(work(QStringLiteral("in/medium.bin")), 100 * 1024, false),
                                makeFile(work(QStringLiteral("in/large.bin")), 1024 * 1024, false)};
        const QString archive = work(QStringLiteral("progress.zip"));
        prepare(archive, files);
        finish();

        QCOMPARE(wizard->CurrentStep(), 5);
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Your Zip file has been created!"));
        QCOMPARE(wizard->btnNext->text(), QStringLiteral("&Finish"));
        QVERIFY(wizard->btnNext->isEnabled());  // back to the main menu, as the step says
        const ToolResult tested = unzipTest(archive);
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
        QVERIFY(dlg->shown().empty());

        const auto totals = reportsOf(FileTotal);
        // The file count is announced once per run and becomes the maximum of the overall bar,
        // here 3.
        QCOMPARE(int(totals.size()), 1);
        QCOMPARE(totals[0].overallMax, 3);
        const auto starts = reportsOf(FileStart);
        QCOMPARE(int(starts.size()), 3);
        // Whole 32 KiB units, rounded down but at least 1: 10 / 32 gives 0 and becomes 1, 100 / 32
        // gives 3, 1024 / 32 gives 32.
        const int expectedMax[] = {1, 3, 32};
        for (int i = 0; i < 3; ++i) {
            // The overall bar moves when a file starts, not when it ends, so it reads 1, 2 and 3
            // at the three starts.
            QCOMPARE(starts[i].overallValue, i + 1);
            QCOMPARE(starts[i].fileMin, 1);
            QCOMPARE(starts[i].fileMax, expectedMax[i]);
            // A file under 32 KiB shows as done at once; the others start empty.
            QCOMPARE(starts[i].fileValue, 1);
        }

        // Each BytesDone adds one unit, never beyond the file's maximum.
        int value = 0;
        // value and maximum replay the file bar from the reports alone; the recorded widget values
        // are then held against this replay.
        int maximum = 0;
        int bytesReports = 0;
        for (const auto &r : reports) {
            if (r.kind == FileStart) {
                // A new file resets the replay to its own start value and maximum, so units of the
                // file before are not carried along.
                value = r.fileValue;
                maximum = r.fileMax;
            } else if (r.kind == BytesDone) {
                ++bytesReports;
                // For the 100 KiB file the bar starts at 1 with maximum 3, so the reports take it
                // to 2, then 3, and any further one leaves it at 3.
                value = std::min(value + 1, maximum);
                QCOMPARE(r.fileValue, value);
                QCOMPARE(r.fileMax, maximum);
            }
        }
        // Without this the loop above would pass just as well if no BytesDone had come in.
        QVERIFY(bytesReports > 0);

        const BarState &last = reports.back();
        // The end of the batch must be the last report, since the panel resets its bars there: the
        // file bar to 1 of 10 and the overall bar to 0.
        QCOMPARE(last.kind, BatchEnd);
        QCOMPARE(last.fileMin, 1);
        QCOMPARE(last.fileMax, 10);
        QCOMPARE(last.fileValue, 1);
        QCOMPARE(last.overallValue, 0);
        QCOMPARE(wizard->lblZippedFilename->text(), QStringLiteral("Finished"));
        QVERIFY(!wizard->btnCancel->isEnabled());
        QVERIFY(wizard->btnBack->isEnabled());
        QVERIFY(wizard->btnClose->isEnabled());
        QVERIFY(!wizard->isRunning());

        QList<bool> left;
        // The flag is read inside the callback, so it has to be set before the owner is told. The
        // list also shows that the owner was told exactly once.
        wizard->OnCancelWizard = [&](TBox *sender) { left << sender->WantsToClose; };
        wizard->btnClose->click();
        QCOMPARE(left, QList<bool>{true});
    }

    // Runs the same wizard twice over the same archive. The overall bar and the count of finished
    // files must start over, while the archive keeps one entry per source.
    void secondRunRestartsTheOverallBar()
    {
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << makeFile(work(QStringLiteral("in/f%1.txt").arg(i)), 2000 + i);
        const QString archive = work(QStringLiteral("again.zip"));
        prepare(archive, files);
        finish();
        QCOMPARE(wizard->CurrentStep(), 5);
        QCOMPARE(int(reportsOf(FileStart).size()), 5);
        QCOMPARE(reportsOf(FileStart).back().overallValue, 5);

        // Back on the last step returns to the options on step 3 and passes over the run on step
        // 4.
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 3);
        QCOMPARE(wizard->btnNext->text(), QStringLiteral("&Finish"));
        QVERIFY(wizard->btnNext->isEnabled());
        // Newer sources, so the update run really takes them again.
        const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
        for (const QString &f : files) {
            QFile file(f);
            // setFileTime needs an open file, and ReadWrite leaves the content alone where
            // WriteOnly would cut it to zero bytes.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(later, QFileDevice::FileModificationTime));
        }
        finish();
        QCOMPARE(wizard->CurrentStep(), 5);
        const auto starts = reportsOf(FileStart);
        QVERIFY(!starts.empty());
        // A bar that went on from the first run would show 6 here, as that run ended at 5.
        QCOMPARE(starts.front().overallValue, 1);
        QCOMPARE(wizard->FilesDone(), int(starts.size()));
        // Five names again and not ten: the second run replaced the entries instead of adding them
        // twice.
        QCOMPARE(zipEntries(archive).size(), 5);
    }

    void optionsReachTheArchive_data()
    {
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<bool>("folderPaths");
        // Kept as int, as QCOMPARE then prints plain numbers and the column needs no registered
        // type.
        QTest::addColumn<int>("expectedOptions");
        QTest::newRow("plain") << QString() << false << int(AddUpdate);
        QTest::newRow("folder paths") << QString() << true << int(AddUpdate | AddDirNames);
        // A password puts AddEncrypt in the place of AddUpdate, so the two are not expected
        // together. The blanks and the tab around the word are to be trimmed away, which leaves
        // "s3cret".
        QTest::newRow("password") << QStringLiteral("  s3cret\t") << false << int(AddEncrypt);
        QTest::newRow("password and folder paths") << QStringLiteral("s3cret") << true << int(AddDirNames | AddEncrypt);
        // Blanks alone trim to an empty password, so this row expects the same options as the
        // plain one and an unencrypted entry.
        QTest::newRow("blank password") << QStringLiteral(" \t ") << false << int(AddUpdate);
    }
    void optionsReachTheArchive()
    {
        QFETCH(QString, typedPassword);
        QFETCH(bool, folderPaths);
        QFETCH(int, expectedOptions);
        const QString a = makeFile(work(QStringLiteral("in/sub/alpha.txt")), 5000);
        const QString archive = work(QStringLiteral("options.zip"));
        prepare(archive, {a});
        wizard->chkIncludeFolderPaths->setChecked(folderPaths);
        wizard->txtPassword->setText(typedPassword);
        // Differs from the slider's default of 9, so a 4 in the component can only have come from
        // the control.
        wizard->trbCompression->setValue(4);
        finish();

        QCOMPARE(wizard->CurrentStep(), 5);
        const QString password = typedPassword.trimmed();
        // The run writes the trimmed password back into the box, so the user sees the one that was
        // really used.
        QCOMPARE(wizard->txtPassword->text(), password);
        QCOMPARE(int(wizard->zmZip->AddOptions()), expectedOptions);
        QCOMPARE(wizard->zmZip->AddCompLevel(), 4);

        const ToolResult tested = unzipTest(archive, password);
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
        const QStringList entries = zipEntries(archive);
        QCOMPARE(entries.size(), 1);
        // zipEntries gives one line per entry, the name and a tab before "1" for an encrypted
        // entry or "0" for a plain one.
        const QString encrypted = password.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
        if (folderPaths) {
            // The stored path starts with the folders of the temporary home, which differ from run
            // to run, so the end of the line is compared.
            QVERIFY2(entries[0].endsWith(QStringLiteral("in/sub/alpha.txt\t") + encrypted), qPrintable(entries[0]));
        } else {
            QCOMPARE(entries[0], QStringLiteral("alpha.txt\t") + encrypted);
        }
        // Shows that the entry really depends on the password: a test with another one has to
        // fail.
        if (!password.isEmpty())
            QVERIFY(unzipTest(archive, QStringLiteral("wrong")).exitCode != 0);
    }

    // Of the four rows, one names a file and one a folder's content; the missing file and the
    // missing folder add nothing and do not stop the run. in/other.txt exists but is not listed,
    // so it must stay out.
    void rowsThatNameNothingArePassedOver()
    {
        const QString kept = makeFile(work(QStringLiteral("in/kept.txt")), 100);
        makeFile(work(QStringLiteral("in/other.txt")), 100);
        makeFile(work(QStringLiteral("all/x.dat")), 100);
        makeFile(work(QStringLiteral("all/y.dat")), 100);
        const QString archive = work(QStringLiteral("rows.zip"));
        prepare(archive, {kept, work(QStringLiteral("in/gone.txt")), work(QStringLiteral("gone/*.*")),
                          work(QStringLiteral("all/*.*"))});
        finish();
        QCOMPARE(wizard->CurrentStep(), 5);
        QStringList names;
        for (const QString &e : zipEntries(archive))
            names << e.section(QLatin1Char('\t'), 0, 0);
        // The order inside the archive is not under test, so both sides are compared sorted.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("kept.txt"), QStringLiteral("x.dat"), QStringLiteral("y.dat")}));
    }

    // A folder goes in whole, subfolders, hidden files and empty folders included,
    // however it reached the list: as a path (command line, drop, Add Folder) or as
    // the "folder/*.*" of the file manager's hand-over.
    void foldersGoInWhole_data()
    {
        QTest::addColumn<QString>("row");  // how the folder is given, "<tree>" standing for it
        QTest::addColumn<bool>("folderPaths");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("expected");  // "<loose>" is the loose file's full path
        QTest::addColumn<bool>("archiveInside");      // the archive is written into the folder itself
        // With paths, folders have entries of their own ending in a slash, which is how the empty
        // one survives. The tree is stored from its own name down, whereas the loose file keeps
        // its full path.
        const QStringList withPaths{QStringLiteral("<loose>"),        QStringLiteral("tree/"),
                                    QStringLiteral("tree/.hidden"),   QStringLiteral("tree/a.txt"),
                                    QStringLiteral("tree/empty/"),    QStringLiteral("tree/sub/"),
                                    QStringLiteral("tree/sub/b.txt"), QStringLiteral("tree/sub/deeper/"),
                                    QStringLiteral("tree/sub/deeper/c.txt")};
        // Without paths there are no folder entries, so the empty folder leaves no trace. The base
        // names all differ, which keeps the flattened files from colliding.
        const QStringList bare{QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                               QStringLiteral("c.txt"), QStringLiteral("loose.txt")};
        QTest::newRow("folder, no paths") << "<tree>" << false << QString() << bare << false;
        QTest::newRow("folder, with paths") << "<tree>" << true << QString() << withPaths << false;
        QTest::newRow("hand-over, no paths") << "<tree>/*.*" << false << QString() << bare << false;
        QTest::newRow("hand-over, with paths") << "<tree>/*.*" << true << QString() << withPaths << false;
        QTest::newRow("folder, with paths and password") << "<tree>" << true << QStringLiteral("pw") << withPaths
                                                         << false;
        // whole.zip then lies in the very folder being packed, yet the expected names are
        // unchanged: the archive must not take itself in.
        QTest::newRow("archive inside the folder") << "<tree>" << true << QString() << withPaths << true;
    }
    void foldersGoInWhole()
    {
        QFETCH(QString, row);
        QFETCH(bool, folderPaths);
        QFETCH(QString, password);
        QFETCH(QStringList, expected);
        QFETCH(bool, archiveInside);
        const QString tree = work(QStringLiteral("src/tree"));
        makeFile(tree + QStringLiteral("/a.txt"), 300);
        makeFile(tree + QStringLiteral("/.hidden"), 20);
        makeFile(tree + QStringLiteral("/sub/b.txt"), 40000);
        makeFile(tree + QStringLiteral("/sub/deeper/c.txt"), 10);
        // Files bring their folders with them, but an empty folder has to be made on its own.
        QVERIFY(QDir(tree).mkpath(QStringLiteral("empty")));
        const QString loose = makeFile(work(QStringLiteral("other/loose.txt")), 50);
        const QString archive =
            archiveInside ? tree + QStringLiteral("/whole.zip") : work(QStringLiteral("out/whole.zip"));
        // Made beforehand so that the wizard has no reason to ask about a missing folder; no
        // answer is queued for that.
        QDir().mkpath(work(QStringLiteral("out")));
        const QString startedIn = QDir::currentPath();

        prepare(archive, {QString(row).replace(QStringLiteral("<tree>"), tree), loose});
        // Both ways of giving the folder must have become the same whole-folder row by now.
        QCOMPARE(wizard->lvFiles->topLevelItem(0)->text(0), QStringLiteral("*.*"));
        wizard->chkIncludeFolderPaths->setChecked(folderPaths);
        wizard->txtPassword->setText(password);
        finish();

        QCOMPARE(wizard->CurrentStep(), 5);
        QVERIFY2(wizard->ErrorLines().isEmpty(), qPrintable(wizard->ErrorLines().join(QLatin1Char('\n'))));
        QCOMPARE(QDir::currentPath(), startedIn);  // the run gives the current folder back
        const ToolResult tested = unzipTest(archive, password);
        QVERIFY2(tested.exitCode == 0, qPrintable(tested.output));
        // Listing needs no password, so this also works for the encrypted row. It checks the
        // deepest path by a second route beside zipEntries.
        const ToolResult listed = runTool(QStringLiteral("unzip"), {QStringLiteral("-l"), archive});
        const QString deepest = folderPaths ? QStringLiteral("tree/sub/deeper/c.txt") : QStringLiteral("c.txt");
        QVERIFY2(listed.output.contains(deepest), qPrintable(listed.output));
        QStringList names;
        for (const QString &e : zipEntries(archive))
            names << e.section(QLatin1Char('\t'), 0, 0);
        names.sort();
        // Entries carry no leading slash, so "/a/loose.txt" is expected as "a/loose.txt". Rows
        // without the placeholder pass through unchanged.
        for (QString &name : expected)
            name.replace(QStringLiteral("<loose>"), loose.mid(1));
        // Sorted after the replacement, as the real path sorts elsewhere than "<loose>" did.
        expected.sort();
        QCOMPARE(names, expected);
    }

    // A first run makes the archive, a second one is cancelled inside a 48 MiB file. The bytes on
    // disk must then be those of the first run, and the panel must be usable again.
    void cancelDuringALargeFileKeepsTheArchive()
    {
        const QString archive = work(QStringLiteral("keep.zip"));
        prepare(archive, {makeFile(work(QStringLiteral("in/first.txt")), 4000)});
        finish();
        QCOMPARE(wizard->CurrentStep(), 5);
        const QByteArray before = readAll(archive);
        // Two empty results would compare equal at the end and prove nothing.
        QVERIFY(!before.isEmpty());

        wizard->btnBack->click();
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 2);
        // 48 MiB are 1536 units of 32 KiB, which gives the queued click time to arrive while the
        // file is still being packed.
        wizard->AddFileEntry(makeFile(work(QStringLiteral("in/big.bin")), 48 * 1024 * 1024, false));
        wizard->btnNext->click();

        // While the library works the panel can be neither left nor restarted.
        int leftCount = 0;
        wizard->OnCancelWizard = [&](TBox *) { ++leftCount; };
        bool guardsChecked = false;
        bool cancelQueued = false;
        duringRun = [&](const BarState &s) {
            if (s.kind == FileStart && !guardsChecked) {
                // Set before the checks, because a failed QVERIFY returns from the lambda alone;
                // the test is marked as failed and the run goes on.
                guardsChecked = true;
                QVERIFY(wizard->isRunning());
                QVERIFY(!wizard->btnBack->isEnabled());
                QVERIFY(!wizard->btnClose->isEnabled());
                QVERIFY(!wizard->btnNext->isEnabled());
                // Sent as real mouse and key events to buttons that are disabled. leftCount and
                // the number of FileTotal reports show afterwards that none had an effect.
                QTest::mouseClick(wizard->btnClose, Qt::LeftButton);
                QTest::mouseClick(wizard->btnBack, Qt::LeftButton);
                QTest::keyClick(wizard, Qt::Key_N, Qt::AltModifier);
            }
            // first.txt may be packed again before it, so the label is checked too: the cancel has
            // to hit the large file once its data is moving.
            if (s.kind == BytesDone && !cancelQueued
                && wizard->lblZippedFilename->text().endsWith(QStringLiteral("big.bin"))) {
                cancelQueued = true;
                // Pressed through the event loop, as a user would during the run.
                QMetaObject::invokeMethod(wizard->btnCancel, "click", Qt::QueuedConnection);
            }
        };
        finish();

        // The two flags prove that the hook was reached; otherwise its checks would have been
        // passed over in silence.
        QVERIFY(guardsChecked);
        QVERIFY(cancelQueued);
        QCOMPARE(leftCount, 0);
        QCOMPARE(int(reportsOf(FileTotal).size()), 1);  // one run only
        QCOMPARE(wizard->lblZippedFilename->text(), QStringLiteral("Operation Canceled!"));
        // A cancelled run stays on step 4 with Next disabled, so the way on is Back or Close.
        QCOMPARE(wizard->CurrentStep(), 4);
        QVERIFY(!wizard->btnNext->isEnabled());
        QVERIFY(dlg->shown().empty());  // a cancelled run shows no error list
        QVERIFY(readAll(archive) == before);
        QVERIFY(!wizard->isRunning());
        QVERIFY(wizard->btnBack->isEnabled());
        QVERIFY(wizard->btnClose->isEnabled());

        wizard->btnClose->click();  // after the run, Close leaves the wizard again
        QCOMPARE(leftCount, 1);
        QVERIFY(wizard->WantsToClose);
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 3);
        QVERIFY(wizard->btnNext->isEnabled());
    }

    void libraryErrorsGoToTheErrorList()
    {
        // An existing file that is no archive: the library refuses to add to it.
        const QString archive = work(QStringLiteral("broken.zip"));
        makeFile(archive, 3000);
        const QByteArray before = readAll(archive);
        QString listed;
        QString dialogClass;
        prepare(archive, {makeFile(work(QStringLiteral("in/a.txt")), 100)});
        // The component tells of the unreadable directory itself whenever the name is
        // set, as the run will do again; those notices take the first answers and the
        // error list the last one.
        dlg->clear();
        wizard->zmZip->setZipFilename(archive);
        // The number of notices is measured, not assumed. If setting the name shows two, two Ok
        // answers are queued and the error list gets the third.
        const int notices = dlg->count(ScriptedDialogService::Kind::Message);
        // Drops the dialogs of this trial call, so the counts after the run are those of the run
        // alone.
        dlg->clear();
        for (int i = 0; i < notices; ++i)
            dlg->answerButton(DialogButton::Ok);
        // The text is read while the dialog is open, since its controls cannot be relied on once
        // it has been answered.
        dlg->answerModal([&](QDialog &dialog) {
            listed = control<QPlainTextEdit>(&dialog, "memoErrors")->toPlainText();
            return int(QDialog::Accepted);
        });
        finish();

        // Errors keep the wizard on step 4 instead of moving it on to the success page.
        QCOMPARE(wizard->CurrentStep(), 4);
        QVERIFY(wizard->HasErrors());
        QVERIFY(!wizard->ErrorLines().isEmpty());
        QCOMPARE(dlg->count(ScriptedDialogService::Kind::Modal), 1);
        for (const auto &s : dlg->shown())
            if (s.kind == ScriptedDialogService::Kind::Modal)
                dialogClass = s.dialogClass;
        QCOMPARE(dialogClass, QStringLiteral("qvzip::TfrmFKErrors"));
        QCOMPARE(listed, wizard->ErrorLines().join(QLatin1Char('\n')));
        QVERIFY(readAll(archive) == before);
    }

    void selfExtractingTargetEndsAsARunnableExe()
    {
        const QString source = makeFile(work(QStringLiteral("in/payload.txt")), 20000);
        // The ending .txt is given on purpose: the box must then read Report.zip, and the finished
        // file must be Report.exe.
        prepare(work(QStringLiteral("Report.txt")), {source});
        wizard->chkSelfExtract->setChecked(true);
        finish();

        QCOMPARE(wizard->CurrentStep(), 5);
        QVERIFY(dlg->shown().empty());
        QCOMPARE(wizard->txtZipFileName->text(), work(QStringLiteral("Report.zip")));
        const QString exe = work(QStringLiteral("Report.exe"));
        // The component's name follows the conversion to the .exe, while the box keeps the .zip
        // name checked above.
        QCOMPARE(wizard->zmZip->ZipFilename(), exe);
        QVERIFY(!QFileInfo::exists(work(QStringLiteral("Report.zip"))));
        QVERIFY(QFileInfo(exe).isExecutable());

        const QString dest = work(QStringLiteral("out"));
        // The program is started for real and unpacks itself without asking, so the test covers
        // the joined file and not just its name.
        const ToolResult ran = runTool(exe, {QStringLiteral("--dest"), dest, QStringLiteral("--yes"),
                                             QStringLiteral("--no-run")});
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.output));
        QVERIFY(readAll(dest + QStringLiteral("/payload.txt")) == readAll(source));

        wizard->btnOpenZipFolder->click();
        QCOMPARE(opener->opened, QStringList{QUrl::fromLocalFile(home->work() + QLatin1Char('/')).toString()});
    }

    void failedConversionIsToldAndStillEndsTheRun()
    {
        prepare(work(QStringLiteral("Caption.zip")), {makeFile(work(QStringLiteral("in/c.txt")), 300)});
        wizard->chkSelfExtract->setChecked(true);
        // Caption, folder and command line must leave room in the 256-byte block.
        wizard->zmZip->setSFXCaption(QString(250, QLatin1Char('c')));
        // The caption alone takes 250 of those 256 bytes, so 6 are left and the conversion at the
        // end of this run is refused.
        finish();

        QCOMPARE(wizard->CurrentStep(), 5);
        const QStringList texts = dlg->messageTexts();
        // Two messages in a fixed order: first the reason, then the general line about the copy.
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(QStringLiteral("Error - On or more of the 4 property strings")), qPrintable(texts[0]));
        QCOMPARE(texts[1], QStringLiteral("General failure during copy."));
        QCOMPARE(dlg->shown().back().caption, QGuiApplication::applicationDisplayName());
        // The finished zip stays in place under its own name, passes its test and has no half-made
        // .exe beside it.
        QCOMPARE(wizard->zmZip->ZipFilename(), work(QStringLiteral("Caption.zip")));
        QCOMPARE(unzipTest(work(QStringLiteral("Caption.zip"))).exitCode, 0);
        QVERIFY(!QFileInfo::exists(work(QStringLiteral("Caption.exe"))));
    }

    void openFolderOfAVanishedArchive()
    {
        // A folder of its own, so that removing it takes away the archive and nothing else the
        // test uses.
        const QString folder = work(QStringLiteral("vanishing"));
        QDir().mkpath(folder);
        prepare(folder + QStringLiteral("/v.zip"), {makeFile(work(QStringLiteral("in/v.txt")), 10)});
        finish();
        QCOMPARE(wizard->CurrentStep(), 5);
        QVERIFY(QDir(folder).removeRecursively());
        wizard->btnOpenZipFolder->click();
        // The folder is looked for before it is handed on, so the opener must not have been called
        // at all.
        QVERIFY(opener->opened.isEmpty());
        QCOMPARE(dlg->messageTexts(),
                 QStringList{QStringLiteral("Error! Could not find folder!\n\n") + folder + QLatin1Char('/')});
        QCOMPARE(dlg->shown().back().icon, DialogIcon::None);

        // The vanished folder does not block the wizard: Back still leads to step 3, ready for
        // another run.
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 3);
        QCOMPARE(wizard->btnNext->text(), QStringLiteral("&Finish"));
        QVERIFY(wizard->btnNext->isEnabled());
    }
};

// The class with Q_OBJECT stands in this .cpp file, so its moc output has to be included below it;
// without that the test would not link.
QTEST_MAIN(TestZipWizardRun)
#include "tst_zipwizard_run.moc"
