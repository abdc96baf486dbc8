// The program's window by keyboard alone, with both real wizards: the menu's Tab
// order and Enter, a wizard's Tab order that never wanders to the menu lying under
// it, and the focus coming back to the menu when a wizard is left.

#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "ZipMainForm.h"
#include "qvfkunzipctl.h"
#include "qvfkzipctl.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

class TestMainWindowKeys : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    std::unique_ptr<TfrmZipMain> window;

    // Looks up the focus widget anew for each key, so repeated calls follow the focus as it moves.
    // A failed QVERIFY here leaves only this helper; the calling test is marked failed but runs
    // on.
    static void key(Qt::Key k)
    {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, k);
    }

    // Writes a zip file with one small entry into the temporary home. A non-zero exit of Python
    // gives an empty string, which the caller has to check.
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
        // HOME is changed before the window is built, so a lookup of the home folder made from
        // here on lands in the temporary one.
        qputenv("HOME", QFile::encodeName(home->path()));
        dlg = std::make_unique<ScriptedDialogService>();
        window = std::make_unique<TfrmZipMain>();
        // The factories are handed over before Start. A wizard is made only when it is asked for,
        // which is why the "find" row can expect ZippingWizard to be null.
        window->setZippingWizardFactory([](QWidget *owner) -> TBox * { return TBox::create<TQVFKzip>(owner); });
        window->setUnzippingWizardFactory([](QWidget *owner) -> TBox * { return TBox::create<TQVFKunzip>(owner); });
        window->Start({});
        QVERIFY(ShowActive(*window));
        // Fixes the starting point that the Tab counts of the rows are based on.
        window->btnOpenExisting->setFocus(Qt::TabFocusReason);
    }
    void cleanup()
    {
        // Taken down in the reverse order of init: the window goes while the dialog service and
        // the home folder still exist.
        window.reset();
        dlg.reset();
        home.reset();
    }

    void menuTabsThroughItsButtons()
    {
        QCOMPARE(TabStops(), (QStringList{"btnOpenExisting", "btnCreateZip", "btnFindZipFiles", "btnExit"}));
    }

    void enterOnAMenuButtonPressesIt_data()
    {
        // Number of Tab presses from btnOpenExisting: 1 reaches btnCreateZip and 2 reaches
        // btnFindZipFiles, in the order that menuTabsThroughItsButtons checks.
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
            // The search opens no wizard. What shows that the button was pressed is that the host
            // of the menu's buttons has gone.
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
            // The archive is set before the click, and this test scripts no answer for a file
            // dialog.
            window->SetCurrentZipFile(archive);
            window->btnOpenExisting->click();
            // A precondition of the real check: if the menu were hidden, its buttons could not
            // take Tab anyway and the comparison below would prove nothing.
            QVERIFY(window->pnlMain->isVisible());
        }
        // The whole list is compared, so a menu button among the stops fails the row just as a
        // missing wizard button does.
        QCOMPARE(TabStops(), stops);
    }

    void leavingAWizardGivesTheMenuTheFocus()
    {
        window->btnCreateZip->click();
        QCOMPARE(FocusName(), QStringLiteral("txtZipFileName"));
        // Going backwards wraps round from the first stop to the last: txtZipFileName, btnClose,
        // btnNext, btnBack.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(FocusName(), QStringLiteral("btnBack"));
        key(Qt::Key_Return);  // Back on step 1: the menu again
        QVERIFY(!window->ZippingWizard->isVisible());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // The wizard is hidden but still exists, so a focus left on one of its buttons would not
        // be null. Only the visibility test catches that.
        QVERIFY2(focus->isVisible() && focus->isEnabled(), qPrintable(WidgetName(focus)));
        QVERIFY(window->isAncestorOf(focus));
    }
};

QVZIP_WIDGET_TEST_MAIN(TestMainWindowKeys)
#include "tst_mainwindow_keys.moc"
