#include "Pop3Client.h"

#include "ClientConnection.h"
#include "NetResult.h"
#include "Pop3ReplyReader.h"

#include <QMetaObject>
#include <QSslSocket>

#include <algorithm>
#include <utility>

namespace qvzip::net {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
// A server that neither takes the last bytes nor lets go after QUIT is cut off after this.
constexpr int kLongestTimeOut = 24 * 60 * 60;

// Overwrites bytes that held the password before their memory goes back to the heap.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty()) {
        volatile char *p = bytes.data();
        for (qsizetype i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
    bytes.clear();
}

}  // namespace

struct Pop3Client::Impl {
    enum class State {
        Idle,         // no connection
        Connecting,   // resolving and connecting, to the server or to the proxy
        ProxyBanner,  // connected to the proxy, waiting for its first line
        Greeting,     // waiting for the server's "+OK"
        Ready,        // greeted, no step outstanding
        Command,      // USER, PASS or QUIT sent, waiting for the status line
        ListStatus,   // LIST sent, waiting for the status line
        ListScan,     // counting scan lines up to "."
    };

    explicit Impl(Pop3Client *owner) : q(owner), conn(owner, [this] { fail(code(NetError::TimedOut)); }) {}

    Pop3Client *const q;
    // Owns the socket (never encrypted here) and the step timer; its epoch tells work
    // queued for one connection that it no longer belongs to the current one.
    ClientConnection conn;
    Pop3ReplyReader reader;
    QByteArray readBuffer = QByteArray(kReadChunk, Qt::Uninitialized);
    State state = State::Idle;
    Pop3Request request = Pop3Request::None;

    QByteArray proxyLine;  // the filled-in template with CR LF, empty when straight
    int messageCount = -1;
    int scanLines = 0;
    QString lastResponse;

    void startConnection(const QString &connectHost, quint16 connectPort);
    void retire(bool polite);
    void fail(int error);
    QTcpSocket *socket() const { return conn.socket(); }
    void complete(Pop3Request finished, int error);
    void finish(Pop3Request finished, int error);
    bool issue(Pop3Request step, State sent, QByteArray command);
    void startTimer();

    void readAvailable();
    void onLine(Pop3ReplyReader::Status status, const QByteArray &line);
    void onLost(int error);
    void remember(const QByteArray &line);
};

void Pop3Client::Impl::startConnection(const QString &connectHost, quint16 connectPort)
{
    reader.clear();
    state = State::Connecting;

    QTcpSocket *const s = conn.open();
    QObject::connect(s, &QAbstractSocket::connected, q, [this, s] {
        state = proxyLine.isEmpty() ? State::Greeting : State::ProxyBanner;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    QObject::connect(s, &QIODevice::readyRead, q, [this] { readAvailable(); });
    QObject::connect(s, &QAbstractSocket::errorOccurred, q, [this](QAbstractSocket::SocketError e) {
        const int error = SocketErrorCode(e);  // first: it reads errno
        if (e != QAbstractSocket::TemporaryError)
            onLost(error);
    });
    QObject::connect(s, &QAbstractSocket::disconnected, q, [this] { onLost(code(NetError::Interrupted)); });

    startTimer();
    // Connecting is started from the event loop, so a failure Qt reports at once
    // still completes Connect after Connect has returned.
    const quint64 started = conn.epoch();
    QMetaObject::invokeMethod(
        q,
        [this, started, connectHost, connectPort] {
            if (started == conn.epoch() && state == State::Connecting)
                socket()->connectToHost(connectHost, connectPort);
        },
        Qt::QueuedConnection);
}

void Pop3Client::Impl::startTimer()
{
    // No limit at all for 0 or less; a day at most, which QTimer can still count in ms.
    if (q->TimeOut > 0)
        conn.arm(std::min(q->TimeOut, kLongestTimeOut));
    else
        conn.disarm();
}

// Drops the connection; nothing is completed. `polite` lets what was written go out
// and closes the way the server expects after QUIT.
void Pop3Client::Impl::retire(bool polite)
{
    state = State::Idle;
    request = Pop3Request::None;
    reader.clear();
    conn.close(polite);
}

// The connection is given up because of `error`; the outstanding step ends with it.
void Pop3Client::Impl::fail(int error)
{
    const Pop3Request failed = request;
    retire(false);
    if (failed != Pop3Request::None)
        complete(failed, error);
}

// Ends the outstanding step. The handler runs from the event loop, where it may open a
// modal box or destroy the client.
void Pop3Client::Impl::complete(Pop3Request finished, int error)
{
    request = Pop3Request::None;
    conn.deliver([this, finished, error] {
        // A copy: the handler may destroy the client and with it the original.
        if (const auto handler = q->OnRequestDone)
            handler(q, finished, error);
    });
}

// Ends a step that leaves the session open.
void Pop3Client::Impl::finish(Pop3Request finished, int error)
{
    conn.disarm();
    state = State::Ready;
    complete(finished, error);
}

bool Pop3Client::Impl::issue(Pop3Request step, State sent, QByteArray command)
{
    if (state != State::Ready || !socket()) {
        wipe(command);
        return false;
    }
    request = step;
    state = sent;
    command.append("\r\n", 2);
    // The pointer form copies the bytes; the array itself is not shared with the socket,
    // so wiping it leaves no other copy of a password of ours behind.
    socket()->write(command.constData(), command.size());
    wipe(command);
    startTimer();
    return true;
}

void Pop3Client::Impl::remember(const QByteArray &line)
{
    lastResponse = QString::fromUtf8(line);
    // A server echoing what it was sent must not make the password something the caller
    // can show.
    if (!q->Password.isEmpty())
        lastResponse.replace(q->Password, QStringLiteral("***"));
}

void Pop3Client::Impl::readAvailable()
{
    // Nothing of the caller's runs from here, but a step's end may let the connection go.
    const quint64 current = conn.epoch();
    while (socket() && socket()->bytesAvailable() > 0) {
        const qint64 got = socket()->read(readBuffer.data(), kReadChunk);
        if (got <= 0)
            return;
        reader.append(QByteArrayView(readBuffer.constData(), got));
        for (;;) {
            QByteArray line;
            const Pop3ReplyReader::Status status = reader.next(line);
            if (status == Pop3ReplyReader::Status::NeedMore)
                break;
            if (status == Pop3ReplyReader::Status::Garbage) {
                fail(code(NetError::ConnectionAborted));
                return;
            }
            onLine(status, line);
            if (current != conn.epoch())
                return;
        }
    }
}

void Pop3Client::Impl::onLine(Pop3ReplyReader::Status status, const QByteArray &line)
{
    using Status = Pop3ReplyReader::Status;
    if (status == Status::Line && state != State::Idle && state != State::Ready)
        remember(line);
    const bool positive = Pop3ReplyReader::isPositive(line);
    switch (state) {
    case State::ProxyBanner:
        // Whatever the proxy says first, it now wants to know where to go.
        state = State::Greeting;
        socket()->write(proxyLine);
        return;
    case State::Greeting:
        if (positive) {
            finish(Pop3Request::Connect, 0);
        } else {
            fail(code(Pop3Error::Refused));
        }
        return;
    case State::Command: {
        if (request != Pop3Request::Quit) {
            finish(request, positive ? 0 : code(Pop3Error::Refused));
            return;
        }
        // The session ends after QUIT either way: a server answering "-ERR" (it could
        // not remove the messages marked) closes the connection as well.
        retire(true);
        complete(Pop3Request::Quit, positive ? 0 : code(Pop3Error::Refused));
        return;
    }
    case State::ListStatus:
        if (!positive) {
            finish(Pop3Request::List, code(Pop3Error::Refused));
            return;
        }
        scanLines = 0;
        state = State::ListScan;
        reader.expectBody();
        return;
    case State::ListScan:
        if (status == Status::BodyLine) {
            ++scanLines;
            return;
        }
        messageCount = scanLines;
        finish(Pop3Request::List, 0);
        return;
    case State::Idle:
    case State::Connecting:
    case State::Ready:
        // Nothing was asked: read and forgotten.
        return;
    }
}

// The connection broke (an error, or closed without one).
void Pop3Client::Impl::onLost(int error)
{
    if (state == State::Idle)
        return;
    // An answer that came just before the close still counts.
    const quint64 current = conn.epoch();
    readAvailable();
    if (current != conn.epoch() || state == State::Idle)
        return;
    fail(error);
}

Pop3Client::Pop3Client(QObject *parent) : QObject(parent), d(new Impl(this)) {}

Pop3Client::~Pop3Client()
{
    d->retire(false);
    delete d;
}

bool Pop3Client::Connect()
{
    if (d->state != Impl::State::Idle)
        return false;
    const QString host = Host.trimmed();
    if (host.isEmpty() || Port == 0)
        return false;
    QString connectHost = host;
    quint16 connectPort = Port;
    QByteArray proxyLine;
    if (UseProxy) {
        connectHost = ProxyHost.trimmed();
        connectPort = ProxyPort;
        if (connectHost.isEmpty() || connectPort == 0)
            return false;
        QString line = ProxyTemplate;
        line.replace(QStringLiteral("%h%"), host).replace(QStringLiteral("%p%"), QString::number(Port));
        // One line, and only the one the template makes.
        if (!ClientConnection::IsSafeCommandText(line))
            return false;
        proxyLine = line.toUtf8() + "\r\n";
    }
    d->proxyLine = proxyLine;
    d->messageCount = -1;
    d->lastResponse.clear();
    d->request = Pop3Request::Connect;
    d->startConnection(connectHost, connectPort);
    return true;
}

bool Pop3Client::User()
{
    if (!ClientConnection::IsSafeCommandText(UserName))
        return false;
    return d->issue(Pop3Request::User, Impl::State::Command, "USER " + UserName.toUtf8());
}

bool Pop3Client::Pass()
{
    if (!ClientConnection::IsSafeCommandText(Password))
        return false;
    QByteArray secret = Password.toUtf8();
    QByteArray command;
    command.reserve(5 + secret.size() + 2);  // room for the CR LF: no copy left behind on growth
    command.append("PASS ", 5).append(secret);
    wipe(secret);
    return d->issue(Pop3Request::Pass, Impl::State::Command, std::move(command));
}

bool Pop3Client::List()
{
    return d->issue(Pop3Request::List, Impl::State::ListStatus, "LIST");
}

bool Pop3Client::Quit()
{
    return d->issue(Pop3Request::Quit, Impl::State::Command, "QUIT");
}

void Pop3Client::Abort()
{
    d->retire(false);
    d->conn.dropPending();
}

bool Pop3Client::Connected() const
{
    return d->socket() && d->socket()->state() == QAbstractSocket::ConnectedState && d->state >= Impl::State::Ready;
}

int Pop3Client::MessageCount() const { return d->messageCount; }
QString Pop3Client::LastResponse() const { return d->lastResponse; }

}  // namespace qvzip::net

#include "moc_Pop3Client.cpp"
