// The unzipping wizard by keyboard alone: each page starts in its first control,
// Enter presses the page's main action (or the focused button), Tab walks the page's
// controls and then the strip of buttons, visiting only what can be used, and the
// question about a missing destination defaults to Yes. Real extractions with the
// library built beside this test.

#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "WizardDriver.h"
#include "ZipFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

using Kind = ScriptedDialogService::Kind;

// init() builds a fresh driver, dialog service and opener for each test and data row, reach()
// brings the wizard to the wanted page, and the test then works through the keyboard focus.
class TestUnzipWizardKeys : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WizardDriver> driver;
    std::unique_ptr<ScriptedDialogService> dlg;
    std::unique_ptr<RecordingOpener> opener;
    // Handed out by driver->open() and not owned here; cleanup() clears it once the driver is
    // gone.
    TQVFKunzip *wizard = nullptr;
    QString runningFocus;  // the focus seen in the middle of the extraction
    QString runningDefault;

    // Sends Return to whatever has the focus, as a user would, so where the page has put the focus
    // decides what happens.
    static void enter()
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Return);
    }

    // A wizard on an archive with a folder, taken to `page` ("1", "1 no program",
    // "2", "4"); the focus and default seen in the middle of the run are kept.
    void reach(const QString &page)
    {
        QList<FixtureEntry> entries = {{"readme.txt", ZipFixture::text(3000)}, {"docs/manual.txt", "manual"}};
        // setup.exe is what makes Install available. Without it the button cannot be used and
        // drops out of the tab order, which the "1 no program" row checks.
        if (page != QLatin1String("1 no program"))
            entries.append(FixtureEntry{"setup.exe", "MZ program"});
        const QString archive = driver->work() + QStringLiteral("/keys.zip");
        QString error;
        QVERIFY2(ZipFixture::write(archive, entries, &error), qPrintable(error));
        wizard = driver->open(archive);
        // Points the component at the library beside the test, whose presence initTestCase has
        // checked.
        wizard->zmUnZip->setDLLDirectory(QCoreApplication::applicationDirPath());
        QApplication::setActiveWindow(wizard->window());
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // focus checks would mean nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(wizard->window()));
        if (page.startsWith(QLatin1Char('1')))
            return;
        wizard->btnUnzipToFolder->click();
        if (page == QLatin1String("2"))
            return;
        // The wizard's own handler is wrapped, not replaced, or its progress handling would stop.
        // It is captured by value because the new handler outlives this function.
        const auto inner = wizard->zmUnZip->OnProgress;
        wizard->zmUnZip->OnProgress = [this, inner](TZipMaster *zm, ProgressType kind, const QString &name,
                                                    qint64 size) {
            inner(zm, kind, name, size);
            // Only the first file of a run is recorded. At that moment the running page is shown,
            // and it is gone again by the time the click returns.
            if (kind == FileStart && runningFocus.isEmpty()) {
                runningFocus = FocusName();
                runningDefault = DefaultPushButton(*wizard);
            }
        };
        // The click returns after the whole extraction. The question about the missing folder has
        // no scripted answer, so its default, Yes, lets the run go on.
        wizard->btnNext->click();
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps all tests from running, so a missing library is reported
        // once instead of in every extraction.
        QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libunzdll.so")));
    }
    void init()
    {
        driver = std::make_unique<WizardDriver>();
        dlg = std::make_unique<ScriptedDialogService>();
        opener = std::make_unique<RecordingOpener>();
        runningFocus.clear();
        runningDefault.clear();
    }
    void cleanup()
    {
        // Taken down in the reverse of the order in init(), with the driver last because it was
        // there before the other two.
        opener.reset();
        dlg.reset();
        driver.reset();
        wizard = nullptr;
    }

    void pageStartsInItsFirstControl_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("defaultButton");
        QTest::newRow("1") << "1" << 1 << "lvContents" << "btnUnzipToFolder";
        QTest::newRow("2") << "2" << 2 << "txtDestFolder" << "btnNext";
        // The empty name means that the closing page has no default button; Enter there works
        // through the focused one.
        QTest::newRow("4") << "4" << 4 << "btnOpenZipFolder" << "";
    }
    void pageStartsInItsFirstControl()
    {
        QFETCH(QString, page);
        QFETCH(int, shown);
        QFETCH(QString, focus);
        QFETCH(QString, defaultButton);
        reach(page);
        QCOMPARE(wizard->CurrentStep(), shown);
        QCOMPARE(FocusName(), focus);
        QCOMPARE(DefaultPushButton(*wizard), defaultButton);
    }

    void runningPageHasCancel()
    {
        reach(QStringLiteral("4"));
        QCOMPARE(runningFocus, QStringLiteral("btnCancel"));
        QCOMPARE(runningDefault, QStringLiteral("btnCancel"));
    }

    // Escape is Back, one page at a time and then out of the wizard; during a run
    // it is Cancel.
    void escapeStepsBackOrCancels()
    {
        reach(QStringLiteral("4"));
        // The focus is looked up again for each key press, because every step back shows another
        // page with another first control.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(wizard->CurrentStep(), 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(wizard->CurrentStep(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // On page 1 there is no page to go back to, so Escape leaves the wizard: it is counted as
        // a cancel and not as a wish to close.
        QCOMPARE(driver->cancelCount, 1);
        QVERIFY(!driver->lastWantsToClose);

        reach(QStringLiteral("2"));
        // The first half of this test has already extracted into the same folder. With overwriting
        // on, the files are written again and there is a run to cancel.
        wizard->chkOverwrite->setChecked(true);
        bool escaped = false;
        const auto inner = wizard->zmUnZip->OnProgress;
        wizard->zmUnZip->OnProgress = [&, inner](TZipMaster *zm, ProgressType kind, const QString &name, qint64 size) {
            inner(zm, kind, name, size);
            // The key is pressed from inside the progress handler, which is where the test has
            // control while the run is going on. The flag limits it to one press and later proves
            // that it took place.
            if (kind == FileStart && !escaped) {
                escaped = true;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        };
        wizard->btnNext->click();
        QVERIFY(escaped);
        // Cancelled as by the button, and the closing page says so.
        QVERIFY(wizard->Cancelled());
        QCOMPARE(wizard->CurrentStep(), 4);
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Un-zipping Cancelled"));
        QVERIFY(wizard->lblOutcome->text().startsWith(QStringLiteral("Un-zipping was cancelled.")));
    }

    void tabWalksThePageThenTheStrip_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("1") << "1"
                           << QStringList{"lvContents", "btnInstall", "btnUnzipToFolder", "btnBack", "btnClose"};
        QTest::newRow("1 no program") << "1 no program"
                                      << QStringList{"lvContents", "btnUnzipToFolder", "btnBack", "btnClose"};
        // optSelectedFiles is no stop of its own, since Tab enters an exclusive group of radio
        // buttons only at the checked one.
        QTest::newRow("2") << "2"
                           << QStringList{"txtDestFolder", "btnBrowseDestFolder", "optAllFiles", "chkOverwrite",
                                          "chkUseFolderNames", "btnBack", "btnNext", "btnClose"};
        QTest::newRow("4") << "4" << QStringList{"btnOpenZipFolder", "btnBack", "btnClose"};
    }
    void tabWalksThePageThenTheStrip()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, stops);
        reach(page);
        QCOMPARE(TabStops(Qt::Key_Tab), stops);
        // The expected backward order is derived from the same list, so a row has to state its
        // stops only once.
        QCOMPARE(TabStops(Qt::Key_Backtab), BacktabStops(stops));
    }

    void enterDoesThePagesThing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("pageAfter");
        QTest::addColumn<int>("folderOpened");
        // The focus is in the list, which is no button, so Enter falls to the default button and
        // leads to page 2.
        QTest::newRow("1: Un-Zip") << "1" << 2 << 0;
        QTest::newRow("2: Un-Zip It!") << "2" << 4 << 0;
        // Here the focused button itself is pressed: the page stays at 4 and the opener records
        // one folder.
        QTest::newRow("4: Open Destination Folder") << "4" << 4 << 1;
    }
    void enterDoesThePagesThing()
    {
        QFETCH(QString, page);
        QFETCH(int, pageAfter);
        QFETCH(int, folderOpened);
        reach(page);
        enter();
        QCOMPARE(wizard->CurrentStep(), pageAfter);
        QCOMPARE(int(opener->opened.size()), folderOpened);
        if (page == QLatin1String("2"))
            QVERIFY(QFileInfo(driver->work() + QStringLiteral("/keys/readme.txt")).isFile());
    }

    void enterPressesTheFocusedButton()
    {
        reach(QStringLiteral("1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("btnInstall"));
        QCOMPARE(DefaultPushButton(*wizard), QStringLiteral("btnInstall"));
        // Two more tabs go from btnInstall over btnUnzipToFolder to btnBack, as in the "1" row of
        // the tab table.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusName(), QStringLiteral("btnBack"));
        int left = 0;
        // Takes the place of the handler set before, so the leaving is counted here and not in the
        // driver.
        wizard->OnCancelWizard = [&left](TBox *) { ++left; };
        enter();
        QCOMPARE(left, 1);
        QVERIFY(!wizard->WantsToClose);
    }

    void missingDestinationQuestionDefaultsToYes()
    {
        reach(QStringLiteral("2"));
        // The folder does not exist and has a space in its name. Setting the text leaves the focus
        // in the field, so the Enter that follows presses the default button.
        wizard->txtDestFolder->setText(driver->work() + QStringLiteral("/not yet/"));
        enter();  // unanswered: the box's default answers
        QCOMPARE(dlg->count(Kind::Message), 1);
        QCOMPARE(dlg->shown().front().caption, QStringLiteral("Directory Not Found"));
        QCOMPARE(dlg->shown().front().enterButton(), DialogButton::Yes);
        QCOMPARE(wizard->CurrentStep(), 4);
        QVERIFY(QFileInfo(driver->work() + QStringLiteral("/not yet/readme.txt")).isFile());
    }
};

QVZIP_WIDGET_TEST_MAIN(TestUnzipWizardKeys)
#include "tst_unzipwizard_keys.moc"
