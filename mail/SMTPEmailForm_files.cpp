// The send-mail dialog's attachment list: the caption that counts it, the menu of the
// "Files" button, the file dialog and files dropped on the window.

#include "SMTPEmailForm.h"

#include "DialogService.h"
#include "LocalFileDrops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QToolButton>

namespace qvzip {

void TfrmSMTPEmail::RefreshCaption()
{
    setWindowTitle(QStringLiteral("Send E-mail - Files Attached: ") + QString::number(m_attachments.size()));
}

// The menu is built anew from m_attachments each time, so its entries match the list; clear() also
// deletes the old actions and with them their connections.
void TfrmSMTPEmail::btnFilesMouseUp()
{
    pumAttachments->clear();
    QAction *add = pumAttachments->addAction(QStringLiteral("&Add File(s)..."));
    add->setObjectName(QStringLiteral("mnuAddFiles"));
    connect(add, &QAction::triggered, this, [this] { addFilesClick(); });
    QAction *removeAll = pumAttachments->addAction(QStringLiteral("&Remove All"));
    removeAll->setObjectName(QStringLiteral("mnuRemoveAll"));
    removeAll->setEnabled(!m_attachments.isEmpty());
    connect(removeAll, &QAction::triggered, this, [this] { removeAllClick(); });
    QAction *separator = pumAttachments->addSeparator();
    // With no attachments the line would have nothing below it, so it is hidden.
    separator->setVisible(!m_attachments.isEmpty());
    for (const QString &path : m_attachments) {
        // An "&" in a path is shown, not taken for a mnemonic.
        const QString shown = QString(path).replace(u'&', QStringLiteral("&&"));
        QAction *entry = pumAttachments->addAction(QStringLiteral("Remove: ") + shown);
        entry->setData(path);
        // The path is captured by value: popup() returns at once, and the loop's reference is gone
        // by the time an entry is picked.
        connect(entry, &QAction::triggered, this, [this, path] { removeEntryClick(path); });
    }
    pumAttachments->popup(btnFiles->mapToGlobal(QPoint(0, btnFiles->height())));
}

void TfrmSMTPEmail::addFilesClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Attach File...");
    request.filter = QStringLiteral("All files (*)");
    request.fileMustExist = true;
    // Appended without a check for duplicates: a file chosen twice is listed, counted and handed
    // over twice.
    m_attachments << dialogs().openFiles(this, request);
    RefreshCaption();
}

void TfrmSMTPEmail::removeAllClick()
{
    m_attachments.clear();
    RefreshCaption();
}

void TfrmSMTPEmail::removeEntryClick(const QString &path)
{
    // Takes out every equal path, so one click removes a file attached twice. The reference points
    // to the copy held by the menu action's lambda, not into the list being changed.
    m_attachments.removeAll(path);
    RefreshCaption();
}

bool TfrmSMTPEmail::hasLocalFiles(const QMimeData *mime)
{
    return HasLocalFiles(mime);
}

void TfrmSMTPEmail::addDroppedFiles(const QMimeData *mime)
{
    m_attachments << LocalFilePaths(mime);
    RefreshCaption();
}

void TfrmSMTPEmail::dragEnterEvent(QDragEnterEvent *event)
{
    AcceptLocalFileDrag(event);
}

void TfrmSMTPEmail::dragMoveEvent(QDragMoveEvent *event)
{
    AcceptLocalFileDrag(event);
}

void TfrmSMTPEmail::dropEvent(QDropEvent *event)
{
    if (AcceptLocalFileDrag(event))
        addDroppedFiles(event->mimeData());
}

}  // namespace qvzip
