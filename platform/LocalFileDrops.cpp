#include "LocalFileDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace qvzip {

bool HasLocalFiles(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

QStringList LocalFilePaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime)
        return paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

bool AcceptLocalFileDrag(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // Enter and move events are drop events in Qt's classes.
        auto *drop = static_cast<QDropEvent *>(event);
        if (!HasLocalFiles(drop->mimeData()))
            return false;
        drop->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

}  // namespace qvzip
