// The upload dialog's two lists: the server profiles in the profile box and the
// files in the publish list, and the advertisement.

#include "FTPUploadForm.h"

#include "BinaryFiles.h"
#include "DialogService.h"
#include "FtpIcons.h"
#include "Profile.h"
#include "Servers.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QToolButton>

namespace qvzip {

namespace {

// Asks a yes or no question; an answer other than Yes counts as a refusal.
bool Confirmed(QWidget *parent, const QString &text)
{
    return dialogs().message(parent, {QStringLiteral("Confirm"), text, DialogIcon::Question,
                                      DialogButton::Yes | DialogButton::No, DialogButton::Yes})
        == DialogButton::Yes;
}

// Where a path already stands in the publish list. Paths name the same file when they
// are equal; letter case counts wherever the file system tells names apart by it.
int IndexOfPath(const QStringList &entries, const QString &path)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return IndexOfText(entries, path);
#else
    // An exact comparison, so "a.txt" and "A.txt" are two entries; a path not found gives -1.
    return int(entries.indexOf(path));
#endif
}

// After deleting entry `row`: the one before it, or the first when it was the first.
int RowAfterDeleting(int row)
{
    // Row 3 gives 2; row 0 gives 0, where the following entry has moved up. The result is a valid
    // row only if entries remain, which both callers check.
    return row > 0 ? row - 1 : 0;
}

}  // namespace

// ---- profiles ----

void TfrmFTPUpload::LoadProfiles()
{
    // A box that already has entries is not filled again; its current profile is just loaded.
    if (cbProfiles->count() == 0) {
        QStringList names;
        const int current = LoadProfileNames(names);
        // Filling must not load each profile on the way; the change handler runs once below.
        const QSignalBlocker quiet(cbProfiles);
        // The blocker silences the box but not its model, so rowsInserted still arrives and gives
        // the new rows their icon.
        cbProfiles->addItems(names);
        cbProfiles->setCurrentIndex(current);
    }
    if (cbProfiles->count() == 0)
        return;
    // No stored current profile was found, so the first one is taken, again without a signal, to
    // keep the load below the only one.
    if (cbProfiles->currentIndex() < 0) {
        const QSignalBlocker quiet(cbProfiles);
        cbProfiles->setCurrentIndex(0);
    }
    cbProfilesChange();
}

void TfrmFTPUpload::cbProfilesChange()
{
    // The index is negative once the box is empty; the current profile then keeps what it held.
    if (cbProfiles->currentIndex() >= 0)
        CurrentProfile().Load(cbProfiles->currentText());
}

void TfrmFTPUpload::btnProfileEditClick(bool adding)
{
    // The editor receives the box itself, not a copy of its names.
    EditServerProfile(this, *cbProfiles, adding);
}

void TfrmFTPUpload::btnRemoveProfileClick()
{
    const int row = cbProfiles->currentIndex();
    if (row < 0)
        return;
    const QString name = cbProfiles->itemText(row);
    if (!Confirmed(this, QStringLiteral("Do you really want to delete \"%1\" server profile?").arg(name)))
        return;
    CurrentProfile().Delete(name);
    {
        // Removing the current row moves the selection, which would load a profile midway.
        // Silenced, the box settles first and the call below loads once, even when the index stays
        // 0.
        const QSignalBlocker quiet(cbProfiles);
        cbProfiles->removeItem(row);
        // With A, B and C, deleting B selects A, and deleting A selects B; deleting the last
        // profile left gives -1.
        cbProfiles->setCurrentIndex(cbProfiles->count() > 0 ? RowAfterDeleting(row) : -1);
    }
    cbProfilesChange();
}

// ---- publish list ----

void TfrmFTPUpload::AddPublishEntry(const QString &path)
{
    // Does not look for duplicates; btnUploadAddClick() does that before it calls. The list takes
    // ownership of the item.
    auto *item = new QListWidgetItem(FtpIcon(IsBinaryFile(path) ? FtpImage::BinaryFile : FtpImage::TextFile), path);
    lbPublish->addItem(item);
}

// The items' texts are the paths themselves, so the list widget is the only store and its order is
// the order returned.
QStringList TfrmFTPUpload::PublishEntries() const
{
    QStringList entries;
    for (int i = 0; i < lbPublish->count(); ++i)
        entries << lbPublish->item(i)->text();
    return entries;
}

bool TfrmFTPUpload::IsBinaryFile(const QString &path)
{
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return qvzip::IsBinaryFile(path, BinaryExtensions, BinaryExtensionsFolder);
}

void TfrmFTPUpload::btnUploadAddClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.filter = QStringLiteral("All Files (*)");
    request.fileMustExist = true;
    const QStringList chosen = dialogs().openFiles(this, request);
    if (chosen.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString &path : chosen) {
        // The entries are read anew for each path, so a path added earlier in this loop counts as
        // well.
        const int existing = IndexOfPath(PublishEntries(), path);
        if (existing < 0)
            AddPublishEntry(path);
        // With three entries, a new path becomes row 3, while one already at row 1 is merely
        // selected. The last path chosen ends up selected.
        SelectPublishEntry(existing >= 0 ? existing : lbPublish->count() - 1);
    }
    QApplication::restoreOverrideCursor();
}

void TfrmFTPUpload::btnUploadRemoveClick()
{
    const int row = lbPublish->currentRow();
    // A list can have a current row that is not selected, and only a selected entry may be
    // deleted. Testing for a negative row first keeps item() from returning null here.
    if (row < 0 || !lbPublish->item(row)->isSelected()) {
        btnUploadRemove->setEnabled(false);
        return;
    }
    const QString path = lbPublish->item(row)->text();
    if (!Confirmed(this, QStringLiteral("Do you really want to delete \"%1\" from the publish list?").arg(path)))
        return;
    // takeItem() hands the item back to the caller, who must delete it.
    delete lbPublish->takeItem(row);
    if (lbPublish->count() > 0)
        SelectPublishEntry(RowAfterDeleting(row));
}

void TfrmFTPUpload::lbPublishSelectionChange()
{
    btnUploadRemove->setEnabled(!lbPublish->selectedItems().isEmpty());
}

void TfrmFTPUpload::SelectPublishEntry(int row)
{
    // The row must exist, as the item is looked up again for scrolling it into view.
    lbPublish->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    lbPublish->scrollToItem(lbPublish->item(row));
}

// ---- advertisement ----

void TfrmFTPUpload::imgAdvertisementOneClick()
{
    ShellOpen(this, siteSettings().FtpAdvertUrl, {}, {}, ShowMode::NoActivate);
}

bool TfrmFTPUpload::eventFilter(QObject *watched, QEvent *event)
{
    // A press of any mouse button counts. Returning true ends the event here; events other than
    // this one go on to QDialog.
    if (watched == imgAdvertisementOne && event->type() == QEvent::MouseButtonPress) {
        imgAdvertisementOneClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvzip
