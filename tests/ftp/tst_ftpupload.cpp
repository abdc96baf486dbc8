// The upload dialog driven by its controls: the profile box against the stored
// profiles, the publish list and its icons, "binext.txt", the advertisement, closing,
// and the component that shows the dialog. Every question and file dialog is answered
// by the scripted dialog service; the profiles live in a temporary settings folder.

#include "FtpIcons.h"
#include "FTPUploadForm.h"
#include "QVFTPUpload.h"
#include "Profile.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "Servers.h"
#include "SettingsStore.h"
#include "SiteSettings.h"
#include "StatusLabel.h"
#include "UploadSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;
using test::RecordingOpener;
using test::ScriptedDialogService;
using Kind = ScriptedDialogService::Kind;

namespace {

// The settings store that init() empties and storeProfiles() fills; both must name the same one,
// or profiles would leak from one row into the next.
const QString kFtp = QStringLiteral("FTP");

// Gives each profile a host of its own, "Alpha" becoming "alpha.example.net", so a test can tell
// from the host whose data was loaded and not just whose name is shown.
QString hostOf(const QString &name)
{
    return name.toLower() + QStringLiteral(".example.net");
}

// Stores `names` as profiles and `current` as the current server ("" for none).
void storeProfiles(const QStringList &names, const QString &current)
{
    // A failed QVERIFY in a helper marks the test as failed but returns only from the helper; the
    // calling test goes on.
    for (const QString &name : names) {
        TProfile p;
        p.UserName = QStringLiteral("user-") + name;
        p.HostName = hostOf(name);
        QVERIFY(p.Save(name));
    }
    SettingsStore store(kFtp);
    if (current.isEmpty())
        store.deleteValue(QStringLiteral("Profiles"), QStringLiteral("CurrentServer"));
    else
        store.writeString(QStringLiteral("Profiles"), QStringLiteral("CurrentServer"), current);
    // Written out before a dialog is built, since the dialog reads the profiles through a store of
    // its own.
    QVERIFY(store.sync());
    // Empties the shared current profile, so whatever a test finds there later was put there by
    // the dialog.
    CurrentProfile().Clear();
}

// Reads the names back from the settings, which shows that a change was saved and not only drawn
// in the box.
QStringList storedNames()
{
    QStringList names;
    LoadProfileNames(names);
    return names;
}

QStringList items(const QComboBox &box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list << box.itemText(i);
    return list;
}

// QIcon has no comparison of its own, so icons are compared by the pixels they draw at 16 by 16.
QImage picture(const QIcon &icon)
{
    return icon.pixmap(16, 16).toImage();
}

// What is drawn in front of entry `row`: the binary-file or the text-file picture.
QString drawnImage(const TfrmFTPUpload &dialog, int row)
{
    // Binary is tested first, so the answer means something only while the two pictures differ;
    // entriesShowHowTheyAreSent() checks that they do. "other" also covers an entry with no
    // picture.
    const QImage drawn = picture(dialog.lbPublish->item(row)->icon());
    if (drawn == picture(FtpIcon(FtpImage::BinaryFile)))
        return QStringLiteral("binary");
    if (drawn == picture(FtpIcon(FtpImage::TextFile)))
        return QStringLiteral("text");
    return QStringLiteral("other");
}

// The user picks `paths` in the file dialog of the add button.
void addThroughDialog(ScriptedDialogService &dlg, TfrmFTPUpload &dialog, const QStringList &paths)
{
    // The answer has to be queued before the click, because the click runs the whole question and
    // returns only when it is over.
    dlg.answerPaths(paths);
    dialog.btnUploadAdd->click();
}

// The click goes to the viewport, as visualItemRect() gives its coordinates there. The dialog must
// have been shown first, or the rows have no settled place to click on.
void clickEntry(TfrmFTPUpload &dialog, int row)
{
    QListWidget *list = dialog.lbPublish;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Truncating lets a test replace an earlier "binext.txt" entirely. The file closes when it
    // leaves scope, so the bytes are on disk when the helper returns.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class TestFtpUpload : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedDialogService> dlg;
    QTemporaryDir m_binext;  // an empty program folder unless a test writes "binext.txt"
    QTemporaryDir m_work;    // the files put in the publish list

    // A text file at `path` (a path under "/w/") in the test's own folder: a file that
    // cannot be read would go binary whatever its name.
    QString textFile(const QString &path)
    {
        // Drops the leading "/w": "/w/site.gif/index" becomes "/site.gif/index" below the
        // temporary folder.
        const QString real = m_work.path() + path.mid(2);
        // Some paths have a folder in them, and opening a file for writing does not create its
        // folders.
        QDir().mkpath(QFileInfo(real).absolutePath());
        QFile file(real);
        // An empty path tells the caller that the file could not be made.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("plain text\r\n");
        return real;
    }

    // A dialog that reads "binext.txt" from the test's own folder.
    std::unique_ptr<TfrmFTPUpload> newDialog()
    {
        auto dialog = std::make_unique<TfrmFTPUpload>();
        // Set right after construction and before an entry is added, so that no list is read from
        // another folder first.
        dialog->BinaryExtensionsFolder = m_binext.path();
        return dialog;
    }

private slots:
    // Qt Test calls this before every row, not only once per test, so each row starts with no
    // profiles, no "binext.txt" and a dialog service with nothing queued or recorded.
    // removingWithNoProfileSelectedDoesNothing() stores nothing itself and relies on this.
    void init()
    {
        SettingsStore store(kFtp);
        store.deleteKey(QString());
        QVERIFY(store.sync());
        CurrentProfile().Clear();
        QFile::remove(QDir(m_binext.path()).filePath(QStringLiteral("binext.txt")));
        dlg = std::make_unique<ScriptedDialogService>();
    }
    // Runs after a failed test as well, so the service of one row is gone before the next one
    // makes its own.
    void cleanup() { dlg.reset(); }

    // For looking at: QVZIP_SCREENSHOT_DIR=<folder>, with QT_SCALE_FACTOR as wanted.
    static bool screenshot(QWidget &window, const QString &name)
    {
        // Without the variable nothing is drawn and the result is true, so a normal run passes.
        // The slot takes parameters, which is why Qt Test does not run it as a test although it
        // stands among the private slots.
        const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return true;
        QDir().mkpath(folder);
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        // One arg() call with all three values replaces them in a single pass, so a percent sign
        // in the folder name is not taken for a placeholder.
        return window.grab().save(QStringLiteral("%1/ftpupload-%2-x%3.png").arg(folder, name, scale));
    }

    void showsItsControls()
    {
        const auto dialog = newDialog();
        QVERIFY(ShowActive(*dialog));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("FTP Upload"));
        // The ampersands are part of the expected text: they mark the Alt key of each control, and
        // losing one would go unseen on many desktops.
        const QList<std::pair<QString, QString>> texts{
            {dialog->Label4->text(), QStringLiteral("P&ublish Files to:")},
            {dialog->Label10->text(), QStringLiteral("&Files to Publish")},
            {dialog->imgAdvertisementOne->toolTip(), QStringLiteral("Click here for fabulous web hosting packages!")},
            {dialog->btnUploadAdd->toolTip(), QStringLiteral("Add files to publish list")},
            {dialog->btnUploadRemove->toolTip(), QStringLiteral("Delete selected file from publish list")},
            {dialog->btnPublishNow->text(), QStringLiteral("&Upload Now...")},
            {dialog->btnCancel->text(), QStringLiteral("&Cancel")},
            {dialog->btnCancel->toolTip(), QStringLiteral("Terminate the current upload session")},
            {dialog->btnClose->text(), QStringLiteral("Close")}};
        for (const auto &[shown, wanted] : texts)
            QCOMPARE(shown, wanted);
        // A label's Alt key moves the focus to its buddy; without the buddy, Alt+F could not reach
        // the list as keyboardReachesEveryControl() expects.
        QCOMPARE(dialog->Label4->buddy(), dialog->cbProfiles);
        QCOMPARE(dialog->Label10->buddy(), dialog->lbPublish);
        QCOMPARE(dialog->imgAdvertisementOne->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(dialog->btnProfileAdd->property("tag").toInt(), 1);
        QCOMPARE(dialog->btnEditProfile->property("tag").toInt(), 0);

        // Nothing is selected and nothing is running yet, so there is nothing to remove or cancel.
        QVERIFY(!dialog->btnUploadRemove->isEnabled());
        QVERIFY(!dialog->btnCancel->isEnabled());
        QVERIFY(dialog->btnPublishNow->isEnabled());
        QCOMPARE(dialog->ProgressBar->minimum(), 0);
        QCOMPARE(dialog->ProgressBar->maximum(), 100);
        QCOMPARE(dialog->ProgressBar->value(), 0);
        QCOMPARE(dialog->lbPublish->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(dialog->Session);
        // The members have different classes, so the casts give the braced list the single element
        // type that the loop needs.
        for (QWidget *w : {static_cast<QWidget *>(dialog->Label4), static_cast<QWidget *>(dialog->cbProfiles),
                           static_cast<QWidget *>(dialog->lbPublish), static_cast<QWidget *>(dialog->btnPublishNow),
                           static_cast<QWidget *>(dialog->lblProgress)})
            QVERIFY2(dialog->pnlPublish->isAncestorOf(w), qPrintable(w->objectName()));
        QVERIFY(!dialog->pnlPublish->isAncestorOf(dialog->btnClose));
    }

    void opensOnTheStoredProfile_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("currentServer");
        QTest::addColumn<QString>("selected");
        const QStringList three{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
        QTest::newRow("no profiles: nothing selected") << QStringList() << QString() << QString();
        // The match ignores case, but the box shows the stored spelling "Beta", not the "bETA" of
        // the setting.
        QTest::newRow("the current server, letter case aside") << three << "bETA" << "Beta";
        // A current server that was deleted elsewhere must not leave the box empty while there are
        // profiles to choose from.
        QTest::newRow("current server no longer stored: the first") << three << "Delta" << "Alpha";
        QTest::newRow("no current server: the first") << three << QString() << "Alpha";
    }
    void opensOnTheStoredProfile()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, currentServer);
        QFETCH(QString, selected);
        storeProfiles(stored, currentServer);

        const auto dialog = newDialog();
        QCOMPARE(items(*dialog->cbProfiles), stored);
        QCOMPARE(dialog->cbProfiles->currentText(), selected);
        for (int i = 0; i < dialog->cbProfiles->count(); ++i)
            QCOMPARE(picture(dialog->cbProfiles->itemIcon(i)), picture(FtpIcon(FtpImage::Profile)));
        // With no profiles the index is -1 and the current profile equals a fresh one, so no data
        // of an earlier server remains to connect with.
        if (selected.isEmpty()) {
            QCOMPARE(dialog->cbProfiles->currentIndex(), -1);
            QCOMPARE(CurrentProfile(), TProfile());
        } else {
            QCOMPARE(CurrentProfile().Name, selected);
            // The name alone could be copied from the box; host and user show that the stored
            // profile was really loaded.
            QCOMPARE(CurrentProfile().HostName, hostOf(selected));
            QCOMPARE(CurrentProfile().UserName, QStringLiteral("user-") + selected);
        }
        // Opening the dialog must ask nothing, even when the current server is no longer stored.
        QCOMPARE(dlg->shown().size(), size_t(0));
    }

    void choosingAProfileLoadsIt()
    {
        storeProfiles({QStringLiteral("Alpha"), QStringLiteral("Beta")}, QStringLiteral("Alpha"));
        const auto dialog = newDialog();
        QVERIFY(ShowActive(*dialog));
        // The key goes through the box as a user's would, which also exercises the change signal;
        // the focus has to be there first.
        dialog->cbProfiles->setFocus();
        QTest::keyClick(dialog->cbProfiles, Qt::Key_Down);
        QCOMPARE(dialog->cbProfiles->currentText(), QStringLiteral("Beta"));
        QCOMPARE(CurrentProfile().HostName, hostOf(QStringLiteral("Beta")));
        // The choice is remembered for the next opening.
        dialog->btnClose->click();
        // A second dialog built after the first was closed: its choice can come only from what the
        // first one left behind.
        const auto again = newDialog();
        QCOMPARE(again->cbProfiles->currentText(), QStringLiteral("Beta"));
    }

    void addingAProfileShowsItWithItsPicture()
    {
        storeProfiles({QStringLiteral("Alpha")}, QStringLiteral("Alpha"));
        const auto dialog = newDialog();
        QStringList existing;
        // The callback stands in for the user: it runs while the profile form is being shown,
        // fills it in, and its return value is the form's result.
        dlg->answerModal([&](QDialog &d) {
            // A cast to a reference throws if another dialog turns up, so the callback can't go on
            // with the wrong form.
            auto &form = dynamic_cast<TServerFrm &>(d);
            existing = form.ExistingNames ? *form.ExistingNames : QStringList{QStringLiteral("<none>")};
            form.txtProfileName->setText(QStringLiteral("Delta"));
            form.txtHostName->setText(QStringLiteral("ftp.delta.example.net"));
            return int(QDialog::Accepted);
        });
        dialog->btnProfileAdd->click();
        // The form is given the names already in use; it gets "Alpha" here but not the new
        // "Delta".
        QCOMPARE(existing, QStringList{QStringLiteral("Alpha")});
        QCOMPARE(items(*dialog->cbProfiles), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")}));
        QCOMPARE(dialog->cbProfiles->currentText(), QStringLiteral("Delta"));
        QCOMPARE(picture(dialog->cbProfiles->itemIcon(1)), picture(FtpIcon(FtpImage::Profile)));
        QCOMPARE(CurrentProfile().HostName, QStringLiteral("ftp.delta.example.net"));
        // The box was checked above; this looks at the settings, where the profile must have been
        // saved too.
        QCOMPARE(storedNames(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")}));
    }

    void editingChangesTheSelectedProfile()
    {
        storeProfiles({QStringLiteral("Alpha"), QStringLiteral("Beta")}, QStringLiteral("Beta"));
        const auto dialog = newDialog();
        QString shownUser;
        dlg->answerModal([&](QDialog &d) {
            auto &form = dynamic_cast<TServerFrm &>(d);
            // Read before it is overwritten, to show that the form opened with the data of the
            // selected profile.
            shownUser = form.txtUserName->text();
            form.txtUserName->setText(QStringLiteral("bee"));
            return int(QDialog::Accepted);
        });
        dialog->btnEditProfile->click();
        QCOMPARE(shownUser, QStringLiteral("user-Beta"));
        QCOMPARE(items(*dialog->cbProfiles), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
        TProfile stored;
        // Loaded into a fresh object from the settings, so an edit that only reached the current
        // profile would fail here.
        stored.Load(QStringLiteral("Beta"));
        QCOMPARE(stored.UserName, QStringLiteral("bee"));
    }

    void removingAProfile_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("selected");
        const QStringList three{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
        // The entry before the removed one gets the selection, or the new first one if there is
        // none before it: removing row 2 selects row 1, row 1 selects row 0, and row 0 selects row
        // 0 again. An empty box has no selection.
        QTest::newRow("middle: the one before") << three << 1 << true << QStringList{"Alpha", "Gamma"} << "Alpha";
        QTest::newRow("first: the new first") << three << 0 << true << QStringList{"Beta", "Gamma"} << "Beta";
        QTest::newRow("last: the one before") << three << 2 << true << QStringList{"Alpha", "Beta"} << "Beta";
        QTest::newRow("No keeps it") << three << 1 << false << three << "Beta";
        QTest::newRow("the only one: box empty") << QStringList{"Alpha"} << 0 << true << QStringList() << QString();
    }
    void removingAProfile()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, row);
        QFETCH(bool, yes);
        QFETCH(QStringList, after);
        QFETCH(QString, selected);
        // No current server is stored, so the dialog opens on the first profile and the next step
        // moves it to the row under test.
        storeProfiles(stored, QString());
        const auto dialog = newDialog();
        dialog->cbProfiles->setCurrentIndex(row);
        // Kept before the removal, since the question must name the profile that was selected at
        // the click.
        const QString name = stored.at(row);

        dlg->answerButton(yes ? DialogButton::Yes : DialogButton::No);
        dialog->btnRemoveProfile->click();

        // Exactly one question is expected for either answer, and no further message after a Yes.
        QCOMPARE(dlg->count(Kind::Message), 1);
        const auto &question = dlg->shown().front();
        QCOMPARE(question.text, QStringLiteral("Do you really want to delete \"%1\" server profile?").arg(name));
        QCOMPARE(question.icon, DialogIcon::Question);
        QCOMPARE(question.buttons, DialogButton::Yes | DialogButton::No);
        QCOMPARE(items(*dialog->cbProfiles), after);
        QCOMPARE(storedNames(), after);
        QCOMPARE(dialog->cbProfiles->currentText(), selected);
        // After the last profile is gone, the current one must be cleared too, or an upload could
        // still use the deleted server.
        if (selected.isEmpty()) {
            QCOMPARE(dialog->cbProfiles->currentIndex(), -1);
            QCOMPARE(CurrentProfile(), TProfile());
        } else {
            QCOMPARE(CurrentProfile().Name, selected);
            // The neighbour must be loaded and not just shown, or the box and the profile in use
            // would disagree.
            QCOMPARE(CurrentProfile().HostName, hostOf(selected));
        }
    }

    void removingWithNoProfileSelectedDoesNothing()
    {
        const auto dialog = newDialog();
        QCOMPARE(dialog->cbProfiles->count(), 0);
        // No answer is queued, since no question may come up when there is nothing to delete.
        dialog->btnRemoveProfile->click();
        QCOMPARE(dlg->shown().size(), size_t(0));
        QCOMPARE(dialog->cbProfiles->count(), 0);
    }

    void addingToThePublishList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("selectedRow");
        const QString a = QStringLiteral("/w/a.txt"), b = QStringLiteral("/w/b.gif"), c = QStringLiteral("/w/c.zip");
        QTest::newRow("appended in order, the last selected") << QStringList() << QStringList{a, b}
                                                               << QStringList{a, b} << 1;
        // Choosing a listed file only moves the selection to it: with a, b, c listed and b chosen,
        // the list stays as it is and row 1 is selected.
        QTest::newRow("already listed: selected, not added twice") << QStringList{a, b, c} << QStringList{b}
                                                                    << QStringList{a, b, c} << 1;
        // The selection follows the last file chosen, not the last one added: c is appended as row
        // 2, but a comes last in the choice, so row 0 is selected.
        QTest::newRow("new and listed: the last chosen selected") << QStringList{a, b} << QStringList{c, a}
                                                                   << QStringList{a, b, c} << 0;
        QTest::newRow("letter case tells paths apart") << QStringList{a} << QStringList{QStringLiteral("/w/A.txt")}
                                                        << QStringList{a, QStringLiteral("/w/A.txt")} << 1;
        // An empty answer stands for Cancel. The expected -1 also shows that AddPublishEntry(),
        // which filled the list, selects nothing by itself.
        QTest::newRow("cancelled: nothing changes") << QStringList{a} << QStringList() << QStringList{a} << -1;
    }
    void addingToThePublishList()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, after);
        QFETCH(int, selectedRow);
        const auto dialog = newDialog();
        for (const QString &path : before)
            dialog->AddPublishEntry(path);

        addThroughDialog(*dlg, *dialog, chosen);

        QCOMPARE(dlg->count(Kind::OpenFiles), 1);
        const FileDialogRequest &request = dlg->shown().front().file;
        QCOMPARE(request.filter, QStringLiteral("All Files (*)"));
        // The file dialog must insist on existing files and must not suggest a name.
        QVERIFY(request.fileMustExist);
        QVERIFY(request.fileName.isEmpty());
        QCOMPARE(dialog->PublishEntries(), after);
        const QList<QListWidgetItem *> selection = dialog->lbPublish->selectedItems();
        QCOMPARE(selection.size(), selectedRow < 0 ? 0 : 1);
        // Guarded because front() on an empty selection is not allowed.
        if (selectedRow >= 0)
            QCOMPARE(dialog->lbPublish->row(selection.front()), selectedRow);
        QCOMPARE(dialog->btnUploadRemove->isEnabled(), selectedRow >= 0);
        // An override cursor holds for the whole application until it is restored. Qt returns null
        // when none is set, so this catches a wait cursor left behind on any of the paths, Cancel
        // included.
        QVERIFY(!QApplication::overrideCursor());
    }

    void removingFromThePublishList_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("selectedRow");
        const QString a = QStringLiteral("/w/a.txt"), b = QStringLiteral("/w/b.gif"), c = QStringLiteral("/w/c.zip");
        // Same rule as for the profiles: the entry before gets the selection, or the new first
        // one, and -1 means an empty list.
        QTest::newRow("middle: the one before") << QStringList{a, b, c} << 1 << true << QStringList{a, c} << 0;
        QTest::newRow("first: the new first") << QStringList{a, b, c} << 0 << true << QStringList{b, c} << 0;
        QTest::newRow("last: the one before") << QStringList{a, b, c} << 2 << true << QStringList{a, b} << 1;
        QTest::newRow("No keeps it") << QStringList{a, b, c} << 1 << false << QStringList{a, b, c} << 1;
        QTest::newRow("the only one: list empty") << QStringList{a} << 0 << true << QStringList() << -1;
    }
    void removingFromThePublishList()
    {
        QFETCH(QStringList, before);
        QFETCH(int, row);
        QFETCH(bool, yes);
        QFETCH(QStringList, after);
        QFETCH(int, selectedRow);
        const auto dialog = newDialog();
        for (const QString &path : before)
            dialog->AddPublishEntry(path);
        QVERIFY(ShowActive(*dialog));
        // The entries are in the list but none is selected, so the button must still be off; the
        // click on the row is what turns it on.
        QVERIFY(!dialog->btnUploadRemove->isEnabled());
        clickEntry(*dialog, row);
        QVERIFY(dialog->btnUploadRemove->isEnabled());

        dlg->answerButton(yes ? DialogButton::Yes : DialogButton::No);
        dialog->btnUploadRemove->click();

        // The question carries the full path as listed, not just the file name, so two files of
        // the same name can be told apart.
        QCOMPARE(dlg->messageTexts(),
                 QStringList{QStringLiteral("Do you really want to delete \"%1\" from the publish list?")
                                 .arg(before.at(row))});
        QCOMPARE(dlg->shown().front().buttons, DialogButton::Yes | DialogButton::No);
        QCOMPARE(dialog->PublishEntries(), after);
        const QList<QListWidgetItem *> selection = dialog->lbPublish->selectedItems();
        QCOMPARE(selection.size(), selectedRow < 0 ? 0 : 1);
        if (selectedRow >= 0)
            QCOMPARE(dialog->lbPublish->row(selection.front()), selectedRow);
        // After a Yes, the button stays usable for as long as a neighbour was selected and goes
        // off with the last entry.
        QCOMPARE(dialog->btnUploadRemove->isEnabled(), selectedRow >= 0);
    }

    void removeButtonFollowsTheSelection()
    {
        const auto dialog = newDialog();
        dialog->AddPublishEntry(QStringLiteral("/w/a.txt"));
        dialog->AddPublishEntry(QStringLiteral("/w/b.txt"));
        QVERIFY(ShowActive(*dialog));
        QVERIFY(!dialog->btnUploadRemove->isEnabled());
        clickEntry(*dialog, 1);
        QVERIFY(dialog->btnUploadRemove->isEnabled());
        // A second click with Control takes the selection away.
        QListWidget *list = dialog->lbPublish;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->item(1)).center());
        QVERIFY(list->selectedItems().isEmpty());
        QVERIFY(!dialog->btnUploadRemove->isEnabled());
        QCOMPARE(dlg->shown().size(), size_t(0));
    }

    void entriesShowHowTheyAreSent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("binary");
        // The extension is matched without regard to case, here and for ".ZIP" below.
        QTest::newRow(".Jpg") << "/w/Photo.Jpg" << true;
        QTest::newRow("no extension") << "/w/README" << false;
        QTest::newRow(".txt") << "/w/notes.txt" << false;
        QTest::newRow(".ZIP") << "/w/Archive.ZIP" << true;
        QTest::newRow(".mpeg") << "/w/clip.mpeg" << true;
        // Only the file name is searched for an extension. Cutting at the last dot of the whole
        // path would take ".gif/index" for one.
        QTest::newRow("dot in the folder only") << "/w/site.gif/index" << false;
    }
    void entriesShowHowTheyAreSent()
    {
        QFETCH(QString, path);
        QFETCH(bool, binary);
        // From here on `path` is the real file in the temporary folder, which is also the text the
        // entry must show.
        path = textFile(path);
        // Guards the check itself: if both pictures were the same, drawnImage() would answer
        // "binary" for each entry.
        QVERIFY(picture(FtpIcon(FtpImage::BinaryFile)) != picture(FtpIcon(FtpImage::TextFile)));
        const auto dialog = newDialog();
        addThroughDialog(*dlg, *dialog, {path});
        QCOMPARE(drawnImage(*dialog, 0), binary ? QStringLiteral("binary") : QStringLiteral("text"));
        // The picture and the answer of IsBinaryFile() must agree, or the list would show a
        // transfer mode other than the one reported.
        QCOMPARE(dialog->IsBinaryFile(path), binary);
        QCOMPARE(dialog->lbPublish->item(0)->text(), path);
    }

    void binextTxtDecides_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("binary");
        QTest::newRow(".PDF listed: pdf binary") << true << QByteArray(".PDF\n") << "/w/a.pdf" << true;
        // A file with entries replaces the built-in extensions and does not add to them: gif,
        // binary without the file, goes as text once only .PDF is listed.
        QTest::newRow(".PDF listed: gif ASCII") << true << QByteArray(".PDF\n") << "/w/a.gif" << false;
        // Case is ignored on both sides, ".pdf" against "A.PDF", and the CR of a CR LF line is not
        // part of the extension.
        QTest::newRow("lower-case line") << true << QByteArray(".pdf\r\n") << "/w/A.PDF" << true;
        // A file without entries counts as no list, so the built-in extensions apply again; pdf is
        // not one of them, as the next row shows.
        QTest::newRow("empty file: built-in gif") << true << QByteArray() << "/w/a.gif" << true;
        QTest::newRow("empty file: pdf ASCII") << true << QByteArray() << "/w/a.pdf" << false;
        QTest::newRow("no file: built-in jpeg") << false << QByteArray() << "/w/a.jpeg" << true;
    }
    void binextTxtDecides()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        QFETCH(QString, path);
        QFETCH(bool, binary);
        path = textFile(path);
        // Written before the dialog is built and the first entry is added, so the list is in place
        // whenever the dialog reads it.
        if (present)
            writeFile(QDir(m_binext.path()).filePath(QStringLiteral("binext.txt")), content);
        const auto dialog = newDialog();
        addThroughDialog(*dlg, *dialog, {path});
        QCOMPARE(drawnImage(*dialog, 0), binary ? QStringLiteral("binary") : QStringLiteral("text"));
        QCOMPARE(dialog->IsBinaryFile(path), binary);
    }

    void closingDiscardsTheBinaryExtensions()
    {
        const QString binext = QDir(m_binext.path()).filePath(QStringLiteral("binext.txt"));
        writeFile(binext, ".PDF\n");
        const auto dialog = newDialog();
        QVERIFY(ShowActive(*dialog));
        addThroughDialog(*dlg, *dialog, {QStringLiteral("/w/a.pdf")});
        QCOMPARE(drawnImage(*dialog, 0), QStringLiteral("binary"));
        dialog->btnClose->click();
        // Closing empties the extensions, which makes the next use of the same dialog read the
        // file again.
        QVERIFY(dialog->BinaryExtensions.isEmpty());

        writeFile(binext, ".GIF\n");
        // The same dialog object is shown again, not a new one; a new one would start without
        // extensions anyway and prove nothing.
        QVERIFY(ShowActive(*dialog));
        addThroughDialog(*dlg, *dialog, {textFile(QStringLiteral("/w/b.pdf")), textFile(QStringLiteral("/w/c.gif"))});
        // Row 0 still holds the entry from the first showing, as closing keeps the publish list,
        // so the two new files are rows 1 and 2. With .GIF as the only extension, pdf has become
        // text and gif binary.
        QCOMPARE(drawnImage(*dialog, 1), QStringLiteral("text"));
        QCOMPARE(drawnImage(*dialog, 2), QStringLiteral("binary"));
    }

    void advertisementOpensTheOfferPage()
    {
        // Has to exist before the click, since it collects what the click opens.
        RecordingOpener opener;
        const auto dialog = newDialog();
        QVERIFY(ShowActive(*dialog));
        // Without an address, the comparison below would say nothing about the click.
        QVERIFY(!siteSettings().FtpAdvertUrl.isEmpty());
        QTest::mouseClick(dialog->imgAdvertisementOne, Qt::LeftButton);
        // The setting goes through QUrl as well, so a difference in spelling alone does not fail
        // the test.
        QCOMPARE(opener.opened, QStringList{QUrl(siteSettings().FtpAdvertUrl).toString()});
        QVERIFY(opener.started.isEmpty());
        QVERIFY(dialog->isVisible());
    }

    void closeButtonAndEscapeClose_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }
    void closeButtonAndEscapeClose()
    {
        QFETCH(bool, escape);
        const auto dialog = newDialog();
        // Closing must not ask about the files still waiting in the list, so there has to be one.
        dialog->AddPublishEntry(QStringLiteral("/w/a.txt"));
        QVERIFY(ShowActive(*dialog));
        clickEntry(*dialog, 0);
        // The key is sent to the list, not the dialog: the list must let Escape pass on to its
        // window.
        if (escape)
            QTest::keyClick(dialog->lbPublish, Qt::Key_Escape);
        else
            dialog->btnClose->click();
        QVERIFY(!dialog->isVisible());
        // Both ways must end with the same result, so that a caller sees no difference between
        // them.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(dlg->shown().size(), size_t(0));
    }

    void keyboardReachesEveryControl()
    {
        const auto dialog = newDialog();
        dialog->AddPublishEntry(QStringLiteral("/w/a.txt"));
        // Tab skips disabled controls, and these two start out disabled; they are turned on by
        // hand to give them a place in the order. The status set below does the same for the
        // Details button.
        dialog->btnUploadRemove->setEnabled(true);
        dialog->btnCancel->setEnabled(true);
        dialog->SetStatus(QStringLiteral("Connected to ftp.example.net"));
        QVERIFY(ShowActive(*dialog));
        dialog->cbProfiles->setFocus(Qt::OtherFocusReason);
        // The walk starts at the profile box and ends there, so the order must also close into a
        // ring with nothing in between.
        const QList<QWidget *> order{dialog->btnProfileAdd,   dialog->btnEditProfile, dialog->btnRemoveProfile,
                                     dialog->lbPublish,       dialog->btnUploadAdd,   dialog->btnUploadRemove,
                                     dialog->btnPublishNow,   dialog->btnStatusDetails, dialog->btnCancel,
                                     dialog->btnClose,
                                     dialog->cbProfiles};
        for (QWidget *next : order) {
            // Each key goes to the control that has the focus at that moment, so a wrong stop
            // shows up at once and not at the end of the round.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Alt+F reaches the list; Enter in it presses nothing.
        QTest::keyClick(dialog.get(), Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), dialog->lbPublish);
        // In many dialogs Enter presses a default button; here it must neither start an upload nor
        // close the window.
        QTest::keyClick(dialog->lbPublish, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dlg->shown().size(), size_t(0));
        // Enter presses the focused picture button.
        dialog->btnUploadAdd->setFocus(Qt::TabFocusReason);
        dlg->answerPaths({QStringLiteral("/w/b.gif")});
        QTest::keyClick(dialog->btnUploadAdd, Qt::Key_Return);
        // The new entry shows that Enter really pressed the button, as nothing else could have
        // used the queued answer.
        QCOMPARE(dialog->PublishEntries(), (QStringList{QStringLiteral("/w/a.txt"), QStringLiteral("/w/b.gif")}));
    }

    void layoutShowsWholeTexts()
    {
        storeProfiles({QStringLiteral("My Web Site"), QStringLiteral("Backup Server")}, QStringLiteral("My Web Site"));
        const auto dialog = newDialog();
        dialog->AddPublishEntry(QStringLiteral("/home/ann/My Zip Files/Holiday photos 2026.zip"));
        dialog->AddPublishEntry(QStringLiteral("/home/ann/My Zip Files/notes.txt"));
        // Longer than the list is wide, which is what brings up the horizontal scroll bar checked
        // below.
        dialog->AddPublishEntry(QStringLiteral("/home/ann/Documents/a very long folder name that goes on and on/"
                                               "and on and on/deeper still/report-final-final-2.pdf"));
        dialog->SetStatus(QStringLiteral("Connected to ftp.example.net"));
        QVERIFY(ShowActive(*dialog));
        for (QWidget *w : {static_cast<QWidget *>(dialog->Label4), static_cast<QWidget *>(dialog->Label10),
                           static_cast<QWidget *>(dialog->btnPublishNow), static_cast<QWidget *>(dialog->btnCancel),
                           static_cast<QWidget *>(dialog->btnClose)}) {
            // A control smaller than its size hint would cut its text, for instance with a larger
            // font or scale.
            QVERIFY2(w->width() >= w->sizeHint().width(), qPrintable(w->objectName()));
            QVERIFY2(w->height() >= w->sizeHint().height(), qPrintable(w->objectName()));
        }
        QVERIFY(dialog->imgAdvertisementOne->pixmap().width() > 0);
        QVERIFY(dialog->lbPublish->horizontalScrollBar()->isVisible());
        // Room for at least three entries, measured by the height of a real row so that it holds
        // at any font size.
        QVERIFY(dialog->lbPublish->height() >= 3 * dialog->lbPublish->visualItemRect(dialog->lbPublish->item(0)).height());

        // For looking at: QVZIP_SCREENSHOT_DIR=<folder>, with QT_SCALE_FACTOR as wanted.
        if (const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
            // Selects an entry so that the picture also shows the selection and the enabled remove
            // button.
            clickEntry(*dialog, 1);
            QVERIFY(dialog->grab().save(QStringLiteral("%1/ftpupload-x%2.png").arg(folder, scale)));
        }
    }

    // A long status is cut where it is shown, never where it is read: the whole text
    // is the tooltip and the Details box.
    void statusLineShowsItsWholeText()
    {
        storeProfiles({QStringLiteral("Alpha")}, QStringLiteral("Alpha"));
        const auto dialog = newDialog();
        // With no status there is nothing to show in detail; SetStatus() below turns the button
        // on.
        QVERIFY(!dialog->btnStatusDetails->isEnabled());
        const QString text = QStringLiteral(
            "Upload Failed (Error: 10061 in Request: ConnectAsync). Check your server profile settings and try again. "
            "10061: nothing answers on port 2121 of ftp.example.net.");
        dialog->SetStatus(text);
        QVERIFY(ShowActive(*dialog));
        QCOMPARE(dialog->lblProgress->text(), text);
        QCOMPARE(dialog->lblProgress->toolTip(), text);
        // Asked only after the dialog is shown, as whether the text is cut depends on the width
        // the label has been given.
        QVERIFY(dialog->lblProgress->isCut());
        QVERIFY(dialog->btnStatusDetails->isEnabled());
        // 120 of 200 million bytes puts the bar at 60% for the screenshot; the checks of this test
        // do not depend on it.
        dialog->SetProgress({120 * 1000 * 1000, 200 * 1000 * 1000, 1, 1});
        QVERIFY(screenshot(*dialog, QStringLiteral("status")));
        dialog->btnStatusDetails->click();
        // The box gets the whole text, although the label in the dialog shows only part of it.
        QCOMPARE(dlg->messageTexts(), QStringList({text}));
        QCOMPARE(dlg->shown().front().icon, DialogIcon::Information);

        // Whatever the text, the dialog keeps its size.
        const QSize size = dialog->size();
        dialog->SetStatus(text + text + text);
        // Layout changes are carried out by later events, so the size is compared only after these
        // have had time to run.
        QTest::qWait(20);
        QCOMPARE(dialog->size(), size);
        dialog->SetStatus(QStringLiteral("Connected to ftp.example.net"));
        // A short status must fit again, so the cut is worked out anew for each text.
        QVERIFY(!dialog->lblProgress->isCut());
    }

    void progressFollowsTheBytes_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("file");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        // Decimal megabytes, as in the expected texts. The qint64 type also matters to the rows:
        // each value must have exactly the type of its column.
        const qint64 mb = 1000 * 1000;
        QTest::newRow("one big file, a quarter sent") << 50 * mb << 200 * mb << 1 << 1 << 25 << "50.0 MB of 200.0 MB (25%)";
        // 3000 million bytes are above 2,147,483,647, the most a 32-bit int holds, so the share
        // must be worked out in 64 bits. It also shows that bytes decide and not file numbers:
        // 3000 of 4000 is 75%, while file 2 of 3 would be 66%.
        QTest::newRow("past 2 GiB") << 3000 * mb << 4000 * mb << 2 << 3 << 75 << "3.0 GB of 4.0 GB (75%)";
        // With no bytes to send, a share of bytes would divide by zero, so the file number is
        // used: file 1 of 2 gives 50%.
        QTest::newRow("empty files by number") << qint64(0) << qint64(0) << 1 << 2 << 50 << "0 bytes of 0 bytes (50%)";
        // Bytes and files are both 0, so neither share can be formed; the bar goes to 0 and shows
        // no text.
        QTest::newRow("no session") << qint64(0) << qint64(0) << 0 << 0 << 0 << "";
    }

    void progressFollowsTheBytes()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, total);
        QFETCH(int, file);
        QFETCH(int, files);
        QFETCH(int, value);
        QFETCH(QString, shown);
        // The expected texts have a decimal point; under another locale the number could read
        // "50,0". It is set before the dialog is built because a QLocale takes the default at the
        // time it is made.
        QLocale::setDefault(QLocale::c());
        const auto dialog = newDialog();
        dialog->SetProgress({sent, total, file, files});
        QCOMPARE(dialog->ProgressBar->value(), value);
        QCOMPARE(dialog->ProgressBar->isTextVisible(), !shown.isEmpty());
        // The text is compared only when there is one to see; what the bar holds while its text is
        // hidden does not matter.
        if (!shown.isEmpty())
            QCOMPARE(dialog->ProgressBar->text(), shown);
    }

    void executeShowsTheFilesAndDeletesTheDialog()
    {
        storeProfiles({QStringLiteral("Alpha")}, QStringLiteral("Alpha"));
        // "site.zip" stands there twice on purpose: files passed in by the caller are listed as
        // given, while the add button would not list one twice.
        const QStringList files{QStringLiteral("/w/site.zip"), QStringLiteral("/w/readme.txt"),
                                QStringLiteral("/w/site.zip")};
        // A QPointer turns null when its object is destroyed, so after Execute() it can be asked
        // whether the dialog is gone without touching freed memory.
        QPointer<QDialog> shown;
        QPointer<UploadSession> session;
        QStringList listed;
        QString caption;
        bool removeEnabled = true;
        // Everything about the dialog is read in here, while it is open; after Execute() there is
        // no dialog left to ask.
        dlg->answerModal([&](QDialog &d) {
            auto *form = qobject_cast<TfrmFTPUpload *>(&d);
            // On another class of dialog the callback gives up and leaves the values unset, so the
            // checks below fail instead of the test crashing.
            if (!form)
                return int(QDialog::Rejected);
            shown = form;
            session = form->Session;
            listed = form->PublishEntries();
            caption = form->windowTitle();
            removeEnabled = form->btnUploadRemove->isEnabled();
            return int(QDialog::Rejected);
        });
        {
            TQVFTPUpload upload;
            upload.Files = files;
            upload.Execute();
        }
        QCOMPARE(dlg->count(Kind::Modal), 1);
        QCOMPARE(dlg->shown().front().dialogClass, QStringLiteral("qvzip::TfrmFTPUpload"));
        QCOMPARE(caption, QStringLiteral("FTP Upload"));
        QCOMPARE(listed, files);
        // Files passed in are listed but not selected, so there is nothing for the remove button
        // to act on yet.
        QVERIFY(!removeEnabled);
        // Closed means gone, and the session (with its connection and watchdog) with it.
        QVERIFY(shown.isNull());
        QVERIFY(session.isNull());
    }
};

QVZIP_WIDGET_TEST_MAIN(TestFtpUpload)

#include "tst_ftpupload.moc"
