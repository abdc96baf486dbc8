#pragma once

#include "FtpSession.h"
#include "UploadView.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvzip::net {
class FtpClient;
class SftpClient;
class TransferClient;
enum class FtpRequest;
}

namespace qvzip {

class TProfile;

// The upload session the upload dialog runs when the user presses "&Upload Now...":
// connect and log in, change to the profile's initial remote folder, send the binary
// files in binary mode and then the others in ASCII mode, log out. Every step is one
// request of FtpClient, driven by its request-done event; the client's own step timer
// is the watchdog (a step that takes longer than its Timeout ends with 10060). When
// the remote folder does not exist it lists the server's folder and has the view open
// the host folder browser, through which the user picks or makes one.
//
// The session knows no widget: it talks to its window through UploadView, which may
// run modal loops. It survives whatever happens in them: the connection dropping, or
// its own deletion (it then touches nothing of itself afterwards). Files not sent when
// the session ends, or when it is destroyed, are forgotten: the next session sends only
// its own publish list. Destroying the session drops the connection (the client then
// tells the server ABOR, DELE of a file under way, QUIT) without calling the view.
//
// Beyond the plain request cycle: a login without user name offers an anonymous one,
// a user name without password asks for it before connecting; a quit because a reply
// was not the one a step needs says so instead of reporting success; a refusal (550)
// of anything but a change of folder or a folder made from the browser ends the session
// with the failure text, which tells the socket number in plain words and the server's
// reply; a login refused before the password was asked for is no wrong password and
// brings no re-login prompt; a transfer the server aborts (426) is answered with a
// fresh listing at most three times in a row; a server certificate the system does not
// vouch for, or one that changed since the user trusted it, is shown to the user, who
// may trust it for the profile; so is an SSH host key neither the profile nor the
// user's known_hosts names, while one that differs from theirs is refused with both
// fingerprints told and nothing to accept it with. Cancel during a transfer breaks off only the transfer,
// removes the cut-off file and logs out; so does a failed transfer. The listing file
// lives only until the browser has read it.
class UploadSession : public QObject, public FtpSession {
    Q_OBJECT
public:
    explicit UploadSession(UploadView &view, QObject *parent = nullptr);
    ~UploadSession() override;

    // "&Upload Now...".
    void StartUpload();
    // "&Cancel": asks, and on Yes ends the session (a transfer under way is broken off
    // and its partial file removed before logging out). True when the user confirmed.
    bool Cancel();

    // FtpSession, for the browser.
    void ChangeFolder(const QString &path) override;
    void CreateFolder(const QString &name) override;
    void Disconnect() override;
    void ContinueUpload() override;
    void SetPendingFolderName(const QString &name) override { PendingFolderName = name; }
    void SetSessionMode(FtpSessionMode mode) override { SessionMode = mode; }
    void SetBrowserActive(bool active) override { BrowserActive = active; }
    bool ControlConnected() const override;

    void SetStatus(const QString &text);
    void ListFolder(const QString &path);
    void EndSession();

    // The listing file: "WAPeDirL.txt" in the per-user data folder.
    static QString ListingFileName();

    // The client of the profile's protocol: an FtpClient for FTP and FTPS, an
    // SftpClient for SFTP; StartUpload makes the one the current profile needs.
    net::TransferClient *FtpClient = nullptr;
    // The same client as what it is, or null.
    net::FtpClient *Ftp() const;
    net::SftpClient *Sftp() const;
    FtpSessionMode SessionMode = FtpSessionMode::Normal;
    QString PendingFolderName;
    bool BrowserActive = false;
    bool ListingPending = false;
    QStringList BinaryFiles;
    QStringList TextFiles;

private:
    void UseClientFor(bool sftp);
    void DetachClient();
    void RunRequest(net::FtpRequest request);
    bool TryRequest(net::FtpRequest request);
    bool StartRequest(net::FtpRequest request);
    QString WhyNotStarted(net::FtpRequest request) const;
    bool SettleLogin(QString &user, QString &password);
    bool SettleSshLogin(QString &user, QString &password);
    void StartNextBatch();
    void SendNextFile();
    void SetSessionControls(bool running);
    void OpenBrowser();
    void DestroyBrowser();
    void RemoveListingFile();
    void SetHourglass(bool on);
    void OnProgress(qint64 sent);
    void ShowProgress(qint64 currentSent);
    void EndNow(const QString &status);

    // UploadSession_replies.cpp: the request-done event.
    void OnRequestDone(net::FtpRequest request, int error);
    void OnSuccess(net::FtpRequest request);
    void OnCwdDone();
    void OnMkdDone();
    void OnQuitDone();
    void OnError(net::FtpRequest request, int error);
    void OnCwdRefused();
    void OnMkdRefused();
    void OnCertificateRefused();
    void OnHostKeyRefused(int error);
    void TrustAndReconnect(const QString &question, const std::function<void(TProfile &)> &trust);
    void OnTimedOut();
    void OnCancelledTransfer(net::FtpRequest request, int error);
    void RemovePartialFile(const QString &before);
    void OnDeleDone(int error);
    void ReLogin();
    void LoginNeedsTls();
    void QuitEarly();
    void Fail(net::FtpRequest request, int error);
    QString FailureText(net::FtpRequest request, int error) const;
    // False when the session was deleted while the user was told of a failed save.
    [[nodiscard]] bool SaveProfile();

    UploadView &m_view;
    // The request whose completion the session waits for; completions of any other
    // (one ended by Abort, say) are no answer to anything and are dropped.
    net::FtpRequest m_awaiting{};
    // Why the session quit before its files went out; replaces the success text.
    QString m_quitReason;
    // Consecutive transfers the server aborted, each answered by a new listing.
    int m_transferAborts = 0;
    // Cancel broke off the transfer under way; its 426 is the user's doing.
    bool m_cancelling = false;
    // The status the partial file's fate is told after, while its DELE runs.
    QString m_beforeDele;
    // Set when a refused folder led to the listing: said beside the browser's status.
    QString m_refusedFolder;
    bool m_hourglass = false;
    bool m_loggedIn = false;
    // Progress of the batch.
    qint64 m_bytesTotal = 0;
    qint64 m_bytesDone = 0;
    qint64 m_currentSize = 0;
    int m_fileNumber = 0;
    int m_fileCount = 0;
};

}  // namespace qvzip
