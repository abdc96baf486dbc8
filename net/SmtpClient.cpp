#include "SmtpClient.h"
#include "SmtpClientImpl.h"

#include "NetResult.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslSocket>

#include <cstring>

#include <utility>

namespace qvzip::net {

namespace {

// Chunks of the message go out while less than kHighWater bytes wait in the socket:
// enough to keep a fast link busy, little enough that a slow one does not make the
// whole message sit in memory.
constexpr qint64 kHighWater = 256 * 1024;
// RFC 5321, 4.5.3.1.4: a command line is at most 512 octets with its CR LF.
constexpr qsizetype kMaxCommandLine = 512;
// RFC 1035: a domain name of at most 255 octets.
constexpr qsizetype kMaxSignOn = 255;

// An address is sent between "<" and ">": either of them inside would end it early.
bool isAddressUsable(const QString &address)
{
    return ClientConnection::IsSafeCommandText(address) && !address.contains(u'<') && !address.contains(u'>');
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


void SmtpClient::Impl::startConnection()
{
    tcpUp = false;
    bytesSeen = false;
    tlsActive = false;
    certificateRefused = false;
    forgetExtensions();
    reader.clear();
    state = State::Connecting;

    QSslSocket *const s = conn.open();
    QObject::connect(s, &QAbstractSocket::connected, q, [this, s] {
        tcpUp = true;
        state = State::Greeting;
        if (q->SignOn.trimmed().isEmpty())
            signOn = SmtpClient::GreetingName(QHostInfo::localHostName(), s->localAddress()).toUtf8();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    QObject::connect(s, &QSslSocket::sslErrors, q, [this, s](const QList<QSslError> &) {
        // Opportunistic encryption (RFC 7435) verifies nothing, so no certificate
        // complaint may stop its handshake; the user's own server must prove itself.
        if (verified())
            certificateRefused = true;
        else
            s->ignoreSslErrors();
    });

    armConnectTimer();
    // Connecting is started from the event loop, so a failure Qt reports at once
    // still completes Open after Open has returned.
    const quint64 started = conn.epoch();
    QMetaObject::invokeMethod(
        q,
        [this, started] {
            if (started != conn.epoch() || state != State::Connecting)
                return;
            if (q->Security == SmtpSecurity::ImplicitTls) {
                configureTls();
                socket()->connectToHostEncrypted(host, port);
            } else {
                socket()->connectToHost(host, port);
            }
        },
        Qt::QueuedConnection);
}

void SmtpClient::Impl::retire(bool polite)
{
    state = State::Idle;
    request = SmtpRequest::None;
    reader.clear();
    tlsActive = false;
    pumping = false;
    chunkPool.clear();
    line = QByteArray();
    conn.close(polite, "QUIT\r\n");
}

// The connection is given up because of `error`: the outstanding step ends with it,
// then the caller hears that the session is over (unless the connection never came
// up, or the completion handler already started another one).
void SmtpClient::Impl::fail(int error, bool polite)
{
    const SmtpRequest failed = request;
    const bool wasUp = tcpUp;
    retire(polite);
    if (failed != SmtpRequest::None)
        complete(failed, error);
    if (wasUp)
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
    // Some exchangers offer STARTTLS and cannot finish it; mail still goes, in clear,
    // and the caller can tell.
    retire(false);
    tlsFailed = true;
    tlsFellBack = true;
    request = SmtpRequest::Open;
    startConnection();
}

// Feeds what the socket holds to the reader and acts on each reply. False when the
// client is gone or this connection was given up meanwhile.
bool SmtpClient::Impl::readAvailable()
{
    const ClientConnection::Watch watch = conn.watch();
    while (socket() && socket()->bytesAvailable() > 0) {
        const qint64 got = socket()->read(readBuffer.data(), kSmtpReadChunk);
        if (got <= 0)
            return true;
        if (!bytesSeen && state == State::Greeting && q->Security != SmtpSecurity::ImplicitTls
            && (readBuffer[0] == '\x15' || readBuffer[0] == '\x16'))
            tlsHint = SmtpTlsHint::ServerExpectsTls;  // a TLS record where a greeting belongs
        bytesSeen = true;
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
            if (status == SmtpReplyReader::Status::Reply) {
                lastReplyCode = reply.code;
                lastReply = reply;
            }
            if (auto handler = q->OnResponseLine) {
                handler(q, text);
                if (!watch.intact())
                    return false;
            }
            if (status == SmtpReplyReader::Status::Reply) {
                onReply(reply);
                if (!watch.intact())
                    return false;
            }
        }
    }
    return true;
}

// The connection broke (an error, or closed without one).
void SmtpClient::Impl::onLost(int error)
{
    const bool handshaking = state == State::TlsHandshake
        || (q->Security == SmtpSecurity::ImplicitTls && state == State::Greeting && !tlsActive);
    if (handshaking && verified()) {
        tlsLost();
        return;
    }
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
    if (q->Security == SmtpSecurity::ImplicitTls && (state == State::Connecting || state == State::Greeting)) {
        tlsActive = true;  // the greeting comes inside; the connect timer still runs
        return;
    }
    if (state != State::TlsHandshake)
        return;
    conn.disarm();
    tlsActive = true;
    // What was announced in clear does not count (RFC 3207, 4.2).
    forgetExtensions();
    state = State::Ehlo;
    send("EHLO " + signOn);
}

void SmtpClient::Impl::onTimeout()
{
    if (state == State::Greeting && tcpUp && !bytesSeen && q->Security != SmtpSecurity::ImplicitTls)
        tlsHint = SmtpTlsHint::ServerExpectsTls;  // connected, and it waits for us to speak first
    if (state == State::Connecting || state == State::Greeting || awaitingReply())
        fail(code(NetError::TimedOut));
    else if (state == State::TlsHandshake && verified())
        fail(code(NetError::TlsHandshakeFailed));
    else if (state == State::TlsHandshake)
        retryWithoutTls();
}

void SmtpClient::Impl::onOpeningReply(const SmtpReply &reply)
{
    const int c = reply.code;
    switch (state) {
    case State::Greeting:
        conn.disarm();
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
            ehloAnswered();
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
        ehloAnswered();  // without extensions: no STARTTLS, no AUTH
        return;
    case State::StartTls:
        if (c == 220)
            beginTls();
        else if (verified())
            fail(c, true);
        else
            startTlsOffered = false, tlsFellBack = true, ehloAnswered();  // refused: the conversation goes on in clear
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
    case State::AuthPlain:
    case State::AuthLogin:
    case State::AuthLoginUser:
    case State::AuthLoginPassword:
        onAuthReply(reply);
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
        conn.arm(replyLimit(kDataBlockSeconds));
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
    case State::Quit:
        // The connection is closed once the handler has had its turn, so it still finds
        // the client connected; the close is told after the completion.
        state = State::Closing;
        complete(SmtpRequest::Quit, c == 221 ? 0 : c, [this] {
            if (state == State::Closing && socket())
                socket()->disconnectFromHost();
        });
        return;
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
        } else if (keyword == "AUTH" || keyword.startsWith("AUTH=")) {
            readAuthMechanisms(words);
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
    socket()->readAll();
    configureTls();
    state = State::TlsHandshake;
    armConnectTimer();
    socket()->startClientEncryption();
}

// Ends the outstanding step. The handler runs from the event loop, where it may open a
// modal box or destroy the client.
void SmtpClient::Impl::complete(SmtpRequest finished, int error, std::function<void()> after)
{
    request = SmtpRequest::None;
    conn.deliver([this, finished, error, after = std::move(after)] {
        const ClientConnection::Watch watch = conn.watch();
        // A copy: the handler may destroy the client and with it the original.
        if (const auto handler = q->OnRequestDone)
            handler(q, finished, error);
        if (after && watch.intact())
            after();
    });
}

// Told after whatever completion was handed on before it; not when by then the client
// was aborted or opened another connection.
void SmtpClient::Impl::raiseClosed()
{
    const quint64 ended = conn.epoch();
    conn.deliver([this, ended] {
        if (ended != conn.epoch())
            return;
        if (const auto handler = q->OnSessionClosed)
            handler(q);
    });
}

bool SmtpClient::Impl::issue(SmtpRequest step, State sent, const QByteArray &command, int rfcSeconds)
{
    if (!canIssue() || command.size() + 2 > kMaxCommandLine)
        return false;
    request = step;
    state = sent;
    send(command, rfcSeconds);
    return true;
}

void SmtpClient::Impl::pump()
{
    if (state != State::DataStreaming || pumping || !socket())
        return;
    pumping = true;
    // A copy for the same reason as in complete(), taken once per call, not per line.
    const auto getData = q->OnGetData;
    // Whenever the connection is given up, retire() clears `pumping`: a broken Watch
    // needs nothing more than leaving.
    const ClientConnection::Watch watch = conn.watch();
    for (;;) {
        QSslSocket *const s = socket();
        const qint64 waiting = s->bytesToWrite() + (s->isEncrypted() ? s->encryptedBytesToWrite() : 0);
        if (waiting >= kHighWater)
            break;
        QByteArray &chunk = spareChunk();
        bool finished = false;
        while (chunk.size() < kSmtpChunk) {
            bool more = true;
            if (line.isDetached())
                line.resize(0);
            else
                line = QByteArray();
            const bool ok = getData && getData(q, ++lineNumber, line, more);
            if (!watch.intact())
                return;
            if (state != State::DataStreaming) {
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
        // A write can report a broken connection at once, and with it the last reply
        // lines to OnResponseLine.
        s->write(chunk);
        if (!watch.intact())
            return;
        conn.arm(replyLimit(finished ? kDataEndSeconds : kDataBlockSeconds));
        if (finished) {
            state = State::DataEnd;
            line = QByteArray();
            break;
        }
    }
    pumping = false;
}

SmtpClient::SmtpClient(QObject *parent) : QObject(parent), d(new Impl(this)) {}

SmtpClient::~SmtpClient()
{
    d->retire(false);
    delete d;
}

bool SmtpClient::Open()
{
    if (d->state != Impl::State::Idle)
        return false;
    const QString host = Host.trimmed();
    if (host.isEmpty() || Port == 0)
        return false;
    // Without a name of the caller's, it is chosen once connected: it may depend on
    // the local address the connection got.
    const QString name = SignOn.trimmed();
    if (!name.isEmpty() && !isSignOnUsable(name))
        return false;
    d->host = host;
    d->port = Port;
    d->signOn = name.toUtf8();
    d->tlsFailed = false;
    d->tlsFellBack = false;
    d->tlsHint = SmtpTlsHint::None;
    d->ehloAccepted = false;
    d->request = SmtpRequest::Open;
    d->startConnection();
    return true;
}

QString SmtpClient::GreetingName(const QString &hostName, const QHostAddress &localAddress)
{
    // RFC 5321, 4.1.4: the client's fully qualified domain name or, lacking one, an
    // address literal. A bare name ("vm") or one of the localhost family names nothing
    // a receiver can check, and strict ones refuse it.
    const QString name = hostName.trimmed().toLower();
    const bool qualified = name.contains(u'.') && !name.startsWith(u'.') && !name.endsWith(u'.')
        && !name.startsWith(QLatin1String("localhost")) && isSignOnUsable(name)
        && QHostAddress(name).isNull();
    if (qualified)
        return hostName.trimmed();
    QHostAddress address = localAddress;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return u'[' + address.toString() + u']';
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        address.setScopeId(QString());
        return QStringLiteral("[IPv6:") + address.toString() + u']';
    }
    return QStringLiteral("[127.0.0.1]");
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
    const quint64 current = d->conn.epoch();
    d->conn.deliver([this, current] {
        if (current == d->conn.epoch() && d->state == Impl::State::MailFromOverSize)
            d->finish(SmtpRequest::MailFrom, 552);
    });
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
    return OnGetData && d->issue(SmtpRequest::Data, Impl::State::DataCommand, "DATA", Impl::kDataInitSeconds);
}

bool SmtpClient::Quit()
{
    return d->issue(SmtpRequest::Quit, Impl::State::Quit, "QUIT");
}

void SmtpClient::Abort()
{
    d->retire(false);
    d->conn.dropPending();
}

void SmtpClient::Release()
{
    const bool between = d->state == Impl::State::Ready && Connected();
    d->retire(between);
    d->conn.dropPending();
}

bool SmtpClient::Connected() const
{
    return d->socket() && d->socket()->state() == QAbstractSocket::ConnectedState;
}

bool SmtpClient::TlsActive() const { return d->tlsActive; }
bool SmtpClient::EhloAccepted() const { return d->ehloAccepted; }
qint64 SmtpClient::SizeLimit() const { return d->sizeLimit; }
int SmtpClient::LastReplyCode() const { return d->lastReplyCode; }

QString SmtpClient::LastReply() const
{
    constexpr qsizetype kShownLength = 300;
    if (d->lastReply.code == 0)
        return {};
    QString text = QString::number(d->lastReply.code);
    for (const QByteArray &line : d->lastReply.texts) {
        const QString words = QString::fromUtf8(line).simplified();
        if (!words.isEmpty())
            text += u' ' + words;
        if (text.size() > kShownLength)
            break;
    }
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : std::as_const(text))
        if (c.isPrint())
            shown += c;
    if (shown.size() > kShownLength)
        shown = shown.left(kShownLength - 3) + QStringLiteral("...");
    return shown;
}
bool SmtpClient::TlsFellBack() const { return d->tlsFellBack; }
SmtpTlsHint SmtpClient::TlsHint() const
{
    // Asked while still waiting for a greeting (the caller gave up first), it tells what
    // the wait so far suggests.
    if (d->tlsHint == SmtpTlsHint::None && d->state == Impl::State::Greeting && d->tcpUp && !d->bytesSeen
        && Security != SmtpSecurity::ImplicitTls)
        return SmtpTlsHint::ServerExpectsTls;
    return d->tlsHint;
}

}  // namespace qvzip::net

#include "moc_SmtpClient.cpp"
