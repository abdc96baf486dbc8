// The program's window by keyboard alone, with both real wizards: the menu's Tab
// order and Enter, a wizard's Tab order that never wanders to the menu lying under
// it, the focus coming back to the menu when a wizard is left, Escape stepping back,
// the accelerators, and the Find panel's results opened by Enter.

#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "ZipMainForm.h"
#include "qvfkunzipctl.h"
#include "qvfkzipctl.h"

#include "FindZipFilesPanel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

// Each test gets its own home folder, dialog service and window from init, so no state passes from
// one to the next. Keys go to whichever widget has the focus, which makes the focus itself part of
// what is tested.
class TestMainWindowKeys : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    std::unique_ptr<TfrmZipMain> window;

    // Looks the focused widget up on each call, so a run of calls follows the focus as real typing
    // would. It fails when nothing has the focus, but that failure leaves just this helper.
    static void key(Qt::Key k)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, k);
    }

    // The real unzipping wizard needs an archive it can read, so Python's zipfile module writes
    // one with the single entry a.txt. The path travels as an argument and not inside the script
    // text, so its characters need no quoting. The file lies in the home folder, where
    // foundArchiveOpensWithEnter searches for it.
    QString makeArchive()
    {
        const QString archive = home->filePath(QStringLiteral("keys.zip"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    z.writestr('a.txt', 'a')\n"),
                      archive});
        python.waitForFinished(30000);
        return python.exitCode() == 0 ? archive : QString();
    }

private slots:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        // Set before the window is constructed, so that nothing it does can see the previous
        // test's home folder.
        qputenv("HOME", QFile::encodeName(home->path()));
        dlg = std::make_unique<ScriptedDialogService>();
        window = std::make_unique<TfrmZipMain>();
        // Both factories must be in place before a wizard is asked for; they create the real
        // wizards with the window as owner.
        window->setZippingWizardFactory([](QWidget *owner) -> TBox * { return TBox::create<TQVFKzip>(owner); });
        window->setUnzippingWizardFactory([](QWidget *owner) -> TBox * { return TBox::create<TQVFKunzip>(owner); });
        window->Start({});
        // Keyboard focus exists in an active window only, so every test here depends on this step.
        QVERIFY(ShowActive(*window));
        // The common starting point: tests that count Tab presses or list the stops begin at the
        // first menu button.
        window->btnOpenExisting->setFocus(Qt::TabFocusReason);
    }
    void cleanup()
    {
        // The reverse of the order in init: the window goes while its dialog service and home
        // folder still exist.
        window.reset();
        dlg.reset();
        home.reset();
    }

    void menuTabsThroughItsButtons()
    {
        // Without a current archive btnOpenAnother is not among the stops; the next test shows it
        // between Find and Close.
        QCOMPARE(TabStops(), (QStringList{"btnOpenExisting", "btnCreateZip", "btnFindZipFiles", "btnExit"}));
    }

    void menuWithACurrentArchiveTabsInLayoutOrder()
    {
        const QString archive = makeArchive();
        window->SetCurrentZipFile(archive);
        // Set again after the menu has changed, so that the list still starts at the first button.
        window->btnOpenExisting->setFocus(Qt::TabFocusReason);
        QCOMPARE(TabStops(), (QStringList{"btnOpenExisting", "btnCreateZip", "btnFindZipFiles", "btnOpenAnother",
                                          "btnExit"}));
    }

    void findPanelTabsInLayoutOrder()
    {
        window->btnFindZipFiles->click();
        QCOMPARE(FocusName(), QStringLiteral("txtFindFileNamed"));
        // The menu's action buttons are missing because their host is hidden while the panel is
        // open; Back and Close remain in the round.
        QCOMPARE(TabStops(), (QStringList{"txtFindFileNamed", "chkSubFolders", "btnFindNow", "txtLookIn",
                                          "btnBrowseFolder", "lvFiles", "btnBackToMain", "btnExit"}));
    }

    void addFilesToTheArchiveHasAnAccelerator()
    {
        window->SetCurrentZipFile(makeArchive());
        // The "&" before "Add" is what makes Alt+A, sent below, press this button.
        QCOMPARE(window->btnCreateZip->text(), QStringLiteral("&Add Files to keys.zip"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(window->ZippingWizard && window->ZippingWizard->isVisible());  // an accelerator clicks a moment later
        QCOMPARE(window->ZippingWizard->findChild<QLineEdit *>(QStringLiteral("txtZipFileName"))->text(),
                 window->CurrentZipFile());
    }

    // Escape goes back one place at a time, as in a dialog: a wizard's step, the
    // wizard, the Find panel, and from the menu out of the program.
    void escapeStepsBack()
    {
        window->btnCreateZip->click();
        // The cast is valid because the factory set in init creates exactly this class.
        auto *zipping = static_cast<TQVFKzip *>(window->ZippingWizard.data());
        zipping->btnNext->click();  // the proposed name lies in the (existing) desktop folder
        if (zipping->CurrentStep() != 2) {
            // Next did not advance, so a question is expected: the answer is queued before the
            // second click, within which the dialog appears.
            dlg->answerButton(DialogButton::Yes);
            zipping->btnNext->click();
        }
        QCOMPARE(zipping->CurrentStep(), 2);
        key(Qt::Key_Escape);
        QCOMPARE(zipping->CurrentStep(), 1);
        key(Qt::Key_Escape);
        QVERIFY(!zipping->isVisible());
        QVERIFY(window->isVisible());

        window->btnFindZipFiles->click();
        QVERIFY(window->pnlFindZipFiles->isVisible());
        key(Qt::Key_Escape);
        QVERIFY(!window->pnlFindZipFiles->isVisible());
        QVERIFY(window->pnlMainBtnHost->isVisible());
        QVERIFY(window->isVisible());

        key(Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    void escapeStopsASearchFirst()
    {
        // Three archives, so that two are still to be found when Escape arrives after the first.
        for (const char *name : {"a.zip", "b.zip", "c.zip"})
            QFile(home->filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
        window->btnFindZipFiles->click();
        FindZipFilesPanel *find = window->pnlFindZipFiles;
        find->txtLookIn->setText(home->path());
        // The panel's own handler is kept and called from the replacement, because it is what adds
        // the row that is counted below.
        const auto inner = find->FindFile1.OnFound;
        bool escaped = false;
        find->FindFile1.OnFound = [&, inner](TFindFile *sender, const QString &folder, const QFileInfo &entry) {
            inner(sender, folder, entry);
            // One Escape only: with the search already stopping, a further one might be taken as
            // leaving the panel.
            if (!escaped) {
                escaped = true;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        };
        find->btnFindNow->click();
        QVERIFY(escaped);
        QCOMPARE(find->lvFiles->topLevelItemCount(), 1);  // stopped after the first
        QCOMPARE(find->btnFindNow->text(), QStringLiteral("&Find"));
        QVERIFY(find->isVisible());  // stopped, not left
        key(Qt::Key_Escape);
        QVERIFY(!find->isVisible());
    }

    void foundArchiveOpensWithEnter()
    {
        const QString archive = makeArchive();
        window->btnFindZipFiles->click();
        FindZipFilesPanel *find = window->pnlFindZipFiles;
        find->txtLookIn->setText(home->path());
        find->btnFindNow->click();
        // The home folder holds nothing but keys.zip, so a single row is expected.
        QCOMPARE(find->lvFiles->topLevelItemCount(), 1);
        find->lvFiles->setFocus(Qt::TabFocusReason);
        // Enter acts on the current row, and giving the list the focus is not relied on to choose
        // one.
        find->lvFiles->setCurrentItem(find->lvFiles->topLevelItem(0));
        key(Qt::Key_Return);
        QVERIFY(window->UnzippingWizard && window->UnzippingWizard->isVisible());
        QCOMPARE(window->UnzippingWizard->ZipFileName(), archive);
    }

    void enterOnAMenuButtonPressesIt_data()
    {
        // The number of Tab presses from btnOpenExisting, where init leaves the focus: 1 reaches
        // btnCreateZip, 2 reaches btnFindZipFiles.
        QTest::addColumn<int>("tabs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Create or Add to Zip File") << 1 << "zipping";
        QTest::newRow("Find Zip Files") << 2 << "find";
    }
    void enterOnAMenuButtonPressesIt()
    {
        QFETCH(int, tabs);
        QFETCH(QString, shown);
        for (int i = 0; i < tabs; ++i)
            key(Qt::Key_Tab);
        key(Qt::Key_Return);
        if (shown == QLatin1String("zipping")) {
            QVERIFY(window->ZippingWizard && window->ZippingWizard->isVisible());
        } else {
            // Find opens no wizard; it shows up by the menu's buttons giving way to the panel.
            QVERIFY(!window->ZippingWizard);
            QVERIFY(!window->pnlMainBtnHost->isVisible());
        }
    }

    // The unzipping wizard lies over the menu, which stays shown underneath.
    void wizardKeepsTabToItself_data()
    {
        QTest::addColumn<QString>("wizard");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("zipping") << "zipping"
                                 << QStringList{"txtZipFileName", "btnBrowseZipFile", "chkSelfExtract", "btnBack",
                                                "btnNext", "btnClose"};
        QTest::newRow("unzipping") << "unzipping"
                                   << QStringList{"lvContents", "btnUnzipToFolder", "btnBack", "btnClose"};
    }
    void wizardKeepsTabToItself()
    {
        QFETCH(QString, wizard);
        QFETCH(QStringList, stops);
        if (wizard == QLatin1String("zipping")) {
            window->btnCreateZip->click();
        } else {
            const QString archive = makeArchive();
            QVERIFY(!archive.isEmpty());
            window->SetCurrentZipFile(archive);
            window->btnOpenExisting->click();
            // The menu is still visible here, so the list below proves that Tab skips it and not
            // that it is merely hidden.
            QVERIFY(window->pnlMain->isVisible());
        }
        QCOMPARE(TabStops(), stops);
    }

    void leavingAWizardGivesTheMenuTheFocus()
    {
        window->btnCreateZip->click();
        QCOMPARE(FocusName(), QStringLiteral("txtZipFileName"));
        // Three steps back from the first stop wrap round the wizard's own ring: btnClose,
        // btnNext, btnBack.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(FocusName(), QStringLiteral("btnBack"));
        key(Qt::Key_Return);  // Back on step 1: the menu again
        QVERIFY(!window->ZippingWizard->isVisible());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // A focus left behind on a control of the hidden wizard would fail here, since that
        // control is no longer visible.
        QVERIFY2(focus->isVisible() && focus->isEnabled(), qPrintable(WidgetName(focus)));
        QVERIFY(window->isAncestorOf(focus));
    }
};

QVZIP_WIDGET_TEST_MAIN(TestMainWindowKeys)
#include "tst_mainwindow_keys.moc"
