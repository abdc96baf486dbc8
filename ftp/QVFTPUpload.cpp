#include "QVFTPUpload.h"

#include "DialogService.h"
#include "FTPUploadForm.h"

#include <QWidget>

#include <memory>

namespace qvzip {

TQVFTPUpload::TQVFTPUpload(QObject *parent) : QObject(parent) {}

void TQVFTPUpload::Execute()
{
    // The dialog stacks over the window the component belongs to, when it has one.
    QWidget *owner = nullptr;
    for (QObject *up = parent(); up && !owner; up = up->parent())
        owner = qobject_cast<QWidget *>(up);
    const auto form = std::make_unique<TfrmFTPUpload>(owner ? owner->window() : nullptr);
    for (const QString &file : Files)
        form->AddPublishEntry(file);
    dialogs().runModal(*form);
}

}  // namespace qvzip

#include "moc_QVFTPUpload.cpp"
