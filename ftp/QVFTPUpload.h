#pragma once

#include <QObject>
#include <QStringList>

namespace qvzip {

// The component the zipping wizard hands a finished archive to: Files holds full local
// paths; Execute shows the upload dialog modally with them in its publish list, and
// deletes the dialog (and with it any session still running) once it is closed.
class TQVFTPUpload : public QObject {
    Q_OBJECT
public:
    explicit TQVFTPUpload(QObject *parent = nullptr);

    QStringList Files;
    void Execute();
};

}  // namespace qvzip
