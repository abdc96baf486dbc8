// FtpClient: the requests and the control connection. The data connection is in
// FtpClient_data.cpp, TLS in FtpClient_tls.cpp.

#include "FtpClientImpl.h"
#include "FtpReplyCode.h"
#include "NetResult.h"

#include <QMetaObject>
#include <QSslSocket>

#include <iterator>
#include <utility>

namespace qvzip::net {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;

}  // namespace

// FtpRequestName indexes this list by position, so a name added anywhere but at the end shifts the
// ones after it.
const QStringList &FtpRequestNames()
{
    static const QStringList names = {
        "None", "OpenAsync", "UserAsync", "PassAsync", "CwdAsync", "ConnectAsync", "ReceiveAsync",
        "DirAsync", "LsAsync", "PortAsync", "GetAsync", "ftpDirectoryAsync", "ListAsync", "SystemAsync",
        "SystAsync", "QuitAsync", "SizeAsync", "PutAsync", "AppendAsync", "FileSizeAsync", "RqAbort",
        "MkdAsync", "RmdAsync", "RenameAsync", "DeleAsync", "RenAsync", "RenToAsync", "RenFromAsync",
        "DeleteAsync", "MkdirAsync", "RmdirAsync", "PwdAsync", "QuoteAsync", "CDupAsync", "DoQuoteAsync",
        "TransmitAsync", "TypeSetAsync", "RestAsync", "RestGetAsync", "RestartGetAsync", "RestPutAsync",
        "RestartPutAsync"};
    return names;
}

QString FtpRequestName(FtpRequest request)
{
    // The position in FtpRequestNames of each request, in the order of FtpRequest.
    static constexpr int positions[] = {0, 5, 2, 3, 31, 4, 33, 21, 7, 36, 36, 17, 15, 20, 24};
    const auto index = size_t(request);
    return index < std::size(positions) ? FtpRequestNames().at(positions[index]) : QString();
}

void FtpClient::Impl::send(const QByteArray &command)
{
    conn.setStepSeconds(q->Timeout);
    conn.sendLine(command);
}

void FtpClient::Impl::arm() { conn.arm(q->Timeout); }

void FtpClient::Impl::finish(int error)
{
    // State and request are reset before the handler runs, so it can issue the next request from
    // inside the callback.
    state = State::Ready;
    complete(std::exchange(request, FtpRequest::None), error);
}

// A refusal sends nothing and brings no OnRequestDone; the false result is the caller's only
// notice.
bool FtpClient::Impl::issue(FtpRequest kind, const QByteArray &command)
{
    if (!canIssue())
        return false;
    request = kind;
    state = State::Command;
    send(command);
    return true;
}

void FtpClient::Impl::retire(bool polite, QByteArrayView farewell)
{
    // A transfer still under way is broken off, not ended: the server must not take
    // what it got for the whole file.
    dropData(true);
    state = State::Idle;
    reader.clear();
    conn.close(polite, farewell);
}

// The connection is given up because of `error`; the outstanding request ends with it.
void FtpClient::Impl::fail(int error)
{
    // Taken out before retire and reported last, so the handler finds the client Idle and may call
    // Connect again. With no request outstanding the connection goes without a callback.
    const FtpRequest failed = std::exchange(request, FtpRequest::None);
    retire(false);
    if (failed != FtpRequest::None)
        complete(failed, error);
}

void FtpClient::Impl::complete(FtpRequest finished, int error)
{
    conn.deliver([this, finished, error] {
        if (auto handler = q->OnRequestDone)
            handler(q, finished, error);
    });
}

void FtpClient::Impl::onTimeout()
{
    // A transfer being broken off keeps its verdict; only the connection is lost.
    fail(state == State::Cancelling ? cancelResult : code(NetError::TimedOut));
}

void FtpClient::Impl::remember(const FtpReply &reply)
{
    lastReplyCode = reply.code;
    QByteArray line = reply.lines.isEmpty() ? QByteArray() : reply.lines.constLast();
    // A server may echo what it was sent: with the password "abc", a line "bad abc" is kept as
    // "bad ****".
    if (!password.isEmpty())
        line.replace(password, "****");
    lastResponse = QString::fromUtf8(line);
}

void FtpClient::Impl::onReadyRead()
{
    const quint64 current = conn.epoch();
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    while (control() && control()->bytesAvailable() > 0) {
        const qint64 got = control()->read(buffer.data(), kReadChunk);
        if (got <= 0)
            return;
        reader.append(QByteArrayView(buffer.constData(), got));
        for (;;) {
            FtpReply reply;
            const FtpReplyReader::Status status = reader.next(reply);
            if (status == FtpReplyReader::Status::NeedMore)
                break;
            if (status == FtpReplyReader::Status::Garbage) {
                fail(code(NetError::ConnectionAborted));
                return;
            }
            // FEAT's answer is for us; the caller sees the login's.
            if (state != State::Feat)
                remember(reply);
            onReply(reply);
            if (current != conn.epoch())
                return;
        }
    }
}

void FtpClient::Impl::onReply(const FtpReply &reply)
{
    const int c = reply.code;
    switch (state) {
    case State::Idle:
    case State::Connecting:
    case State::Ready:
    case State::Opening:
        return;   // nothing was asked
    case State::Greeting:
        if (c < 200)
            return;
        conn.disarm();
        if (c != FtpReplyCode::ServiceReady) {
            fail(c);
            return;
        }
        if (q->UseTLS) {
            state = State::AuthTls;
            send("AUTH TLS");
        } else {
            sendUser();
        }
        return;
    case State::AuthTls:
    case State::Pbsz:
    case State::Prot:
        onTlsReply(c);
        return;
    case State::TlsHandshake:
        return;   // nothing can arrive in clear after 234; see startControlTls
    case State::LoginUser:
    case State::LoginPass:
        onLoginReply(c);
        return;
    case State::Feat:
        onFeatReply(reply);
        return;
    case State::Command: {
        if (c < 200)
            return;
        conn.disarm();
        bool ok = c < 300 || (request == FtpRequest::User && c < 400);
        if (ok && request == FtpRequest::Pwd) {
            // The path may stand on any line of a multi-line reply.
            for (const QByteArray &line : reply.lines) {
                QByteArray path;
                if (ParsePwdReply(line.startsWith(QByteArray::number(c)) ? line.mid(4) : line, path)) {
                    dirResult = QString::fromUtf8(path);
                    break;
                }
            }
        }
        if (ok && (request == FtpRequest::Pass || (request == FtpRequest::User && c < 300))) {
            loggedIn();
            return;
        }
        finish(ok ? 0 : c);
        return;
    }
    case State::Epsv:
    case State::Pasv:
    case State::Port:
        onDataReply(reply);
        return;
    case State::Transfer:
        onTransferReply(c);
        return;
    case State::Cancelling:
        onCancelReply(c);
        return;
    case State::Quitting:
        if (c < 200)
            return;
        {
            const FtpRequest done = std::exchange(request, FtpRequest::None);
            retire(true);
            complete(done, c == FtpReplyCode::ClosingControl ? 0 : c);
        }
        return;
    }
}

void FtpClient::Impl::sendUser()
{
    state = State::LoginUser;
    // Through a proxy the real server is named in the login: user joe on host h is sent as "USER
    // joe@h".
    send("USER " + (passiveOnly ? q->UserName + u'@' + q->HostName : q->UserName).toUtf8());
}

void FtpClient::Impl::onControlError(QAbstractSocket::SocketError e)
{
    const int error = SocketErrorCode(e);  // first: it reads errno
    if (e == QAbstractSocket::TemporaryError)
        return;
    if (e == QAbstractSocket::SslHandshakeFailedError) {
        fail(handshakeError());
        return;
    }
    // Whatever the server said before it went still counts; nothing in here calls
    // out, so the connection is as it was unless a reply gave it up.
    onReadyRead();
    if (control())
        fail(e == QAbstractSocket::RemoteHostClosedError ? code(NetError::Interrupted) : error);
}

void FtpClient::Impl::onControlClosed()
{
    onReadyRead();
    if (control())
        fail(code(NetError::Interrupted));
}

void FtpClient::Impl::onLoginReply(int c)
{
    if (c < 200)
        return;
    conn.disarm();
    if (state == State::LoginUser && c == FtpReplyCode::NeedPassword) {
        if (q->PassWord.isEmpty() || !ClientConnection::IsSafeCommandText(q->PassWord)) {
            // Nothing to answer with: the caller may try Pass with a password.
            finish(c);
            return;
        }
        state = State::LoginPass;
        passwordSent = true;
        password = q->PassWord.toUtf8();
        send("PASS " + password);
        return;
    }
    if (c == FtpReplyCode::LoggedIn || c == FtpReplyCode::CommandSuperfluous) {
        loggedIn();
        return;
    }
    finish(c);
}

// The login request completes once FEAT told which listing command to use.
void FtpClient::Impl::loggedIn()
{
    offersMlst = false;
    state = State::Feat;
    send("FEAT");
}

void FtpClient::Impl::onFeatReply(const FtpReply &reply)
{
    if (reply.code < 200)
        return;
    conn.disarm();
    // A server without FEAT answers 500 or 502; the login stands all the same.
    if (reply.code == FtpReplyCode::SystemStatus) {
        for (qsizetype i = 1; i < reply.lines.size(); ++i) {
            const QByteArray feature = reply.lines.at(i).trimmed().toUpper();
            if (feature == "MLST" || feature.startsWith("MLST "))
                offersMlst = true;
        }
    }
    finish(0);
}

FtpClient::FtpClient(QObject *parent) : TransferClient(parent), d(new Impl(this)) {}

FtpClient::~FtpClient()
{
    d->retire(false);
    delete d;
}

bool FtpClient::Connect()
{
    if (d->state != Impl::State::Idle)
        return false;
    const bool proxy = ConnectionType == FtpConnectionType::Proxy;
    const QString host = proxy ? ProxyServer : HostName;
    const quint16 port = proxy ? ProxyPort : Port;
    if (host.isEmpty() || HostName.isEmpty() || UserName.isEmpty() || !ClientConnection::IsSafeCommandText(HostName)
        || !ClientConnection::IsSafeCommandText(UserName) || !ClientConnection::IsSafeCommandText(PassWord)
        || !ClientConnection::IsSafeCommandText(host))
        return false;
    d->passiveOnly = proxy;
    d->epsvRefused = false;
    d->offersMlst = false;
    d->password.clear();
    d->reader.clear();
    d->request = FtpRequest::Connect;
    d->state = Impl::State::Connecting;
    d->protectData = d->certificateRefused = d->certificateChanged = d->passwordSent = false;
    d->peerCertificate = QSslCertificate();
    d->certificateFingerprint.clear();
    d->certificateProblem.clear();
    QSslSocket *const s = d->conn.open();
    connect(s, &QAbstractSocket::connected, this, [this] {
        d->state = Impl::State::Greeting;
        d->control()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(s, &QIODevice::readyRead, this, [this] { d->onReadyRead(); });
    connect(s, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) { d->onControlError(e); });
    connect(s, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) { d->onControlSslErrors(errors); });
    connect(s, &QSslSocket::encrypted, this, [this] {
        d->state = Impl::State::Pbsz;
        d->send("PBSZ 0");
    });
    connect(s, &QAbstractSocket::disconnected, this, [this] { d->onControlClosed(); });
    d->arm();
    // Started from the event loop, so even a failure known at once completes after
    // Connect returned.
    const quint64 started = d->conn.epoch();
    QMetaObject::invokeMethod(
        this,
        [this, started, host, port] {
            if (started == d->conn.epoch() && d->state == Impl::State::Connecting)
                d->control()->connectToHost(host, port);
        },
        Qt::QueuedConnection);
    return true;
}

bool FtpClient::User()
{
    if (UserName.isEmpty() || !ClientConnection::IsSafeCommandText(UserName) || !ClientConnection::IsSafeCommandText(HostName))
        return false;
    if (!d->canIssue())
        return false;
    d->passwordSent = false;
    return d->issue(FtpRequest::User,
                    "USER " + (d->passiveOnly ? UserName + u'@' + HostName : UserName).toUtf8());
}

bool FtpClient::Pass()
{
    if (PassWord.isEmpty() || !ClientConnection::IsSafeCommandText(PassWord) || !d->canIssue())
        return false;
    d->password = PassWord.toUtf8();
    d->passwordSent = true;
    return d->issue(FtpRequest::Pass, "PASS " + d->password);
}

bool FtpClient::Pwd() { return d->issue(FtpRequest::Pwd, "PWD"); }

bool FtpClient::Cwd()
{
    if (HostDirName.isEmpty() || !ClientConnection::IsSafeCommandText(HostDirName))
        return false;
    return d->issue(FtpRequest::Cwd, "CWD " + HostDirName.toUtf8());
}

bool FtpClient::CDup() { return d->issue(FtpRequest::CDup, "CDUP"); }

bool FtpClient::Mkd()
{
    if (HostFileName.isEmpty() || !ClientConnection::IsSafeCommandText(HostFileName))
        return false;
    return d->issue(FtpRequest::Mkd, "MKD " + HostFileName.toUtf8());
}

bool FtpClient::Dir()
{
    if (!ClientConnection::IsSafeCommandText(HostFileName) || !ClientConnection::IsSafeCommandText(LocalFileName))
        return false;
    // MLSD when the server offers it: its facts say exactly what each entry is, and a
    // name stands as it is, spaces and all.
    const bool mlsd = d->offersMlst;
    QByteArray command = mlsd ? "MLSD" : "LIST";
    if (!HostFileName.isEmpty())
        command += ' ' + HostFileName.toUtf8();
    if (!d->startTransfer(FtpRequest::Dir, command, QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    d->listingIsMlsd = mlsd;
    return true;
}

bool FtpClient::TypeBinary()
{
    if (!d->canIssue())
        return false;
    // Set when the command is sent, not when it is accepted; the check above keeps a refused call
    // from changing it.
    Binary = true;
    return d->issue(FtpRequest::TypeBinary, "TYPE I");
}

bool FtpClient::TypeAscii()
{
    if (!d->canIssue())
        return false;
    Binary = false;
    return d->issue(FtpRequest::TypeAscii, "TYPE A");
}

bool FtpClient::Put()
{
    if (HostFileName.isEmpty() || !ClientConnection::IsSafeCommandText(HostFileName) || !ClientConnection::IsSafeCommandText(LocalFileName))
        return false;
    return d->startTransfer(FtpRequest::Put, "STOR " + HostFileName.toUtf8(), QIODevice::ReadOnly);
}

bool FtpClient::Quit()
{
    if (!d->issue(FtpRequest::Quit, "QUIT"))
        return false;
    // Overrides the Command state set by issue, so that the reply also closes the connection.
    d->state = Impl::State::Quitting;
    return true;
}

bool FtpClient::Dele()
{
    if (HostFileName.isEmpty() || !ClientConnection::IsSafeCommandText(HostFileName))
        return false;
    return d->issue(FtpRequest::Dele, "DELE " + HostFileName.toUtf8());
}

bool FtpClient::CancelTransfer()
{
    if (d->request != FtpRequest::Put && d->request != FtpRequest::Dir)
        return false;
    if (d->state != Impl::State::Cancelling)
        d->breakOff(FtpReplyCode::TransferAborted);
    return true;
}

bool FtpClient::Abort()
{
    if (d->state == Impl::State::Idle)
        return false;
    d->conn.dropPending();
    const bool stored = d->request == FtpRequest::Put && d->transferSent;
    d->request = FtpRequest::None;
    // The server hears why the connection goes, and is asked to remove what arrived
    // of an upload; nothing more is waited for.
    const bool polite = d->state != Impl::State::Connecting && d->state != Impl::State::TlsHandshake;
    QByteArray farewell = "ABOR\r\n";
    if (stored)
        farewell += "DELE " + d->putName + "\r\n";
    farewell += "QUIT\r\n";
    d->retire(polite, polite ? QByteArrayView(farewell) : QByteArrayView());
    return true;
}

bool FtpClient::Connected() const
{
    return d->control() && d->state != Impl::State::Connecting && d->state != Impl::State::Idle;
}

int FtpClient::LastReplyCode() const { return d->lastReplyCode; }
QString FtpClient::LastResponse() const { return d->lastResponse; }
QString FtpClient::DirResult() const { return d->dirResult; }
bool FtpClient::PasswordSent() const { return d->passwordSent; }
bool FtpClient::ListingIsMlsd() const { return d->listingIsMlsd; }

}  // namespace qvzip::net

#include "moc_FtpClient.cpp"
