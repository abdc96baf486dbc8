#pragma once

#include "StatusLabel.h"
#include "UploadView.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace qvzip {

class TFTPDirFrm;
class UploadSession;

// "FTP Upload": the user picks a server profile, adjusts the files to publish and
// presses "&Upload Now...", which runs the upload session (UploadSession).
//
// The dialog owns its session and deletes it with itself, so closing the dialog ends
// whatever upload is running and drops its connection. Opening selects the profile
// stored as the current server (or the first one) and loads it into CurrentProfile;
// choosing another profile loads that one. The publish list holds each path once.
// Every question goes through the dialog service. The dialog is its session's view:
// the status line (cut with "..." when long, whole in its tooltip and behind
// "Details..."), the progress bar over the bytes of the batch, the boxes and the host
// folder browser. Layout and pictures are in FTPUploadForm.cpp, the handlers of the two
// lists in FTPUploadForm_lists.cpp, the view in FTPUploadForm_view.cpp.
class TfrmFTPUpload : public QDialog, public UploadView {
    Q_OBJECT
public:
    explicit TfrmFTPUpload(QWidget *parent = nullptr);
    ~TfrmFTPUpload() override;
    TfrmFTPUpload(const TfrmFTPUpload &) = delete;
    TfrmFTPUpload &operator=(const TfrmFTPUpload &) = delete;

    // Appends an entry to the publish list (Execute's files).
    void AddPublishEntry(const QString &path);
    QStringList PublishEntries() const override;
    // Binary mode for `path`, by BinaryExtensions (built at first use from "binext.txt"
    // in BinaryExtensionsFolder or the built-in list).
    bool IsBinaryFile(const QString &path) override;

    // UploadView (FTPUploadForm_view.cpp).
    void SetStatus(const QString &text) override;
    void SetProgress(const UploadProgress &progress) override;
    void SetRunning(bool running) override;
    void SetHourglass(bool on) override;
    void Beep() override;
    bool Ask(const QString &text) override;
    bool Confirm(const QString &text) override;
    void Inform(const QString &text) override;
    void Warn(const QString &text) override;
    bool AskLogin(QString &user, QString &password, const QString &reason) override;
    bool AskTrustCertificate(const QString &text) override;
    bool AskPassphrase(const QString &keyFile, QString &passphrase) override;
    void OpenBrowser(FtpSession &session, const QString &path, const QString &listingFile, bool mlsd) override;
    void CloseBrowser() override;

    // Closing discards BinaryExtensions, so a changed "binext.txt" counts next time.
    void done(int result) override;

    QStringList BinaryExtensions;
    // Where "binext.txt" is looked for: the program folder.
    QString BinaryExtensionsFolder;
    UploadSession *Session = nullptr;
    // The open host folder browser, if any.
    QPointer<TFTPDirFrm> Browser;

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
    StatusLabel *lblProgress = nullptr;
    // Shows the whole status line in a box.
    QPushButton *btnStatusDetails = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // FTPUploadForm.cpp
    void buildProfileArea(QWidget *panel);
    void buildPublishArea(QWidget *panel);
    void buildSessionArea(QWidget *panel);
    void layOut();
    void connectControls();

    // FTPUploadForm_lists.cpp
    void LoadProfiles();
    void cbProfilesChange();
    void btnProfileEditClick(bool adding);
    void btnRemoveProfileClick();
    void btnUploadAddClick();
    void btnUploadRemoveClick();
    void lbPublishSelectionChange();
    void SelectPublishEntry(int row);
    void imgAdvertisementOneClick();

    void btnStatusDetailsClick();

    bool m_centred = false;
    bool m_hourglass = false;
};

}  // namespace qvzip
