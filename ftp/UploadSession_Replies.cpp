// The upload session's answers to its requests' ends: which request follows which
// reply, and what the user is told or asked on the way.

#include "UploadSession.h"

#include "FtpClient.h"
#include "NetResult.h"
#include "Profile.h"
#include "Servers.h"
#include "SiteSettings.h"
#include "SystemServices.h"

#include <QTimer>

namespace qvzip {

using net::FtpRequest;
using net::NetError;

namespace {

// A server that keeps aborting transfers is not asked for a listing forever.
constexpr int kMaxRelistsAfterAbort = 3;
// FTP reply 426 says that a transfer was broken off; OnError answers it with a new listing while
// the count stays within the limit above.
constexpr int kTransferAborted = 426;

}  // namespace

// Takes the end of a request and sorts it: zero goes to OnSuccess, any other value to OnError,
// which reads it as an FTP reply code or as a NetError code. While m_aborting is set, nothing that
// ends moves the session on.
void TUploadSession::OnRequestDone(FtpRequest request, int error)
{
    // What our own Abort ends is no reply of the server.
    if (m_aborting || request == FtpRequest::Abort)
        return;
    if (error == 0) {
        // The limit is on aborts in a row, so a success starts the count afresh: 426, 426,
        // success, 426 leaves it at 1.
        m_aborts426 = 0;
        OnSuccess(request);
    } else {
        OnError(request, error);
    }
}

// Picks the next step from the request that just ended well. A plain run goes from Connect to Pwd,
// then to Cwd when HostDirName is set, then to StartNextBatch; User and Pass come in after ReLogin
// on a connection that still stands.
void TUploadSession::OnSuccess(FtpRequest request)
{
    switch (request) {
    case FtpRequest::User:
        // Ending without an error is not enough: 331, the request for a password, leads on to
        // Pass, and any other reply goes to QuitEarly.
        if (FtpClient->LastReplyCode() == 331)
            RunRequest(FtpRequest::Pass);
        else
            QuitEarly();
        return;
    case FtpRequest::Pass:
        if (FtpClient->LastReplyCode() == 230) {
            // Logged in after a re-login: the session runs, as after a plain Connect.
            SetSessionControls(true);
            RunRequest(FtpRequest::Pwd);
        } else {
            QuitEarly();
        }
        return;
    case FtpRequest::Connect:
        SetSessionControls(true);
        SetStatus(QStringLiteral("Connected to ") + FtpClient->HostName);
        RunRequest(FtpRequest::Pwd);
        return;
    case FtpRequest::Pwd:
        // Tested before HostDirName, so that a Pwd run after a listing opens the browser even when
        // a folder is set, which would otherwise send a Cwd.
        if (ListingPending)
            OpenBrowser();
        else if (!FtpClient->HostDirName.isEmpty())
            RunRequest(FtpRequest::Cwd);
        else
            StartNextBatch();
        return;
    case FtpRequest::Cwd:
        OnCwdDone();
        return;
    case FtpRequest::Dir:
        // The browser does not open here but in the Pwd case, once the server has told the working
        // folder.
        RunRequest(FtpRequest::Pwd);
        return;
    case FtpRequest::TypeBinary:
    case FtpRequest::TypeAscii:
    case FtpRequest::Put:
        SendNextFile();
        return;
    case FtpRequest::Mkd:
        OnMkdDone();
        return;
    case FtpRequest::CDup:
        SetStatus(QStringLiteral("Attempting to create \"") + FtpClient->HostFileName + QStringLiteral("\" account..."));
        // Normal mode during this Mkd is how OnMkdDone tells a new account from a folder made in
        // the browser, which runs in CreatingFolder mode.
        SessionMode = TSessionMode::Normal;
        RunRequest(FtpRequest::Mkd);
        return;
    case FtpRequest::Quit:
        OnQuitDone();
        return;
    case FtpRequest::Dele:
    case FtpRequest::Abort:
    case FtpRequest::None:
        return;
    }
}

// A changed folder means different things by mode: a name already taken, a place to make the
// browser's pending folder, a folder to list, or the place to publish to.
void TUploadSession::OnCwdDone()
{
    if (FtpClient->LastReplyCode() != 250) {
        QuitEarly();
        return;
    }
    // In this mode a folder that can be entered is one that already exists, so the name is taken
    // and the session logs out.
    if (SessionMode == TSessionMode::CreatingFolder) {
        TimerTimeout->stop();
        Beep();
        SetStatus(QStringLiteral("Account \"%1\" already exist. Try another name.").arg(FtpClient->HostFileName));
        SessionMode = TSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
    } else if (BrowserActive && !PendingFolderName.isEmpty()) {
        // Set before CreateFolder, so that OnMkdDone lists the folder again instead of announcing
        // a new account.
        SessionMode = TSessionMode::CreatingFolder;
        CreateFolder(PendingFolderName);
    } else if (BrowserActive) {
        ListFolder(QString());
    } else {
        if (!FtpClient->HostDirName.isEmpty()) {
            // The profile takes over the folder after the server has let the session into it, so a
            // name refused by Cwd is not stored here.
            CurrentProfile().HostDirName = FtpClient->HostDirName;
            SaveProfile();
        }
        StartNextBatch();
    }
}

void TUploadSession::OnMkdDone()
{
    SetHourglass(false);
    if (SessionMode == TSessionMode::CreatingFolder) {
        // Left set, it would make the next OnCwdDone with an open browser create the same folder
        // again.
        PendingFolderName.clear();
        SessionMode = TSessionMode::Normal;
        // The folder the browser shows, now with the new one in it.
        ListFolder(QString());
    } else if (SessionMode == TSessionMode::Normal && !FtpClient->HostFileName.isEmpty()) {
        TimerTimeout->stop();
        Beep();
        const QString account = FtpClient->HostFileName;
        CurrentProfile().HostDirName = account;
        SaveProfile();
        const QString question =
            QStringLiteral("Congratulations, the WAP Account \"%1\" was successfully created.").arg(account)
            + QStringLiteral(" Your ") + siteSettings().HostingSiteName
            + QStringLiteral(" WAP address is: http://%1/users/%2/").arg(FtpClient->HostName, account)
            + QStringLiteral("\r\n\r\nWould you like to continue to publish the current wireless site?");
        if (Ask(question)) {
            // Mkd makes the folder but does not enter it, so a Cwd follows; with no browser open,
            // OnCwdDone then starts the batch.
            FtpClient->HostDirName = account;
            RunRequest(FtpRequest::Cwd);
        } else {
            SessionMode = TSessionMode::Ending;
            RunRequest(FtpRequest::Quit);
        }
    } else {
        SessionMode = TSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
    }
}

void TUploadSession::OnQuitDone()
{
    if (SessionMode == TSessionMode::Normal)
        SetStatus(m_quitReason.isEmpty()
                      ? QStringLiteral("Publish to ") + FtpClient->HostName + QStringLiteral(" successful!")
                      : m_quitReason);
    else if (SessionMode == TSessionMode::Ending)
        SetStatus(QStringLiteral("Upload cancelled by the user."));
    // Cleared so that a later session's Quit does not repeat this reason.
    m_quitReason.clear();
    Beep();
    // Reset after the status is chosen, since the mode tells a finished publish (Normal) from a
    // cancelled one (Ending).
    SessionMode = TSessionMode::Normal;
    EndSession();
}

// The server answered, but not as the step needs: log out, and say why afterwards.
void TUploadSession::QuitEarly()
{
    // The reply is copied before Quit runs, because by the time OnQuitDone shows it the last
    // response may be another one.
    m_quitReason = QStringLiteral("Upload did not complete: the server answered \"%1\".").arg(FtpClient->LastResponse());
    RunRequest(FtpRequest::Quit);
}

void TUploadSession::OnError(FtpRequest request, int error)
{
    if (error == kTransferAborted) {
        // The count goes up before the test: aborts 1, 2 and 3 each bring a new listing, and the
        // fourth makes 4 > 3 and fails.
        if (++m_aborts426 > kMaxRelistsAfterAbort)
            Fail(request, error);
        else
            ListFolder(QString());
        return;
    }
    // No request is started here: the session waits for the user, which is why the timer stops
    // first.
    if (error == 521) {
        TimerTimeout->stop();
        // The browser stays for the user's next choice.
        SetHourglass(false);
        Beep();
        if (SessionMode == TSessionMode::CreatingFolder && !PendingFolderName.isEmpty())
            Inform(QStringLiteral("The folder \"%1\" could not be created.").arg(PendingFolderName)
                   + QStringLiteral(" Please try again."));
        return;
    }
    if (error == 530) {
        // A 530 to a login step asks for name and password again; to any later step it ends the
        // session with the server's reply as the reason.
        if (request == FtpRequest::User || request == FtpRequest::Pass || request == FtpRequest::Connect)
            ReLogin();
        else
            QuitEarly();
        return;
    }
    if (error == 550 && request == FtpRequest::Cwd) {
        OnCwdRefused();
        return;
    }
    if (error == net::code(NetError::CertificateUntrusted) && request == FtpRequest::Connect) {
        OnCertificateRefused();
        return;
    }
    Fail(request, error);
}

// In Normal mode a refused folder leads to a listing to choose from. In the other modes it is
// offered as a new account, made by CDup, then Mkd, then Cwd.
void TUploadSession::OnCwdRefused()
{
    TimerTimeout->stop();
    Beep();
    if (SessionMode == TSessionMode::Normal) {
        ListFolder(FtpClient->DirResult());
        return;
    }
    const QString folder = FtpClient->HostDirName;
    const QString question = siteSettings().HostingWapSiteName
                             + QStringLiteral(" account \"%1\" is available. Would you like to create it?").arg(folder);
    if (!Ask(question)) {
        // A declined folder is forgotten in the client and in the profile, so neither goes on
        // naming one the server refused.
        FtpClient->HostDirName.clear();
        FtpClient->HostFileName.clear();
        CurrentProfile().HostDirName.clear();
        SaveProfile();
        SessionMode = TSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
        return;
    }
    // HostFileName carries the name through CDup and Mkd; OnMkdDone reads the account from it.
    FtpClient->HostFileName = folder;
    SetStatus(QStringLiteral("Initializing \"") + folder + QStringLiteral("\" account..."));
    SessionMode = TSessionMode::CreatingFolder;
    RunRequest(FtpRequest::CDup);
}

// Yes stores the fingerprint and starts over with Connect; No ends the session without a Quit
// request.
void TUploadSession::OnCertificateRefused()
{
    TimerTimeout->stop();
    TProfile &profile = CurrentProfile();
    const QString fingerprint = FtpClient->PeerCertificateFingerprint();
    const QString question = QStringLiteral("The server's certificate could not be verified: %1\n\nSHA-256 "
                                            "fingerprint:\n%2\n\nTrust this certificate for the profile \"%3\"?")
                                 .arg(FtpClient->CertificateProblem(), fingerprint, profile.Name);
    if (!Ask(question)) {
        EndSession();
        SetStatus(QStringLiteral("Upload cancelled by the user."));
        return;
    }
    profile.TrustedCertificate = fingerprint;
    SaveProfile();
    // The client has a field of its own for the fingerprint, so it must be set beside the
    // profile's before Connect runs again.
    FtpClient->TrustedCertificate = fingerprint;
    RunRequest(FtpRequest::Connect);
}

// The prompt works on local copies, so a cancelled prompt leaves client and profile as they were;
// on Yes both get the same name and password.
void TUploadSession::ReLogin()
{
    TimerTimeout->stop();
    Beep();
    QString user = FtpClient->UserName;
    QString password = FtpClient->PassWord;
    if (!AskReLogin(m_controls.dialog, user, password)) {
        SessionMode = TSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
        return;
    }
    TProfile &profile = CurrentProfile();
    FtpClient->HostName = profile.HostName;
    FtpClient->UserName = user;
    FtpClient->PassWord = password;
    profile.UserName = user;
    profile.Password = password;
    SaveProfile();
    // A server that dropped the connection along with the login hears it all again.
    RunRequest(FtpClient->Connected() ? FtpRequest::User : FtpRequest::Connect);
}

void TUploadSession::Fail(FtpRequest request, int error)
{
    SetSessionControls(false);
    EndSession();
    // An unresolved host name points to the internet connection; every other error points to the
    // profile.
    const QString hint = error == net::code(NetError::HostNotFound)
                             ? QStringLiteral("Please check your internet connection.")
                             : QStringLiteral("Check your server profile settings and try again.");
    SetStatus(QStringLiteral("Upload Failed (Error: %1 in Request: %2). %3")
                  .arg(QString::number(error), net::FtpRequestName(request), hint));
}

}  // namespace qvzip
