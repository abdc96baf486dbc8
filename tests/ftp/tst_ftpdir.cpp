/*
 * Drives the host folder browser TFTPDirFrm with real clicks and keys and compares what it asks of
 * the FTP session. RecordingSession stands where the connection would be and logs calls in order,
 * while ScriptedDialogService answers the message and input boxes. A typical test calls SetPath,
 * then LoadListing on a file written by listingFile, shows the window, acts, and checks
 * requests(). The stored FTP settings and CurrentProfile() are shared by the whole process, so
 * init() empties both before each test.
 */
#include "DataProtection.h"
#include "FTPDir.h"
#include "FtpIcons.h"
#include "FtpListing.h"
#include "Profile.h"
#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/resource.h>

using namespace qvzip;
using namespace qvzip::test;
using test::ScriptedDialogService;

namespace {

// The session as the browser sees it: every call written down in order.
class RecordingSession final : public FtpSession {
public:
    // Tests that care only about a click clear this after showing the window.
    QStringList calls;
    // Set to false by a test to play a connection that dropped while the browser was open.
    bool connected = true;

    void ChangeFolder(const QString &path) override { calls << "ChangeFolder " + path; }
    void CreateFolder(const QString &name) override { calls << "CreateFolder " + name; }
    void Disconnect() override { calls << QStringLiteral("Disconnect"); }
    void ContinueUpload() override { calls << QStringLiteral("ContinueUpload"); }
    void SetPendingFolderName(const QString &name) override { calls << "PendingFolderName " + name; }
    void SetSessionMode(FtpSessionMode mode) override
    {
        // Indexed by the enum's value, so the order must match FtpSessionMode and a new mode needs
        // a name here.
        static const QStringList names{"Normal", "CreatingFolder", "Ending"};
        calls << "SessionMode " + names.at(int(mode));
    }
    void SetBrowserActive(bool active) override
    {
        calls << (active ? QStringLiteral("BrowserActive true") : QStringLiteral("BrowserActive false"));
    }
    bool ControlConnected() const override { return connected; }

    // The calls that ask the server for something or change the session's state.
    QStringList requests() const
    {
        QStringList r;
        for (const QString &c : calls) {
            // Showing and hiding the window log BrowserActive by themselves; without this filter
            // every expected list would have to carry those entries.
            if (!c.startsWith(QLatin1String("BrowserActive")))
                r << c;
        }
        return r;
    }
};

// Keeps the text an input box proposed, which the scripted service does not record.
class ProposalRecorder final : public DialogService {
public:
    // Installs itself over `inner` and puts `inner` back when destroyed. Declare it after the
    // scripted service, so that it goes first and the reference stays valid throughout.
    explicit ProposalRecorder(ScriptedDialogService &inner) : m_inner(inner) { setDialogService(this); }
    ~ProposalRecorder() override { setDialogService(&m_inner); }
    ProposalRecorder(const ProposalRecorder &) = delete;
    ProposalRecorder &operator=(const ProposalRecorder &) = delete;

    QStringList proposed;

    DialogButton message(QWidget *p, const MessageBoxRequest &r) override { return m_inner.message(p, r); }
    QString openFile(QWidget *p, const FileDialogRequest &r) override { return m_inner.openFile(p, r); }
    QStringList openFiles(QWidget *p, const FileDialogRequest &r) override { return m_inner.openFiles(p, r); }
    QString saveFile(QWidget *p, const FileDialogRequest &r) override { return m_inner.saveFile(p, r); }
    QString chooseFolder(QWidget *p, const QString &c, const QString &f) override
    {
        return m_inner.chooseFolder(p, c, f);
    }
    std::optional<QString> inputText(QWidget *p, const QString &c, const QString &l, const QString &initial,
                                     bool password) override
    {
        // Noted before forwarding, so the proposal is kept whatever the scripted answer is.
        proposed << initial;
        return m_inner.inputText(p, c, l, initial, password);
    }
    int runModal(QDialog &d) override { return m_inner.runModal(d); }

private:
    ScriptedDialogService &m_inner;
};

QStringList chain(const QComboBox &box)
{
    QStringList items;
    for (int i = 0; i < box.count(); ++i)
        items << box.itemText(i);
    return items;
}

QStringList listed(const QListWidget &list)
{
    QStringList names;
    for (int i = 0; i < list.count(); ++i)
        names << list.item(i)->text();
    return names;
}

bool sameIcon(const QIcon &a, const QIcon &b)
{
    // QIcon has no equality operator, so the drawn 16-pixel images are compared. The null check
    // keeps two missing icons from passing as equal.
    return !a.isNull() && a.pixmap(16).toImage() == b.pixmap(16).toImage();
}

long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is the peak in KiB since the process started. It never falls, so a difference
    // shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

// One folder line of a Unix-style LIST reply, ending in CR LF as the server sends it.
QByteArray folderLine(const QByteArray &name)
{
    return "drwxr-xr-x   2 owner    group        4096 Jan 01 12:00 " + name + "\r\n";
}

void clickButton(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

// Qt Test runs initTestCase once, then init before each test function and each data row. A slot
// with the suffix _data supplies the rows for the slot of the same name.
class TestFtpDir : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_files;

    QString listingFile(const QByteArray &contents)
    {
        // The same file is overwritten by each call, so a form has to load one listing before the
        // next is written. On failure the path returned is empty.
        const QString path = m_files.filePath(QStringLiteral("WAPeDirL.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        const QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
        // Must hold before anything else runs: init() deletes the stored FTP settings, and without
        // a separate XDG_CONFIG_HOME those would be the user's own.
        QVERIFY(!config.isEmpty() && SettingsStore(QStringLiteral("FTP")).fileName().startsWith(config));
    }

    void init()
    {
        SettingsStore store(QStringLiteral("FTP"));
        store.deleteKey(QString());
        // Written out at once, so a profile saved by an earlier test cannot turn up in the next
        // one.
        QVERIFY(store.sync());
        CurrentProfile().Clear();
    }

    void windowAsTheUserSeesIt()
    {
        RecordingSession session;
        TFTPDirFrm f(session);
        QCOMPARE(f.windowTitle(), QStringLiteral("Select the Host Folder"));
        QVERIFY(!f.isModal());
        QCOMPARE(f.Label1->text(), QStringLiteral("Look &in:"));
        QCOMPARE(f.Label1->buddy(), f.cbFolders);
        QCOMPARE(f.Label2->text(), QStringLiteral("&Selected Host Folder Path"));
        QCOMPARE(f.Label2->buddy(), f.txtHostDir);
        QCOMPARE(f.btnUpLevel->toolTip(), QStringLiteral("Up One Level"));
        QCOMPARE(f.btnMkDir->text(), QStringLiteral("Create Folder"));
        QCOMPARE(f.btnMkDir->toolTip(), QStringLiteral("Create New Folder"));
        QCOMPARE(f.txtHostDir->toolTip(), QStringLiteral("Displays the current selected host folder path"));
        QVERIFY(f.txtHostDir->isReadOnly());
        QCOMPARE(f.btnOk->text(), QStringLiteral("&Open"));
        QVERIFY(f.btnOk->isDefault());
        QCOMPARE(f.btnCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(f.size().width() >= 425 && f.size().height() >= 278);
        // Equal minimum and maximum mean the user cannot resize the window.
        QCOMPARE(f.minimumSize(), f.maximumSize());
    }

    void pathChain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home folder") << "/home/user/" << QStringList{"home", "user"} << "/home/user/";
        QTest::newRow("root") << "/" << QStringList() << "/";
        QTest::newRow("no trailing slash") << "/home/user/public" << QStringList{"home", "user", "public"}
                                           << "/home/user/public/";
        // Empty parts make no item in the chain, but the path itself keeps its doubled slashes and
        // only gains the closing one.
        QTest::newRow("doubled slashes") << "//a//b" << QStringList{"a", "b"} << "//a//b/";
        QTest::newRow("names with blanks") << "/my docs/old files" << QStringList{"my docs", "old files"}
                                           << "/my docs/old files/";
        // Nothing is appended to an empty path; a slash would turn it into the root.
        QTest::newRow("empty") << "" << QStringList() << "";
    }
    void pathChain()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, items);
        QFETCH(QString, shown);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(path);
        QCOMPARE(chain(*f.cbFolders), items);
        QCOMPARE(f.CurrentPath, shown);
        QCOMPARE(f.txtHostDir->text(), shown);
        // The level is the index of the deepest folder: 1 for /home/user/, and -1 when the chain
        // is empty, which is also the combo box's index for no choice.
        QCOMPARE(f.CurrentLevel, int(items.size()) - 1);
        QCOMPARE(f.cbFolders->currentIndex(), int(items.size()) - 1);
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(f.cbFolders->itemData(i, TFTPDirFrm::IndentRole).toInt(), i);
            // Only the last item, the folder the session is in, shows as open; its ancestors are
            // closed.
            const FtpImage image = i == items.size() - 1 ? FtpImage::OpenFolder : FtpImage::ClosedFolder;
            QVERIFY(sameIcon(f.cbFolders->itemIcon(i), FtpIcon(image)));
        }
        // Enabled even for the root: the button is switched off by the first press that finds
        // nowhere to go, as upOneLevel checks.
        QVERIFY(f.btnUpLevel->isEnabled());
        // Filling the chain changes the combo box's index too, and that must not be taken for a
        // choice by the user.
        QVERIFY(session.requests().isEmpty());
    }

    // Keys on the folder chain choose an item at once, as the user sees it.
    void chooseInChain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("upEnabled");
        const QString abc = QStringLiteral("/a/b/c/");
        // From index 2 to index 0 is two levels, hence two "../" steps. Index 0 has no item above
        // it, so the up button goes off.
        QTest::newRow("top of three") << abc << QList<int>{Qt::Key_Home} << QStringList{"ChangeFolder ../../"} << false;
        QTest::newRow("parent") << abc << QList<int>{Qt::Key_Up} << QStringList{"ChangeFolder ../"} << true;
        // End lands on the item already chosen; no change, so no request.
        QTest::newRow("current again") << abc << QList<int>{Qt::Key_End} << QStringList() << true;
        // Home moves the level to 0. Down then picks index 1, which lies below the current level
        // and cannot be reached with "../", so the full path /a/b/ is built from the chain.
        QTest::newRow("back down before the listing came")
            << abc << QList<int>{Qt::Key_Home, Qt::Key_Down}
            << QStringList{"ChangeFolder ../../", "ChangeFolder /a/b/"} << true;
        // The second request counts from the level the first one left: Up goes from 3 to 2, and
        // Home from 2 to 0 needs two steps, not three.
        QTest::newRow("ancestor after ancestor")
            << "/a/b/c/d" << QList<int>{Qt::Key_Up, Qt::Key_Home} << QStringList{"ChangeFolder ../", "ChangeFolder ../../"}
            << false;
    }
    void chooseInChain()
    {
        QFETCH(QString, path);
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, requests);
        QFETCH(bool, upEnabled);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(path);
        QVERIFY(ShowActive(f));
        // Keys work on the chain only while it has the focus, which is why the window is shown
        // first.
        f.cbFolders->setFocus(Qt::TabFocusReason);
        for (int key : keys)
            QTest::keyClick(f.cbFolders, Qt::Key(key));
        QCOMPARE(session.requests(), requests);
        QCOMPARE(f.btnUpLevel->isEnabled(), upEnabled);
        // The level has to follow the choice at once, since the next relative path is counted from
        // it.
        QCOMPARE(f.CurrentLevel, f.cbFolders->currentIndex());
        QVERIFY(f.isVisible());
    }

    void upOneLevel_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("upEnabled");
        QTest::newRow("one up") << "/a/b/c/" << 1 << QStringList{"ChangeFolder ../"} << 1 << true;
        // Each press sends its own single step, 2 to 1 and then 1 to 0, and the button goes off on
        // reaching index 0.
        QTest::newRow("up to the top") << "/a/b/c/" << 2 << QStringList{"ChangeFolder ../", "ChangeFolder ../"} << 0
                                       << false;
        // The chain is empty, so the index stays at -1 and the press does nothing but disable the
        // button.
        QTest::newRow("root only disables") << "/" << 1 << QStringList() << -1 << false;
        QTest::newRow("top only disables") << "/home/" << 1 << QStringList() << 0 << false;
    }
    void upOneLevel()
    {
        QFETCH(QString, path);
        QFETCH(int, presses);
        QFETCH(QStringList, requests);
        QFETCH(int, chosen);
        QFETCH(bool, upEnabled);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(path);
        QVERIFY(ShowActive(f));
        for (int i = 0; i < presses; ++i)
            clickButton(f.btnUpLevel);
        QCOMPARE(session.requests(), requests);
        QCOMPARE(f.cbFolders->currentIndex(), chosen);
        QCOMPARE(f.btnUpLevel->isEnabled(), upEnabled);
    }

    void listingShowsFolders()
    {
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/user"));
        // The first letter of a line decides. The file has three links and is left out, "single"
        // has one link and is kept, and the symbolic link is skipped although it points to a
        // folder. The total line and the entries "." and ".." go as well.
        f.LoadListing(listingFile("total 12\r\n" + folderLine(".") + folderLine("..") + folderLine("my docs")
                                  + "-rw-r--r--   3 owner    group           2 Jan 01 12:00 linked.txt\r\n"
                                  + "lrwxrwxrwx   1 owner    group           3 Jan 01 12:00 www -> my docs\r\n"
                                  + "drwxr-xr-x   1 owner    group           0 Jan 01 12:00 single\r\n"));
        QCOMPARE(listed(*f.lvFolders), (QStringList{"my docs", "single"}));
        for (int i = 0; i < f.lvFolders->count(); ++i)
            QVERIFY(sameIcon(f.lvFolders->item(i)->icon(), FtpIcon(FtpImage::ClosedFolder)));

        // For looking at: QVZIP_SCREENSHOT_DIR=<folder>, with QT_SCALE_FACTOR as wanted.
        if (const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
            QVERIFY(ShowActive(f));
            // A chosen row lets the picture show the selection too.
            f.lvFolders->setCurrentRow(0);
            QVERIFY(f.grab().save(QStringLiteral("%1/ftpdir-x%2.png").arg(folder, scale)));
        }
    }

    // Names a hostile server might send to lead the session elsewhere are not offered.
    void listingOffersOnlyFoldersHere_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<bool>("mlsd");
        QTest::addColumn<QStringList>("folders");
        // A name containing a slash would lead ChangeFolder away from the folder shown, so just
        // "ok" remains of the four.
        QTest::newRow("LIST") << folderLine("../../x") + folderLine("/etc") + folderLine("a/b") + folderLine("ok")
                              << false << QStringList{"ok"};
        // In MLSD, cdir and pdir stand for the listed folder itself and its parent, so only
        // type=dir entries can be offered, and the name with slashes is still dropped.
        QTest::newRow("MLSD") << QByteArray("type=cdir; /home/user\r\n"
                                            "type=pdir; /home\r\n"
                                            "type=dir;modify=20240101120000; ../../x\r\n"
                                            "type=file;size=3; notes.txt\r\n"
                                            "type=dir;modify=20240101120000; my docs\r\n")
                              << true << QStringList{"my docs"};
    }
    void listingOffersOnlyFoldersHere()
    {
        QFETCH(QByteArray, listing);
        QFETCH(bool, mlsd);
        QFETCH(QStringList, folders);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/user/"));
        f.LoadListing(listingFile(listing), mlsd);
        QCOMPARE(listed(*f.lvFolders), folders);
        // The window is not up yet, so isVisible() would be false in any case; isHidden() tells
        // whether the note itself is switched off.
        QVERIFY(f.lblListCut->isHidden());
        QVERIFY(ShowActive(f));
        for (int i = 0; i < f.lvFolders->count(); ++i) {
            // visualItemRect is in viewport coordinates, so the clicks go to the viewport and not
            // to the list widget.
            const QPoint at = f.lvFolders->visualItemRect(f.lvFolders->item(i)).center();
            QTest::mouseClick(f.lvFolders->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(f.lvFolders->viewport(), Qt::LeftButton, {}, at);
        }
        QStringList entered;
        for (const QString &name : folders)
            entered << "ChangeFolder " + name;
        // One request for each offered row, in order and with the bare name.
        QCOMPARE(session.requests(), entered);
    }

    // More folders than the browser keeps: the first ones are listed and a note says so.
    void longListingIsCut()
    {
        QByteArray listing;
        // The bound is inclusive, so the listing holds one folder more than the limit, the
        // smallest case that must be cut.
        for (int i = 0; i <= int(MaxListingFolders); ++i)
            listing += folderLine("f" + QByteArray::number(i));
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/big/"));
        // Taken before loading, to show further down that the note finds room without enlarging
        // the window.
        const QSize before = f.size();
        f.LoadListing(listingFile(listing));
        QCOMPARE(f.lvFolders->count(), int(MaxListingFolders));
        // Numbering starts at 0, so with a limit of 20,000 the last row kept is f19999.
        QCOMPARE(f.lvFolders->item(f.lvFolders->count() - 1)->text(), QStringLiteral("f%1").arg(MaxListingFolders - 1));
        QVERIFY(ShowActive(f));
        QVERIFY(f.lblListCut->isVisible());
        // The number is spelled out, so changing the limit and its note means changing this text
        // as well.
        QCOMPARE(f.lblListCut->text(), QStringLiteral("Only the first 20,000 folders are listed."));
        QCOMPARE(f.size(), before);
        // The whole note is shown, beside the buttons.
        QVERIFY(f.lblListCut->geometry().right() < f.btnOk->geometry().left());
        // The label wraps its text; a height below heightForWidth would cut off its last line.
        QVERIFY(f.lblListCut->height() >= f.lblListCut->heightForWidth(f.lblListCut->width()));
        if (const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
            QVERIFY(f.grab().save(QStringLiteral("%1/ftpdir-cut-x%2.png").arg(folder, scale)));
        }
    }

    // A listing of 100 MB costs the browser a few megabytes, not several times its size.
    void hugeListingFileKeepsLittle()
    {
        const QString path = m_files.filePath(QStringLiteral("huge.txt"));
        {
            // The inner block closes the file, so all of it is written out before the form reads
            // it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray block;
            // Every 20th line is a folder, 50 in a block of about 65 KB. Some 1,600 blocks make
            // 100 MiB, which gives about 80,000 folder lines, well over the limit.
            for (int i = 0; i < 1000; ++i)
                block += i % 20 == 0 ? folderLine("folder " + QByteArray::number(i))
                                     : QByteArray("-rw-r--r--   1 owner    group        4096 Jan 01 12:00 file.txt\r\n");
            while (file.size() < 100LL * 1024 * 1024)
                QCOMPARE(file.write(block), block.size());
        }
        RecordingSession session;
        // Read after the file is built, so the cost of writing it is not charged to the browser.
        const long before = peakResidentKiB();
        {
            TFTPDirFrm f(session);
            f.LoadListing(path);
            // The blocks repeat the same 50 names, so reaching the limit also shows that
            // duplicates are listed as they come.
            QCOMPARE(f.lvFolders->count(), int(MaxListingFolders));
            QVERIFY(!f.lblListCut->isHidden());
        }
        // The form is gone by now, but the peak still includes what it used.
        const long grown = peakResidentKiB() - before;
        // Removed before the last check, which would leave the slot early if it failed.
        QVERIFY(QFile::remove(path));
        // 64 * 1024 KiB is 64 MiB, clearly less than the file, so the limit leaves no room for
        // holding the listing whole.
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
    }

    void unreadableListing()
    {
        ScriptedDialogService boxes;
        RecordingSession session;
        TFTPDirFrm f(session);
        // No test creates this file, so opening it fails. The user gets one warning, the list
        // stays empty and the session is asked for nothing.
        f.LoadListing(m_files.filePath(QStringLiteral("missing.txt")));
        QCOMPARE(boxes.messageTexts(), QStringList{"Could not load directory list."});
        QCOMPARE(boxes.shown().front().icon, DialogIcon::Warning);
        QCOMPARE(boxes.shown().front().buttons, DialogButtons(DialogButton::Ok));
        QCOMPARE(f.lvFolders->count(), 0);
        QVERIFY(session.requests().isEmpty());
    }

    void enterFolder_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("double-click") << false;
        QTest::newRow("Enter") << true;
    }
    void enterFolder()
    {
        QFETCH(bool, byKeyboard);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/user/"));
        f.LoadListing(listingFile(folderLine("alpha") + folderLine("my docs")));
        QVERIFY(ShowActive(f));
        QListWidgetItem *item = f.lvFolders->item(1);
        const QPoint at = f.lvFolders->visualItemRect(item).center();
        if (byKeyboard) {
            // Return goes to the widget with the focus and acts on its current item, so both are
            // set first.
            f.lvFolders->setFocus(Qt::TabFocusReason);
            f.lvFolders->setCurrentItem(item);
            QTest::keyClick(f.lvFolders, Qt::Key_Return);
        } else {
            QTest::mouseClick(f.lvFolders->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(f.lvFolders->viewport(), Qt::LeftButton, {}, at);
        }
        // Exactly one request, though a single click came before the double-click: a plain click
        // only selects.
        QCOMPARE(session.requests(), QStringList{"ChangeFolder my docs"});
        QVERIFY(f.isVisible());
    }

    void enterWithoutSelectionDoesNothing()
    {
        RecordingSession session;
        TFTPDirFrm f(session);
        f.LoadListing(listingFile(folderLine("alpha")));
        QVERIFY(ShowActive(f));
        f.lvFolders->clearSelection();
        // Three pixels in from the bottom right corner, well below the only row, so the
        // double-click hits no item.
        QTest::mouseDClick(f.lvFolders->viewport(), Qt::LeftButton, {}, QPoint(f.lvFolders->viewport()->width() - 3,
                                                                               f.lvFolders->viewport()->height() - 3));
        QVERIFY(session.requests().isEmpty());
    }

    void newFolder_data()
    {
        // Without a value the box was cancelled; an empty string means it was accepted with
        // nothing typed. Both end quietly.
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("message");
        const QString refused = RefusedNameMessage(QStringLiteral("folder")) + " Please select another folder name.";
        // The order matters: the pending name and the mode are in place before the request goes
        // out.
        QTest::newRow("plain") << std::optional<QString>("images")
                               << QStringList{"PendingFolderName images", "SessionMode CreatingFolder", "CreateFolder images"}
                               << QString();
        QTest::newRow("blanks become underscores")
            << std::optional<QString>("my docs")
            << QStringList{"PendingFolderName my_docs", "SessionMode CreatingFolder", "CreateFolder my_docs"} << QString();
        QTest::newRow("cancelled") << std::optional<QString>() << QStringList() << QString();
        QTest::newRow("empty") << std::optional<QString>("") << QStringList() << QString();
        // One row for each refused character. The name is stopped in the browser, so nothing
        // reaches the session.
        for (const char *bad : {"a\"b", "a*b", "a/b", "a:b", "a<b", "a>b", "a?b", "a\\b"})
            QTest::newRow(bad) << std::optional<QString>(bad) << QStringList() << refused;
        // The listing has "public": names are compared without regard to case, and the message
        // quotes what was typed.
        QTest::newRow("exists in another case")
            << std::optional<QString>("Public") << QStringList()
            << "The folder \"Public\" already exists. Please select another folder name.";
        // Blanks are replaced before the comparison, so "old files" becomes "old_files" and meets
        // the listed OLD_files. The message shows the changed name.
        QTest::newRow("exists once blanks are replaced")
            << std::optional<QString>("old files") << QStringList()
            << "The folder \"old_files\" already exists. Please select another folder name.";
        // Whole names are compared, so "pub" does not clash with "public".
        QTest::newRow("prefix of an existing name") << std::optional<QString>("pub")
                                                    << QStringList{"PendingFolderName pub", "SessionMode CreatingFolder",
                                                                   "CreateFolder pub"}
                                                    << QString();
    }
    void newFolder()
    {
        QFETCH(std::optional<QString>, typed);
        QFETCH(QStringList, requests);
        QFETCH(QString, message);
        ScriptedDialogService boxes;
        ProposalRecorder proposals(boxes);
        // Both answers are queued ahead because the boxes open and close within the click below.
        // Only rows that expect a message need the button.
        boxes.answerText(typed);
        boxes.answerButton(DialogButton::Ok);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/user/"));
        f.LoadListing(listingFile(folderLine("public") + folderLine("OLD_files")));
        QVERIFY(ShowActive(f));
        clickButton(f.btnMkDir);

        QCOMPARE(boxes.shown().front().kind, ScriptedDialogService::Kind::InputText);
        QCOMPARE(boxes.shown().front().caption, QStringLiteral("New Folder"));
        QCOMPARE(boxes.shown().front().text, QStringLiteral("Select a new folder name"));
        QCOMPARE(proposals.proposed, QStringList{"new"});
        QCOMPARE(session.requests(), requests);
        if (message.isEmpty()) {
            QCOMPARE(boxes.count(ScriptedDialogService::Kind::Message), 0);
        } else {
            QCOMPARE(boxes.messageTexts(), QStringList{message});
            // The message follows the input box, so it is the last one shown.
            QCOMPARE(boxes.shown().back().icon, DialogIcon::Information);
            QCOMPARE(boxes.shown().back().buttons, DialogButtons(DialogButton::Ok));
        }
        QVERIFY(f.isVisible());
    }

    void openStoresTheFolder()
    {
        TProfile &profile = CurrentProfile();
        profile.Name = QStringLiteral("Site");
        profile.HostName = QStringLiteral("ftp.example.net");
        // An old value that opening must replace.
        profile.HostDirName = QStringLiteral("missing");
        profile.UserName = QStringLiteral("jsmith");
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/user/public"));
        QVERIFY(ShowActive(f));
        // Drops the entry logged by showing the window, so the list starts with what the click
        // does.
        session.calls.clear();
        clickButton(f.btnOk);

        // The browser is reported inactive before the upload goes on, not just when the window
        // hides; the last entry, checked below, is that report again.
        QCOMPARE(session.calls.mid(0, 2), (QStringList{"BrowserActive false", "ContinueUpload"}));
        QCOMPARE(session.requests(), QStringList{"ContinueUpload"});
        QCOMPARE(session.calls.constLast(), QStringLiteral("BrowserActive false"));
        QVERIFY(!f.isVisible());
        QCOMPARE(profile.HostDirName, QStringLiteral("/home/user/public/"));
        // A second profile read from the store proves the folder was saved and not merely set in
        // memory.
        TProfile stored;
        stored.Load(QStringLiteral("Site"));
        QCOMPARE(stored.HostDirName, QStringLiteral("/home/user/public/"));
        QCOMPARE(stored.HostName, QStringLiteral("ftp.example.net"));
        QCOMPARE(SettingsStore(QStringLiteral("FTP")).readString(QStringLiteral("Profiles"),
                                                                  QStringLiteral("CurrentServer"), QString()),
                 QStringLiteral("Site"));
    }

    // A profile that cannot be saved whole is reported, as the profile editor does; the
    // upload still goes on into the folder the server is in.
    void openReportsAFailedSave()
    {
        TProfile &profile = CurrentProfile();
        profile.Name = QStringLiteral("Site");
        profile.Password = QStringLiteral("s3cret");
        // Saving a profile with a password is what brings the key file into being, as the next
        // check confirms.
        QVERIFY(profile.Save(profile.Name));
        QFile keyFile(UserKeyFile());
        QVERIFY(keyFile.exists());
        // A key file others could read is not trusted, so the password cannot be sealed.
        QVERIFY(keyFile.setPermissions(keyFile.permissions() | QFileDevice::ReadOther));
        ScriptedDialogService boxes;
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/user/public"));
        QVERIFY(ShowActive(f));
        clickButton(f.btnOk);
        // Restored before any check on the outcome: a failing check leaves the slot at once, and
        // later tests would be left with a key file that is refused.
        QVERIFY(keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(boxes.count(ScriptedDialogService::Kind::Message), 1);
        QCOMPARE(boxes.shown().front().icon, DialogIcon::Critical);
        QVERIFY(!boxes.shown().front().text.isEmpty());
        // The report may say what went wrong but must not show the password.
        QVERIFY(!boxes.shown().front().text.contains(QStringLiteral("s3cret")));
        QCOMPARE(session.requests(), QStringList{"ContinueUpload"});
        QVERIFY(!f.isVisible());
        TProfile stored;
        stored.Load(QStringLiteral("Site"));
        // The failure concerns the password alone; the folder is stored all the same.
        QCOMPARE(stored.HostDirName, QStringLiteral("/home/user/public/"));
    }

    void openAfterTheConnectionWasLost()
    {
        CurrentProfile().Name = QStringLiteral("Site");
        CurrentProfile().HostDirName = QStringLiteral("kept");
        RecordingSession session;
        // Without a control connection Open just closes the window: no upload, and no change to
        // the profile in memory or in the store.
        session.connected = false;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/elsewhere/"));
        QVERIFY(ShowActive(f));
        session.calls.clear();
        clickButton(f.btnOk);
        QVERIFY(session.requests().isEmpty());
        QVERIFY(!f.isVisible());
        QCOMPARE(CurrentProfile().HostDirName, QStringLiteral("kept"));
        // The default comes back only if the key was never written, which tells "not saved" apart
        // from "saved empty".
        QVERIFY(SettingsStore(QStringLiteral("FTP")).readString(QStringLiteral("Profiles\\Site"),
                                                                 QStringLiteral("HostDirName"), QStringLiteral("<none>"))
                == QStringLiteral("<none>"));
    }

    void cancelEndsTheSession_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelEndsTheSession()
    {
        QFETCH(bool, byEscape);
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/home/"));
        QVERIFY(ShowActive(f));
        if (byEscape)
            QTest::keyClick(&f, Qt::Key_Escape);
        else
            clickButton(f.btnCancel);
        // The mode is set to Ending first, so the session already knows the end is wanted when
        // Disconnect arrives.
        QCOMPARE(session.requests(), (QStringList{"SessionMode Ending", "Disconnect"}));
        QCOMPARE(session.calls.constLast(), QStringLiteral("BrowserActive false"));
        QVERIFY(!f.isVisible());
    }

    // Unlike Cancel and Escape, closing from the title bar neither ends the session nor
    // disconnects; the browser is just reported inactive.
    void titleBarCloseOnlyHides()
    {
        RecordingSession session;
        TFTPDirFrm f(session);
        QVERIFY(ShowActive(f));
        QCOMPARE(session.calls, QStringList{"BrowserActive true"});
        QVERIFY(f.close());
        QVERIFY(!f.isVisible());
        QCOMPARE(session.calls, (QStringList{"BrowserActive true", "BrowserActive false"}));
    }

    void tabOrder()
    {
        RecordingSession session;
        TFTPDirFrm f(session);
        f.SetPath(QStringLiteral("/a/b/"));
        f.LoadListing(listingFile(folderLine("x")));
        QVERIFY(ShowActive(f));
        f.cbFolders->setFocus(Qt::TabFocusReason);
        // Starts after the folder chain and ends on it, so the loop also proves that Tab comes
        // full circle. The read-only path field is a stop as well.
        const QList<QWidget *> order{f.btnUpLevel, f.btnMkDir, f.lvFolders, f.txtHostDir, f.btnOk, f.btnCancel,
                                     f.cbFolders};
        for (QWidget *next : order) {
            // Each Tab goes to whichever widget has the focus now, as it would from the keyboard.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // The letters come from "&Selected Host Folder Path" and "Look &in:"; the focus moves to
        // each label's buddy.
        QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), f.txtHostDir);
        QTest::keyClick(&f, Qt::Key_I, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), f.cbFolders);
        // Moving the focus around must not count as choosing a folder.
        QVERIFY(session.requests().isEmpty());
    }
};

QVZIP_WIDGET_TEST_MAIN(TestFtpDir)

#include "tst_ftpdir.moc"
