#include "UploadSession.h"

#include "DialogService.h"
#include "FtpClient.h"
#include "FtpDir.h"
#include "Profile.h"
#include "Servers.h"
#include "SystemServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace qvzip {

using net::FtpRequest;

namespace {

// "host" or "host:port"; the port defaults to FTP's own.
void SplitProxy(const QString &text, QString &host, quint16 &port)
{
    host = text.trimmed();
    port = 21;
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon <= 0 || host.count(u':') != 1)
        return;
    bool ok = false;
    const quint16 value = host.mid(colon + 1).toUShort(&ok);
    if (ok && value != 0) {
        port = value;
        host.truncate(colon);
    }
}

}  // namespace

TUploadSession::TUploadSession(const Controls &controls, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    FtpClient = new net::FtpClient(this);
    TimerTimeout = new QTimer(this);
    TimerTimeout->setSingleShot(true);
    connect(TimerTimeout, &QTimer::timeout, this, &TUploadSession::OnTimeout);
    FtpClient->OnRequestDone = [this](net::FtpClient *, FtpRequest request, int error) {
        OnRequestDone(request, error);
    };
    FtpClient->OnProgress = [this](net::FtpClient *, qint64 sent, qint64) { OnProgress(sent); };
}

TUploadSession::~TUploadSession()
{
    // The dialog may be half gone: nothing the connection still reports may reach it.
    TimerTimeout->stop();
    FtpClient->OnRequestDone = nullptr;
    FtpClient->OnProgress = nullptr;
    FtpClient->Abort();
    // The browser calls back into this session; it must not outlive it.
    delete Browser.data();
    SetHourglass(false);
}

void TUploadSession::StartUpload()
{
    if (ControlConnected()) {
        if (!Ask(QStringLiteral("The FTP upload client is currently busy. Would you like to terminate the current "
                                "session?")))
            return;
        if (!Cancel() || ControlConnected())
            return;
    }
    const QStringList entries = m_controls.publishList ? m_controls.publishList() : QStringList();
    if (entries.isEmpty() && BinaryFiles.isEmpty() && TextFiles.isEmpty())
        return;

    TProfile &profile = CurrentProfile();
    QString user = profile.UserName;
    QString password = profile.Password;
    if (!SettleLogin(user, password))
        return;

    for (const QString &entry : entries) {
        if (m_controls.isBinaryFile && m_controls.isBinaryFile(entry))
            BinaryFiles << entry;
        else
            TextFiles << entry;
    }
    const qsizetype count = BinaryFiles.size() + TextFiles.size();
    if (m_controls.ProgressBar) {
        m_controls.ProgressBar->setMaximum(int(count));
        m_controls.ProgressBar->setValue(0);
    }

    SessionMode = TSessionMode::Normal;
    m_quitReason.clear();
    m_aborts426 = 0;
    FtpClient->HostDirName = profile.HostDirName;
    FtpClient->UserName = user;
    FtpClient->HostName = profile.HostName;
    FtpClient->PassWord = password;
    bool portOk = false;
    const quint16 port = profile.Port.trimmed().toUShort(&portOk);
    // A port that is no number is tried as 0, which the connection refuses.
    FtpClient->Port = portOk ? port : 0;
    FtpClient->UseTLS = profile.UseTLS;
    FtpClient->TrustedCertificate = profile.TrustedCertificate;
    SetStatus(QStringLiteral("Preparing to publish to %1...").arg(profile.HostName));
    if (profile.UseProxyServer) {
        FtpClient->ConnectionType = net::FtpConnectionType::Proxy;
        SplitProxy(profile.ProxyServer, FtpClient->ProxyServer, FtpClient->ProxyPort);
    } else {
        FtpClient->ConnectionType = net::FtpConnectionType::Direct;
        FtpClient->ProxyServer.clear();
    }
    FtpClient->Passive = profile.PassiveMode;
    RunRequest(FtpRequest::Connect);
}

// A server would keep a login without name or password waiting for what never comes;
// the user is asked instead, before anything is sent. False when nothing is to start.
bool TUploadSession::SettleLogin(QString &user, QString &password)
{
    if (!user.isEmpty() && password.isEmpty()) {
        if (!AskReLogin(m_controls.dialog, user, password))
            return false;
        TProfile &profile = CurrentProfile();
        profile.UserName = user;
        profile.Password = password;
        SaveProfile();
    }
    if (user.isEmpty()) {
        if (!Ask(QStringLiteral("The profile has no user name. Log in anonymously?")))
            return false;
        user = QStringLiteral("anonymous");
        if (password.isEmpty())
            password = QStringLiteral("guest@");
    }
    return true;
}

void TUploadSession::RunRequest(FtpRequest request)
{
    TimerTimeout->setInterval(FtpClient->Timeout * 1000);
    if (request == FtpRequest::Abort)
        TimerTimeout->stop();
    else
        TimerTimeout->start();
    if (StartRequest(request))
        return;
    // An Abort with no connection to drop has nothing to report.
    if (request == FtpRequest::Abort)
        return;
    dialogs().message(m_controls.dialog, {QApplication::applicationDisplayName(),
                                          WhyNotStarted(request) + QStringLiteral("LastResponse=")
                                              + FtpClient->LastResponse(),
                                          DialogIcon::Warning, DialogButton::Ok, DialogButton::Ok});
}

bool TUploadSession::StartRequest(FtpRequest request)
{
    net::FtpClient &c = *FtpClient;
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
    case FtpRequest::Abort: {
        const bool was = std::exchange(m_aborting, true);
        const bool started = c.Abort();
        m_aborting = was;
        return started;
    }
    case FtpRequest::None: break;
    }
    return false;
}

// The client only says no; the likely reason is told from what it was given.
QString TUploadSession::WhyNotStarted(FtpRequest request) const
{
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

void TUploadSession::OnTimeout()
{
    TimerTimeout->stop();
    EndSession();
    Beep();
    Inform(QStringLiteral("Upload terminated by application due to a network or server-side timeout. Please try "
                          "again."));
}

void TUploadSession::OnProgress(qint64 sent)
{
    // Bytes are moving: the client's own time-out watches the transfer from here on.
    TimerTimeout->stop();
    SetStatus(QStringLiteral("Processing %1 bytes of %2...").arg(QString::number(sent), FtpClient->HostFileName));
}

void TUploadSession::StartNextBatch()
{
    if (!BinaryFiles.isEmpty())
        RunRequest(FtpRequest::TypeBinary);
    else if (!TextFiles.isEmpty())
        RunRequest(FtpRequest::TypeAscii);
    else
        RunRequest(FtpRequest::Quit);
}

void TUploadSession::SendNextFile()
{
    QStringList &files = FtpClient->Binary ? BinaryFiles : TextFiles;
    if (files.isEmpty()) {
        StartNextBatch();
        return;
    }
    const QString entry = files.takeFirst();
    if (m_controls.ProgressBar)
        m_controls.ProgressBar->setValue(m_controls.ProgressBar->value() + 1);
    FtpClient->HostFileName = QFileInfo(entry).fileName();
    FtpClient->LocalFileName = entry;
    SetStatus(QStringLiteral("Sending ") + FtpClient->HostFileName + QStringLiteral("..."));
    RunRequest(FtpRequest::Put);
}

void TUploadSession::SetSessionControls(bool running)
{
    if (m_controls.btnCancel)
        m_controls.btnCancel->setEnabled(running);
    if (m_controls.cbProfiles)
        m_controls.cbProfiles->setEnabled(!running);
}

void TUploadSession::EndSession()
{
    TimerTimeout->stop();
    RunRequest(FtpRequest::Abort);
    if (m_controls.ProgressBar)
        m_controls.ProgressBar->setValue(0);
    PendingFolderName.clear();
    ListingPending = false;
    SetSessionControls(false);
    BinaryFiles.clear();
    TextFiles.clear();
    DestroyBrowser();
    SetHourglass(false);
}

bool TUploadSession::Cancel()
{
    const DialogButton answer = dialogs().message(
        m_controls.dialog, {QApplication::applicationDisplayName(),
                            QStringLiteral("Do you really want to terminate the current upload session?"),
                            DialogIcon::Question, DialogButton::Yes | DialogButton::No, DialogButton::Yes});
    if (answer != DialogButton::Yes)
        return false;
    EndSession();
    SetStatus(QStringLiteral("Upload cancelled by the user."));
    return true;
}

void TUploadSession::ChangeFolder(const QString &path)
{
    SetStatus(QStringLiteral("Changing folder to %1...").arg(path));
    FtpClient->HostDirName = path;
    RunRequest(FtpRequest::Cwd);
}

void TUploadSession::CreateFolder(const QString &name)
{
    SetHourglass(true);
    SetStatus(QStringLiteral("Creating new folder..."));
    FtpClient->HostFileName = name;
    RunRequest(FtpRequest::Mkd);
}

void TUploadSession::Disconnect()
{
    SetStatus(QStringLiteral("Disconnecting from ") + FtpClient->HostName + QStringLiteral("..."));
    RunRequest(FtpRequest::Quit);
}

void TUploadSession::ContinueUpload() { StartNextBatch(); }

bool TUploadSession::ControlConnected() const { return FtpClient->Connected(); }

void TUploadSession::SetStatus(const QString &text)
{
    if (m_controls.lblProgress)
        m_controls.lblProgress->setText(text);
}

void TUploadSession::ListFolder(const QString &path)
{
    SetHourglass(true);
    SetStatus(QStringLiteral("Building directory listing, one moment please..."));
    const QString listing = ListingFileName();
    if (!listing.isEmpty())
        QFile::remove(listing);
    ListingPending = true;
    FtpClient->Binary = true;
    FtpClient->HostFileName = path;
    FtpClient->LocalFileName = listing;
    FtpClient->HostDirName.clear();
    RunRequest(FtpRequest::Dir);
}

void TUploadSession::OpenBrowser()
{
    DestroyBrowser();
    ListingPending = false;
    TimerTimeout->stop();
    SetStatus(QStringLiteral("Select a host folder to publish files"));
    Browser = new TFTPDirFrm(*this, m_controls.dialog);
    Browser->setModal(false);
    Browser->show();
    Browser->SetPath(FtpClient->DirResult());
    Browser->LoadListing(ListingFileName());
    SetHourglass(false);
}

void TUploadSession::DestroyBrowser()
{
    if (!Browser)
        return;
    // It may be the browser's own button that led here: it goes once its handler is done.
    TFTPDirFrm *browser = Browser.data();
    Browser = nullptr;
    browser->hide();
    browser->deleteLater();
    BrowserActive = false;
}

void TUploadSession::SetHourglass(bool on)
{
    if (on == m_hourglass)
        return;
    m_hourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString TUploadSession::ListingFileName()
{
    const QString folder = PerUserDataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("WAPeDirL.txt");
}

bool TUploadSession::Ask(const QString &text)
{
    return dialogs().message(m_controls.dialog, {QApplication::applicationDisplayName(), text,
                                                 DialogIcon::Information, DialogButton::Yes | DialogButton::No,
                                                 DialogButton::Yes})
           == DialogButton::Yes;
}

void TUploadSession::Inform(const QString &text)
{
    dialogs().message(m_controls.dialog, {QApplication::applicationDisplayName(), text, DialogIcon::Information,
                                          DialogButton::Ok, DialogButton::Ok});
}

void TUploadSession::SaveProfile()
{
    TProfile &profile = CurrentProfile();
    // A password that cannot be sealed keeps its stored form; the rest is written.
    profile.Save(profile.Name);
}

}  // namespace qvzip

#include "moc_UploadSession.cpp"
