// The upload session's answers to its requests' ends: which request follows which
// reply, and what the user is told or asked on the way.

#include "UploadSession.h"

#include "FtpClient.h"
#include "FtpReplyCode.h"
#include "NetErrorText.h"
#include "NetResult.h"
#include "Profile.h"
#include "SftpClient.h"
#include "SiteSettings.h"

#include <QPointer>
#include <QSslCertificate>

namespace qvzip {

using net::FtpRequest;
namespace FtpReplyCode = net::FtpReplyCode;
using net::NetError;

namespace {

// A server that keeps aborting transfers is not asked for a listing forever.
constexpr int kMaxRelistsAfterAbort = 3;

// Serves as status, as quit reason and as the text for EndNow, so a cancel reads the same
// whichever way it ends.
const QString kCancelledText = QStringLiteral("Upload cancelled by the user.");

// FTP replies and network errors arrive in the same int, told apart by range: 550 is a reply,
// 10060 is not.
bool IsReplyCode(int error) { return error >= 100 && error < 600; }

// Whether a STOR that ended so may have left part of the file on the server. A refusal
// of the command itself (550, 553, 532 ...) comes before any byte is stored; the
// end of a broken transfer (426, 451, 452, 552) or a connection that failed under way
// comes after some were.
bool MayHaveLeftPart(int error)
{
    // Anything that is no reply counts as yes, since the connection may have failed in mid-file:
    // 10060 and 426 give true, 550 gives false.
    return !IsReplyCode(error) || error == FtpReplyCode::TransferAborted || error == FtpReplyCode::LocalError
        || error == FtpReplyCode::InsufficientStorage || error == FtpReplyCode::StorageExceeded;
}

// A connection that went wrong under way, where what the server said last may tell why.
bool ConnectionBroke(int error)
{
    // FailureText uses this to decide whether the last reply is worth quoting. An unknown host or
    // a refused certificate is no broken connection and gives false.
    return error == net::code(NetError::Interrupted) || error == net::code(NetError::ConnectionAborted)
           || error == net::code(NetError::ConnectionReset);
}

// Builds the lines that follow the fingerprint in the trust question. Without a certificate the
// result is empty, and the question shows the fingerprint alone.
QString CertificateDetails(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    // A certificate can carry several common names or none: two are joined with a comma, none
    // reads "(not named)".
    const auto names = [](const QStringList &parts) {
        return parts.isEmpty() ? QStringLiteral("(not named)") : parts.join(QStringLiteral(", "));
    };
    // All four values go in through one arg call, which replaces the markers in a single pass, so
    // a "%3" inside a name from the certificate stays plain text.
    return QStringLiteral("\nIssued to: %1\nIssued by: %2\nValid from %3 to %4")
        .arg(names(certificate.subjectInfo(QSslCertificate::CommonName)),
             names(certificate.issuerInfo(QSslCertificate::CommonName)),
             certificate.effectiveDate().toString(Qt::ISODate), certificate.expiryDate().toString(Qt::ISODate));
}

}  // namespace

// Entry point for the end of a request. Cancelled transfers and Dele are taken out first, because
// their next step is to clean up and log out; the rest is split into success and error.
void UploadSession::OnRequestDone(FtpRequest request, int error)
{
    // Only the answer to the request we wait for moves the session on; what an Abort
    // ends, or a request of a session already over, is no answer to anything.
    if (request == FtpRequest::Abort || request == FtpRequest::None || request != m_awaiting)
        return;
    // Cleared before the handlers run, because they may start the next request and wait for that
    // one; clearing it afterwards would make its answer count as unexpected.
    m_awaiting = FtpRequest::None;
    // Tested before the error split, so that the 426 of a cancelled transfer brings no new
    // listing, and a Put that still finished does not send the next file.
    if (m_cancelling && (request == FtpRequest::Put || request == FtpRequest::Dir)) {
        OnCancelledTransfer(request, error);
        return;
    }
    if (request == FtpRequest::Dele) {
        OnDeleDone(error);
        return;
    }
    if (error == 0) {
        // Makes the limit one of aborts in a row: two aborts, a success and another abort leave
        // the count at 1.
        m_transferAborts = 0;
        OnSuccess(request);
    } else {
        OnError(request, error);
    }
}

// Chooses the next step after a request without error. Connect and Pass both lead to Pwd, which is
// the junction: it opens the browser, changes folder or starts sending. From then on SendNextFile
// is called after each type change and each finished file.
void UploadSession::OnSuccess(FtpRequest request)
{
    switch (request) {
    case FtpRequest::User:
        // A reply without error can still be the wrong one: unless the server asks for the
        // password, the session quits and tells the reply.
        if (FtpClient->LastReplyCode() == FtpReplyCode::NeedPassword)
            RunRequest(FtpRequest::Pass);
        else
            QuitEarly();
        return;
    case FtpRequest::Pass:
        if (FtpClient->LastReplyCode() == FtpReplyCode::LoggedIn) {
            // Logged in after a re-login: the session runs, as after a plain Connect.
            m_loggedIn = true;
            SetSessionControls(true);
            RunRequest(FtpRequest::Pwd);
        } else {
            QuitEarly();
        }
        return;
    case FtpRequest::Connect:
        // Also read by FailureText, which quotes the last reply after a broken connection if the
        // login had succeeded.
        m_loggedIn = true;
        SetSessionControls(true);
        if (Sftp())
            SetStatus(QStringLiteral("Connected to ") + FtpClient->HostName + QStringLiteral(" by SFTP, logged in ")
                      + FtpClient->LoginDescription());
        else
            SetStatus(QStringLiteral("Connected to ") + FtpClient->HostName);
        RunRequest(FtpRequest::Pwd);
        return;
    case FtpRequest::Pwd:
        // A pending listing goes first: HostDirName may still be set, and testing it earlier would
        // send a Cwd in place of opening the browser.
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
        // The listing is in, but the browser waits for the working folder; the Pwd case opens it
        // while ListingPending is set.
        RunRequest(FtpRequest::Pwd);
        return;
    case FtpRequest::Put:
        // The size is added and zeroed in one step, so a file counts once: with 3000 bytes done
        // and a file of 500, m_bytesDone becomes 3500 and nothing is left as under way for
        // ShowProgress(0).
        m_bytesDone += std::exchange(m_currentSize, 0);
        ShowProgress(0);
        SendNextFile();
        return;
    case FtpRequest::TypeBinary:
    case FtpRequest::TypeAscii:
        // A type change has sent no file, so the byte counts stay as they are.
        SendNextFile();
        return;
    case FtpRequest::Mkd:
        OnMkdDone();
        return;
    case FtpRequest::CDup:
        SetStatus(QStringLiteral("Attempting to create \"") + FtpClient->HostFileName + QStringLiteral("\" account..."));
        // The mode returns to Normal before Mkd, because OnMkdDone takes a folder made in
        // CreatingFolder mode for one of the browser's and would list it in place of announcing
        // the account.
        SessionMode = FtpSessionMode::Normal;
        RunRequest(FtpRequest::Mkd);
        return;
    case FtpRequest::Quit:
        OnQuitDone();
        return;
    // These do not arrive here: OnRequestDone hands Dele to OnDeleDone and drops Abort and None.
    case FtpRequest::Dele:
    case FtpRequest::Abort:
    case FtpRequest::None:
        return;
    }
}

// What an entered folder means depends on mode and browser, tested in this order: the name is
// taken, the pending folder can be made here, the folder is to be listed, or the files can go out.
void UploadSession::OnCwdDone()
{
    if (FtpClient->LastReplyCode() != FtpReplyCode::FileActionDone) {
        QuitEarly();
        return;
    }
    // Being able to enter the folder proves that it exists, so no account of that name can be
    // made.
    if (SessionMode == FtpSessionMode::CreatingFolder) {
        m_view.Beep();
        SetStatus(QStringLiteral("Account \"%1\" already exist. Try another name.").arg(FtpClient->HostFileName));
        SessionMode = FtpSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
    } else if (BrowserActive && !PendingFolderName.isEmpty()) {
        // Has to be set before CreateFolder: OnMkdDone and OnError both read the mode to know that
        // the new folder belongs to the browser.
        SessionMode = FtpSessionMode::CreatingFolder;
        CreateFolder(PendingFolderName);
    } else if (BrowserActive) {
        ListFolder(QString());
    } else {
        if (!FtpClient->HostDirName.isEmpty()) {
            // Saved after the server has accepted the folder. When SaveProfile returns false the
            // session has been deleted, so the caller must return without touching a member.
            CurrentProfile().HostDirName = FtpClient->HostDirName;
            if (!SaveProfile())
                return;
        }
        StartNextBatch();
    }
}

// The mode tells whose folder was made: CreatingFolder is the browser's, Normal with a
// HostFileName is a new account, and anything else logs out.
void UploadSession::OnMkdDone()
{
    SetHourglass(false);
    if (SessionMode == FtpSessionMode::CreatingFolder) {
        // A name left here would make the next OnCwdDone with the browser open try to create the
        // folder a second time.
        PendingFolderName.clear();
        SessionMode = FtpSessionMode::Normal;
        // The folder the browser shows, now with the new one in it.
        ListFolder(QString());
    } else if (SessionMode == FtpSessionMode::Normal && !FtpClient->HostFileName.isEmpty()) {
        m_view.Beep();
        const QString account = FtpClient->HostFileName;
        CurrentProfile().HostDirName = account;
        if (!SaveProfile())
            return;
        const QString question =
            QStringLiteral("Congratulations, the WAP Account \"%1\" was successfully created.").arg(account)
            + QStringLiteral(" Your ") + siteSettings().HostingSiteName
            + QStringLiteral(" WAP address is: http://%1/users/%2/").arg(FtpClient->HostName, account)
            + QStringLiteral("\r\n\r\nWould you like to continue to publish the current wireless site?");
        // Ask may run a modal loop in which this session is deleted. The QPointer then becomes
        // null, and as a local variable it can be tested without touching the session.
        QPointer<UploadSession> alive(this);
        const bool go = m_view.Ask(question);
        if (!alive)
            return;
        if (go) {
            // The new folder has not been entered yet. Cwd does that, and OnCwdDone goes on to the
            // batch if no browser is open.
            FtpClient->HostDirName = account;
            RunRequest(FtpRequest::Cwd);
        } else {
            SessionMode = FtpSessionMode::Ending;
            RunRequest(FtpRequest::Quit);
        }
    } else {
        SessionMode = FtpSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
    }
}

// A quit reason wins over the mode, because some endings set both: a cancelled transfer, for one,
// sets Ending and a reason. Without a reason, Normal means published and Ending means cancelled.
void UploadSession::OnQuitDone()
{
    if (!m_quitReason.isEmpty())
        SetStatus(m_quitReason);
    else if (SessionMode == FtpSessionMode::Normal)
        SetStatus(QStringLiteral("Publish to ") + FtpClient->HostName + QStringLiteral(" successful!"));
    else if (SessionMode == FtpSessionMode::Ending)
        SetStatus(kCancelledText);
    m_quitReason.clear();
    m_view.Beep();
    // Must come after the status is chosen, which depends on the mode; the next session then
    // starts in Normal.
    SessionMode = FtpSessionMode::Normal;
    EndSession();
}

// The server answered, but not as the step needs: log out, and say why afterwards.
void UploadSession::QuitEarly()
{
    // The reply is copied now, as the answer to Quit may take its place before OnQuitDone shows
    // the text.
    m_quitReason = QStringLiteral("Upload did not complete: the server answered \"%1\".").arg(FtpClient->LastResponse());
    RunRequest(FtpRequest::Quit);
}

// The order of the tests matters: errors with the same meaning for every request come before those
// that depend on the request, and what no branch takes ends in Fail.
void UploadSession::OnError(FtpRequest request, int error)
{
    if (error == net::code(NetError::TimedOut)) {
        OnTimedOut();
        return;
    }
    if (error == FtpReplyCode::TransferAborted) {
        // Counted before it is compared: the first three aborts in a row list the folder again,
        // the fourth gives 4 > 3 and fails.
        if (++m_transferAborts > kMaxRelistsAfterAbort)
            Fail(request, error);
        else
            ListFolder(QString());
        return;
    }
    // Servers answer a folder they will not make with 550; 521 is rare.
    if (request == FtpRequest::Mkd
        && (error == FtpReplyCode::FolderExists
            || (error == FtpReplyCode::FileUnavailable && SessionMode == FtpSessionMode::CreatingFolder))) {
        // A 550 to Mkd gets here in CreatingFolder mode. For an account, made in Normal mode, the
        // same 550 passes on to Fail and ends the session.
        OnMkdRefused();
        return;
    }
    if (error == FtpReplyCode::FolderExists) {
        m_view.Beep();
        return;
    }
    if (error == FtpReplyCode::NotLoggedIn) {
        // A 530 has three outcomes: after the login steps it quits with the reply; during an FTP
        // login whose password was not yet sent it goes to LoginNeedsTls; otherwise, and for SFTP
        // in any case, the user is asked to log in again.
        if (request != FtpRequest::User && request != FtpRequest::Pass && request != FtpRequest::Connect)
            QuitEarly();
        else if (!FtpClient->PasswordSent() && !Sftp())
            LoginNeedsTls();
        else
            ReLogin();
        return;
    }
    if (error == FtpReplyCode::FileUnavailable && request == FtpRequest::Cwd) {
        OnCwdRefused();
        return;
    }
    if ((error == net::code(NetError::HostKeyUnknown) || error == net::code(NetError::HostKeyChanged)
         || error == net::code(NetError::HostKeyRevoked))
        && request == FtpRequest::Connect && Sftp()) {
        // The test for Sftp() above is a precondition of this call, since the handler uses that
        // client without checking it for null.
        OnHostKeyRefused(error);
        return;
    }
    if (error == net::code(NetError::CertificateUntrusted) && request == FtpRequest::Connect) {
        OnCertificateRefused();
        return;
    }
    Fail(request, error);
}

// The connection stays and the browser with it, for the user's next choice.
void UploadSession::OnMkdRefused()
{
    SetHourglass(false);
    m_view.Beep();
    // The message needs a pending browser folder to name; a 521 to the Mkd of an account, in
    // Normal mode, just beeps.
    if (SessionMode == FtpSessionMode::CreatingFolder && !PendingFolderName.isEmpty())
        m_view.Inform(QStringLiteral("The folder \"%1\" could not be created.").arg(PendingFolderName)
                      + QStringLiteral(" Please try again."));
}

// In Normal mode the folder came from the settings or the browser and a listing lets the user
// choose another. In the other modes the refusal means that the name is free, and the user may
// create it as an account.
void UploadSession::OnCwdRefused()
{
    m_view.Beep();
    const QString folder = FtpClient->HostDirName;
    if (SessionMode == FtpSessionMode::Normal) {
        // The reply is quoted before ListFolder starts, because the listing brings replies of its
        // own.
        m_refusedFolder = QStringLiteral("The server refused the folder \"%1\": \"%2\"")
                              .arg(folder, FtpClient->LastResponse());
        // The folder did not change: the listing is of the one the session is in.
        ListFolder(QString());
        return;
    }
    const QString question = siteSettings().HostingWapSiteName
                             + QStringLiteral(" account \"%1\" is available. Would you like to create it?").arg(folder);
    QPointer<UploadSession> alive(this);
    const bool create = m_view.Ask(question);
    if (!alive)
        return;
    if (!create) {
        // No forgets the folder in client and profile alike; otherwise the refused name would
        // remain in both.
        FtpClient->HostDirName.clear();
        FtpClient->HostFileName.clear();
        CurrentProfile().HostDirName.clear();
        if (!SaveProfile())
            return;
        SessionMode = FtpSessionMode::Ending;
        RunRequest(FtpRequest::Quit);
        return;
    }
    // HostFileName holds the name for the steps ahead: CDup goes to the parent folder, Mkd makes
    // the account there, and OnMkdDone reads the name back to enter it.
    FtpClient->HostFileName = folder;
    SetStatus(QStringLiteral("Initializing \"") + folder + QStringLiteral("\" account..."));
    SessionMode = FtpSessionMode::CreatingFolder;
    RunRequest(FtpRequest::CDup);
}

void UploadSession::OnCertificateRefused()
{
    TProfile &profile = CurrentProfile();
    net::FtpClient *ftp = Ftp();
    // The certificate calls below belong to FtpClient, so with another kind of client the error is
    // reported as a plain failure.
    if (!ftp) {
        Fail(FtpRequest::Connect, net::code(NetError::CertificateUntrusted));
        return;
    }
    const QString fingerprint = ftp->PeerCertificateFingerprint();
    const QString details = CertificateDetails(ftp->PeerCertificate());
    QString question;
    // A changed certificate gets a sharper question with both fingerprints side by side, but it
    // can be accepted here, unlike a changed SSH host key.
    if (ftp->CertificateChanged())
        question = QStringLiteral("The certificate of %1 has CHANGED since it was trusted for the profile \"%2\". "
                                  "Someone may be listening in on the connection.\n\nTrusted before (SHA-256):\n%3"
                                  "\n\nShown now (SHA-256):\n%4\n%5\n\nTrust the new certificate instead?")
                       .arg(FtpClient->HostName, profile.Name, profile.TrustedCertificate, fingerprint, details);
    else
        question = QStringLiteral("The server's certificate could not be verified: %1\n\nSHA-256 fingerprint:\n%2\n%3"
                                  "\n\nTrust this certificate for the profile \"%4\"?")
                       .arg(ftp->CertificateProblem(), fingerprint, details, profile.Name);
    // The fingerprint is captured by value, so what gets stored is exactly the one the question
    // showed.
    TrustAndReconnect(question, [ftp, fingerprint](TProfile &trusting) {
        trusting.TrustedCertificate = fingerprint;
        ftp->TrustedCertificate = fingerprint;
    });
}

// The user is asked whether to trust what the server showed; Yes stores it in the
// profile (through `trust`, which also tells the client) and connects again.
void UploadSession::TrustAndReconnect(const QString &question, const std::function<void(TProfile &)> &trust)
{
    QPointer<UploadSession> alive(this);
    const bool yes = m_view.AskTrustCertificate(question);
    if (!alive)
        return;
    if (!yes) {
        // Connect did not succeed, so there is no login to close and no Quit is requested.
        EndNow(kCancelledText);
        return;
    }
    // The profile is fetched again after the prompt, not held by reference across it. It and the
    // client must both know the new trust before Connect runs, or the same refusal would come
    // back.
    trust(CurrentProfile());
    if (!SaveProfile())
        return;
    RunRequest(FtpRequest::Connect);
}

// An SSH host key nobody vouched for may be trusted for the profile; one that differs
// from the key the profile or known_hosts names is refused, and nothing here accepts it:
// the user must forget the old key on purpose first.
void UploadSession::OnHostKeyRefused(int error)
{
    // Not null here, as OnError calls this for an SFTP client alone. Of the three errors, revoked
    // and changed keys warn and end the session; an unknown key goes on to the trust question.
    net::SftpClient *sftp = Sftp();
    TProfile &profile = CurrentProfile();
    const QString host = FtpClient->HostName;
    if (error == net::code(NetError::HostKeyRevoked)) {
        m_view.Beep();
        QPointer<UploadSession> alive(this);
        m_view.Warn(QStringLiteral("WARNING: the host key of %1 (%2 %3) is marked revoked in %4. Nothing was sent.")
                        .arg(host, sftp->PeerHostKeyType(), sftp->PeerHostKey(), sftp->ExpectedHostKeySource()));
        if (!alive)
            return;
        EndNow(QStringLiteral("Upload refused: the host key of %1 is revoked.").arg(host));
        return;
    }
    if (error == net::code(NetError::HostKeyChanged)) {
        // The wording follows where the expected key came from. The exact text "the trusted host
        // key" stands for the profile, and the advice is to forget the key there; any other source
        // is shown by its own text, with advice about known_hosts.
        const QString text =
            QStringLiteral("WARNING: the host key of %1 has CHANGED. Someone may be listening in on the connection, "
                           "or the server was given a new key.\n\nExpected (%2):\n%3\n\nShown now (%4):\n%5\n\n"
                           "Nothing was sent. If the server's key was changed on purpose, %6 and try again.")
                .arg(host,
                     sftp->ExpectedHostKeySource() == QLatin1String("the trusted host key")
                         ? QStringLiteral("trusted for the profile \"%1\"").arg(profile.Name)
                         : QStringLiteral("in ") + sftp->ExpectedHostKeySource(),
                     sftp->ExpectedHostKey(), sftp->PeerHostKeyType(),
                     sftp->PeerHostKey(),
                     sftp->ExpectedHostKeySource() == QLatin1String("the trusted host key")
                         ? QStringLiteral("forget the trusted host key in the server profile \"%1\"").arg(profile.Name)
                         : QStringLiteral("remove the old key from the known_hosts file (ssh-keygen -R)"));
        m_view.Beep();
        QPointer<UploadSession> alive(this);
        m_view.Warn(text);
        if (!alive)
            return;
        // The client is read again after the warning, which is allowed because the check above has
        // shown that the session still exists.
        EndNow(QStringLiteral("Upload refused: the host key of %1 is not the one expected (%2 instead of %3).")
                   .arg(host, sftp->PeerHostKey(), sftp->ExpectedHostKey()));
        return;
    }
    const QString fingerprint = sftp->PeerHostKey();
    const QString question =
        QStringLiteral("The host key of %1 is not known: neither the server profile nor your known_hosts file names "
                       "it.\n\nKey type: %2\nFingerprint: %3\n\nCompare the fingerprint with the one the server's "
                       "owner gives (ssh-keygen -l -f on the server's key). Trust this host key for the profile \"%4\"?")
            .arg(host, sftp->PeerHostKeyType(), fingerprint, profile.Name);
    // Shares its path with certificates, but stores the key in TrustedHostKey of both profile and
    // SFTP client.
    TrustAndReconnect(question, [sftp, fingerprint](TProfile &trusting) {
        trusting.TrustedHostKey = fingerprint;
        sftp->TrustedHostKey = fingerprint;
    });
}

void UploadSession::OnTimedOut()
{
    // The session is ended before the message is shown. Inform may run a modal loop in which the
    // session is deleted, and since no member is used after it, no QPointer is needed.
    EndSession();
    m_view.Beep();
    m_view.Inform(QStringLiteral("Upload terminated by application due to a network or server-side timeout. Please try "
                                 "again."));
}

// A transfer Cancel broke off has ended; an upload leaves a cut-off file to remove.
void UploadSession::OnCancelledTransfer(FtpRequest request, int error)
{
    // Left set, it would make the next session's transfer count as cancelled.
    m_cancelling = false;
    // A Put that ended with 0 has stored its whole file, and a Dir stores none, so in both cases
    // there is nothing to remove and the session goes straight to Quit.
    if (request == FtpRequest::Put && error != 0 && FtpClient->LeavesPartialFile()) {
        RemovePartialFile(kCancelledText);
        return;
    }
    SessionMode = FtpSessionMode::Ending;
    m_quitReason = kCancelledText;
    SetStatus(kCancelledText);
    // If Quit cannot be started there will be no OnQuitDone to finish the session, so EndNow does
    // it here.
    if (!FtpClient->Connected() || !TryRequest(FtpRequest::Quit))
        EndNow(kCancelledText);
}

// Shared by a cancelled and a failed upload. The text passed in says why the upload ended; it is
// kept in m_beforeDele until OnDeleDone adds what became of the file.
void UploadSession::RemovePartialFile(const QString &before)
{
    SetStatus(before);
    m_beforeDele = before;
    // When Dele cannot run, the text is taken out of the member as it is used, so nothing is left
    // over for a later removal.
    if (!FtpClient->Connected() || !TryRequest(FtpRequest::Dele))
        EndNow(std::exchange(m_beforeDele, QString()));
}

// Joins both texts with a space: "Upload cancelled by the user." and a removed a.wml give "Upload
// cancelled by the user. The partial file "a.wml" was removed from the server." Whatever Dele
// brought, logging out comes next.
void UploadSession::OnDeleDone(int error)
{
    const QString name = FtpClient->HostFileName;
    QString text = std::exchange(m_beforeDele, QString()) + u' ';
    if (error == 0) {
        text += QStringLiteral("The partial file \"%1\" was removed from the server.").arg(name);
    } else {
        // LastResponse explains the failure if the server did answer; for a network error it would
        // be the reply to something earlier, so the error is put in plain words.
        const QString why = IsReplyCode(error)
                                ? QStringLiteral("the server answered \"%1\"").arg(FtpClient->LastResponse())
                                : net::PlainNetError(error, FtpClient->HostName, FtpClient->Port);
        text += QStringLiteral("The partial file \"%1\" remains on the server (%2).").arg(name, why);
    }
    SetStatus(text);
    // Carries the text past Quit. After a failed upload the mode may still be Normal, and without
    // a reason OnQuitDone would report a successful publish.
    m_quitReason = text;
    if (!FtpClient->Connected() || !TryRequest(FtpRequest::Quit))
        EndNow(text);
}

void UploadSession::ReLogin()
{
    m_view.Beep();
    // The prompt gets local copies; client and profile change after the user has confirmed, so
    // declining leaves both as they were.
    QString user = FtpClient->UserName;
    QString password = FtpClient->PassWord;
    const QString reason = QStringLiteral("The server refused the login: \"%1\"").arg(FtpClient->LastResponse());
    // SSH tried several ways to log in: the status says which, while the prompt asks.
    const QString refusal = Sftp() ? FtpClient->LastResponse() : QString();
    if (!refusal.isEmpty())
        SetStatus(refusal);
    QPointer<UploadSession> alive(this);
    const bool again = m_view.AskLogin(user, password, reason);
    if (!alive)
        return;
    if (!again) {
        // Both ways out below end in OnQuitDone, by the Quit request or by a direct call. It shows
        // the SSH refusal if there was one, and the plain cancel text otherwise.
        SessionMode = FtpSessionMode::Ending;
        if (!refusal.isEmpty())
            m_quitReason = refusal + u' ' + kCancelledText;
        // The server may have dropped the connection while the prompt was up.
        if (FtpClient->Connected())
            RunRequest(FtpRequest::Quit);
        else
            OnQuitDone();
        return;
    }
    TProfile &profile = CurrentProfile();
    // Client and profile must agree before the login is repeated, as the profile is what gets
    // saved and the client is what logs in.
    FtpClient->HostName = profile.HostName;
    FtpClient->UserName = user;
    FtpClient->PassWord = password;
    profile.UserName = user;
    profile.Password = password;
    if (!SaveProfile())
        return;
    // A server that dropped the connection along with the login hears it all again.
    RunRequest(FtpClient->Connected() ? FtpRequest::User : FtpRequest::Connect);
}

// A 530 before the password was asked for is no verdict on the password: the server
// will not log this user in as things are, most often because it wants encryption.
void UploadSession::LoginNeedsTls()
{
    QString text = QStringLiteral("The server would not log in \"%1\" and did not ask for a password: it answered "
                                  "\"%2\".")
                       .arg(FtpClient->UserName, FtpClient->LastResponse());
    // The hint is given for an FTP client with TLS switched off; with TLS already on, or with
    // SFTP, it would be of no use.
    if (Ftp() && !Ftp()->UseTLS)
        text += QStringLiteral(" If the server wants encryption, tick \"Use TLS\" in the server profile and try again.");
    m_view.Beep();
    EndNow(text);
}

// Ends the session for an error with no way on. An upload that may have left a part behind has it
// removed first: with the connection up and a client that leaves such files, a 552 to Put leads to
// Dele, while a 553 goes straight to EndNow.
void UploadSession::Fail(FtpRequest request, int error)
{
    // Built before anything else is sent, because it quotes the last response, which a Dele would
    // replace.
    const QString text = FailureText(request, error);
    if (request == FtpRequest::Put && MayHaveLeftPart(error) && FtpClient->Connected() && FtpClient->LeavesPartialFile()) {
        RemovePartialFile(text);
        return;
    }
    EndNow(text);
}

// Puts the text together from up to three parts: error number with request and hint, the error in
// plain words, and the server's reply.
QString UploadSession::FailureText(FtpRequest request, int error) const
{
    const QString hint = error == net::code(NetError::HostNotFound)
                             ? QStringLiteral("Please check your internet connection.")
                             : QStringLiteral("Check your server profile settings and try again.");
    QString text = QStringLiteral("Upload Failed (Error: %1 in Request: %2). %3")
                       .arg(QString::number(error), net::FtpRequestName(request), hint);
    const net::FtpClient *ftp = Ftp();
    // Through a proxy the connection is made to the proxy's address, so the plain text has to name
    // that host and port and not the FTP server's.
    const bool proxy = ftp && ftp->ConnectionType == net::FtpConnectionType::Proxy;
    const QString plain = net::PlainNetError(error, proxy ? ftp->ProxyServer : FtpClient->HostName,
                                        proxy ? ftp->ProxyPort : FtpClient->Port);
    if (!plain.isEmpty())
        text += u' ' + plain + u'.';
    const QString reply = FtpClient->LastResponse();
    // A reply code means the server's answer is itself the cause. For a broken connection the
    // reply is merely the last thing heard, so it is worded that way and left out before a login.
    if (IsReplyCode(error) && !reply.isEmpty())
        text += QStringLiteral(" The server answered \"%1\".").arg(reply);
    else if (m_loggedIn && !reply.isEmpty() && ConnectionBroke(error))
        text += QStringLiteral(" The server's last reply was \"%1\".").arg(reply);
    return text;
}

}  // namespace qvzip
