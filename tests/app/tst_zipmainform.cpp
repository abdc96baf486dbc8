/*
 * Exercises the main window as a whole: start-up arguments, the hand-over file, the menu, opening
 * and replacing wizards, closing during a run, the remembered size and the About box.
 * MainWindowFixture supplies test panels as wizards and keeps them in the lists zipping and
 * unzipping, so a test can press their Back and Close or read the names they were given. Dialog
 * answers are queued in ScriptedDialogService before the click that needs them. The files in m_dir
 * are made once by initTestCase, and data rows name them as "@name", which the expand helpers turn
 * into full paths when the test runs.
 */
#include "AboutZipForm.h"
#include "MainWindowFixture.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace qvzip;
using test::MainWindowFixture;
using test::ScriptedDialogService;
using Kind = ScriptedDialogService::Kind;

namespace {
// The captions shown while no archive is current; "&" marks the accelerator letter. Once an
// archive is current, both are replaced by texts that contain its name.
const QString kUnzipDesign = QStringLiteral("&Un-Zip an Existing File");
const QString kCreateDesign = QStringLiteral("Create or Add to &Zip File");
}  // namespace

// Window, wizards and dialog records are built anew inside each test; the fixture files are shared
// and must not be altered by a test.
class TestZipMainForm : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_longFile;  // an existing file whose path is well over 199 characters

    // An empty name stays empty instead of turning into the folder itself, so that it can stand
    // for "no file".
    QString fx(const QString &name) const { return name.isEmpty() ? QString() : m_dir.filePath(name); }
    // Replaces what the file held and writes the bytes unchanged, which matters for the hand-over
    // contents with odd line ends. The folder must exist.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // "@name" in a fixture string stands for the fixture file's full path.
    QString expand(QString text) const
    {
        for (const char *name : {"a.zip", "B.ZIP", "doc.txt", "folder", "missing.txt", "Mixed.ZiP", "LONG"}) {
            const QString full = QLatin1String(name) == QLatin1String("LONG") ? m_longFile : fx(QLatin1String(name));
            text.replace(QLatin1Char('@') + QLatin1String(name), full);
        }
        return text;
    }
    // The counterpart for file contents. It works on bytes throughout, since a detour through
    // QString would alter the invalid sequences that one hand-over case contains; the paths are
    // encoded the way file names are.
    QByteArray expandBytes(QByteArray bytes) const
    {
        for (const char *name : {"a.zip", "B.ZIP", "doc.txt", "folder", "missing.txt", "Mixed.ZiP", "LONG"}) {
            const QString full = QLatin1String(name) == QLatin1String("LONG") ? m_longFile : fx(QLatin1String(name));
            bytes.replace(QByteArray("@") + name, QFile::encodeName(full));
        }
        return bytes;
    }
    // Keeps the order of the list, which the comparisons of wizard entries depend on.
    QStringList expand(const QStringList &list) const
    {
        QStringList out;
        for (const QString &s : list)
            out << expand(s);
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        write(fx(QStringLiteral("a.zip")), "PK\x05\x06");
        write(fx(QStringLiteral("B.ZIP")), "PK\x05\x06");
        write(fx(QStringLiteral("doc.txt")), "text");
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
        QString deep = m_dir.path();
        // Built from nested folders because a single file name could not be made this long on
        // common file systems. Each turn adds 26 characters, so a path that starts below 240 ends
        // between 240 and 265.
        while (deep.size() < 240)
            deep += QStringLiteral("/a-rather-long-folder-name");
        QVERIFY(QDir().mkpath(deep));
        // Set here and read by the expand helpers, so "@LONG" has a meaning only after this
        // function has run.
        m_longFile = deep + QStringLiteral("/file.txt");
        write(m_longFile, "x");
        QVERIFY(m_longFile.size() > 250);
    }

    void windowAtRest()
    {
        MainWindowFixture f;
        f.window->Start({});
        TfrmZipMain &w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quorvane Free Fardelkit 2.0"));
        QCOMPARE(w.lblStepCaption->text(), QStringLiteral("Welcome to Quorvane Free Fardelkit"));
        QCOMPARE(w.Label12->text(), QStringLiteral("Please choose one of the following actions:"));
        QCOMPARE(w.lblAbout->text(), QStringLiteral("About"));
        QCOMPARE(w.btnExit->text(), QStringLiteral("Close"));
        QCOMPARE(w.btnBackToMain->text(), QStringLiteral("&Back"));
        QCOMPARE(w.btnOpenExisting->size(), QSize(286, 53));
        QVERIFY(!w.btnOpenExisting->icon().isNull());
        QVERIFY(!w.Image1->pixmap().isNull());
        // The size before anything is stored: this fixture has not been told to remember one.
        QCOMPARE(w.size(), QSize(TfrmZipMain::kWidth, TfrmZipMain::kHeight));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        // The default place is beside the program; handOver changes this member to keep its files
        // in a temporary folder.
        QCOMPARE(w.HandOverFile, ProgramFolder() + QStringLiteral("ShellEx.dat"));
    }

    void startUp_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");        // plain message expected, "" for none
        QTest::addColumn<bool>("zippingWizard");
        QTest::addColumn<QStringList>("entries");    // the zipping wizard's entries
        QTest::addColumn<QString>("current");        // CurrentZipFile afterwards

        // The start of the message; the argument follows it directly, so an empty argument leaves
        // just this text.
        const QString notFound = QStringLiteral("The following file could not be found:\n\n");
        QTest::newRow("no argument") << QStringList() << "" << false << QStringList() << "";
        // A single existing archive becomes the current one and opens no wizard; the letter case
        // of the extension does not matter, as the next row shows.
        QTest::newRow("a .zip") << QStringList{"@a.zip"} << "" << false << QStringList() << "@a.zip";
        QTest::newRow("a .ZIP") << QStringList{"@B.ZIP"} << "" << false << QStringList() << "@B.ZIP";
        // Resolved against the current folder, which startUp sets to the fixture folder while
        // Start runs.
        QTest::newRow("relative .zip made whole") << QStringList{"a.zip"} << "" << false << QStringList() << "@a.zip";
        QTest::newRow("another file") << QStringList{"@doc.txt"} << "" << true << QStringList{"@doc.txt"} << "";
        QTest::newRow("missing file") << QStringList{"@missing.txt"} << (notFound + "@missing.txt") << false
                                      << QStringList() << "";
        // A folder on its own is reported as not found, yet in the row "file and folder" it is
        // accepted as an entry.
        QTest::newRow("a folder") << QStringList{"@folder"} << (notFound + "@folder") << false << QStringList() << "";
        QTest::newRow("empty argument") << QStringList{""} << notFound << false << QStringList() << "";
        QTest::newRow("file and folder") << QStringList{"@doc.txt", "@folder"} << "" << true
                                         << QStringList{"@doc.txt", "@folder"} << "";
        // With more than one argument nothing is looked up on disk, and an archive among them is
        // an entry like the others and does not become current.
        QTest::newRow("several, not tested for existence")
            << QStringList{"@missing.txt", "@a.zip", "@doc.txt"} << "" << true
            << QStringList{"@missing.txt", "@a.zip", "@doc.txt"} << "";
        QTest::newRow("long path kept whole") << QStringList{"@LONG"} << "" << true << QStringList{"@LONG"} << "";
        // 304 characters in all, to show that the message does not shorten the path.
        const QString longMissing = QStringLiteral("/no/") + QString(300, QLatin1Char('m'));
        QTest::newRow("long missing path kept whole") << QStringList{longMissing} << (notFound + longMissing) << false
                                                      << QStringList() << "";
        // It ends in .zip but does not exist, so this row also shows that a lone argument is
        // tested for existence before it can become the current archive.
        const QString garbled = QString::fromUtf8("/tmp/\xEF\xBF\xBD\x01\x7F.zip");
        QTest::newRow("garbled argument") << QStringList{garbled} << (notFound + garbled) << false << QStringList()
                                          << "";
    }
    void startUp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QFETCH(bool, zippingWizard);
        QFETCH(QStringList, entries);
        QFETCH(QString, current);
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        const QString before = QDir::currentPath();
        // The current folder belongs to the whole process, so it is changed for the call to Start
        // alone and put back before the first check that could return early.
        QDir::setCurrent(m_dir.path());
        f.window->Start(expand(arguments));
        QDir::setCurrent(before);
        f.window->show();
        TfrmZipMain &w = *f.window;

        // Compares the complete list, so an unexpected message in the cases without one fails here
        // too.
        QCOMPARE(dialogs.messageTexts(), message.isEmpty() ? QStringList() : QStringList{expand(message)});
        if (!message.isEmpty()) {
            QCOMPARE(dialogs.shown().front().caption, QStringLiteral("Quorvane Free Fardelkit"));
            QCOMPARE(dialogs.shown().front().icon, DialogIcon::None);
        }
        // The fixture records every zipping wizard that was made, so this also catches one opened
        // twice.
        QCOMPARE(f.zipping.size(), size_t(zippingWizard ? 1 : 0));
        QVERIFY(f.unzipping.empty());
        if (zippingWizard) {
            QCOMPARE(f.lastZipping()->entries, expand(entries));
            QVERIFY(f.lastZipping()->isVisible());
            QCOMPARE(f.lastZipping()->geometry().topLeft(), QPoint(0, 0));
            // The menu lies under the wizard and must not react while it is there.
            QVERIFY(!w.btnOpenExisting->isEnabled());
        }
        QCOMPARE(w.CurrentZipFile(), expand(current));
        if (current.isEmpty()) {
            QCOMPARE(w.btnOpenExisting->text(), kUnzipDesign);
            QCOMPARE(w.btnCreateZip->text(), kCreateDesign);
        } else {
            // The captions use the last part of the path: for "@a.zip" they read "&Un-zip a.zip"
            // and "&Add Files to a.zip".
            const QString name = ExtractFileName(expand(current));
            QCOMPARE(w.btnOpenExisting->text(), QStringLiteral("&Un-zip ") + name);
            QCOMPARE(w.btnCreateZip->text(), QStringLiteral("&Add Files to ") + name);
        }
        QVERIFY(w.btnFindZipFiles->isVisible());  // Find stays available, whatever the start
        // Holds with the zipping wizard open as well: after a start with files the menu remains
        // visible beneath it, whereas a click on btnCreateZip hides pnlMain.
        QVERIFY(w.pnlMain->isVisible());
        QVERIFY(w.pnlMainBtnHost->isVisible());
    }

    void handOver_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("content");     // "@name" for fixture paths
        QTest::addColumn<bool>("zippingWizard");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("current");

        QTest::newRow("no hand-over file") << false << QByteArray() << false << QStringList() << "";
        // An empty file still opens the zipping wizard, with no entries; only a file that is
        // absent leads to the error message.
        QTest::newRow("no lines") << true << QByteArray() << true << QStringList() << "";
        // Mixed.ZiP is not among the files made by initTestCase, so a lone archive line becomes
        // current without a look at the disk.
        QTest::newRow("one .zip line, mixed case, not checked") << true << QByteArray("@Mixed.ZiP\r\n") << false
                                                                << QStringList() << "@Mixed.ZiP";
        QTest::newRow("one file line") << true << QByteArray("@doc.txt") << true << QStringList{"@doc.txt"} << "";
        QTest::newRow("one folder line is a plain entry") << true << QByteArray("@folder\n") << true
                                                          << QStringList{"@folder"} << "";
        // A single line is taken unseen. Among several lines a missing file is dropped, see
        // "missing and blank lines passed over".
        QTest::newRow("one missing line is still added") << true << QByteArray("@missing.txt\r") << true
                                                         << QStringList{"@missing.txt"} << "";
        QTest::newRow("folder and file, CR LF") << true << QByteArray("@folder\r\n@doc.txt\r\n") << true
                                                << QStringList{"@folder/*.*", "@doc.txt"} << "";
        QTest::newRow("lone CR") << true << QByteArray("@doc.txt\r@a.zip") << true
                                 << QStringList{"@doc.txt", "@a.zip"} << "";
        // The folder line ends in a slash already, and the entry must still have one slash before
        // "*.*".
        QTest::newRow("lone LF") << true << QByteArray("@a.zip\n@folder/\n") << true
                                 << QStringList{"@a.zip", "@folder/*.*"} << "";
        QTest::newRow("missing and blank lines passed over")
            << true << QByteArray("@missing.txt\n\n@doc.txt\n") << true << QStringList{"@doc.txt"} << "";
        QTest::newRow("invalid bytes passed over")
            << true << (QByteArray("/tmp/\xFF\xFE\x80.txt\n@doc.txt\n") + QByteArray("\0\x01\n", 3)) << true
            << QStringList{"@doc.txt"}
            << "";
        QTest::newRow("long path kept whole") << true << QByteArray("@LONG\n@doc.txt") << true
                                              << QStringList{"@LONG", "@doc.txt"} << "";
    }
    void handOver()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, content);
        QFETCH(bool, zippingWizard);
        QFETCH(QStringList, entries);
        QFETCH(QString, current);
        // The switch is recognised in any letter case, so the whole case is run once for each
        // spelling with a new window.
        for (const QString &arg : {QStringLiteral("-shellex"), QStringLiteral("-SHELLEX"), QStringLiteral("-ShellEx")}) {
            ScriptedDialogService dialogs;
            MainWindowFixture f;
            // New in each round, so a hand-over file written for one spelling cannot be found by
            // the next.
            QTemporaryDir programFolder;
            // Has to be set before Start, which is what reads the file.
            f.window->HandOverFile = programFolder.filePath(QStringLiteral("ShellEx.dat"));
            if (fileExists)
                write(f.window->HandOverFile, expandBytes(content));
            f.window->Start({arg});
            f.window->show();
            if (!fileExists) {
                // An absent file gives one warning and no wizard; the window remains usable with
                // its menu.
                QCOMPARE(dialogs.count(Kind::Message), 1);
                const auto &box = dialogs.shown().front();
                QCOMPARE(box.caption, QStringLiteral("Error"));
                QCOMPARE(box.text, QStringLiteral("List of files to zip was not found!"));
                QCOMPARE(box.icon, DialogIcon::Warning);
                QCOMPARE(box.buttons, DialogButtons(DialogButton::Ok));
            } else {
                QCOMPARE(dialogs.count(Kind::Message), 0);
                QVERIFY(QFileInfo::exists(f.window->HandOverFile));  // read and left in place
            }
            // Follows the data row for a present file, and for the absent one confirms that the
            // warning was not followed by a wizard.
            QCOMPARE(f.zipping.size(), size_t(zippingWizard ? 1 : 0));
            if (zippingWizard)
                QCOMPARE(f.lastZipping()->entries, expand(entries));
            QCOMPARE(f.window->CurrentZipFile(), expand(current));
            QVERIFY(f.window->btnFindZipFiles->isVisible());
        }
    }

    void ampersandInNameIsShownAsItself()
    {
        MainWindowFixture f;
        f.window->Start({});
        // A single "&" in a button text marks the next letter as accelerator and is not drawn. It
        // is doubled in the name, so "R&D.zip" becomes "R&&D.zip" while the caption's own "&"
        // stays single. The path need not exist.
        f.window->SetCurrentZipFile(QStringLiteral("/x/R&D.zip"));
        QCOMPARE(f.window->btnOpenExisting->text(), QStringLiteral("&Un-zip R&&D.zip"));
        QCOMPARE(f.window->btnCreateZip->text(), QStringLiteral("&Add Files to R&&D.zip"));
        f.window->SetCurrentZipFile(QString());  // does nothing
        QCOMPARE(f.window->CurrentZipFile(), QStringLiteral("/x/R&D.zip"));
    }

    void createZipFromMenuAndBack()
    {
        MainWindowFixture f;
        TfrmZipMain &w = *f.window;
        w.Start({});
        w.show();
        w.btnCreateZip->click();
        QCOMPARE(f.zipping.size(), size_t(1));
        auto *wizard = f.lastZipping();
        QCOMPARE(wizard->parentWidget(), &w);
        QVERIFY(wizard->isVisible());
        // No archive is current, so the wizard is given no name; the next test covers the other
        // case.
        QVERIFY(wizard->zipNames.isEmpty());
        // The zipping wizard hides the menu. The unzipping wizard merely covers and disables it,
        // see openExistingAsksOnceThenReuses.
        QVERIFY(!w.pnlMain->isVisible());
        QVERIFY(!w.btnOpenExisting->isEnabled());
        QVERIFY(!w.btnFindZipFiles->isEnabled());

        wizard->pressBack();
        QVERIFY(w.isVisible());
        QVERIFY(w.pnlMain->isVisible());
        QVERIFY(w.pnlMainBtnHost->isVisible());
        QVERIFY(!wizard->isVisible());
        QVERIFY(f.zipping.back());  // hidden, not destroyed
        QVERIFY(w.btnOpenExisting->isEnabled());
        QVERIFY(w.btnFindZipFiles->isEnabled());
        QVERIFY(w.btnCreateZip->isEnabled());
        // The menu needs no more than its design size; the window keeps the size it
        // had (the user's to change), and the menu fills it.
        QCOMPARE(w.minimumSize(), QSize(TfrmZipMain::kWidth, TfrmZipMain::kHeight));
        QCOMPARE(w.pnlMain->geometry(), w.rect());

        // Opening again replaces the wizard with a fresh one.
        const int destroyedBefore = *test::TestWizardPanel::destroyCounter();
        w.btnCreateZip->click();
        QCOMPARE(f.zipping.size(), size_t(2));
        // The fixture's entries turn null when their wizard is destroyed, which is how replacing
        // is told apart from hiding.
        QVERIFY(f.zipping.front().isNull());
        QCOMPARE(*test::TestWizardPanel::destroyCounter(), destroyedBefore + 1);
        QCOMPARE(w.ZippingWizard.data(), f.lastZipping());
    }

    void createZipTakesTheCurrentArchive()
    {
        MainWindowFixture f;
        f.window->Start({fx(QStringLiteral("a.zip"))});
        f.window->show();
        f.window->btnCreateZip->click();
        QCOMPARE(f.lastZipping()->zipNames, QStringList{fx(QStringLiteral("a.zip"))});
    }

    void wizardCloseEndsTheProgram()
    {
        MainWindowFixture f;
        f.window->Start({});
        f.window->show();
        f.window->btnCreateZip->click();
        // Close in a wizard ends the whole program, while Back, used in the test above, returns to
        // the menu.
        f.lastZipping()->pressClose();
        QVERIFY(!f.window->isVisible());
    }

    void findButtonStaysAvailable()
    {
        MainWindowFixture f;
        TfrmZipMain &w = *f.window;
        w.Start({fx(QStringLiteral("a.zip"))});
        w.show();
        QVERIFY(w.btnFindZipFiles->isVisible());
        QVERIFY(w.btnFindZipFiles->isEnabled());
        // Needs no file dialog, since the archive given at the start is current.
        w.btnOpenExisting->click();
        QVERIFY(!w.btnFindZipFiles->isEnabled());  // under the wizard
        f.lastUnzipping()->pressBack();
        QVERIFY(w.btnFindZipFiles->isVisible());
        QVERIFY(w.btnFindZipFiles->isEnabled());
    }

    void openAnotherArchiveWhenOneIsCurrent()
    {
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        TfrmZipMain &w = *f.window;
        w.Start({fx(QStringLiteral("a.zip"))});
        w.show();
        QVERIFY(w.btnOpenAnother->isVisible());
        QVERIFY(w.btnFindZipFiles->isVisible());

        // This file is not created: a new name in an existing folder is accepted.
        const QString other = fx(QStringLiteral("other.zip"));
        dialogs.answerPaths({other});
        w.btnOpenAnother->click();
        QCOMPARE(dialogs.count(Kind::OpenFile), 1);
        // The dialog starts in the folder of a.zip, the archive that is still current when it
        // opens.
        QCOMPARE(dialogs.shown().back().folder, m_dir.path());  // beside the current one
        QCOMPARE(w.CurrentZipFile(), other);
        QCOMPARE(w.btnOpenExisting->text(), QStringLiteral("&Un-zip other.zip"));
        QCOMPARE(f.lastUnzipping()->zipNames, QStringList{other});

        // Cancelled: the current archive stays, no wizard is opened.
        f.lastUnzipping()->pressBack();
        dialogs.answerPaths({});
        w.btnOpenAnother->click();
        QCOMPARE(w.CurrentZipFile(), other);
        // Still 1: the wizard from the first choice is hidden after Back, and cancelling has made
        // no second one.
        QCOMPARE(f.unzipping.size(), size_t(1));
    }

    void sizeIsTheUsersAndRemembered()
    {
        QTemporaryDir home;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // A configuration folder of its own, so that no size stored elsewhere can be read here and
        // none is left behind.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
        {
            // The first window lives in this block and is gone before the second is built, so the
            // size can reach the second one through the stored settings only.
            MainWindowFixture f;
            f.window->setRemembersSize(true);
            f.window->Start({});
            f.window->show();
            QCOMPARE(f.window->size(), QSize(TfrmZipMain::kWidth, TfrmZipMain::kHeight));  // nothing stored yet
            f.window->resize(700, 450);
            f.window->btnCreateZip->click();
            QCOMPARE(f.lastZipping()->geometry(), f.window->rect());  // the wizard fills the window
            f.lastZipping()->pressBack();
            // A request below the minimum is raised to it: 100 by 100 ends as minimumSize().
            f.window->resize(100, 100);  // never below what the content needs
            QCOMPARE(f.window->size(), f.window->minimumSize());
            // Goes back to a size that differs from the default, because the size at closing is
            // the one the second window is expected to take up.
            f.window->resize(700, 450);
            f.window->close();
        }
        MainWindowFixture again;
        again.window->setRemembersSize(true);
        again.window->Start({});
        // Checked without showing the window: Start already applies the stored size, so the switch
        // above has to be set before it.
        QCOMPARE(again.window->size(), QSize(700, 450));
        QCOMPARE(again.window->pnlMain->geometry(), again.window->rect());
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    void openExistingAsksOnceThenReuses()
    {
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        TfrmZipMain &w = *f.window;
        w.Start({});
        w.show();

        // An empty list of paths stands for a cancelled dialog.
        dialogs.answerPaths({});  // cancelled
        w.btnOpenExisting->click();
        QCOMPARE(dialogs.count(Kind::OpenFile), 1);
        const auto &request = dialogs.shown().back();
        QCOMPARE(request.folder, DefaultZipFolder());
        QVERIFY(request.file.filter.contains(QStringLiteral("*.zip")));
        QCOMPARE(request.file.defaultSuffix, QStringLiteral("zip"));
        // A name that does not exist yet may be chosen, as the step with new.zip below does.
        QVERIFY(!request.file.fileMustExist);
        QVERIFY(request.file.showHidden);
        // Cancelling must leave no trace: no current archive, no wizard and the caption unchanged.
        QVERIFY(w.CurrentZipFile().isEmpty());
        QVERIFY(f.unzipping.empty());
        QCOMPARE(w.btnOpenExisting->text(), kUnzipDesign);

        // A new name in an existing folder is taken.
        const QString chosen = fx(QStringLiteral("new.zip"));
        dialogs.answerPaths({chosen});
        w.btnOpenExisting->click();
        QCOMPARE(w.CurrentZipFile(), chosen);
        QCOMPARE(w.btnOpenExisting->text(), QStringLiteral("&Un-zip new.zip"));
        QCOMPARE(w.btnCreateZip->text(), QStringLiteral("&Add Files to new.zip"));
        QCOMPARE(f.unzipping.size(), size_t(1));
        QCOMPARE(f.lastUnzipping()->zipNames, QStringList{chosen});
        QVERIFY(w.pnlMain->isVisible());  // covered, not hidden
        QVERIFY(!w.pnlMain->isEnabled());  // and out of reach
        QVERIFY(!w.btnFindZipFiles->isEnabled());

        f.lastUnzipping()->pressBack();
        QVERIFY(w.pnlMain->isEnabled());
        // The archive chosen before is reused, so the number of file dialogs stays at 2, while the
        // wizard is made anew and the old one destroyed.
        w.btnOpenExisting->click();
        QCOMPARE(dialogs.count(Kind::OpenFile), 2);  // no further dialog
        QCOMPARE(f.unzipping.size(), size_t(2));
        QVERIFY(f.unzipping.front().isNull());
        QCOMPARE(f.lastUnzipping()->zipNames, QStringList{chosen});
    }

    void openExistingRefusesAMissingFolder()
    {
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        f.window->Start({});
        // The folder "nowhere" does not exist. A new file name is acceptable but a missing folder
        // is not, so the choice is dropped and no wizard opens.
        dialogs.answerPaths({fx(QStringLiteral("nowhere/x.zip"))});
        f.window->btnOpenExisting->click();
        QVERIFY(f.window->CurrentZipFile().isEmpty());
        QVERIFY(f.unzipping.empty());
    }

    void missingWizardIsToldNotCrashed()
    {
        ScriptedDialogService dialogs;
        // Built without the fixture, so no wizard factory is set. A file argument calls for the
        // zipping wizard, which cannot be made, and a message says so.
        TfrmZipMain w;
        w.Start({fx(QStringLiteral("doc.txt"))});
        QCOMPARE(dialogs.count(Kind::Message), 1);
        QVERIFY(dialogs.messageTexts().front().contains(QStringLiteral("zipping wizard")));
        w.btnCreateZip->click();
        QCOMPARE(dialogs.count(Kind::Message), 2);
        // The menu is disabled under a wizard; here none came up, so it must still be usable.
        QVERIFY(w.btnOpenExisting->isEnabled());
    }

    void runningWizardIsNotReplaced()
    {
        MainWindowFixture f;
        f.window->Start({});
        f.window->show();
        f.window->btnCreateZip->click();
        auto *wizard = f.lastZipping();
        // Marks the wizard as busy. Opening another would destroy it in the middle of its work, so
        // the request is turned down with a null pointer and the wizard stays in view.
        wizard->running = true;
        QCOMPARE(f.window->ShowZippingWizard(), nullptr);
        QCOMPARE(f.zipping.size(), size_t(1));
        QVERIFY(f.zipping.front());
        QVERIFY(wizard->isVisible());
        wizard->running = false;
        // With the run over, the same call succeeds and the old wizard is replaced.
        QVERIFY(f.window->ShowZippingWizard() != nullptr);
        QVERIFY(f.zipping.front().isNull());
    }

    void closingWaitsForTheRun_data()
    {
        // Both ways of closing must wait for the run: the window's own close box and the Close
        // button in the wizard.
        QTest::addColumn<bool>("byWizardClose");
        QTest::newRow("window close box") << false;
        QTest::newRow("wizard's Close button") << true;
    }
    void closingWaitsForTheRun()
    {
        QFETCH(bool, byWizardClose);
        MainWindowFixture f;
        f.window->Start({});
        f.window->show();
        f.window->SetCurrentZipFile(fx(QStringLiteral("a.zip")));
        f.window->btnOpenExisting->click();
        auto *wizard = f.lastUnzipping();
        wizard->running = true;
        if (byWizardClose)
            wizard->pressClose();
        else
            f.window->close();
        // The request is remembered and not carried out: closePending() stands for it until the
        // run has ended.
        QVERIFY(f.window->isVisible());
        QVERIFY(wizard->isVisible());
        // Keeps the event loop going for a while, so that a close that was merely delayed would
        // show up.
        QTest::qWait(250);  // the run goes on; the window stays
        QVERIFY(f.window->isVisible());
        QVERIFY(f.unzipping.back());

        wizard->running = false;
        // Nobody asks again: the window closes by itself some time after the run has ended, hence
        // the waiting form of the check.
        QTRY_VERIFY(!f.window->isVisible());
        QVERIFY(f.unzipping.back());  // closed, not destroyed under the run
        QVERIFY(!f.window->closePending());
    }

    void aboutBox()
    {
        ScriptedDialogService dialogs;
        test::RecordingOpener opener;
        MainWindowFixture f;
        f.window->Start({});
        f.window->show();

        // The box is gone when the click below returns, so its contents are copied here and
        // compared afterwards.
        QStringList seen;  // what the dialog showed, gathered while it was up
        int escResult = -1;
        bool okIsDefault = false;
        QSize size;
        // Runs while the box is up, inside the click on lblAbout further down, so it must be
        // registered before that click.
        dialogs.answerModal([&](QDialog &dialog) {
            auto &about = static_cast<TfrmAboutZip &>(dialog);
            seen << about.windowTitle() << about.lblAppName->text() << about.btnOk->text() << about.Label2->text()
                 << about.btnReAssociate->text();
            okIsDefault = about.btnOk->isDefault();
            size = about.size();
            // An address that is none of the settings' own, to show that the one carried by the
            // link is not used.
            emit about.HTMLabel1->linkActivated(QStringLiteral("http://elsewhere.example/"));
            emit about.HTMLabel2->linkActivated(QString());
            emit about.HTMLabel3->linkActivated(QString());
            about.btnReAssociate->click();
            // A result of 0 means that the dialog has not been finished: starting the
            // re-association must not close the box.
            seen << (about.result() == 0 ? QStringLiteral("still open") : QStringLiteral("closed"));
            // Escape counts as OK here: the result expected below is Accepted, where a plain
            // QDialog would give Rejected.
            QTest::keyClick(&about, Qt::Key_Escape);
            escResult = about.result();
            return about.result();
        });
        QTest::mouseClick(f.window->lblAbout, Qt::LeftButton);
        QCOMPARE(dialogs.count(Kind::Modal), 1);
        QCOMPARE(dialogs.shown().front().dialogClass, QStringLiteral("qvzip::TfrmAboutZip"));
        QCOMPARE(seen, (QStringList{QStringLiteral("About"), QStringLiteral("Quorvane Free Fardelkit 2.0"),
                                    QStringLiteral("Cool !"), QStringLiteral("Host Your Website:"),
                                    QStringLiteral("Re-associate .zip files"), QStringLiteral("still open")}));
        QVERIFY(okIsDefault);
        // Lower bounds and not exact values, since the box may grow with the fonts in use.
        QVERIFY(size.width() >= 258 && size.height() >= 177);
        QCOMPARE(escResult, int(QDialog::Accepted));
        const SiteSettings &site = siteSettings();
        // The links open the settings' addresses, whatever the label says.
        QCOMPARE(opener.opened, (QStringList{site.MakerSiteUrl, site.MakerSiteUrl, site.HostingSiteUrl}));
        // The program is started, not opened like a link, so it appears in the other list, with
        // its full path beside the main program.
        QCOMPARE(opener.started, QStringList{ProgramFolder() + QStringLiteral("reassoc")});

        // The picture opens it too; the main window's link opens the maker's site.
        QTest::mouseClick(f.window->Image1, Qt::LeftButton);
        QCOMPARE(dialogs.count(Kind::Modal), 2);
        emit f.window->HTMLabel1->linkActivated(QString());
        // Looks at the last entry because the list already holds the addresses opened from the
        // About box.
        QCOMPARE(opener.opened.last(), site.MakerSiteUrl);
    }
};

// Written out so that the display name is set before any test runs; startUp expects it as the
// caption of its message box.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
    TestZipMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zipmainform.moc"
