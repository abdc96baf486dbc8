// How the zipping wizard ends a run: with no archive made, with the library's
// errors, or on the last step naming the file that was made; and step 1 without a
// name. Real runs with the libraries built beside this test.

#include "ScriptedDialogService.h"
#include "WizardTestKit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;

// Runs the zipping wizard on real files and checks where it stops and what it tells the user.
// FillWizard takes it as far as the Finish click, so a test can first remove a file or queue
// dialog answers; RunWizard does the whole run. Runs with errors share the checks in
// checkStoppedOnStep4, while a full success has to reach the last step. The dialog service records
// what was shown and gives the answers queued for it, so an answer has to be queued before the
// click that needs it.
class TestZipWizardEndings : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    TQVFKzip *wizard = nullptr;

    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }

    // Step 4 told the user that the run made nothing of use and left Back ready.
    void checkStoppedOnStep4(const QString &headline)
    {
        QCOMPARE(wizard->CurrentStep(), 4);
        QVERIFY(wizard->lblStepCaption->text() != QStringLiteral("Your Zip file has been created!"));
        QCOMPARE(wizard->lblZippedFilename->text(), headline);
        QVERIFY(wizard->lblRunAdvice->isVisibleTo(wizard));
        QVERIFY(wizard->lblRunAdvice->text().contains(QStringLiteral("Back")));
        QVERIFY(!wizard->btnNext->isEnabled());
        QVERIFY(!wizard->btnCancel->isEnabled());
        QVERIFY(wizard->btnBack->isEnabled());
        // Asks the wizard for its own focus widget, which is known even when its window is not the
        // active one; the cast gives both sides of QCOMPARE one type.
        QCOMPARE(wizard->focusWidget(), static_cast<QWidget *>(wizard->btnBack));
    }

private slots:
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        // When initTestCase fails, Qt Test runs none of the test functions, so a missing library
        // is reported once by name instead of as a string of failed runs.
        for (const char *needed : {"/libzipdll.so", "/libunzdll.so", "/ZipSFX.bin"})
            QVERIFY2(QFileInfo::exists(bin + QLatin1String(needed)), needed);
        // Sysfs takes no new file, not even from root: the folder that cannot be written.
        QVERIFY(QFileInfo(QStringLiteral("/sys")).isDir());
    }
    void init()
    {
        home = std::make_unique<WizardHome>();
        dlg = std::make_unique<ScriptedDialogService>();
    }
    void cleanup()
    {
        delete wizard;
        wizard = nullptr;
        dlg.reset();
        home.reset();
    }

    void emptyNameAsksForOne_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
        // The data function runs before init() has made a home, so the rows carry a placeholder
        // that the test replaces. This row becomes the path of the work folder ending in a slash,
        // with no file name after it.
        QTest::newRow("folder only") << QStringLiteral("<work>/");
    }
    void emptyNameAsksForOne()
    {
        QFETCH(QString, typed);
        typed.replace(QStringLiteral("<work>"), home->work());
        wizard = newWizard();
        // Puts the focus somewhere else first, so that the last check proves the wizard moved it
        // back to the name field.
        wizard->btnNext->setFocus();
        wizard->txtZipFileName->setText(typed);
        wizard->btnNext->click();

        QCOMPARE(wizard->CurrentStep(), 1);
        QCOMPARE(dlg->messageTexts(), QStringList{QStringLiteral("Please enter a name for the Zip file.")});
        QCOMPARE(dlg->shown().front().caption, QGuiApplication::applicationDisplayName());
        QCOMPARE(dlg->shown().front().icon, DialogIcon::None);
        QCOMPARE(wizard->focusWidget(), static_cast<QWidget *>(wizard->txtZipFileName));
    }

    void vanishedFilesMakeNoZipFile()
    {
        const QString gone = makeFile(work(QStringLiteral("in/gone.txt")), 100);
        const QString archive = work(QStringLiteral("none.zip"));
        wizard = newWizard();
        FillWizard(wizard, archive, {gone});
        // The file has to be there while the list is filled and gone when the run starts.
        QFile::remove(gone);
        wizard->btnNext->click();  // "&Finish"

        QVERIFY(!QFileInfo::exists(archive));
        checkStoppedOnStep4(QStringLiteral("No Zip file was made."));
        QVERIFY(wizard->lblRunAdvice->text().contains(QStringLiteral("None of the files in the list exists")));
        // The component's own notice comes first; nothing says the archive was made.
        QCOMPARE(dlg->messageTexts(), QStringList{QStringLiteral("Error - no files to zip!")});

        // Back to the list by keyboard alone, with a file that exists: this run makes the archive.
        QTest::keyClick(wizard->focusWidget(), Qt::Key_Space);
        QCOMPARE(wizard->CurrentStep(), 3);
        wizard->btnBack->click();
        QCOMPARE(wizard->CurrentStep(), 2);
        wizard->AddFileEntry(makeFile(work(QStringLiteral("in/here.txt")), 100));
        wizard->btnNext->click();
        // The first Next leads from step 2 to 3; this one starts the run, which moves on from step
        // 4 to 5 by itself when it succeeds.
        wizard->btnNext->click();
        QCOMPARE(wizard->CurrentStep(), 5);
        QVERIFY(QFileInfo(archive).isFile());
        QVERIFY(!wizard->lblRunAdvice->isVisibleTo(wizard));
    }

    void failedRunSaysWhatBecameOfTheArchive_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("folder takes no file")
            << QStringLiteral("/sys/qvzip-endings.zip") << false << QStringLiteral("The Zip file was not created.")
            << QStringLiteral("cannot write into the folder /sys: Permission denied");
        // For this row makeFile puts a file at the name that is not a Zip archive, and the failed
        // run has to leave its bytes as they were.
        QTest::newRow("existing file is no archive")
            << QStringLiteral("<work>/broken.zip") << true << QStringLiteral("The Zip file was not changed.")
            << QStringLiteral("the archive was not changed");
    }
    void failedRunSaysWhatBecameOfTheArchive()
    {
        QFETCH(QString, archive);
        QFETCH(bool, existing);
        QFETCH(QString, headline);
        QFETCH(QString, errorPart);
        archive.replace(QStringLiteral("<work>"), home->work());
        if (existing)
            makeFile(archive, 3000);
        // Taken before the wizard touches the name. For the row in /sys there is no file, and the
        // existence check at the end shows that none appeared.
        const QByteArray before = readAll(archive);

        wizard = newWizard();
        FillWizard(wizard, archive, {makeFile(work(QStringLiteral("in/a.txt")), 100)});
        // Whatever the component says about the name itself, the error list comes last.
        dlg->clear();
        // A rehearsal: setting the name makes the component show its notices, which are counted.
        // If it shows one, one Ok is queued for the real run, and the modal answer queued after it
        // meets the error list.
        wizard->zmZip->setZipFilename(archive);
        const int notices = dlg->count(ScriptedDialogService::Kind::Message);
        dlg->clear();
        for (int i = 0; i < notices; ++i)
            dlg->answerButton(DialogButton::Ok);
        QString listed;
        QString pageWhileListed;
        // Reads the error list while it is open, and with it the page behind: the headline has to
        // be in place before the user closes the list.
        dlg->answerModal([&](QDialog &dialog) {
            listed = control<QPlainTextEdit>(&dialog, "memoErrors")->toPlainText();
            pageWhileListed = wizard->lblZippedFilename->text();
            return int(QDialog::Accepted);
        });
        wizard->btnNext->click();  // "&Finish"

        checkStoppedOnStep4(headline);
        QCOMPARE(pageWhileListed, headline);
        QCOMPARE(dlg->count(ScriptedDialogService::Kind::Modal), 1);
        QVERIFY2(listed.contains(errorPart), qPrintable(listed));
        QVERIFY(readAll(archive) == before);
        QCOMPARE(QFileInfo::exists(archive), existing);
    }

    void filesLeftOutAreNotCalledAFailedArchive()
    {
        // Two files of one name: the second is refused, the first goes in.
        const QString first = makeFile(work(QStringLiteral("a/same.txt")), 100);
        const QString second = makeFile(work(QStringLiteral("b/same.txt")), 200);
        const QString archive = work(QStringLiteral("partly.zip"));
        wizard = newWizard();
        FillWizard(wizard, archive, {first, second});
        dlg->answerModal([](QDialog &) { return int(QDialog::Accepted); });
        wizard->btnNext->click();

        checkStoppedOnStep4(QStringLiteral("The Zip file was written, but with errors."));
        QVERIFY(wizard->HasErrors());
        // The entry that did go in is kept, which is why the headline speaks of errors and not of
        // a missing archive.
        QCOMPARE(zipEntries(archive).size(), 1);
    }

    void lastStepNamesWhatWasMade_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("selfExtracting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zip") << QStringLiteral("Report.zip") << false
                             << QStringLiteral("Your Zip file is:\n<work>/Report.zip");
        QTest::newRow("self-extracting") << QStringLiteral("Report.zip") << true
                                         << QStringLiteral("Your self-extracting file is:\n<work>/Report.exe");
        // The extension typed gives way to the new one: Report.txt becomes Report.exe, just as
        // Report.zip does in the row above.
        QTest::newRow("self-extracting, other extension") << QStringLiteral("Report.txt") << true
                                                          << QStringLiteral("Your self-extracting file is:\n<work>/Report.exe");
    }
    void lastStepNamesWhatWasMade()
    {
        QFETCH(QString, typed);
        QFETCH(bool, selfExtracting);
        QFETCH(QString, expected);
        expected.replace(QStringLiteral("<work>"), home->work());
        RunWizard(wizard, work(typed), {makeFile(work(QStringLiteral("in/r.txt")), 5000)}, selfExtracting);
        // A failed check inside a helper returns from the helper alone, so the test has to ask
        // whether it may go on.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Your Zip file has been created!"));
        QCOMPARE(wizard->lblMadeFile->text(), expected);
        QVERIFY(wizard->lblMadeFile->isVisibleTo(wizard));
        // Takes everything after the first line break, so the second line of the expected text
        // serves as the path to look for: in the first row, Report.zip in the work folder.
        const QString made = expected.section(QLatin1Char('\n'), 1);
        QVERIFY(QFileInfo(made).isFile());
        QCOMPARE(wizard->zmZip->ZipFilename(), made);
    }

    // Adding to an archive that was there says so; Finish, which the step's text
    // names, goes back to the main menu.
    void addingToAnExistingZipSaysSoAndFinishLeaves()
    {
        const QString archive = work(QStringLiteral("grow.zip"));
        RunWizard(wizard, archive, {makeFile(work(QStringLiteral("in/first.txt")), 100)}, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Your Zip file has been created!"));
        delete wizard;
        // RunWizard puts a new wizard into this pointer; clearing it keeps cleanup() from deleting
        // the old one twice should the next run stop early.
        wizard = nullptr;

        RunWizard(wizard, archive, {makeFile(work(QStringLiteral("in/second.txt")), 100)}, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(wizard->lblStepCaption->text(), QStringLiteral("Your files have been added to the Zip file!"));
        const ToolResult listed = unzipTest(archive);
        QVERIFY2(listed.output.contains(QStringLiteral("first.txt")) && listed.output.contains(QStringLiteral("second.txt")),
                 qPrintable(listed.output));

        auto *label12 = wizard->findChild<QLabel *>(QStringLiteral("Label12"));
        QVERIFY(label12->text().contains(QStringLiteral("press the Finish button to return to the main menu")));
        // The ampersand only marks the shortcut key; without it "&Finish" compares equal to the
        // word the step's text uses.
        QCOMPARE(wizard->btnNext->text().remove(QLatin1Char('&')), QStringLiteral("Finish"));
        int left = 0;
        // Finish on the last step reports through OnCancelWizard with WantsToClose false, and the
        // counter shows that it does so exactly once.
        wizard->OnCancelWizard = [&left](TBox *sender) {
            ++left;
            QVERIFY(!sender->WantsToClose);
        };
        wizard->btnNext->click();
        QCOMPARE(left, 1);
    }
};

QTEST_MAIN(TestZipWizardEndings)
#include "tst_zipwizard_endings.moc"
