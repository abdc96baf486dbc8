/*
 * Carries out one upload as a chain of requests, of which one at a time is awaited in m_awaiting.
 * StartUpload settles the login, sorts the files into a binary and a text queue, sets up the FTP
 * or SFTP client and starts Connect; the client reports back through the callbacks that
 * UseClientFor installs. StartNextBatch and SendNextFile work through the queues, and EndSession
 * puts everything back to idle. Questions and messages go through m_view, and the session may be
 * deleted while one is open, so a QPointer is tested after them before any member is used.
 */
#include "UploadSession.h"

#include "FtpClient.h"
#include "NetResult.h"
#include "Profile.h"
#include "SftpClient.h"
#include "SystemServices.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace qvzip {

using net::FtpRequest;

namespace {

// "host" or "host:port"; the port defaults to FTP's own.
void SplitProxy(const QString &text, QString &host, quint16 &port)
{
    // "proxy:8080" gives the host "proxy" and port 8080, and "proxy" alone gets port 21.
    host = text.trimmed();
    port = 21;
    const qsizetype colon = host.lastIndexOf(u':');
    // Without a colon, with one in front, or with several, as in an IPv6 address, the text is
    // taken whole as the host.
    if (colon <= 0 || host.count(u':') != 1)
        return;
    bool ok = false;
    // A port that is 0, above 65535 or no number leaves the host uncut, colon included, and the
    // port at 21.
    const quint16 value = host.mid(colon + 1).toUShort(&ok);
    if (ok && value != 0) {
        port = value;
        host.truncate(colon);
    }
}

}  // namespace

UploadSession::UploadSession(UploadView &view, QObject *parent) : QObject(parent), m_view(view)
{
    // From here on a client exists between calls, so methods such as ControlConnected can use
    // FtpClient without a test.
    UseClientFor(false);
}

UploadSession::~UploadSession()
{
    // The window may be half gone: nothing the connection still reports may reach it.
    m_awaiting = FtpRequest::None;
    // Done here and not left to QObject, which would delete the child client only after this
    // object's members are gone.
    DetachClient();
    RemoveListingFile();
}

// At most one of these two is not null; that is how the rest of the code tells which protocol is
// in use.
net::FtpClient *UploadSession::Ftp() const { return qobject_cast<net::FtpClient *>(FtpClient); }
net::SftpClient *UploadSession::Sftp() const { return qobject_cast<net::SftpClient *>(FtpClient); }

// The client stays while the protocol does, with whatever was set on it.
void UploadSession::UseClientFor(bool sftp)
{
    if (FtpClient && (Sftp() != nullptr) == sftp)
        return;
    DetachClient();
    if (sftp) {
        // The callbacks capture this session, so DetachClient has to clear them before the client
        // goes.
        auto *client = new net::SftpClient(this);
        client->OnRequestDone = [this](net::SftpClient *, FtpRequest request, int error) { OnRequestDone(request, error); };
        client->OnProgress = [this](net::SftpClient *, qint64 sent, qint64) { OnProgress(sent); };
        client->OnPassphrase = [this](net::SftpClient *, const QString &keyFile, QString &passphrase) {
            return m_view.AskPassphrase(keyFile, passphrase);
        };
        FtpClient = client;
    } else {
        auto *client = new net::FtpClient(this);
        client->OnRequestDone = [this](net::FtpClient *, FtpRequest request, int error) { OnRequestDone(request, error); };
        client->OnProgress = [this](net::FtpClient *, qint64 sent, qint64) { OnProgress(sent); };
        FtpClient = client;
    }
}

// Leaves FtpClient null; a caller that goes on working has to create the next client, as
// UseClientFor does.
void UploadSession::DetachClient()
{
    if (!FtpClient)
        return;
    // The callbacks are cleared before Abort, so that nothing it reports gets back into the
    // session.
    if (net::FtpClient *ftp = Ftp()) {
        ftp->OnRequestDone = nullptr;
        ftp->OnProgress = nullptr;
    } else if (net::SftpClient *sftp = Sftp()) {
        sftp->OnRequestDone = nullptr;
        sftp->OnProgress = nullptr;
        sftp->OnPassphrase = nullptr;
    }
    FtpClient->Abort();
    // The member is already null while the client's destructor runs.
    delete std::exchange(FtpClient, nullptr);
}

// Nothing is queued or changed on the client until the login is settled, so a user who backs out
// there leaves the queues as they were.
void UploadSession::StartUpload()
{
    if (ControlConnected()) {
        // The order inside these conditions counts: `alive` has to be read after the question has
        // been answered.
        QPointer<UploadSession> alive(this);
        if (!m_view.Ask(QStringLiteral("The FTP upload client is currently busy. Would you like to terminate the "
                                       "current session?"))
            || !alive)
            return;
        if (!m_view.Confirm(QStringLiteral("Do you really want to terminate the current upload session?")) || !alive)
            return;
        // A new session follows at once: the old one goes now, not after a polite logout.
        EndNow(QStringLiteral("Upload cancelled by the user."));
        if (ControlConnected())
            return;
    }
    const QStringList entries = m_view.PublishEntries();
    // Files already waiting in the two queues are enough to start, even when the view lists none.
    if (entries.isEmpty() && BinaryFiles.isEmpty() && TextFiles.isEmpty())
        return;

    TProfile &profile = CurrentProfile();
    // Copies, because an anonymous login is meant for this session and must not end up in the
    // stored profile.
    QString user = profile.UserName;
    QString password = profile.Password;
    QPointer<UploadSession> alive(this);
    if (!(profile.UseSftp ? SettleSshLogin(user, password) : SettleLogin(user, password)) || !alive)
        return;

    for (const QString &entry : entries) {
        if (m_view.IsBinaryFile(entry))
            BinaryFiles << entry;
        else
            TextFiles << entry;
    }
    // Counted before the first file is sent, since SendNextFile takes the entries out of the
    // queues.
    m_fileCount = int(BinaryFiles.size() + TextFiles.size());
    m_fileNumber = 0;
    m_bytesDone = 0;
    m_currentSize = 0;
    m_bytesTotal = 0;
    for (const QStringList *files : {&BinaryFiles, &TextFiles})
        for (const QString &file : *files)
            m_bytesTotal += QFileInfo(file).size();
    ShowProgress(0);

    // Clears what an earlier session may have left behind, so that its cancel or refused folder
    // does not affect this one.
    SessionMode = FtpSessionMode::Normal;
    m_quitReason.clear();
    m_beforeDele.clear();
    m_refusedFolder.clear();
    m_transferAborts = 0;
    m_cancelling = false;
    m_loggedIn = false;
    // May replace the client, so it comes before the fields are filled in.
    UseClientFor(profile.UseSftp);
    FtpClient->HostDirName = profile.HostDirName;
    FtpClient->UserName = user;
    FtpClient->HostName = profile.HostName;
    FtpClient->PassWord = password;
    bool portOk = false;
    // "70000" and "abc" both fail to convert.
    const quint16 port = profile.Port.trimmed().toUShort(&portOk);
    // A port that is no number is tried as 0, which the connection refuses.
    FtpClient->Port = portOk ? port : 0;
    SetStatus(QStringLiteral("Preparing to publish to %1...").arg(profile.HostName));
    if (net::SftpClient *sftp = Sftp()) {
        sftp->TrustedHostKey = profile.TrustedHostKey;
    } else if (net::FtpClient *ftp = Ftp()) {
        ftp->UseTLS = profile.UseTLS;
        ftp->TrustedCertificate = profile.TrustedCertificate;
        // The client can be the one from the last session, so the direct case is set explicitly
        // and the old proxy is cleared.
        if (profile.UseProxyServer) {
            ftp->ConnectionType = net::FtpConnectionType::Proxy;
            SplitProxy(profile.ProxyServer, ftp->ProxyServer, ftp->ProxyPort);
        } else {
            ftp->ConnectionType = net::FtpConnectionType::Direct;
            ftp->ProxyServer.clear();
        }
        ftp->Passive = profile.PassiveMode;
    }
    RunRequest(FtpRequest::Connect);
}

// A server would keep a login without name or password waiting for what never comes;
// the user is asked instead, before anything is sent. False when nothing is to start.
bool UploadSession::SettleLogin(QString &user, QString &password)
{
    // Two separate gaps are handled in turn: a name without a password, then no name. If the user
    // empties the name in the first prompt, the second question follows.
    QPointer<UploadSession> alive(this);
    if (!user.isEmpty() && password.isEmpty()) {
        if (!m_view.AskLogin(user, password, QStringLiteral("The profile has no password.")) || !alive)
            return false;
        TProfile &profile = CurrentProfile();
        profile.UserName = user;
        profile.Password = password;
        // A failed save alone does not stop the upload; false means the session went away during
        // the warning.
        if (!SaveProfile())
            return false;
    }
    if (user.isEmpty()) {
        if (!m_view.Ask(QStringLiteral("The profile has no user name. Log in anonymously?")) || !alive)
            return false;
        // Set in the caller's copies alone; the profile keeps its empty name.
        user = QStringLiteral("anonymous");
        if (password.isEmpty())
            password = QStringLiteral("guest@");
    }
    return true;
}

// SSH logs in with keys as well as passwords: only a missing user name is asked for.
bool UploadSession::SettleSshLogin(QString &user, QString &password)
{
    // An empty password passes, as a key may do the login.
    if (!user.isEmpty())
        return true;
    QPointer<UploadSession> alive(this);
    if (!m_view.AskLogin(user, password, QStringLiteral("The profile has no user name.")) || !alive || user.isEmpty())
        return false;
    TProfile &profile = CurrentProfile();
    profile.UserName = user;
    profile.Password = password;
    return SaveProfile();
}

// Starts a request or tells the user why it could not. If another request is still awaited, the
// warning is all, and that one goes on. A refused Mkd or Cwd on a live connection leaves the
// session open for another choice. EndSession calls back into here with Abort, which returns early
// above the warning, so the two cannot chase each other.
void UploadSession::RunRequest(FtpRequest request)
{
    if (TryRequest(request))
        return;
    // An Abort with no connection to drop has nothing to report.
    if (request == FtpRequest::Abort)
        return;
    const QString why = WhyNotStarted(request) + QStringLiteral("LastResponse=") + FtpClient->LastResponse();
    // Nothing runs that could still end the session, and no window waits for the user
    // to choose again: it ends here, or would wait forever.
    const bool stuck = m_awaiting == FtpRequest::None && (!FtpClient->Connected() || request == FtpRequest::Put);
    QPointer<UploadSession> alive(this);
    m_view.Warn(why);
    if (!alive || !stuck)
        return;
    // A refused Put gets a status of its own; after other requests the last status text stays.
    if (request == FtpRequest::Put)
        EndNow(FailureText(request, net::code(net::NetError::LocalFileUnreadable)));
    else
        EndSession();
}

// Starts the request and waits for its answer; false, and nothing changed, when the
// client refused to start it.
bool UploadSession::TryRequest(FtpRequest request)
{
    // m_awaiting stays as it is for Abort; EndSession has already cleared it.
    if (request == FtpRequest::Abort)
        return StartRequest(request);
    // Set before the start, so that an answer given from within the call finds the right request.
    const FtpRequest before = std::exchange(m_awaiting, request);
    if (StartRequest(request))
        return true;
    m_awaiting = before;
    return false;
}

// The switch has no default, which lets compilers warn about a request added to the enum but not
// here.
bool UploadSession::StartRequest(FtpRequest request)
{
    net::TransferClient &c = *FtpClient;
    switch (request) {
    case FtpRequest::Connect: return c.Connect();
    case FtpRequest::User: return c.User();
    case FtpRequest::Pass: return c.Pass();
    case FtpRequest::Pwd: return c.Pwd();
    case FtpRequest::Cwd: return c.Cwd();
    case FtpRequest::CDup: return c.CDup();
    case FtpRequest::Mkd: return c.Mkd();
    case FtpRequest::Dir: return c.Dir();
    case FtpRequest::TypeBinary: return c.TypeBinary();
    case FtpRequest::TypeAscii: return c.TypeAscii();
    case FtpRequest::Put: return c.Put();
    case FtpRequest::Quit: return c.Quit();
    case FtpRequest::Dele: return c.Dele();
    case FtpRequest::Abort: return c.Abort();
    case FtpRequest::None: break;
    }
    return false;
}

// The client only says no; the likely reason is told from what it was given.
QString UploadSession::WhyNotStarted(FtpRequest request) const
{
    // The cases go from the most certain cause to a general one. Readability is tested for Put
    // alone, because the local file of Dir is written by the listing and need not exist yet.
    const QString name = net::FtpRequestName(request);
    QString why;
    if (request == FtpRequest::Connect)
        why = FtpClient->Connected() ? QStringLiteral("the client is already connected")
                                     : QStringLiteral("the server address or user name is missing or not usable");
    else if (!FtpClient->Connected())
        why = QStringLiteral("the client is not connected");
    else if ((request == FtpRequest::Put || request == FtpRequest::Dir)
             && (FtpClient->LocalFileName.isEmpty()
                 || (request == FtpRequest::Put && !QFileInfo(FtpClient->LocalFileName).isReadable())))
        why = QStringLiteral("the local file \"%1\" cannot be used").arg(FtpClient->LocalFileName);
    else
        why = QStringLiteral("the client is busy with another request, or a name it needs is empty");
    return QStringLiteral("%1 could not start: %2.\n").arg(name, why);
}

void UploadSession::OnProgress(qint64 sent)
{
    // Bytes still on their way while the transfer is broken off: the status says that.
    if (m_cancelling)
        return;
    // The file name is filled in together with the number, and the file count is formatted apart,
    // so a "%1" or "%2" within a file name is not taken for a place to fill.
    SetStatus(QStringLiteral("Processing %1 bytes of %2...").arg(QString::number(sent), FtpClient->HostFileName)
              + QStringLiteral(" (file %1 of %2)").arg(m_fileNumber).arg(m_fileCount));
    ShowProgress(sent);
}

void UploadSession::ShowProgress(qint64 currentSent)
{
    // With m_bytesDone at 100, 20 bytes sent and a total of 150, the view gets 120 of 150.
    m_view.SetProgress({m_bytesDone + currentSent, m_bytesTotal, m_fileNumber, m_fileCount});
}

// Binary files go first, then text files, and with both queues empty the session logs out.
void UploadSession::StartNextBatch()
{
    if (!BinaryFiles.isEmpty())
        RunRequest(FtpRequest::TypeBinary);
    else if (!TextFiles.isEmpty())
        RunRequest(FtpRequest::TypeAscii);
    else
        RunRequest(FtpRequest::Quit);
}

void UploadSession::SendNextFile()
{
    // The client's transfer type picks the queue, so each file goes out in the type last set. An
    // empty queue leads back to StartNextBatch, which sets the type for the other one.
    QStringList &files = FtpClient->Binary ? BinaryFiles : TextFiles;
    if (files.isEmpty()) {
        StartNextBatch();
        return;
    }
    // Taken out before it is sent: the queues hold the files not started yet.
    const QString entry = files.takeFirst();
    ++m_fileNumber;
    m_currentSize = QFileInfo(entry).size();
    ShowProgress(0);
    // "/a/b/c.zip" is stored on the server as "c.zip".
    FtpClient->HostFileName = QFileInfo(entry).fileName();
    FtpClient->LocalFileName = entry;
    SetStatus(QStringLiteral("Sending ") + FtpClient->HostFileName + QStringLiteral("...")
              + QStringLiteral(" (file %1 of %2)").arg(m_fileNumber).arg(m_fileCount));
    RunRequest(FtpRequest::Put);
}

void UploadSession::SetSessionControls(bool running) { m_view.SetRunning(running); }

void UploadSession::EndSession()
{
    // Cleared before Abort, so that the session counts as waiting for nothing when the connection
    // drops. With no connection Abort is refused silently, so this can be called at any time.
    m_awaiting = FtpRequest::None;
    m_cancelling = false;
    RunRequest(FtpRequest::Abort);
    m_bytesDone = m_bytesTotal = m_currentSize = 0;
    m_fileNumber = m_fileCount = 0;
    m_view.SetProgress({});
    PendingFolderName.clear();
    ListingPending = false;
    SetSessionControls(false);
    BinaryFiles.clear();
    TextFiles.clear();
    DestroyBrowser();
    RemoveListingFile();
    SetHourglass(false);
}

// Ends the session at once (the connection is dropped) and says how it ended.
void UploadSession::EndNow(const QString &status)
{
    // The status is set last, so the text about the ending is the one that stays.
    EndSession();
    SetStatus(status);
}

// True means the session has ended or is about to; false means the user said no or the session is
// gone.
bool UploadSession::Cancel()
{
    QPointer<UploadSession> alive(this);
    if (!m_view.Confirm(QStringLiteral("Do you really want to terminate the current upload session?")) || !alive)
        return false;
    const bool transferring = m_awaiting == FtpRequest::Put || m_awaiting == FtpRequest::Dir;
    // A running transfer is first broken off with the login kept. A second Cancel finds
    // m_cancelling set and drops the connection instead.
    if (transferring && !m_cancelling && FtpClient->CancelTransfer()) {
        // The transfer ends with 426; the partial file is removed before logging out.
        m_cancelling = true;
        SetStatus(m_awaiting == FtpRequest::Put
                      ? QStringLiteral("Cancelling the upload of \"%1\"...").arg(FtpClient->HostFileName)
                      : QStringLiteral("Cancelling..."));
        return true;
    }
    EndNow(QStringLiteral("Upload cancelled by the user."));
    return true;
}

void UploadSession::ChangeFolder(const QString &path)
{
    SetStatus(QStringLiteral("Changing folder to %1...").arg(path));
    FtpClient->HostDirName = path;
    RunRequest(FtpRequest::Cwd);
}

void UploadSession::CreateFolder(const QString &name)
{
    // Stays on beyond this call; OpenBrowser or EndSession switches it off.
    SetHourglass(true);
    SetStatus(QStringLiteral("Creating new folder..."));
    FtpClient->HostFileName = name;
    RunRequest(FtpRequest::Mkd);
}

// Asks the server for a logout, unlike EndNow, which just drops the connection.
void UploadSession::Disconnect()
{
    SetStatus(QStringLiteral("Disconnecting from ") + FtpClient->HostName + QStringLiteral("..."));
    RunRequest(FtpRequest::Quit);
}

void UploadSession::ContinueUpload() { StartNextBatch(); }

bool UploadSession::ControlConnected() const { return FtpClient->Connected(); }

void UploadSession::SetStatus(const QString &text) { m_view.SetStatus(text); }

void UploadSession::ListFolder(const QString &path)
{
    SetHourglass(true);
    SetStatus(QStringLiteral("Building directory listing, one moment please..."));
    // An old listing must not be left to pass for the new one if this request fails.
    RemoveListingFile();
    ListingPending = true;
    FtpClient->Binary = true;
    FtpClient->HostFileName = path;
    FtpClient->LocalFileName = ListingFileName();
    FtpClient->HostDirName.clear();
    RunRequest(FtpRequest::Dir);
}

void UploadSession::OpenBrowser()
{
    DestroyBrowser();
    ListingPending = false;
    QString status = QStringLiteral("Select a host folder to publish files");
    // The note about the refused folder is shown once; the exchange empties it.
    if (!m_refusedFolder.isEmpty())
        status += QStringLiteral(". ") + std::exchange(m_refusedFolder, QString());
    SetStatus(status);
    // The view has to read the listing file within this call, because the file is deleted right
    // after.
    m_view.OpenBrowser(*this, FtpClient->DirResult(), ListingFileName(), FtpClient->ListingIsMlsd());
    // The browser has what it needs; the listing names the user's folders and goes.
    RemoveListingFile();
    SetHourglass(false);
}

void UploadSession::DestroyBrowser()
{
    m_view.CloseBrowser();
    BrowserActive = false;
}

void UploadSession::RemoveListingFile()
{
    const QString listing = ListingFileName();
    // A file that does not exist makes remove fail, which is ignored, so callers need not check
    // first.
    if (!listing.isEmpty())
        QFile::remove(listing);
}

void UploadSession::SetHourglass(bool on)
{
    // The view hears of changes alone, so switching off twice has no effect.
    if (on == m_hourglass)
        return;
    m_hourglass = on;
    m_view.SetHourglass(on);
}

QString UploadSession::ListingFileName()
{
    const QString folder = PerUserDataFolder();
    // The folder is joined as it comes, so it has to end with a separator.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("WAPeDirL.txt");
}

// False means that the session was deleted while the warning was open. A save that fails is
// reported and still gives true.
bool UploadSession::SaveProfile()
{
    TProfile &profile = CurrentProfile();
    QString why;
    if (profile.Save(profile.Name, &why))
        return true;
    QPointer<UploadSession> alive(this);
    m_view.Warn(QStringLiteral("The server profile \"%1\" could not be saved completely: %2")
                    .arg(profile.Name, why.isEmpty() ? QStringLiteral("no reason was given") : why));
    return bool(alive);
}

}  // namespace qvzip

#include "moc_UploadSession.cpp"
