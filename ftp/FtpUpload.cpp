/*
 * Keeps the publish list in the list widget itself: what AddPublishEntry appends, PublishEntries
 * reads back row by row.
 */
#include "FtpUpload.h"

#include "BinaryFiles.h"
#include "SharedRoutines.h"
#include "UploadSession.h"

#include <QListWidget>

namespace qvzip {

// Placeholder until the dialog is built.
TfrmFTPUpload::TfrmFTPUpload(QWidget *parent) : QDialog(parent) { lbPublish = new QListWidget(this); }
TfrmFTPUpload::~TfrmFTPUpload() = default;

void TfrmFTPUpload::AddPublishEntry(const QString &path) { lbPublish->addItem(path); }

QStringList TfrmFTPUpload::PublishEntries() const
{
    QStringList entries;
    for (int i = 0; i < lbPublish->count(); ++i)
        entries << lbPublish->item(i)->text();
    return entries;
}

bool TfrmFTPUpload::IsBinaryFile(const QString &path)
{
    // The qualification picks the free function, which the member of the same name would otherwise
    // hide; it gets the form's own BinaryExtensions.
    return qvzip::IsBinaryFile(path, BinaryExtensions, ProgramFolder());
}

TQVFTPUpload::TQVFTPUpload(QObject *parent) : QObject(parent) {}
void TQVFTPUpload::Execute() {}

}  // namespace qvzip

#include "moc_FtpUpload.cpp"
