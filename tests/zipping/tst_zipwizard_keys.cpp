// The zipping wizard by keyboard alone: each step starts in its first field, Enter
// presses the step's default button (or the focused one), Tab walks the step's
// controls and then the strip of buttons, visiting only what can be used, and the
// question about a missing folder defaults to Yes. Real runs with the libraries
// built beside this test.

#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "WizardTestKit.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

using Kind = ScriptedDialogService::Kind;

// Checks what the wizard's steps offer to someone working without a mouse: starting focus, default
// button, tab order, and the effect of Enter and Escape. A string such as "2 with files" names a
// state, and reach() plays a new wizard up to it, so the tables of several tests share the same
// names. Keys go to whatever widget has the focus, which is why the wizard is first shown as an
// active window. The scripted service answers the dialogs and the recording opener catches what
// would be opened; both are made anew for each test.
class TestZipWizardKeys : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    std::unique_ptr<RecordingOpener> opener;
    TQVFKzip *wizard = nullptr;

    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }

    static void enter()
    {
        // The application has a focus widget only while one of its windows is active, which is why
        // reach() insists on ShowActive before this is used.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Return);
    }

    // A fresh wizard, active, taken by keyboard to `step`.
    void reach(const QString &step)
    {
        wizard = newWizard();
        QVERIFY(ShowActive(*wizard));
        // The names are tested in the order the wizard passes the states, and the function returns
        // as soon as the wanted one is there. A name that matches none of the tests, such as "5",
        // goes through to the end of the run.
        if (step == QLatin1String("1"))
            return;
        // Only the stopped case gets a path in /sys, which takes no new files, so the same clicks
        // as for "5" end on step 4 without an archive.
        wizard->txtZipFileName->setText(step == QLatin1String("4 stopped") ? QStringLiteral("/sys/qvzip-keys.zip")
                                                                          : work(QStringLiteral("keys.zip")));
        wizard->btnNext->click();
        if (step == QLatin1String("2 empty"))
            return;
        // The answer has to be queued before the click, since the dialog is opened and answered
        // inside click().
        dlg->answerPaths({makeFile(work(QStringLiteral("in/a.txt")), 5000)});
        wizard->btnAddFiles->click();
        wizard->btnNext->click();
        if (step == QLatin1String("2 with files")) {
            wizard->btnBack->click();  // step 2 shown again, now with its list
            return;
        }
        if (step == QLatin1String("3"))
            return;
        if (step == QLatin1String("4 canceled")) {
            // Keeps the wizard's own handler and calls it first, so the run is shown as usual;
            // then Cancel is clicked from inside the run, when the file starts.
            const auto inner = wizard->zmZip->OnProgress;
            wizard->zmZip->OnProgress = [this, inner](TZipMaster *zm, ProgressType kind, const QString &name,
                                                      qint64 size) {
                inner(zm, kind, name, size);
                if (kind == FileStart)
                    wizard->btnCancel->click();
            };
        }
        wizard->btnNext->click();  // "&Finish": the run
    }

private slots:
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char *needed : {"/libzipdll.so", "/libunzdll.so"})
            QVERIFY2(QFileInfo::exists(bin + QLatin1String(needed)), needed);
    }
    void init()
    {
        home = std::make_unique<WizardHome>();
        dlg = std::make_unique<ScriptedDialogService>();
        opener = std::make_unique<RecordingOpener>();
    }
    void cleanup()
    {
        // The wizard goes first, while the opener, the dialog service and the home folder it was
        // using still exist. Clearing the pointer matters because the next test may fail before it
        // makes a wizard.
        delete wizard;
        wizard = nullptr;
        opener.reset();
        dlg.reset();
        home.reset();
    }

    void stepStartsInItsFirstField_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("defaultButton");
        QTest::addColumn<QString>("caption");
        QTest::newRow("1") << "1" << 1 << "txtZipFileName" << "btnNext"
                           << "Step 1 - Select a File Name for Your Zip File";
        // Without files the useful action is adding some, so Add Files has both the focus and the
        // default; once there are files, Next takes over as the default.
        QTest::newRow("2 empty") << "2 empty" << 2 << "btnAddFiles" << "btnAddFiles"
                                 << "Step 2 - Select Files to Add to Your Zip File";
        QTest::newRow("2 with files") << "2 with files" << 2 << "lvFiles" << "btnNext"
                                      << "Step 2 - Select Files to Add to Your Zip File";
        QTest::newRow("3") << "3" << 3 << "trbCompression" << "btnNext"
                           << "Step 3 - Select the Options for Your Zip File";
        // A run that ended without an archive says so in the caption too.
        QTest::newRow("4 stopped") << "4 stopped" << 4 << "btnBack" << "btnBack" << "Step 4 - Zipping stopped";
        QTest::newRow("4 canceled") << "4 canceled" << 4 << "btnBack" << "btnBack" << "Step 4 - Zipping canceled";
        QTest::newRow("5") << "5" << 5 << "btnDoEmail" << "" << "Your Zip file has been created!";
    }
    void stepStartsInItsFirstField()
    {
        QFETCH(QString, step);
        QFETCH(int, shown);
        QFETCH(QString, focus);
        QFETCH(QString, defaultButton);
        QFETCH(QString, caption);
        reach(step);
        QCOMPARE(wizard->CurrentStep(), shown);
        QCOMPARE(FocusName(), focus);
        QCOMPARE(DefaultPushButton(*wizard), defaultButton);
        QCOMPARE(wizard->lblStepCaption->text(), caption);
    }

    void tabWalksTheStepThenTheStrip_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("1") << "1"
                           << QStringList{"txtZipFileName", "btnBrowseZipFile", "chkSelfExtract", "btnBack", "btnNext",
                                          "btnClose"};
        // Next is not among the stops while the list is empty, because tabbing passes over what
        // cannot be used.
        QTest::newRow("2 empty") << "2 empty"
                                 << QStringList{"btnAddFiles", "btnAddFolder", "lvFiles", "btnBack", "btnClose"};
        // The walk starts where the focus is and wraps around, so the two Add buttons, which come
        // before the list, are met last.
        QTest::newRow("2 with files") << "2 with files"
                                      << QStringList{"lvFiles", "btnBack", "btnNext", "btnClose", "btnAddFiles",
                                                     "btnAddFolder"};
        QTest::newRow("3") << "3"
                           << QStringList{"trbCompression", "chkIncludeFolderPaths", "txtPassword", "btnBack",
                                          "btnNext", "btnClose"};
        QTest::newRow("4 stopped") << "4 stopped" << QStringList{"btnBack", "btnClose"};
        QTest::newRow("4 canceled") << "4 canceled" << QStringList{"btnBack", "btnClose"};
        QTest::newRow("5") << "5"
                           << QStringList{"btnDoEmail", "btnDoFTP", "btnOpenZipFolder", "btnBack", "btnNext",
                                          "btnClose"};
    }
    void tabWalksTheStepThenTheStrip()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, stops);
        reach(step);
        QCOMPARE(TabStops(Qt::Key_Tab), stops);
        // The backward order is derived from the forward one, so a row states a single list and
        // both directions are checked against it.
        QCOMPARE(TabStops(Qt::Key_Backtab), BacktabStops(stops));
    }

    void enterDoesTheStepsThing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("stepAfter");
        QTest::addColumn<int>("dialogsShown");
        QTest::newRow("1: Next") << "1" << 2 << 0;
        QTest::newRow("2 empty: Add Files") << "2 empty" << 2 << 1;
        QTest::newRow("2 with files: Next") << "2 with files" << 3 << 0;
        // The whole run takes place inside the key press: step 3 becomes 5, with step 4 passed on
        // the way.
        QTest::newRow("3: Finish runs") << "3" << 5 << 0;
        QTest::newRow("4 stopped: Back") << "4 stopped" << 3 << 0;
        QTest::newRow("5: E-Mail") << "5" << 5 << 1;
    }
    void enterDoesTheStepsThing()
    {
        QFETCH(QString, step);
        QFETCH(int, stepAfter);
        QFETCH(int, dialogsShown);
        reach(step);
        // Forgets the dialogs that reach() caused on its way, so that the count below is that of
        // Enter alone.
        dlg->clear();
        enter();
        QCOMPARE(wizard->CurrentStep(), stepAfter);
        QCOMPARE(int(dlg->shown().size()), dialogsShown);
        if (step == QLatin1String("2 empty"))
            QCOMPARE(dlg->shown().front().kind, Kind::OpenFiles);
        if (step == QLatin1String("5"))
            QCOMPARE(dlg->shown().front().dialogClass, QStringLiteral("qvzip::TfrmSMTPEmail"));
    }

    // After the files are chosen, the next Enter goes on rather than opening the
    // dialog again; a cancelled dialog leaves the focus where it was.
    void enterAfterAddingFilesGoesOn_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("choose");
        QTest::newRow("Add Files, chosen") << "btnAddFiles" << true;
        QTest::newRow("Add Folder, chosen") << "btnAddFolder" << true;
        QTest::newRow("Add Files, cancelled") << "btnAddFiles" << false;
    }
    void enterAfterAddingFilesGoesOn()
    {
        QFETCH(QString, button);
        QFETCH(bool, choose);
        reach(QStringLiteral("2 empty"));
        auto *pressed = wizard->findChild<QPushButton *>(button);
        pressed->setFocus(Qt::TabFocusReason);
        const QString file = makeFile(work(QStringLiteral("in/a.txt")), 50);
        dlg->clear();
        // One of three answers: the folder holding the file, the file itself, or an empty list,
        // which stands for a cancelled dialog. For Add Folder the file has to exist by now, as it
        // is what the folder brings in.
        dlg->answerPaths(choose ? QStringList{button == QLatin1String("btnAddFolder") ? work(QStringLiteral("in")) : file}
                                : QStringList());
        enter();
        QCOMPARE(int(dlg->shown().size()), 1);
        if (!choose) {
            QCOMPARE(FocusName(), button);
            return;
        }
        QCOMPARE(FocusName(), QStringLiteral("btnNext"));
        QCOMPARE(DefaultPushButton(*wizard), QStringLiteral("btnNext"));
        enter();
        QCOMPARE(wizard->CurrentStep(), 3);
        QCOMPARE(int(dlg->shown().size()), 1);
    }

    void escapeStepsBackOrCancels()
    {
        reach(QStringLiteral("3"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(wizard->CurrentStep(), 2);
        // During a run Escape is the step's Cancel.
        wizard->btnNext->click();
        const auto inner = wizard->zmZip->OnProgress;
        bool escaped = false;
        wizard->zmZip->OnProgress = [&, inner](TZipMaster *zm, ProgressType kind, const QString &name, qint64 size) {
            inner(zm, kind, name, size);
            // Escape is sent once, at the first file; the flag also proves afterwards that the
            // handler got that far.
            if (kind == FileStart && !escaped) {
                escaped = true;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        };
        wizard->btnNext->click();  // Finish
        QVERIFY(escaped);
        QCOMPARE(wizard->CurrentStep(), 4);
        QCOMPARE(wizard->lblZippedFilename->text(), QStringLiteral("Operation Canceled!"));
    }

    void enterPressesTheFocusedButton()
    {
        reach(QStringLiteral("5"));
        dlg->clear();
        // Two Tabs lead from btnDoEmail over btnDoFTP to btnOpenZipFolder, the order that the tab
        // test states for step 5.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("btnOpenZipFolder"));
        enter();
        QCOMPARE(opener->opened.size(), 1);
        QVERIFY2(opener->opened.front().contains(home->work()), qPrintable(opener->opened.front()));
        QVERIFY(dlg->shown().empty());
    }

    void missingFolderQuestionDefaultsToYes_data()
    {
        QTest::addColumn<bool>("realMessageBox");
        QTest::newRow("as asked") << false;
        QTest::newRow("as Qt shows it") << true;
    }
    void missingFolderQuestionDefaultsToYes()
    {
        QFETCH(bool, realMessageBox);
        reach(QStringLiteral("1"));
        wizard->txtZipFileName->setText(work(QStringLiteral("new folder/keys.zip")));
        if (!realMessageBox) {
            // The answer is No, so this row ends with the question; enterButton() tells what Enter
            // would have chosen, and that has to be Yes.
            dlg->answerButton(DialogButton::No);
            enter();
            QCOMPARE(dlg->shown().size(), size_t(1));
            QCOMPARE(dlg->shown().front().caption, QStringLiteral("Directory Not Found"));
            QCOMPARE(dlg->shown().front().enterButton(), DialogButton::Yes);
            return;
        }
        // Without the scripted service the question appears as a real QMessageBox. cleanup()
        // resets the pointer again, which does nothing on an empty one.
        dlg.reset();  // the Qt message box itself
        QMessageBox::StandardButton seen = QMessageBox::NoButton;
        QString caption;
        // Armed before Enter because enter() does not return while the box is open; the timer
        // fires in the box's own event loop, reads the box and then answers it by key.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // With no box open the handler leaves caption and seen as they were, and the
            // comparisons below fail.
            if (!box)
                return;
            caption = box->windowTitle();
            seen = box->standardButton(box->defaultButton());
            // Enter answers as the default does: the folder is created, step 2 follows.
            QTest::keyClick(box, Qt::Key_Return);
        });
        enter();
        QCOMPARE(caption, QStringLiteral("Directory Not Found"));
        QCOMPARE(seen, QMessageBox::Yes);
        QVERIFY(QFileInfo(work(QStringLiteral("new folder"))).isDir());
        QCOMPARE(wizard->CurrentStep(), 2);
    }
};

QVZIP_WIDGET_TEST_MAIN(TestZipWizardKeys)
#include "tst_zipwizard_keys.moc"
