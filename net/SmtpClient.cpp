#include "SmtpClient.h"

#include "NetResult.h"
#include "RetireSocket.h"
#include "StepTimer.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstring>

#include <utility>

namespace qvzip::net {

namespace {

// The message goes out in chunks of about kChunk bytes while less than kHighWater
// bytes wait in the socket: enough to keep a fast link busy, little enough that a
// slow one does not make the whole message sit in memory.
constexpr qint64 kHighWater = 256 * 1024;
constexpr qsizetype kChunk = 64 * 1024;
constexpr qint64 kReadChunk = 64 * 1024;
// RFC 5321, 4.5.3.1.4: a command line is at most 512 octets with its CR LF.
constexpr qsizetype kMaxCommandLine = 512;
// RFC 1035: a domain name of at most 255 octets.
constexpr qsizetype kMaxSignOn = 255;
// A peer that gets our QUIT and neither answers nor closes is cut off after this.

bool isAddressUsable(const QString &address)
{
    for (QChar c : address) {
        if (c == u'\r' || c == u'\n' || c == u'<' || c == u'>' || c == QChar(0))
            return false;
    }
    return true;
}

bool isSignOnUsable(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxSignOn)
        return false;
    for (QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// One line of `p`..`end` the careful way: it ends at a CR, an LF or a CR LF, gets CR
// LF, and another "." when it starts with one (RFC 5321, 4.5.2). Returns where the next
// line starts.
const char *appendOneLine(QByteArray &out, const char *p, const char *end)
{
    const char *stop = p;
    while (stop != end && *stop != '\r' && *stop != '\n')
        ++stop;
    if (p != stop && *p == '.')
        out.append('.');
    out.append(p, stop - p);
    out.append("\r\n", 2);
    if (stop == end)
        return end;
    if (*stop == '\r' && stop + 1 != end && stop[1] == '\n')
        ++stop;
    return stop + 1;
}

// One message line, or several separated by line breaks, as they go on the wire (a
// break at the very end adds no empty line). Lines already in wire form (CR LF after
// each, no other CR or LF, no "." in front) are copied as one run: a block of Base64
// lines costs two memchr calls a line.
void appendMessageLine(QByteArray &out, const QByteArray &line)
{
    const char *p = line.constData();
    const char *const end = p + line.size();
    if (p == end) {
        out.append("\r\n", 2);
        return;
    }
    const char *run = p;
    while (p != end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const bool clean = lf && lf != p && lf[-1] == '\r' && *p != '.'
            && !std::memchr(p, '\r', size_t(lf - 1 - p));
        if (clean) {
            p = lf + 1;
            continue;
        }
        out.append(run, p - run);
        p = appendOneLine(out, p, end);
        run = p;
    }
    out.append(run, p - run);
}

}  // namespace

struct SmtpClient::Impl {
    enum class State {
        Idle,                  // no connection
        Connecting,            // resolving and connecting
        Greeting,              // connected, waiting for 220
        Ehlo,                  // EHLO sent (also again after the handshake)
        Helo,                  // EHLO was refused, HELO sent
        StartTls,              // STARTTLS sent
        TlsHandshake,          // 220 to STARTTLS, handshake running
        Ready,                 // open, no step outstanding
        MailFrom,              // MAIL FROM sent
        MailFromOverSize,      // MailFrom to end with 552, nothing sent
        RcptTo,                // RCPT TO sent
        DataCommand,           // DATA sent, waiting for 354
        DataStreaming,         // the message is going out
        DataEnd,               // "." sent, waiting for 250
        Quit,                  // QUIT sent
        Closing,               // QUIT answered, waiting for the connection to close
    };

    explicit Impl(SmtpClient *owner) : q(owner) {}

    SmtpClient *const q;
    QSslSocket *socket = nullptr;
    StepTimer *timer = nullptr;
    SmtpReplyReader reader;
    QByteArray readBuffer = QByteArray(kReadChunk, Qt::Uninitialized);
    State state = State::Idle;
    SmtpRequest request = SmtpRequest::None;
    // Changes whenever a connection is started or given up; work queued for or
    // interrupted by a callback compares it to know it still belongs here.
    quint64 epoch = 0;

    QString host;
    quint16 port = 0;
    QByteArray signOn;
    bool tcpUp = false;            // this connection got as far as TCP
    bool tlsFailed = false;        // the handshake failed once during this Open
    bool tlsActive = false;
    bool ehloAccepted = false;
    bool startTlsOffered = false;
    bool sizeAnnounced = false;
    qint64 sizeLimit = 0;
    int lastReplyCode = 0;

    int lineNumber = 0;
    // Chunks handed to the socket stay shared with it until written; the spent ones are
    // reused, so a long message does not allocate (and fault in) fresh memory per chunk.
    QList<QByteArray> chunkPool;
    QByteArray line;

    QByteArray &spareChunk()
    {
        for (QByteArray &candidate : chunkPool) {
            if (candidate.isDetached()) {
                candidate.resize(0);
                return candidate;
            }
        }
        chunkPool.append(QByteArray());
        chunkPool.last().reserve(2 * kChunk);
        return chunkPool.last();
    }
    bool pumping = false;

    void startConnection();
    void retire(bool polite);
    void fail(int error, bool polite = false);
    void closed();
    void retryWithoutTls();

    void onLost(int error);
    void onEncrypted();
    void onTimeout();
    void onReply(const SmtpReply &reply);
    void onOpeningReply(const SmtpReply &reply);  // greeting, EHLO/HELO, STARTTLS
    bool readAvailable();

    void send(const QByteArray &command) { socket->write(command + "\r\n"); }
    void readExtensions(const SmtpReply &reply);
    void forgetExtensions() { startTlsOffered = sizeAnnounced = false, sizeLimit = 0; }
    bool wantTls() const
    {
        return q->UseTls && startTlsOffered && !tlsActive && !tlsFailed && QSslSocket::supportsSsl();
    }
    void beginTls();
    void openDone() { timer->stop(), finish(SmtpRequest::Open, 0); }
    void finish(SmtpRequest finished, int error) { state = State::Ready, complete(finished, error); }
    bool complete(SmtpRequest finished, int error);
    void raiseClosed();
    bool canIssue() const { return state == State::Ready && q->Connected(); }
    bool issue(SmtpRequest step, State sent, const QByteArray &command);
    void pump();
};

void SmtpClient::Impl::startConnection()
{
    ++epoch;
    tcpUp = false;
    tlsActive = false;
    forgetExtensions();
    reader.clear();
    state = State::Connecting;

    socket = new QSslSocket();
    QSslSocket *const s = socket;
    QObject::connect(s, &QAbstractSocket::connected, q, [this] {
        tcpUp = true;
        state = State::Greeting;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    QObject::connect(s, &QIODevice::readyRead, q, [this] { readAvailable(); });
    QObject::connect(s, &QAbstractSocket::errorOccurred, q, [this](QAbstractSocket::SocketError e) {
        const int error = SocketErrorCode(e);  // first: it reads errno
        if (e != QAbstractSocket::TemporaryError)
            onLost(error);
    });
    QObject::connect(s, &QAbstractSocket::disconnected, q, [this] { onLost(code(NetError::Interrupted)); });
    QObject::connect(s, &QSslSocket::encrypted, q, [this] { onEncrypted(); });
    QObject::connect(s, &QIODevice::bytesWritten, q, [this] { pump(); });
    QObject::connect(s, &QSslSocket::encryptedBytesWritten, q, [this] { pump(); });
    // Nothing is verified (opportunistic encryption, RFC 7435), so no certificate
    // complaint may stop the handshake.
    QObject::connect(s, &QSslSocket::sslErrors, q, [s](const QList<QSslError> &) { s->ignoreSslErrors(); });

    if (q->ConnectTimeout > 0)
        timer->start(q->ConnectTimeout * 1000);
    // Connecting is started from the event loop, so a failure Qt reports at once
    // still completes Open after Open has returned.
    const quint64 started = epoch;
    QMetaObject::invokeMethod(
        q,
        [this, started] {
            if (started == epoch && state == State::Connecting)
                socket->connectToHost(host, port);
        },
        Qt::QueuedConnection);
}

void SmtpClient::Impl::retire(bool polite)
{
    ++epoch;
    timer->stop();
    state = State::Idle;
    request = SmtpRequest::None;
    reader.clear();
    tlsActive = false;
    pumping = false;
    chunkPool.clear();
    line = QByteArray();
    RetireSocket(std::exchange(socket, nullptr), q, polite, "QUIT\r\n");
}

// The connection is given up because of `error`: the outstanding step ends with it,
// then the caller hears that the session is over (unless the connection never came
// up, or the completion handler already started another one).
void SmtpClient::Impl::fail(int error, bool polite)
{
    const SmtpRequest failed = request;
    const bool wasUp = tcpUp;
    retire(polite);
    const quint64 after = epoch;
    QPointer<SmtpClient> guard(q);
    if (failed != SmtpRequest::None && !complete(failed, error))
        return;
    if (guard && wasUp && after == epoch)
        raiseClosed();
}

void SmtpClient::Impl::closed()
{
    const bool wasUp = tcpUp;
    retire(false);
    if (wasUp)
        raiseClosed();
}

void SmtpClient::Impl::retryWithoutTls()
{
    // Some exchangers offer STARTTLS and cannot finish it; mail still goes, in clear.
    retire(false);
    tlsFailed = true;
    request = SmtpRequest::Open;
    startConnection();
}

// Feeds what the socket holds to the reader and acts on each reply. False when the
// client is gone or this connection was given up meanwhile.
bool SmtpClient::Impl::readAvailable()
{
    QPointer<SmtpClient> guard(q);
    const quint64 current = epoch;
    while (socket && socket->bytesAvailable() > 0) {
        const qint64 got = socket->read(readBuffer.data(), kReadChunk);
        if (got <= 0)
            return true;
        reader.append(QByteArrayView(readBuffer.constData(), got));
        for (;;) {
            QByteArray text;
            SmtpReply reply;
            const SmtpReplyReader::Status status = reader.next(text, reply);
            if (status == SmtpReplyReader::Status::NeedMore)
                break;
            if (status == SmtpReplyReader::Status::Garbage) {
                fail(code(NetError::ConnectionAborted));
                return false;
            }
            if (status == SmtpReplyReader::Status::Reply)
                lastReplyCode = reply.code;
            if (auto handler = q->OnResponseLine) {
                handler(q, text);
                if (!guard || current != epoch)
                    return false;
            }
            if (status == SmtpReplyReader::Status::Reply) {
                onReply(reply);
                if (!guard || current != epoch)
                    return false;
            }
        }
    }
    return true;
}

// The connection broke (an error, or closed without one).
void SmtpClient::Impl::onLost(int error)
{
    switch (state) {
    case State::Idle:
        return;
    case State::TlsHandshake:
        retryWithoutTls();
        return;
    case State::Closing:
        closed();
        return;
    default:
        break;
    }
    // A reply that came just before the close still counts.
    if (!readAvailable())
        return;
    if (state == State::Closing)
        closed();
    else if (state != State::Idle)
        fail(error);
}

void SmtpClient::Impl::onEncrypted()
{
    if (state != State::TlsHandshake)
        return;
    timer->stop();
    tlsActive = true;
    // What was announced in clear does not count (RFC 3207, 4.2).
    forgetExtensions();
    state = State::Ehlo;
    send("EHLO " + signOn);
}

void SmtpClient::Impl::onTimeout()
{
    if (state == State::Connecting || state == State::Greeting)
        fail(code(NetError::TimedOut));
    else if (state == State::TlsHandshake)
        retryWithoutTls();
}

void SmtpClient::Impl::onOpeningReply(const SmtpReply &reply)
{
    const int c = reply.code;
    switch (state) {
    case State::Greeting:
        timer->stop();
        if (c != 220) {
            fail(c, true);
            return;
        }
        state = State::Ehlo;
        send("EHLO " + signOn);
        return;
    case State::Ehlo:
        if (c == 250) {
            readExtensions(reply);
            ehloAccepted = true;
            if (wantTls()) {
                state = State::StartTls;
                send("STARTTLS");
            } else {
                openDone();
            }
        } else if (c >= 500) {
            state = State::Helo;
            send("HELO " + signOn);
        } else {
            fail(c, true);
        }
        return;
    case State::Helo:
        if (c != 250) {
            fail(c, true);
            return;
        }
        ehloAccepted = false;
        forgetExtensions();
        openDone();
        return;
    case State::StartTls:
        if (c == 220)
            beginTls();
        else
            openDone();  // refused: the conversation goes on in clear
        return;
    default:
        return;
    }
}

void SmtpClient::Impl::onReply(const SmtpReply &reply)
{
    const int c = reply.code;
    switch (state) {
    case State::Greeting:
    case State::Ehlo:
    case State::Helo:
    case State::StartTls:
        onOpeningReply(reply);
        return;
    case State::MailFrom:
        finish(SmtpRequest::MailFrom, c == 250 ? 0 : c);
        return;
    case State::RcptTo:
        finish(SmtpRequest::RcptTo, c == 250 || c == 251 ? 0 : c);
        return;
    case State::DataCommand:
        if (c != 354) {
            finish(SmtpRequest::Data, c);
            return;
        }
        state = State::DataStreaming;
        lineNumber = 0;
        pump();
        return;
    case State::DataStreaming:
        // An answer before the end of the message leaves the stream in no known
        // state: the connection goes.
        fail(c >= 400 ? c : code(NetError::ConnectionAborted));
        return;
    case State::DataEnd:
        finish(SmtpRequest::Data, c == 250 ? 0 : c);
        return;
    case State::Quit: {
        state = State::Closing;
        QPointer<SmtpClient> guard(q);
        const quint64 current = epoch;
        if (!complete(SmtpRequest::Quit, c == 221 ? 0 : c) || current != epoch)
            return;
        if (state == State::Closing && socket)
            socket->disconnectFromHost();
        return;
    }
    default:
        // Nothing was asked: read and forgotten.
        return;
    }
}

void SmtpClient::Impl::readExtensions(const SmtpReply &reply)
{
    forgetExtensions();
    // The first line greets; each further one names an extension and its parameters.
    for (qsizetype i = 1; i < reply.texts.size(); ++i) {
        const QList<QByteArray> words = reply.texts.at(i).simplified().split(' ');
        const QByteArray keyword = words.value(0).toUpper();
        if (keyword == "STARTTLS") {
            startTlsOffered = true;
        } else if (keyword == "SIZE") {
            sizeAnnounced = true;
            bool ok = false;
            const qint64 limit = words.value(1).toLongLong(&ok);
            sizeLimit = ok && limit > 0 ? limit : 0;
        }
    }
}

void SmtpClient::Impl::beginTls()
{
    // Anything sent after the 220 and before the handshake is an injection attempt
    // (RFC 3207, 6): dropped.
    reader.clear();
    socket->readAll();
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(configuration);
    state = State::TlsHandshake;
    if (q->ConnectTimeout > 0)
        timer->start(q->ConnectTimeout * 1000);
    socket->startClientEncryption();
}

// Ends the outstanding step. False when the handler destroyed the client.
bool SmtpClient::Impl::complete(SmtpRequest finished, int error)
{
    request = SmtpRequest::None;
    // A copy: the handler may destroy the client and with it the original.
    const auto handler = q->OnRequestDone;
    if (!handler)
        return true;
    QPointer<SmtpClient> guard(q);
    handler(q, finished, error);
    return !guard.isNull();
}

void SmtpClient::Impl::raiseClosed()
{
    if (const auto handler = q->OnSessionClosed)
        handler(q);
}

bool SmtpClient::Impl::issue(SmtpRequest step, State sent, const QByteArray &command)
{
    if (!canIssue() || command.size() + 2 > kMaxCommandLine)
        return false;
    request = step;
    state = sent;
    send(command);
    return true;
}

void SmtpClient::Impl::pump()
{
    if (state != State::DataStreaming || pumping || !socket)
        return;
    pumping = true;
    QPointer<SmtpClient> guard(q);
    const quint64 current = epoch;
    // A copy for the same reason as in complete(), taken once per call, not per line.
    const auto getData = q->OnGetData;
    for (;;) {
        const qint64 waiting = socket->bytesToWrite() + (socket->isEncrypted() ? socket->encryptedBytesToWrite() : 0);
        if (waiting >= kHighWater)
            break;
        QByteArray &chunk = spareChunk();
        bool finished = false;
        while (chunk.size() < kChunk) {
            bool more = true;
            if (line.isDetached())
                line.resize(0);
            else
                line = QByteArray();
            const bool ok = getData && getData(q, ++lineNumber, line, more);
            if (!guard)
                return;
            if (current != epoch || state != State::DataStreaming) {
                pumping = false;
                return;
            }
            if (!ok) {
                pumping = false;
                fail(code(NetError::Interrupted));
                return;
            }
            if (!more) {
                chunk.append(".\r\n", 3);
                finished = true;
                break;
            }
            appendMessageLine(chunk, line);
        }
        socket->write(chunk);
        if (!guard)
            return;
        if (current != epoch)
            return;
        if (finished) {
            state = State::DataEnd;
            line = QByteArray();
            break;
        }
    }
    pumping = false;
}

SmtpClient::SmtpClient(QObject *parent) : QObject(parent), d(new Impl(this))
{
    d->timer = new StepTimer([this] { d->onTimeout(); });
}

SmtpClient::~SmtpClient()
{
    d->retire(false);
    delete d->timer;
    delete d;
}

bool SmtpClient::Open()
{
    if (d->state != Impl::State::Idle)
        return false;
    const QString host = Host.trimmed();
    if (host.isEmpty() || Port == 0)
        return false;
    QString name = SignOn.trimmed();
    if (name.isEmpty()) {
        name = QHostInfo::localHostName();
        if (!isSignOnUsable(name))
            name = QStringLiteral("localhost");
    }
    if (!isSignOnUsable(name))
        return false;
    d->host = host;
    d->port = Port;
    d->signOn = name.toUtf8();
    d->tlsFailed = false;
    d->ehloAccepted = false;
    d->request = SmtpRequest::Open;
    d->startConnection();
    return true;
}

bool SmtpClient::MailFrom()
{
    const QString address = FromAddress.trimmed();
    if (!isAddressUsable(address))
        return false;
    QByteArray command = "MAIL FROM:<" + address.toUtf8() + '>';
    if (d->sizeAnnounced && MessageSize >= 0)
        command += " SIZE=" + QByteArray::number(MessageSize);
    if (d->sizeLimit <= 0 || MessageSize <= d->sizeLimit)
        return d->issue(SmtpRequest::MailFrom, Impl::State::MailFrom, command);
    // The exchanger would refuse it (RFC 1870): no need to ask, but the answer still
    // comes from the event loop like any other.
    if (!d->canIssue())
        return false;
    d->request = SmtpRequest::MailFrom;
    d->state = Impl::State::MailFromOverSize;
    const quint64 current = d->epoch;
    QMetaObject::invokeMethod(
        this,
        [this, current] {
            if (current == d->epoch && d->state == Impl::State::MailFromOverSize)
                d->finish(SmtpRequest::MailFrom, 552);
        },
        Qt::QueuedConnection);
    return true;
}

bool SmtpClient::RcptTo()
{
    const QString address = RcptAddress.trimmed();
    if (address.isEmpty() || !isAddressUsable(address))
        return false;
    return d->issue(SmtpRequest::RcptTo, Impl::State::RcptTo, "RCPT TO:<" + address.toUtf8() + '>');
}

bool SmtpClient::Data()
{
    return OnGetData && d->issue(SmtpRequest::Data, Impl::State::DataCommand, "DATA");
}

bool SmtpClient::Quit()
{
    return d->issue(SmtpRequest::Quit, Impl::State::Quit, "QUIT");
}

void SmtpClient::Abort()
{
    d->retire(false);
}

bool SmtpClient::Connected() const
{
    return d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
}

bool SmtpClient::TlsActive() const { return d->tlsActive; }
bool SmtpClient::EhloAccepted() const { return d->ehloAccepted; }
qint64 SmtpClient::SizeLimit() const { return d->sizeLimit; }
int SmtpClient::LastReplyCode() const { return d->lastReplyCode; }

}  // namespace qvzip::net

#include "moc_SmtpClient.cpp"
