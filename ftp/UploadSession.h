#pragma once

#include "FtpSession.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace qvzip::net {
class FtpClient;
enum class FtpRequest;
}

namespace qvzip {

class TFTPDirFrm;

// The upload session the upload dialog runs when the user presses "&Upload Now...":
// connect and log in, change to the profile's initial remote folder, send the binary
// files in binary mode and then the others in ASCII mode, log out. Every step is one
// request of FtpClient, driven by its request-done event and guarded by the watchdog
// TimerTimeout. When the remote folder does not exist it lists the server's folder and
// opens the host folder browser (TFTPDirFrm) through which the user picks or makes one.
//
// The session writes the dialog's status line, progress bar and the enabled states of
// its Cancel button and profile box, which it is given at construction; the dialog
// owns the session.
class TUploadSession : public QObject, public IFtpSession {
    Q_OBJECT
public:
    struct Controls {
        QWidget *dialog = nullptr;  // parent of message boxes and the browser
        QLabel *lblProgress = nullptr;
        QProgressBar *ProgressBar = nullptr;
        QAbstractButton *btnCancel = nullptr;
        QComboBox *cbProfiles = nullptr;
        // The publish list's entries, in order.
        std::function<QStringList()> publishList;
        // Whether an entry goes out in binary mode.
        std::function<bool(const QString &path)> isBinaryFile;
    };

    explicit TUploadSession(const Controls &controls, QObject *parent = nullptr);
    ~TUploadSession() override;

    // "&Upload Now...".
    void StartUpload();
    // "&Cancel": asks, and on Yes ends the session. True when the user confirmed.
    bool Cancel();

    // IFtpSession, for the browser.
    void ChangeFolder(const QString &path) override;
    void CreateFolder(const QString &name) override;
    void Disconnect() override;
    void ContinueUpload() override;
    void SetPendingFolderName(const QString &name) override { PendingFolderName = name; }
    void SetSessionMode(TSessionMode mode) override { SessionMode = mode; }
    void SetBrowserActive(bool active) override { BrowserActive = active; }
    bool ControlConnected() const override;

    void SetStatus(const QString &text);
    void ListFolder(const QString &path);
    void EndSession();

    // The listing file: "WAPeDirL.txt" in the per-user data folder.
    static QString ListingFileName();

    net::FtpClient *FtpClient = nullptr;
    QTimer *TimerTimeout = nullptr;
    TSessionMode SessionMode = TSessionMode::Normal;
    QString PendingFolderName;
    bool BrowserActive = false;
    bool ListingPending = false;
    QStringList BinaryFiles;
    QStringList TextFiles;
    // The open browser, if any.
    QPointer<TFTPDirFrm> Browser;

private:
    Controls m_controls;
};

}  // namespace qvzip
