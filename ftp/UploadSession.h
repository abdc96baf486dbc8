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
// owns the session. Files not sent when the session ends, or when it is destroyed, are
// forgotten: the next session sends only its own publish list. Destroying the session
// drops the connection without calling back into the dialog.
//
// Beyond the plain request cycle: a login without user name offers an anonymous one,
// a user name without password asks for it before connecting; a quit because a reply
// was not the one a step needs says so instead of reporting success; a refusal (550)
// of anything but a change of folder ends the session with the failure text; a
// transfer the server aborts (426) is answered with a fresh listing at most three
// times in a row; a server certificate the system does not vouch for is shown to the
// user, who may trust it for the profile.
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
    void RunRequest(net::FtpRequest request);
    bool StartRequest(net::FtpRequest request);
    QString WhyNotStarted(net::FtpRequest request) const;
    bool SettleLogin(QString &user, QString &password);
    void StartNextBatch();
    void SendNextFile();
    void SetSessionControls(bool running);
    void OpenBrowser();
    void DestroyBrowser();
    void SetHourglass(bool on);
    void OnTimeout();
    void OnProgress(qint64 sent);

    // UploadSession_Replies.cpp: the request-done event.
    void OnRequestDone(net::FtpRequest request, int error);
    void OnSuccess(net::FtpRequest request);
    void OnCwdDone();
    void OnMkdDone();
    void OnQuitDone();
    void OnError(net::FtpRequest request, int error);
    void OnCwdRefused();
    void OnCertificateRefused();
    void ReLogin();
    void QuitEarly();
    void Fail(net::FtpRequest request, int error);
    void SaveProfile();
    // An information box with Yes and No; true on Yes.
    bool Ask(const QString &text);
    void Inform(const QString &text);

    Controls m_controls;
    // Why the session quit before its files went out; replaces the success text.
    QString m_quitReason;
    // Consecutive transfers the server aborted, each answered by a new listing.
    int m_aborts426 = 0;
    // While our own Abort runs: the completions it causes are not replies.
    bool m_aborting = false;
    bool m_hourglass = false;
};

}  // namespace qvzip
