#pragma once

#include <QDialog>
#include <QObject>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace qvzip {

class TUploadSession;

// "FTP Upload": the user picks a server profile, adjusts the files to publish and
// presses "&Upload Now...", which runs the upload session (TUploadSession).
class TfrmFTPUpload : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFTPUpload(QWidget *parent = nullptr);
    ~TfrmFTPUpload() override;
    TfrmFTPUpload(const TfrmFTPUpload &) = delete;
    TfrmFTPUpload &operator=(const TfrmFTPUpload &) = delete;

    // Appends an entry to the publish list (Execute's files).
    void AddPublishEntry(const QString &path);
    QStringList PublishEntries() const;
    // Binary mode for `path`, by BinaryExtensions (built at first use from "binext.txt"
    // in the program folder or the built-in list).
    bool IsBinaryFile(const QString &path);

    QStringList BinaryExtensions;
    TUploadSession *Session = nullptr;

    QWidget *pnlPublish = nullptr;
    QLabel *Label4 = nullptr;
    QComboBox *cbProfiles = nullptr;
    QToolButton *btnProfileAdd = nullptr;
    QToolButton *btnRemoveProfile = nullptr;
    QToolButton *btnEditProfile = nullptr;
    QLabel *imgAdvertisementOne = nullptr;
    QLabel *Label10 = nullptr;
    QToolButton *btnUploadAdd = nullptr;
    QToolButton *btnUploadRemove = nullptr;
    QListWidget *lbPublish = nullptr;
    QPushButton *btnPublishNow = nullptr;
    QLabel *lblProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnClose = nullptr;
};

// The component the zipping wizard hands a finished archive to: Files holds full local
// paths; Execute shows the upload dialog modally with them in its publish list.
class TQVFTPUpload : public QObject {
    Q_OBJECT
public:
    explicit TQVFTPUpload(QObject *parent = nullptr);

    QStringList Files;
    void Execute();
};

}  // namespace qvzip
