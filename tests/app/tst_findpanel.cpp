/*
 * Drives the Find panel inside a real main window against a small folder tree on disk, and checks
 * the rows it lists, the state of its controls and what opening a row leads to. The tree is filled
 * once by initTestCase and shared through m_tree, while each test builds its own
 * MainWindowFixture. A click on btnFindNow returns when the search has ended, so results can be
 * compared in the next statement. Tests that must act in the middle of a search queue a zero timer
 * before that click and rely on the search handling events. The environment is redirected in main
 * before QApplication exists, so the proposed folder can be predicted.
 */
#include "FindZipFilesPanel.h"
#include "MainWindowFixture.h"
#include "ScriptedDialogService.h"
#include "SharedRoutines.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

using namespace qvzip;
using test::MainWindowFixture;
using test::ScriptedDialogService;
using Kind = ScriptedDialogService::Kind;

namespace {
// Points at a local variable of main, which owns the folder and removes it; nothing may delete
// through this pointer.
QTemporaryDir *g_home = nullptr;  // the test's home folder, set before the application starts
}

// Qt Test runs the private slots in the order they are declared and pairs each "_data" slot with
// the test of the same name. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestFindPanel : public QObject {
    Q_OBJECT
private:
    // Filled once and then shared, so tests must leave it as it is: expected counts such as 3
    // archives at the top and 5 with subfolders depend on it.
    QTemporaryDir m_tree;

    // Gives an absolute path and does not test whether it exists, which the "nowhere" cases make
    // use of.
    QString at(const QString &rel) const { return m_tree.filePath(rel); }
    // Creates an empty file; its folder must exist already. A failed QVERIFY leaves just this
    // helper, so the failure is recorded but the caller carries on.
    void touch(const QString &rel)
    {
        QFile f(at(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Turns each row into "path|name", that is column 1 before column 0, so a whole result can be
    // compared with one list.
    static QStringList rows(const FindZipFilesPanel &p)
    {
        QStringList out;
        for (int i = 0; i < p.lvFiles->topLevelItemCount(); ++i)
            out << p.lvFiles->topLevelItem(i)->text(1) + QLatin1Char('|') + p.lvFiles->topLevelItem(i)->text(0);
        // Makes the result independent of the order in which the file system lists entries. The
        // order is by character code: "B.ZIP" comes before "a.zip", and "/sub/deeper|d.zip" before
        // "/sub|c.zip" because '/' is lower than '|'. Expected lists must be written in this
        // order.
        out.sort();
        return out;
    }
    // The main window with the Find panel open, Look In on the test tree.
    static void openPanel(MainWindowFixture &f, const QString &lookIn)
    {
        f.window->Start({});
        f.window->show();
        f.window->btnFindZipFiles->click();
        // Must follow the click, because opening the panel writes its own proposal into this box.
        f.window->pnlFindZipFiles->txtLookIn->setText(lookIn);
    }
    // Opens the first row whose file name equals name, case included. Returns false when there is
    // no such row, so callers wrap it in QVERIFY.
    static bool selectRow(FindZipFilesPanel &p, const QString &name)
    {
        for (int i = 0; i < p.lvFiles->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = p.lvFiles->topLevelItem(i);
            if (item->text(0) == name) {
                // Emitting the signal by hand does not move the current row as a real double click
                // would, so the row is made current first.
                p.lvFiles->setCurrentItem(item);
                emit p.lvFiles->itemDoubleClicked(item, 0);
                return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tree.isValid());
        QDir root(m_tree.path());
        // Creates "sub" and "sub/deeper" in one call, and must come first since opening a file for
        // writing does not create its folder.
        QVERIFY(root.mkpath(QStringLiteral("sub/deeper")));
        // The names cover the matching rules: B.ZIP for letter case, the two report files for a
        // name without an extension, .secret.zip for hidden files, which no expected result
        // contains.
        for (const char *f : {"a.zip", "B.ZIP", "readme.txt", "report.zip", "report.txt", ".secret.zip", "sub/c.zip",
                              "sub/deeper/d.zip"})
            touch(QLatin1String(f));
    }

    void openingThePanel()
    {
        MainWindowFixture f;
        TfrmZipMain &w = *f.window;
        w.Start({});
        // Children of a hidden window report isVisible() as false, so without this the two
        // negative checks below would pass whatever the panel did.
        w.show();
        FindZipFilesPanel &p = *w.pnlFindZipFiles;
        QVERIFY(!p.isVisible());
        QVERIFY(!w.btnBackToMain->isVisible());

        // Without "My Zip Files" the desktop folder (here: the home folder) is proposed.
        w.btnFindZipFiles->click();
        QVERIFY(p.isVisible());
        QVERIFY(!w.pnlMainBtnHost->isVisible());
        QVERIFY(w.btnBackToMain->isVisible());
        QCOMPARE(p.txtLookIn->text(), g_home->path());
        QCOMPARE(p.txtFindFileNamed->text(), QStringLiteral("*.zip"));
        QCOMPARE(p.btnFindNow->text(), QStringLiteral("&Find"));
        QVERIFY(!p.chkSubFolders->isChecked());
        QCOMPARE(p.btnBrowseFolder->toolTip(), QStringLiteral("Browse For Folder"));
        QCOMPARE(p.lvFiles->headerItem()->text(0), QStringLiteral("File Name"));
        QCOMPARE(p.lvFiles->headerItem()->text(1), QStringLiteral("Path"));
        QCOMPARE(p.Label3->text(), QStringLiteral("Double-Click a File to Open It"));

        // Back, then again: "My Zip Files" now exists and is proposed; what was typed stays.
        p.txtFindFileNamed->setText(QStringLiteral("report"));
        w.btnBackToMain->click();
        QVERIFY(w.pnlMainBtnHost->isVisible());
        QVERIFY(!p.isVisible());
        QVERIFY(!w.btnBackToMain->isVisible());
        // Created between the two openings, so the check below shows that the folder is looked up
        // at each opening and not once for the window.
        QVERIFY(QDir(g_home->path()).mkpath(QStringLiteral("My Zip Files")));
        w.btnFindZipFiles->click();
        QCOMPARE(p.txtLookIn->text(), g_home->filePath(QStringLiteral("My Zip Files/")));
        QCOMPARE(p.txtFindFileNamed->text(), QStringLiteral("report"));
        // Takes the folder away again so that later tests start from the same home folder. rmdir
        // succeeds on an empty folder only.
        QVERIFY(QDir(g_home->path()).rmdir(QStringLiteral("My Zip Files")));
    }

    void findsAndRestores_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("subfolders");
        QTest::addColumn<QStringList>("expected");  // "<folder rel>|<name>"
        // B.ZIP is matched by "*.zip" in spite of its case, and .secret.zip is left out.
        QTest::newRow("*.zip") << "*.zip" << false << QStringList{"|B.ZIP", "|a.zip", "|report.zip"};
        QTest::newRow("report as report.*") << "report" << false << QStringList{"|report.txt", "|report.zip"};
        QTest::newRow("with subfolders")
            << "*.zip" << true << QStringList{"/sub/deeper|d.zip", "/sub|c.zip", "|B.ZIP", "|a.zip", "|report.zip"};
        // Subfolders are on, so all three folders are still walked and shown in the Look In box
        // although no row appears.
        QTest::newRow("nothing") << "*.none" << true << QStringList();
    }
    void findsAndRestores()
    {
        QFETCH(QString, pattern);
        QFETCH(bool, subfolders);
        QFETCH(QStringList, expected);
        MainWindowFixture f;
        // The trailing slash makes the typed text differ from the folder as the search shows it.
        // Without it, entering the top folder would not change the text and textChanged would not
        // fire for it.
        const QString typed = m_tree.path() + QLatin1Char('/');
        openPanel(f, typed);
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        p.txtFindFileNamed->setText(pattern);
        p.chkSubFolders->setChecked(subfolders);
        QStringList lookInSeen;
        // Connected after openPanel so that the text set there is not recorded. With subfolders
        // the list becomes: tree, tree/sub, tree/sub/deeper, and last the typed tree with its
        // slash.
        connect(p.txtLookIn, &QLineEdit::textChanged, this, [&](const QString &t) { lookInSeen << t; });
        p.btnFindNow->click();
        QStringList want;
        for (const QString &e : expected)
            want << m_tree.path() + e;
        QCOMPARE(rows(p), want);
        // The box showed each folder as it was entered, then what was typed.
        QStringList folders{m_tree.path()};
        if (subfolders)
            folders << at(QStringLiteral("sub")) << at(QStringLiteral("sub/deeper"));
        QCOMPARE(lookInSeen, folders << typed);
        QCOMPARE(p.btnFindNow->text(), QStringLiteral("&Find"));
        QVERIFY(p.txtLookIn->isEnabled());
        QVERIFY(f.window->btnExit->isEnabled());
    }

    void controlsWhileSearching()
    {
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        p.chkSubFolders->setChecked(true);
        // Filled inside the timer but compared after the click has returned, because a failed
        // QCOMPARE in the lambda would leave the lambda and not the test.
        QMap<QString, bool> enabled;
        QString caption;
        QString lookIn;
        QTimer::singleShot(0, this, [&] {  // runs inside the search, after the first find
            caption = p.btnFindNow->text();
            lookIn = p.txtLookIn->text();
            enabled[QStringLiteral("named")] = p.txtFindFileNamed->isEnabled();
            enabled[QStringLiteral("lookIn")] = p.txtLookIn->isEnabled();
            enabled[QStringLiteral("browse")] = p.btnBrowseFolder->isEnabled();
            // Joined with "or", so the expected false demands that both labels are disabled.
            enabled[QStringLiteral("labels")] = p.lblNamed->isEnabled() || p.lblLookIn->isEnabled();
            enabled[QStringLiteral("back")] = f.window->btnBackToMain->isEnabled();
            enabled[QStringLiteral("exit")] = f.window->btnExit->isEnabled();
            enabled[QStringLiteral("find")] = p.btnFindNow->isEnabled();
            enabled[QStringLiteral("check")] = p.chkSubFolders->isEnabled();
            enabled[QStringLiteral("list")] = p.lvFiles->isEnabled();
        });
        p.btnFindNow->click();
        // Also proves that the timer ran during the search: had it not, caption would still be
        // empty here.
        QCOMPARE(caption, QStringLiteral("Stop"));
        QCOMPARE(lookIn, m_tree.path());
        // Find stays enabled because it now serves as Stop; the check box and the list stay usable
        // too, while everything that would change the settings or leave is blocked.
        const QMap<QString, bool> expected{{"named", false}, {"lookIn", false}, {"browse", false}, {"labels", false},
                                           {"back", false},  {"exit", false},   {"find", true},    {"check", true},
                                           {"list", true}};
        QCOMPARE(enabled, expected);
    }

    void stopKeepsRowsFoundSoFar()
    {
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        p.chkSubFolders->setChecked(true);
        // The second click arrives while the first is still being handled and is therefore taken
        // as Stop.
        QTimer::singleShot(0, p.btnFindNow, &QPushButton::click);
        p.btnFindNow->click();
        QCOMPARE(p.lvFiles->topLevelItemCount(), 1);
        QCOMPARE(p.btnFindNow->text(), QStringLiteral("&Find"));
        QCOMPARE(p.txtLookIn->text(), m_tree.path());
        QVERIFY(!p.isSearching());
        // A new search clears the list first.
        p.btnFindNow->click();
        // 3 at the top, 1 in sub and 1 in sub/deeper. A row kept from the stopped search would
        // make it 6.
        QCOMPARE(p.lvFiles->topLevelItemCount(), 5);
    }

    void enterStartsTheSearch_data()
    {
        QTest::addColumn<bool>("inLookIn");
        QTest::newRow("Named box") << false;
        QTest::newRow("Look In box") << true;
    }
    void enterStartsTheSearch()
    {
        QFETCH(bool, inLookIn);
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        QTest::keyClick(inLookIn ? p.txtLookIn : p.txtFindFileNamed, Qt::Key_Return);
        // The three top-level archives, since the subfolder box is left unchecked.
        QCOMPARE(p.lvFiles->topLevelItemCount(), 3);
    }

    void backAndCloseStopASearch_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("Back") << false;
        QTest::newRow("Close") << true;
    }
    void backAndCloseStopASearch()
    {
        QFETCH(bool, close);
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        p.chkSubFolders->setChecked(true);
        // Calls the handlers directly, because both buttons are disabled during a search and
        // click() on a disabled button does nothing.
        QTimer::singleShot(0, f.window.get(), [&] { close ? f.window->btnExitClick() : f.window->btnBackToMainClick(); });
        p.btnFindNow->click();
        QCOMPARE(p.lvFiles->topLevelItemCount(), 1);
        QVERIFY(!p.isSearching());
        if (close) {
            QVERIFY(!f.window->isVisible());
        } else {
            QVERIFY(!p.isVisible());
            QVERIFY(f.window->pnlMainBtnHost->isVisible());
        }
    }

    void invalidSettingsAreReported_data()
    {
        QTest::addColumn<QString>("lookIn");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing folder") << at("nowhere") << "*.zip" << (at("nowhere") + "\n\rdirectory does not exists");
        // A name with a folder part is refused although "sub" exists in the tree.
        QTest::newRow("folder part") << m_tree.path() << "sub/*.zip" << "sub/*.zip\n\rInvalid filename specified";
    }
    void invalidSettingsAreReported()
    {
        QFETCH(QString, lookIn);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        // Not handed to the window anywhere: its existence is enough to collect the messages.
        // Declared before the fixture, it also outlives the window.
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        // A good search first, so that the count of 0 further down shows that the list was cleared
        // and not merely empty from the start.
        p.btnFindNow->click();
        QVERIFY(p.lvFiles->topLevelItemCount() > 0);
        p.txtLookIn->setText(lookIn);
        p.txtFindFileNamed->setText(pattern);
        p.btnFindNow->click();
        QCOMPARE(dialogs.messageTexts(), QStringList{text});
        QCOMPARE(dialogs.shown().front().caption, QStringLiteral("Quorvane Free Fardelkit"));
        QCOMPARE(p.lvFiles->topLevelItemCount(), 0);  // cleared before the check
        QCOMPARE(p.btnFindNow->text(), QStringLiteral("&Find"));
        QVERIFY(p.txtLookIn->isEnabled());
        QCOMPARE(p.txtLookIn->text(), lookIn);
    }

    void emptyLookInSearchesTheCurrentFolder()
    {
        MainWindowFixture f;
        openPanel(f, QString());
        const QString before = QDir::currentPath();
        QDir::setCurrent(at(QStringLiteral("sub")));
        f.window->pnlFindZipFiles->btnFindNow->click();
        // The current folder belongs to the whole process. It is restored before the comparison,
        // since a failing QCOMPARE returns at once and would leave later tests in "sub".
        QDir::setCurrent(before);
        QCOMPARE(rows(*f.window->pnlFindZipFiles), QStringList{at(QStringLiteral("sub")) + QStringLiteral("|c.zip")});
    }

    void doubleClickOpensOnlyZipFiles()
    {
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        // Lists other files besides archives, so that there is a readme.txt row to refuse.
        p.txtFindFileNamed->setText(QStringLiteral("*.*"));
        p.btnFindNow->click();

        QVERIFY(selectRow(p, QStringLiteral("readme.txt")));
        QCOMPARE(dialogs.count(Kind::Message), 1);
        const auto &box = dialogs.shown().front();
        QCOMPARE(box.caption, QStringLiteral("Not a Zip File"));
        QCOMPARE(box.icon, DialogIcon::Warning);
        QCOMPARE(box.text, QStringLiteral("The following file is not a * .ZIP file:\r\n\r\n") + at("readme.txt")
                               + QStringLiteral("\r\n\r\nOnly  * .ZIP files can be Un-zipped."));
        QVERIFY(f.unzipping.empty());

        QVERIFY(selectRow(p, QStringLiteral("B.ZIP")));
        QCOMPARE(f.unzipping.size(), size_t(1));
        QCOMPARE(f.lastUnzipping()->zipNames, QStringList{at(QStringLiteral("B.ZIP"))});
        // Opening a found archive hands it to the wizard without making it the window's current
        // one, so the menu keeps its caption.
        QVERIFY(f.window->CurrentZipFile().isEmpty());
        QCOMPARE(f.window->btnOpenExisting->text(), QStringLiteral("&Un-Zip an Existing File"));
        QVERIFY(p.isVisible());  // still up under the wizard
        // Back from the wizard leads to the panel it was opened from, not to the menu.
        f.lastUnzipping()->pressBack();
        QVERIFY(p.isVisible());
        QVERIFY(!f.window->pnlMainBtnHost->isVisible());
        QVERIFY(f.window->btnBackToMain->isVisible());
    }

    void doubleClickWithoutSelectionDoesNothing()
    {
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        // No search has run, so there is no row to double-click and the method is called directly.
        f.window->pnlFindZipFiles->OpenSelectedFile();
        QCOMPARE(dialogs.shown().size(), size_t(0));
        QVERIFY(f.unzipping.empty());
    }

    void rootRowMakesNoDoubledSeparator()
    {
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        // Made by hand, since the test cannot count on placing a file in the root folder. Joining
        // "/" and "top.zip" with a further separator would give "//top.zip". The list owns the
        // item.
        new QTreeWidgetItem(p.lvFiles, {QStringLiteral("top.zip"), QStringLiteral("/")});
        QVERIFY(selectRow(p, QStringLiteral("top.zip")));
        QCOMPARE(f.lastUnzipping()->zipNames, QStringList{QStringLiteral("/top.zip")});
    }

    void browseForFolder()
    {
        ScriptedDialogService dialogs;
        MainWindowFixture f;
        openPanel(f, m_tree.path());
        FindZipFilesPanel &p = *f.window->pnlFindZipFiles;
        // Queued before the click, because the dialog is opened and answered within it.
        dialogs.answerPaths({at(QStringLiteral("sub"))});
        p.btnBrowseFolder->click();
        QCOMPARE(dialogs.shown().back().kind, Kind::ChooseFolder);
        QCOMPARE(dialogs.shown().back().caption, QStringLiteral("Select a Folder to Look In"));
        QCOMPARE(dialogs.shown().back().folder, m_tree.path());
        QCOMPARE(p.txtLookIn->text(), at(QStringLiteral("sub")));

        p.txtLookIn->setText(at(QStringLiteral("nowhere")));
        dialogs.answerPaths({});  // cancelled
        p.btnBrowseFolder->click();
        // A Look In folder that does not exist is not passed on: the dialog gets an empty start
        // folder. Cancelling then leaves the typed text alone.
        QCOMPARE(dialogs.shown().back().folder, QString());
        QCOMPARE(p.txtLookIn->text(), at(QStringLiteral("nowhere")));
    }
};

// Written out instead of using QTEST_MAIN because the environment has to be set before
// QApplication is constructed.
int main(int argc, char **argv)
{
    // Declared first and so destroyed last, after the test object and the application that use the
    // folder.
    QTemporaryDir home;
    g_home = &home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QApplication app(argc, argv);
    // This is the caption that invalidSettingsAreReported expects on its message box.
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
    TestFindPanel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_findpanel.moc"
