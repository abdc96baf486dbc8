#include "FtpClient.h"

#include "FtpReply.h"
#include "NetResult.h"
#include "RetireSocket.h"

#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <iterator>
#include <utility>

namespace qvzip::net {

namespace {

// The file goes out in blocks of kBlock while less than kHighWater bytes wait in the
// data socket, so a large file never sits in memory.
constexpr qint64 kBlock = 256 * 1024;
constexpr qint64 kHighWater = 1024 * 1024;
constexpr qint64 kReadChunk = 64 * 1024;
constexpr int kAborted = 426;

bool isUsable(const QString &field)
{
    for (QChar c : field) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    }
    return true;
}

}  // namespace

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
    static constexpr int positions[] = {0, 5, 2, 3, 31, 4, 33, 21, 7, 36, 36, 17, 15, 20};
    const auto index = size_t(request);
    return index < std::size(positions) ? FtpRequestNames().at(positions[index]) : QString();
}

struct FtpClient::Impl {
    enum class State {
        Idle,          // no control connection
        Connecting,    // resolving and connecting
        Greeting,      // waiting for 220
        LoginUser,     // Connect: USER sent
        LoginPass,     // Connect: PASS sent
        Ready,         // connected, no request outstanding
        Command,       // a one-line request sent, waiting for its final reply
        Epsv,          // EPSV sent for a data connection
        Pasv,          // PASV sent (EPSV refused)
        Port,          // PORT or EPRT sent, our listener waits
        Transfer,      // LIST or STOR sent
        Quitting,      // QUIT sent
    };

    explicit Impl(FtpClient *owner) : q(owner) {}

    FtpClient *const q;
    QTcpSocket *control = nullptr;
    QTcpSocket *data = nullptr;
    QTcpServer *listener = nullptr;
    QTimer *timer = nullptr;
    FtpReplyReader reader;
    State state = State::Idle;
    FtpRequest request = FtpRequest::None;
    quint64 epoch = 0;   // changes whenever the connection is given up

    int lastReplyCode = 0;
    QString lastResponse;
    QString dirResult;
    QByteArray password;   // what PASS sent, to be kept out of LastResponse
    bool passiveOnly = false;
    bool epsvRefused = false;

    // The transfer under way.
    QByteArray transferCommand;
    QFile file;
    qint64 total = 0;
    qint64 sent = 0;
    bool dataUp = false;      // the data connection is established
    bool dataDone = false;    // the data connection finished
    bool replyDone = false;   // the transfer's final reply arrived
    bool mayWrite = false;    // the server said 1xx: the file may go
    bool fileEnded = false;
    bool lastWasCr = false;   // ASCII: the previous block ended in CR

    void send(const QByteArray &command)
    {
        control->write(command + "\r\n");
        arm();
    }
    void arm() { timer->start(qMax(1, q->Timeout) * 1000); }
    bool canIssue() const { return state == State::Ready && control; }
    bool issue(FtpRequest kind, const QByteArray &command);
    bool startTransfer(FtpRequest kind, const QByteArray &command, QIODevice::OpenMode mode);

    void dropData();
    void retire(bool polite, QByteArrayView farewell = {});
    void fail(int error);
    void complete(FtpRequest finished, int error);
    void finish(int error) { state = State::Ready, complete(std::exchange(request, FtpRequest::None), error); }

    void onReadyRead();
    void onReply(const FtpReply &reply);
    void onLoginReply(int c);
    void onDataReply(const FtpReply &reply);
    void onTransferReply(int c);
    void openDataSocket(quint16 port);
    void adoptData(QTcpSocket *socket);
    void onDataConnected();
    void onDataReadyRead();
    void onDataClosed();
    void pump();
    void checkTransferDone();
    void remember(const FtpReply &reply);
};

bool FtpClient::Impl::issue(FtpRequest kind, const QByteArray &command)
{
    if (!canIssue())
        return false;
    request = kind;
    state = State::Command;
    send(command);
    return true;
}

bool FtpClient::Impl::startTransfer(FtpRequest kind, const QByteArray &command, QIODevice::OpenMode mode)
{
    if (!canIssue() || q->LocalFileName.isEmpty())
        return false;
    file.setFileName(q->LocalFileName);
    if (!file.open(mode))
        return false;
    total = kind == FtpRequest::Put ? file.size() : 0;
    sent = 0;
    dataUp = dataDone = replyDone = mayWrite = fileEnded = lastWasCr = false;
    transferCommand = command;
    request = kind;
    if (q->Passive || passiveOnly) {
        state = epsvRefused ? State::Pasv : State::Epsv;
        send(epsvRefused ? "PASV" : "EPSV");
        return true;
    }
    listener = new QTcpServer();
    const QHostAddress local = control->localAddress();
    if (!listener->listen(local, 0)) {
        delete std::exchange(listener, nullptr);
        file.close();
        request = FtpRequest::None;
        return false;
    }
    QObject::connect(listener, &QTcpServer::newConnection, q, [this] {
        while (listener && listener->hasPendingConnections()) {
            QTcpSocket *incoming = listener->nextPendingConnection();
            // Only the server we talk to may send or take our data.
            if (data || incoming->peerAddress() != control->peerAddress()) {
                incoming->abort();
                incoming->deleteLater();
                continue;
            }
            // It belongs to the listener, which goes before the transfer ends.
            incoming->setParent(nullptr);
            adoptData(incoming);
            onDataConnected();
        }
    });
    const quint16 port = listener->serverPort();
    state = State::Port;
    bool isV4 = false;
    const quint32 v4 = local.toIPv4Address(&isV4);
    if (isV4) {
        send(QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                 .arg(v4 >> 24).arg((v4 >> 16) & 255).arg((v4 >> 8) & 255).arg(v4 & 255)
                 .arg(port >> 8).arg(port & 255).toLatin1());
    } else {
        send(QStringLiteral("EPRT |2|%1|%2|").arg(local.toString()).arg(port).toLatin1());
    }
    return true;
}

void FtpClient::Impl::dropData()
{
    if (listener) {
        listener->close();
        listener->deleteLater();
        listener = nullptr;
    }
    if (data)
        RetireSocket(std::exchange(data, nullptr), q, false);
    if (file.isOpen())
        file.close();
}

void FtpClient::Impl::retire(bool polite, QByteArrayView farewell)
{
    ++epoch;
    timer->stop();
    dropData();
    state = State::Idle;
    reader.clear();
    if (control)
        RetireSocket(std::exchange(control, nullptr), q, polite, farewell);
}

// The connection is given up because of `error`; the outstanding request ends with it.
void FtpClient::Impl::fail(int error)
{
    const FtpRequest failed = std::exchange(request, FtpRequest::None);
    retire(false);
    if (failed != FtpRequest::None)
        complete(failed, error);
}

void FtpClient::Impl::complete(FtpRequest finished, int error)
{
    if (auto handler = q->OnRequestDone)
        handler(q, finished, error);
}

void FtpClient::Impl::remember(const FtpReply &reply)
{
    lastReplyCode = reply.code;
    QByteArray line = reply.lines.isEmpty() ? QByteArray() : reply.lines.constLast();
    if (!password.isEmpty())
        line.replace(password, "****");
    lastResponse = QString::fromUtf8(line);
}

void FtpClient::Impl::onReadyRead()
{
    QPointer<FtpClient> guard(q);
    const quint64 current = epoch;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    while (control && control->bytesAvailable() > 0) {
        const qint64 got = control->read(buffer.data(), kReadChunk);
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
            remember(reply);
            onReply(reply);
            if (!guard || current != epoch)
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
        return;   // nothing was asked
    case State::Greeting:
        if (c < 200)
            return;
        timer->stop();
        if (c != 220) {
            fail(c);
            return;
        }
        state = State::LoginUser;
        send("USER " + (passiveOnly ? q->UserName + u'@' + q->HostName : q->UserName).toUtf8());
        return;
    case State::LoginUser:
    case State::LoginPass:
        onLoginReply(c);
        return;
    case State::Command: {
        if (c < 200)
            return;
        timer->stop();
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
    case State::Quitting:
        if (c < 200)
            return;
        {
            const FtpRequest done = std::exchange(request, FtpRequest::None);
            retire(true);
            complete(done, c == 221 ? 0 : c);
        }
        return;
    }
}

void FtpClient::Impl::onLoginReply(int c)
{
    if (c < 200)
        return;
    timer->stop();
    if (state == State::LoginUser && c == 331) {
        if (q->PassWord.isEmpty() || !isUsable(q->PassWord)) {
            // Nothing to answer with: the caller may try Pass with a password.
            finish(c);
            return;
        }
        state = State::LoginPass;
        password = q->PassWord.toUtf8();
        send("PASS " + password);
        return;
    }
    finish(c == 230 || c == 202 ? 0 : c);
}

void FtpClient::Impl::onDataReply(const FtpReply &reply)
{
    const int c = reply.code;
    if (c < 200)
        return;
    timer->stop();
    if (state == State::Epsv && c >= 500) {
        epsvRefused = true;
        state = State::Pasv;
        send("PASV");
        return;
    }
    if (c >= 300) {
        dropData();
        finish(c);
        return;
    }
    if (state == State::Port) {
        state = State::Transfer;
        send(transferCommand);
        return;
    }
    quint16 port = 0;
    const bool ok = state == State::Epsv ? ParseEpsvReply(reply.firstText(), port)
                                         : ParsePasvReply(reply.firstText(), port);
    if (!ok) {
        fail(code(NetError::ConnectionAborted));
        return;
    }
    openDataSocket(port);
}

void FtpClient::Impl::openDataSocket(quint16 port)
{
    adoptData(new QTcpSocket());
    QObject::connect(data, &QAbstractSocket::connected, q, [this] {
        onDataConnected();
        if (state != State::Transfer && control) {
            state = State::Transfer;
            send(transferCommand);
        }
    });
    arm();
    // The address in the reply is not used: see the class contract.
    data->connectToHost(control->peerAddress(), port);
}

void FtpClient::Impl::adoptData(QTcpSocket *socket)
{
    data = socket;
    QObject::connect(socket, &QIODevice::readyRead, q, [this] { onDataReadyRead(); });
    QObject::connect(socket, &QIODevice::bytesWritten, q, [this] { pump(); });
    QObject::connect(socket, &QAbstractSocket::disconnected, q, [this] { onDataClosed(); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, q, [this](QAbstractSocket::SocketError e) {
        const int error = SocketErrorCode(e);
        if (e == QAbstractSocket::RemoteHostClosedError || e == QAbstractSocket::TemporaryError)
            return;
        if (!dataUp)
            fail(error);
    });
}

void FtpClient::Impl::onDataConnected()
{
    dataUp = true;
    if (listener) {
        listener->close();
        listener->deleteLater();
        listener = nullptr;
    }
    arm();
    pump();
}

void FtpClient::Impl::onDataReadyRead()
{
    if (!data)
        return;
    arm();
    if (!data->isOpen())
        return;
    const QByteArray bytes = data->readAll();
    if (request == FtpRequest::Dir && file.isOpen() && file.write(bytes) != bytes.size())
        fail(code(NetError::ConnectionAborted));
}

void FtpClient::Impl::onDataClosed()
{
    if (!data || dataDone)
        return;
    onDataReadyRead();
    if (!data)
        return;
    dataDone = true;
    RetireSocket(std::exchange(data, nullptr), q, false);
    checkTransferDone();
}

void FtpClient::Impl::onTransferReply(int c)
{
    if (c < 200) {
        mayWrite = true;
        arm();
        pump();
        return;
    }
    if (c >= 300) {
        dropData();
        timer->stop();
        finish(c);
        return;
    }
    replyDone = true;
    checkTransferDone();
}

void FtpClient::Impl::checkTransferDone()
{
    // The listing is whole only when both the data connection and the reply said so.
    if (!(dataDone && replyDone) || state != State::Transfer)
        return;
    timer->stop();
    dropData();
    finish(0);
}

void FtpClient::Impl::pump()
{
    if (request != FtpRequest::Put || !data || !dataUp || !mayWrite || fileEnded)
        return;
    arm();
    QPointer<FtpClient> guard(q);
    const quint64 current = epoch;
    while (data && data->bytesToWrite() < kHighWater) {
        QByteArray block = file.read(kBlock);
        if (block.isEmpty()) {
            fileEnded = true;
            file.close();
            data->disconnectFromHost();
            return;
        }
        sent += block.size();
        if (!q->Binary) {
            QByteArray converted;
            AppendAsciiBlock(converted, block, lastWasCr);
            block = std::move(converted);
        }
        data->write(block);
        if (auto handler = q->OnProgress) {
            handler(q, sent, total);
            if (!guard || current != epoch)
                return;
        }
    }
}

FtpClient::FtpClient(QObject *parent) : QObject(parent), d(new Impl(this))
{
    d->timer = new QTimer(this);
    d->timer->setSingleShot(true);
    connect(d->timer, &QTimer::timeout, this, [this] { d->fail(code(NetError::TimedOut)); });
}

FtpClient::~FtpClient()
{
    // The client may go from inside one of its handlers, that is from inside a signal
    // of a socket or the timer: none of them is deleted on the spot.
    d->retire(false);
    d->timer->disconnect();
    d->timer->setParent(nullptr);
    d->timer->deleteLater();
    delete d;
}

bool FtpClient::Connect()
{
    if (d->state != Impl::State::Idle)
        return false;
    const bool proxy = ConnectionType == FtpConnectionType::Proxy;
    const QString host = proxy ? ProxyServer : HostName;
    const quint16 port = proxy ? ProxyPort : Port;
    if (host.isEmpty() || HostName.isEmpty() || UserName.isEmpty() || !isUsable(HostName) || !isUsable(UserName)
        || !isUsable(PassWord) || !isUsable(host))
        return false;
    d->passiveOnly = proxy;
    d->epsvRefused = false;
    d->password.clear();
    d->reader.clear();
    d->request = FtpRequest::Connect;
    d->state = Impl::State::Connecting;
    ++d->epoch;
    d->control = new QTcpSocket();
    QTcpSocket *const s = d->control;
    connect(s, &QAbstractSocket::connected, this, [this] {
        d->state = Impl::State::Greeting;
        d->control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(s, &QIODevice::readyRead, this, [this] { d->onReadyRead(); });
    connect(s, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        const int error = SocketErrorCode(e);  // first: it reads errno
        if (e == QAbstractSocket::TemporaryError)
            return;
        d->onReadyRead();
        if (d->control)
            d->fail(e == QAbstractSocket::RemoteHostClosedError ? code(NetError::Interrupted) : error);
    });
    connect(s, &QAbstractSocket::disconnected, this, [this] {
        d->onReadyRead();
        if (d->control)
            d->fail(code(NetError::Interrupted));
    });
    d->arm();
    // Started from the event loop, so even a failure known at once completes after
    // Connect returned.
    const quint64 started = d->epoch;
    QMetaObject::invokeMethod(
        this,
        [this, started, host, port] {
            if (started == d->epoch && d->state == Impl::State::Connecting)
                d->control->connectToHost(host, port);
        },
        Qt::QueuedConnection);
    return true;
}

bool FtpClient::User()
{
    if (UserName.isEmpty() || !isUsable(UserName) || !isUsable(HostName))
        return false;
    return d->issue(FtpRequest::User,
                    "USER " + (d->passiveOnly ? UserName + u'@' + HostName : UserName).toUtf8());
}

bool FtpClient::Pass()
{
    if (PassWord.isEmpty() || !isUsable(PassWord) || !d->canIssue())
        return false;
    d->password = PassWord.toUtf8();
    return d->issue(FtpRequest::Pass, "PASS " + d->password);
}

bool FtpClient::Pwd() { return d->issue(FtpRequest::Pwd, "PWD"); }

bool FtpClient::Cwd()
{
    if (HostDirName.isEmpty() || !isUsable(HostDirName))
        return false;
    return d->issue(FtpRequest::Cwd, "CWD " + HostDirName.toUtf8());
}

bool FtpClient::CDup() { return d->issue(FtpRequest::CDup, "CDUP"); }

bool FtpClient::Mkd()
{
    if (HostFileName.isEmpty() || !isUsable(HostFileName))
        return false;
    return d->issue(FtpRequest::Mkd, "MKD " + HostFileName.toUtf8());
}

bool FtpClient::Dir()
{
    if (!isUsable(HostFileName) || !isUsable(LocalFileName))
        return false;
    const QByteArray command = HostFileName.isEmpty() ? QByteArray("LIST") : "LIST " + HostFileName.toUtf8();
    return d->startTransfer(FtpRequest::Dir, command, QIODevice::WriteOnly | QIODevice::Truncate);
}

bool FtpClient::TypeBinary()
{
    if (!d->canIssue())
        return false;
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
    if (HostFileName.isEmpty() || !isUsable(HostFileName) || !isUsable(LocalFileName))
        return false;
    return d->startTransfer(FtpRequest::Put, "STOR " + HostFileName.toUtf8(), QIODevice::ReadOnly);
}

bool FtpClient::Quit()
{
    if (!d->issue(FtpRequest::Quit, "QUIT"))
        return false;
    d->state = Impl::State::Quitting;
    return true;
}

bool FtpClient::Abort()
{
    if (d->state == Impl::State::Idle)
        return false;
    const FtpRequest outstanding = std::exchange(d->request, FtpRequest::None);
    // The server hears why the connection goes; nothing more is waited for.
    d->retire(d->control && d->state != Impl::State::Connecting, "ABOR\r\n");
    QPointer<FtpClient> guard(this);
    if (outstanding != FtpRequest::None) {
        d->complete(outstanding, kAborted);
        if (!guard)
            return true;
    }
    d->complete(FtpRequest::Abort, 0);
    return true;
}

bool FtpClient::Connected() const
{
    return d->control && d->state != Impl::State::Connecting && d->state != Impl::State::Idle;
}

int FtpClient::LastReplyCode() const { return d->lastReplyCode; }
QString FtpClient::LastResponse() const { return d->lastResponse; }
QString FtpClient::DirResult() const { return d->dirResult; }
QString FtpClient::PeerCertificateFingerprint() const { return {}; }
QString FtpClient::CertificateProblem() const { return {}; }
bool FtpClient::TlsActive() const { return false; }

}  // namespace qvzip::net

#include "moc_FtpClient.cpp"
