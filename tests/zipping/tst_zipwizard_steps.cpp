// The zipping wizard's steps 1 to 3, driven through its controls: the archive name
// and its checks, the file list, dropped files and the step machine.

#include "ScriptedDialogService.h"
#include "WizardTestKit.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

namespace {

QString rowText(QTreeWidget *list, int row)
{
    const QTreeWidgetItem *item = list->topLevelItem(row);
    return item ? item->text(1) + QLatin1Char('|') + item->text(0) : QStringLiteral("<none>");
}

// The caller owns the result; dropFiles() puts it straight into a unique_ptr.
QMimeData *fileUrls(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

// Sends a drag-enter and a drop of `paths` to `target`; true when both were taken.
bool dropFiles(QWidget *target, const QStringList &paths)
{
    // The events keep a plain pointer to this data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> mime(fileUrls(paths));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Comes before the drop because Qt delivers a drop to the widget that accepted the drag, which
    // may be a parent of the target.
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Drag events start out as ignored, so both flags are true only if a widget accepted them.
    return enter.isAccepted() && drop.isAccepted();
}

}  // namespace

// The tests queue the dialog answers first, then work the controls of a real wizard and compare
// step, list and shown dialogs. No zipping is started here; goToStep() walks as far as the options
// and stops.
class TestZipWizardSteps : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    // Set by createWizard() and deleted in cleanup(); a test makes one wizard at most.
    TQVFKzip *wizard = nullptr;

    // Not part of init(), because some tests must first lay out files or queue answers that the
    // new wizard is to find.
    void createWizard()
    {
        wizard = newWizard();
    }
    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }
    // Walks forward with Next alone, the way a user would, so the checks of each step are passed
    // and not bypassed. A target below the current step is not reached.
    void goToStep(int step)
    {
        // The work folder exists already, so step 1 accepts this name without a question.
        wizard->txtZipFileName->setText(work(QStringLiteral("target.zip")));
        // The guard ends the walk after five rounds if Next refuses to move; the comparison at the
        // end then reports the step it got stuck on.
        for (int guard = 0; wizard->CurrentStep() < step && guard < 5; ++guard) {
            // Next is disabled on step 2 while the list is empty, so one file is added on the way
            // to step 3. A walk that ends at step 2 leaves the loop before this and keeps the list
            // empty.
            if (wizard->CurrentStep() == 2 && wizard->lvFiles->topLevelItemCount() == 0) {
                // Queued before the click, as the dialog is opened and answered inside it.
                dlg->answerPaths({makeFile(work(QStringLiteral("one.txt")), 10)});
                wizard->btnAddFiles->click();
            }
            wizard->btnNext->click();
        }
        // A failure here returns from this helper alone; the test is marked as failed, but its
        // next lines still run.
        QCOMPARE(wizard->CurrentStep(), step);
    }

private slots:
    void init()
    {
        home = std::make_unique<WizardHome>();
        dlg = std::make_unique<ScriptedDialogService>();
    }
    // The wizard goes before the dialog service and the home folder it was using, and the pointer
    // is cleared for a test that makes none.
    void cleanup()
    {
        delete wizard;
        wizard = nullptr;
        dlg.reset();
        home.reset();
    }

    void startsOnStepOneWithItsControls()
    {
        createWizard();
        QCOMPARE(wizard->CurrentStep(), 1);
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Step 1 - Select a File Name for Your Zip File"));
        QVERIFY(wizard->btnNext->isEnabled());
        QCOMPARE(wizard->btnNext->text(), QStringLiteral("&Next"));
        // isVisible() needs the control and its parents to be shown, so these two lines tell which
        // step's page is in front.
        QVERIFY(control<QLineEdit>(wizard, "txtZipFileName")->isVisible());
        QVERIFY(!control<QWidget>(wizard, "pnlSelectFiles")->isVisible());
        QVERIFY(!control<QCheckBox>(wizard, "chkSelfExtract")->isChecked());
        QCOMPARE(control<QToolButton>(wizard, "btnBrowseZipFile")->toolTip(), QStringLiteral("Browse For Zip File"));
        QVERIFY(control<QToolButton>(wizard, "btnDoEmail")->isEnabled());
        QVERIFY(control<QToolButton>(wizard, "btnDoFTP")->isEnabled());
        QCOMPARE(wizard->zmZip->SFXPath(), ProgramFolder() + QStringLiteral("ZipSFX.bin"));
        // The options of an untouched wizard; password and folder paths change them later, when a
        // run starts.
        QCOMPARE(wizard->zmZip->AddOptions(), AddOpts(AddUpdate));
        QVERIFY(wizard->zmZip->Verbose());
    }

    void defaultNameSkipsTakenNames_data()
    {
        QTest::addColumn<bool>("myZipFolder");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("desktop, nothing taken") << false << QStringList() << QStringLiteral("MyZipFile.zip");
        QTest::newRow("my zip files, nothing taken") << true << QStringList() << QStringLiteral("MyZipFile.zip");
        // The first name has no number and counting starts at 1, so with the plain name and 1
        // taken the next free one is 2.
        QTest::newRow("my zip files, two taken")
            << true << QStringList{QStringLiteral("MyZipFile.zip"), QStringLiteral("MyZipFile1.zip")}
            << QStringLiteral("MyZipFile2.zip");
    }
    void defaultNameSkipsTakenNames()
    {
        QFETCH(bool, myZipFolder);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        // The presence of "My Zip Files" in the home folder decides where the proposal lies. It is
        // created only for the rows that want it; the other row falls back to the desktop.
        const QString folder = myZipFolder ? home->path() + QStringLiteral("/My Zip Files") : DesktopFolder();
        QDir().mkpath(folder);
        // The taken files must be there before the wizard is made, because the name is proposed
        // while it is being set up.
        for (const QString &name : taken)
            makeFile(folder + QLatin1Char('/') + name, 1);
        createWizard();
        QCOMPARE(wizard->txtZipFileName->text(), folder + QLatin1Char('/') + expected);
    }

    void zipFileNameWrittenByTheOwner()
    {
        createWizard();
        const QString proposed = wizard->txtZipFileName->text();
        // An empty name is ignored, so an owner with nothing to pass on does not wipe the
        // proposal.
        wizard->setZipFileName(QString());
        QCOMPARE(wizard->txtZipFileName->text(), proposed);
        // No such file is made here: the setter takes the name as given and leaves the checks to
        // step 1.
        wizard->setZipFileName(work(QStringLiteral("existing.zip")));
        QCOMPARE(wizard->txtZipFileName->text(), work(QStringLiteral("existing.zip")));
        QCOMPARE(wizard->ZipFileName(), work(QStringLiteral("existing.zip")));
    }

    void nameChecks_data()
    {
        // Qt Test calls this function before init(), when there is no home folder yet, so the rows
        // carry %W and the test puts the real folder in.
        QTest::addColumn<QString>("name");        // %W: the work folder
        QTest::addColumn<QList<int>>("answers");  // DialogButton values, in order
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("createdFolder");  // must exist afterwards
        QTest::addColumn<QString>("absentFolder");   // must not exist afterwards

        const int yes = int(DialogButton::Yes);
        const int no = int(DialogButton::No);
        const int cancel = int(DialogButton::Cancel);
        const QString notFound = QStringLiteral("Directory Not Found");
        // The empty caption list is a check of its own: an existing archive must pass without any
        // dialog.
        QTest::newRow("existing file") << QStringLiteral("%W/exists.zip") << QList<int>() << QStringList() << 2
                                       << QString() << QString();
        // An existing archive is taken as it is, without the character test.
        QTest::newRow("existing file, odd characters")
            << QStringLiteral("%W/a?b.zip") << QList<int>() << QStringList() << 2 << QString() << QString();
        QTest::newRow("new name in an existing folder")
            << QStringLiteral("%W/new.zip") << QList<int>() << QStringList() << 2 << QString() << QString();
        // One Yes makes the three missing levels x, x/y and x/y/z together and goes on to step 2.
        QTest::newRow("missing folders, Yes") << QStringLiteral("%W/x/y/z/new.zip") << QList<int>{yes}
                                              << QStringList{notFound} << 2 << QStringLiteral("%W/x/y/z") << QString();
        QTest::newRow("missing folder, No") << QStringLiteral("%W/x/new.zip") << QList<int>{no}
                                            << QStringList{notFound} << 1 << QString() << QStringLiteral("%W/x");
        // Cancel ends like No: the wizard stays on step 1 and the folder is not made.
        QTest::newRow("missing folder, Cancel") << QStringLiteral("%W/x/new.zip") << QList<int>{cancel}
                                                << QStringList{notFound} << 1 << QString() << QStringLiteral("%W/x");
        // Characters Linux file names may hold are fine in a new name.
        QTest::newRow("characters Windows refuses") << QStringLiteral("%W/a?b*c<d>e|f\"g:h\\i.zip") << QList<int>()
                                                    << QStringList() << 2 << QString() << QString();
        // 252 letters and the 4 of ".zip" make 256 bytes, one more than the 255 a file name may
        // have.
        const QString tooLong = QStringLiteral("%W/") + QString(252, QLatin1Char('n')) + QStringLiteral(".zip");
        QTest::newRow("name longer than the file system takes")
            << tooLong << QList<int>() << QStringList{QStringLiteral("Invalid File Name")} << 1 << QString() << QString();
        // The name is checked before its folder is made: nothing is left behind.
        QTest::newRow("too long, in a missing folder")
            << (QStringLiteral("%W/x/") + QString(256, QLatin1Char('n'))) << QList<int>()
            << QStringList{QStringLiteral("Invalid File Name")} << 1 << QString() << QStringLiteral("%W/x");
        // ".." names a folder and can never become an archive, so it is refused as a name and not
        // looked up as an existing path.
        QTest::newRow("the parent folder") << QStringLiteral("%W/..") << QList<int>()
                                           << QStringList{QStringLiteral("Invalid File Name")} << 1 << QString()
                                           << QString();
    }
    void nameChecks()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, captions);
        QFETCH(int, step);
        QFETCH(QString, createdFolder);
        QFETCH(QString, absentFolder);
        // Both files have to exist before Next is clicked, since the rows for existing archives
        // depend on them.
        makeFile(work(QStringLiteral("exists.zip")), 22);
        makeFile(work(QStringLiteral("a?b.zip")), 22);
        name.replace(QStringLiteral("%W"), home->work());
        createdFolder.replace(QStringLiteral("%W"), home->work());
        absentFolder.replace(QStringLiteral("%W"), home->work());
        // Answers are used up in the order they are queued. Rows with an empty list expect no
        // question that needs a button.
        for (int a : answers)
            dlg->answerButton(DialogButton(a));
        createWizard();

        wizard->txtZipFileName->setText(name);
        wizard->btnNext->click();

        QCOMPARE(wizard->CurrentStep(), step);
        QStringList shownCaptions;
        // Dialogs of any kind are collected, so an unexpected one breaks the comparison as well as
        // a missing one.
        for (const auto &s : dlg->shown())
            shownCaptions << s.caption;
        QCOMPARE(shownCaptions, captions);
        if (!createdFolder.isEmpty())
            QVERIFY(QFileInfo(createdFolder).isDir());
        // After a refusal the focus must be back in the name box, ready for the correction.
        if (step == 1)
            QCOMPARE(wizard->window()->focusWidget(), wizard->txtZipFileName);
        if (!absentFolder.isEmpty())
            QVERIFY(!QFileInfo::exists(absentFolder));
    }

    void nameCheckMessageTexts()
    {
        createWizard();
        // One answer for the first click, which asks about the folder; the second click brings a
        // warning instead of a question.
        dlg->answerButton(DialogButton::No);
        wizard->txtZipFileName->setText(work(QStringLiteral("missing/new.zip")));
        wizard->btnNext->click();
        // 300 letters are well over the limit of 255, and the folder in front exists, so the
        // length is the sole reason for the refusal.
        const QString tooLong = QString(300, QLatin1Char('n'));
        wizard->txtZipFileName->setText(work(tooLong));
        wizard->btnNext->click();

        QCOMPARE(int(dlg->shown().size()), 2);
        const auto &question = dlg->shown().at(0);
        // The question names the folder alone, without the file that was typed.
        QCOMPARE(question.text, QStringLiteral("The following directory does not exist:\r\n\r\n") + work("missing")
                                    + QStringLiteral("\r\n\r\nWould you like to create this directory?"));
        QCOMPARE(question.icon, DialogIcon::Question);
        QCOMPARE(question.buttons, DialogButton::Yes | DialogButton::No | DialogButton::Cancel);
        const auto &invalid = dlg->shown().at(1);
        QCOMPARE(invalid.icon, DialogIcon::Warning);
        // The warning quotes the bare file name and leaves out the path in front of it.
        QCOMPARE(invalid.text, QStringLiteral("The file name \"") + tooLong
                                   + QStringLiteral("\" cannot be used.\r\n\r\nA file name may not be \".\" or "
                                                    "\"..\", and may be at most 255 bytes long."));
    }

    void relativeNameLiesInTheProposedFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QString>("inProposed");  // the name the box shows afterwards, below the proposed folder
        QTest::newRow("bare name") << QStringLiteral("relative.zip") << QList<int>() << QStringLiteral("relative.zip");
        // The detour "sub/../sub" is resolved, so the box shows "sub/rel.zip" below the proposed
        // folder. That folder is missing, which is why the row needs a Yes.
        QTest::newRow("relative folder, created")
            << QStringLiteral("sub/../sub/rel.zip") << QList<int>{int(DialogButton::Yes)} << QStringLiteral("sub/rel.zip");
    }
    void relativeNameLiesInTheProposedFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, answers);
        QFETCH(QString, inProposed);
        for (int a : answers)
            dlg->answerButton(DialogButton(a));
        createWizard();
        // Taken from the wizard's own proposal, so the test holds wherever the default folder
        // lies.
        const QString proposed = QFileInfo(wizard->txtZipFileName->text()).absolutePath() + QLatin1Char('/');
        // The proposed folder may not exist in a fresh home; without it even the bare name would
        // bring up the question about a missing folder.
        QVERIFY(QDir().mkpath(proposed));
        // Kept so that the process can return there. The current folder belongs to the whole test
        // program, not to this test.
        const QString elsewhere = QDir::currentPath();
        QDir::setCurrent(home->work());  // not where the name is meant

        wizard->txtZipFileName->setText(typed);
        wizard->btnNext->click();
        // Put back before the first comparison, because a failing one returns at once and would
        // leave later tests in a folder that cleanup removes.
        QDir::setCurrent(elsewhere);

        QCOMPARE(wizard->CurrentStep(), 2);
        QCOMPARE(wizard->txtZipFileName->text(), proposed + inProposed);
        // The bare name needs no dialog and the relative folder exactly one, the same number as
        // the queued answers.
        QCOMPARE(int(dlg->shown().size()), int(answers.size()));
        QVERIFY(QFileInfo(QFileInfo(proposed + inProposed).absolutePath()).isDir());
        // A name resolved against the current folder would have made "sub" here.
        QVERIFY(!QFileInfo::exists(home->work() + QStringLiteral("/sub")));
    }

    void browseDialogPutsTheChosenName()
    {
        createWizard();
        dlg->answerPaths({work(QStringLiteral("picked.zip"))});
        // An empty list of paths stands for a cancelled dialog.
        dlg->answerPaths({});
        wizard->btnBrowseZipFile->click();
        QCOMPARE(wizard->txtZipFileName->text(), work(QStringLiteral("picked.zip")));
        wizard->btnBrowseZipFile->click();  // cancelled: the name stays
        QCOMPARE(wizard->txtZipFileName->text(), work(QStringLiteral("picked.zip")));

        const auto &shown = dlg->shown().at(0);
        QCOMPARE(shown.kind, ScriptedDialogService::Kind::OpenFile);
        // The dialog starts in the folder of the name in the box, which is still the proposal on
        // the desktop at the first click.
        QCOMPARE(shown.folder, DesktopFolder() + QLatin1Char('/'));
        QCOMPARE(shown.file.defaultSuffix, QStringLiteral("zip"));
        QVERIFY(!shown.file.fileMustExist);  // a new name is fine, only its folder must exist
        QVERIFY(shown.file.filter.contains(QStringLiteral("*.zip")));
    }

    // Follows the start folder of the dialog over three clicks: the archive's folder as long as
    // nothing was picked, afterwards the folder of the last files.
    void addFilesRemembersItsFolder()
    {
        const QString a = makeFile(work(QStringLiteral("src/a.txt")), 10);
        const QString b = makeFile(work(QStringLiteral("src/b.txt")), 10);
        createWizard();
        goToStep(2);
        // goToStep(2) has left the list empty, so there is nothing to go on with and nothing to
        // remove.
        QVERIFY(!wizard->btnNext->isEnabled());
        QVERIFY(!wizard->btnRemoveSelectedFiles->isEnabled());

        dlg->answerPaths({a, b});
        dlg->answerPaths({a});  // the same file again is listed again
        // The third click is cancelled, which must neither add a row nor clear the list; three
        // rows are expected after it.
        dlg->answerPaths({});
        wizard->btnAddFiles->click();
        QVERIFY(wizard->btnNext->isEnabled());
        wizard->btnAddFiles->click();
        wizard->btnAddFiles->click();

        QCOMPARE(wizard->lvFiles->topLevelItemCount(), 3);
        QCOMPARE(rowText(wizard->lvFiles, 0), work(QStringLiteral("src/")) + QStringLiteral("|a.txt"));
        QCOMPARE(rowText(wizard->lvFiles, 1), work(QStringLiteral("src/")) + QStringLiteral("|b.txt"));
        QCOMPARE(rowText(wizard->lvFiles, 2), rowText(wizard->lvFiles, 0));
        QCOMPARE(dlg->shown().at(0).folder, home->work() + QLatin1Char('/'));  // the archive's folder
        QCOMPARE(dlg->shown().at(1).folder, work(QStringLiteral("src/")));    // then the last one used
        QCOMPARE(wizard->lvFiles->headerItem()->text(0), QStringLiteral("File Name"));
        QCOMPARE(wizard->lvFiles->headerItem()->text(1), QStringLiteral("Path"));
    }

    void fileEntryForms_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("row");
        // The path is split after its last slash, which gives "/no/such/dir/" and "*.*". Nothing
        // on disk is needed for that, so a missing folder does not matter.
        QTest::newRow("folder wildcard kept as given") << QStringLiteral("/no/such/dir/*.*")
                                                       << QStringLiteral("/no/such/dir/|*.*");
        QTest::newRow("missing file kept as given") << QStringLiteral("/no/such/f.txt")
                                                    << QStringLiteral("/no/such/|f.txt");
        // Without a slash the path column stays empty, and the row reads "|loose.txt".
        QTest::newRow("bare name") << QStringLiteral("loose.txt") << QStringLiteral("|loose.txt");
        // A colon does not end a drive or folder part here; the whole "a:b.txt" is the name.
        QTest::newRow("colon is part of the name") << QStringLiteral("/no/such/a:b.txt")
                                                   << QStringLiteral("/no/such/|a:b.txt");
    }
    void fileEntryForms()
    {
        QFETCH(QString, path);
        QFETCH(QString, row);
        createWizard();
        wizard->AddFileEntry(path);
        QCOMPARE(rowText(wizard->lvFiles, 0), row);
    }

    // However a folder reaches the list, it becomes one row for the whole folder.
    void foldersBecomeWholeFolderRows_data()
    {
        // Selects the branch the test takes. "chosen" and "cancelled" share one and differ in
        // whether an answer is queued.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("listed");
        QTest::newRow("added by the main window") << "added" << true;
        QTest::newRow("dropped") << "dropped" << true;
        QTest::newRow("chosen with Add Folder") << "chosen" << true;
        QTest::newRow("Add Folder cancelled") << "cancelled" << false;
    }
    void foldersBecomeWholeFolderRows()
    {
        QFETCH(QString, how);
        QFETCH(bool, listed);
        const QString tree = work(QStringLiteral("tree"));
        // The folder holds nothing but a subfolder with a file, so a row per file could not be
        // mistaken for the expected single row.
        makeFile(tree + QStringLiteral("/sub/a.txt"), 10);
        createWizard();
        goToStep(2);
        if (how == QLatin1String("added")) {
            wizard->AddFileEntry(tree);
        } else if (how == QLatin1String("dropped")) {
            // An item view receives its drags on the viewport, so the drop is sent there and not
            // to the list itself.
            QVERIFY(dropFiles(wizard->lvFiles->viewport(), {tree}));
        } else {
            if (how == QLatin1String("chosen"))
                dlg->answerPaths({tree});
            QVERIFY(wizard->btnAddFolder->isVisible());
            // With no answer queued the scripted dialog counts as cancelled, but it has still been
            // shown, so the count below is 1 in both cases.
            wizard->btnAddFolder->click();
            QCOMPARE(dlg->count(ScriptedDialogService::Kind::ChooseFolder), 1);
            QCOMPARE(dlg->shown().back().folder, home->work() + QLatin1Char('/'));  // the archive's folder
        }
        QCOMPARE(wizard->lvFiles->topLevelItemCount(), listed ? 1 : 0);
        if (how != QLatin1String("added"))  // the owner adds before step 2 is shown
            QCOMPARE(wizard->btnNext->isEnabled(), listed);
        if (listed)
            QCOMPARE(rowText(wizard->lvFiles, 0), tree + QStringLiteral("/|*.*"));
        // Reachable from the keyboard, with a letter of its own on the step.
        QCOMPARE(wizard->btnAddFolder->text(), QStringLiteral("Add F&older..."));
    }

    void fileEntryTakesTheLongForm()
    {
        // The file really exists, unlike those in fileEntryForms(), so the entry can be resolved:
        // "deep/../deep/./f.txt" has to end up as "deep/f.txt".
        makeFile(work(QStringLiteral("deep/f.txt")), 3);
        createWizard();
        wizard->AddFileEntry(work(QStringLiteral("deep/../deep/./f.txt")));
        QCOMPARE(rowText(wizard->lvFiles, 0), work(QStringLiteral("deep/")) + QStringLiteral("|f.txt"));
    }

    void removeByButtonAndDeleteKey()
    {
        createWizard();
        goToStep(2);
        // None of the four files exists; the list takes them as names, and that is enough for
        // testing removal.
        for (const char *name : {"r0", "r1", "r2", "r3"})
            wizard->AddFileEntry(work(QLatin1String(name)));
        wizard->btnAddFiles->click();  // re-evaluates Next (the dialog is cancelled)
        QVERIFY(wizard->btnNext->isEnabled());

        wizard->lvFiles->topLevelItem(1)->setSelected(true);
        wizard->lvFiles->topLevelItem(2)->setSelected(true);  // adjacent rows: index shifts after a removal
        QVERIFY(wizard->btnRemoveSelectedFiles->isEnabled());
        // Removing row 1 moves r2 up into its place. A loop that then removed row 2 would take r3
        // and leave r2, which the names below would show.
        wizard->btnRemoveSelectedFiles->click();
        QCOMPARE(wizard->lvFiles->topLevelItemCount(), 2);
        QCOMPARE(wizard->lvFiles->topLevelItem(0)->text(0), QStringLiteral("r0"));
        QCOMPARE(wizard->lvFiles->topLevelItem(1)->text(0), QStringLiteral("r3"));
        // The selection went with the removed rows, so the button has nothing left to work on.
        QVERIFY(!wizard->btnRemoveSelectedFiles->isEnabled());

        wizard->lvFiles->selectAll();
        // The Delete key must do the same as the button, Next and Remove included: both are off
        // once the list is empty.
        QTest::keyClick(wizard->lvFiles, Qt::Key_Delete);
        QCOMPARE(wizard->lvFiles->topLevelItemCount(), 0);
        QVERIFY(!wizard->btnNext->isEnabled());
        QVERIFY(!wizard->btnRemoveSelectedFiles->isEnabled());
    }

    void dropsAddWholePathsAtAnyStep()
    {
        // 240 letters and ".txt" make 244 characters, still a legal file name, while the whole
        // path is longer than 250.
        const QString longName = QString(240, QLatin1Char('n')) + QStringLiteral(".txt");
        const QString longPath = home->work() + QLatin1Char('/') + longName;
        QVERIFY(longPath.size() > 250);
        createWizard();

        QVERIFY(dropFiles(wizard, {longPath}));  // step 1
        QCOMPARE(wizard->lvFiles->topLevelItemCount(), 1);
        // The path must arrive in full, with nothing cut off at its end.
        QCOMPARE(rowText(wizard->lvFiles, 0), home->work() + QLatin1Char('/') + QLatin1Char('|') + longName);

        // A line edit takes dropped text by itself, so a drop on the name box could end up in the
        // name. It must go to the file list instead.
        QVERIFY(dropFiles(wizard->txtZipFileName, {work(QStringLiteral("on-name-box.txt"))}));
        QCOMPARE(wizard->txtZipFileName->text().contains(QStringLiteral("on-name-box")), false);
        QCOMPARE(wizard->lvFiles->topLevelItemCount(), 2);

        // Emptied first, so that Next starts out disabled and the drop below can be seen to enable
        // it.
        wizard->lvFiles->clear();
        goToStep(2);
        QVERIFY(!wizard->btnNext->isEnabled());
        QVERIFY(dropFiles(wizard->lvFiles->viewport(), {work(QStringLiteral("a.txt")), work(QStringLiteral("b.txt"))}));
        QCOMPARE(wizard->lvFiles->topLevelItemCount(), 2);
        QVERIFY(wizard->btnNext->isEnabled());  // a drop on step 2 counts like Add Files

        std::unique_ptr<QMimeData> text(new QMimeData);
        text->setText(QStringLiteral("not a file"));
        // The data holds text and no URLs, so the drag has to be refused on entry, before any
        // drop.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(wizard, &enter);
        QVERIFY(!enter.isAccepted());
    }

    void optionsStepDefaults()
    {
        createWizard();
        goToStep(3);
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Step 3 - Select the Options for Your Zip File"));
        QCOMPARE(wizard->btnNext->text(), QStringLiteral("&Finish"));
        QVERIFY(wizard->btnNext->isEnabled());
        auto *bar = control<QSlider>(wizard, "trbCompression");
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 9);
        QCOMPARE(bar->value(), 9);
        QCOMPARE(bar->pageStep(), 1);
        QCOMPARE(bar->tickInterval(), 1);
        QCOMPARE(bar->tickPosition(), QSlider::TicksBelow);
        QVERIFY(!control<QCheckBox>(wizard, "chkIncludeFolderPaths")->isChecked());
        auto *password = control<QLineEdit>(wizard, "txtPassword");
        QCOMPARE(password->maxLength(), 80);
        QVERIFY(password->text().isEmpty());
        // 100 letters are typed and 80 stay; the rest is refused by the box as it is typed.
        QTest::keyClicks(password, QString(100, QLatin1Char('p')));
        QCOMPARE(password->text().size(), 80);
    }

    void backWalksTheSteps()
    {
        createWizard();
        goToStep(3);
        // An empty list would keep Next off when step 2 is entered from step 1, so clearing it
        // here shows that Back does not look at the list.
        wizard->lvFiles->clear();
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 2);
        QVERIFY(wizard->btnNext->isEnabled());  // Back enables Next whatever the list holds
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 1);
        QVERIFY(wizard->btnNext->isEnabled());
        // The caption was "&Finish" on step 3 and has to be back to "&Next" by now.
        QCOMPARE(wizard->btnNext->text(), QStringLiteral("&Next"));
    }

    void leavingTheWizard_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<bool>("wantsToClose");
        // Back on step 1 leaves the wizard too, but with WantsToClose false, which lets the owner
        // tell it from Close.
        QTest::newRow("back on step 1") << 1 << false << false;
        for (int step = 1; step <= 3; ++step)
            QTest::addRow("close on step %d", step) << step << true << true;
    }
    void leavingTheWizard()
    {
        QFETCH(int, step);
        QFETCH(bool, closeButton);
        QFETCH(bool, wantsToClose);
        createWizard();
        goToStep(step);
        // Set to the opposite of what is expected, so the test fails if the button leaves the flag
        // untouched.
        wizard->WantsToClose = !wantsToClose;
        QList<bool> seen;
        // The flag is read during the callback, so it must have its new value before the owner
        // hears of it.
        wizard->OnCancelWizard = [&](TBox *sender) { seen << sender->WantsToClose; };
        (closeButton ? wizard->btnClose : wizard->btnBack)->click();
        // A list with one element also proves that the owner was told once and not twice.
        QCOMPARE(seen, QList<bool>{wantsToClose});
        // Leaving is up to the owner; the wizard itself stays on the step it was on.
        QCOMPARE(wizard->CurrentStep(), step);
    }
};

QTEST_MAIN(TestZipWizardSteps)
#include "tst_zipwizard_steps.moc"
