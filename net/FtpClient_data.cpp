// FtpClient: the data connection of a listing or an upload, passive or active, in
// clear or under TLS.

#include "FtpClientImpl.h"
#include "NetResult.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>

#include <utility>

namespace qvzip::net {

namespace {

// The file goes out in blocks while less than a high-water mark waits in the data
// socket, so a large file never sits in memory. Under TLS every byte is copied through
// the socket's buffers several times over; blocks of one TLS record and a low mark keep
// those buffers small and reused, which is several times faster than large ones.
constexpr qint64 kBlock = 256 * 1024;
constexpr qint64 kHighWater = 1024 * 1024;
constexpr qint64 kTlsBlock = 16 * 1024;
constexpr qint64 kTlsHighWater = 64 * 1024;

// A listener whose connections can be secured: then each arrives as a QSslSocket.
class DataListener : public QTcpServer {
public:
    DataListener(bool secure, QIODevice::OpenMode mode) : m_secure(secure), m_mode(mode) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = m_secure ? new QSslSocket(this) : new QTcpSocket(this);
        if (socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, m_mode))
            addPendingConnection(socket);
        else
            delete socket;
    }

private:
    bool m_secure;
    QIODevice::OpenMode m_mode;
};

}  // namespace

bool FtpClient::Impl::startTransfer(FtpRequest kind, const QByteArray &command, QIODevice::OpenMode mode)
{
    if (!canIssue() || q->LocalFileName.isEmpty())
        return false;
    file.setFileName(q->LocalFileName);
    if (!file.open(mode))
        return false;
    total = kind == FtpRequest::Put ? file.size() : 0;
    sent = 0;
    dataTcpUp = dataUp = dataDone = replyDone = mayWrite = fileEnded = lastWasCr = transferSent = false;
    listingBytes = 0;
    transferCommand = command;
    putName = kind == FtpRequest::Put ? q->HostFileName.toUtf8() : QByteArray();
    request = kind;
    if (q->Passive || passiveOnly) {
        state = epsvRefused ? State::Pasv : State::Epsv;
        send(epsvRefused ? "PASV" : "EPSV");
        return true;
    }
    if (!listenForData()) {
        file.close();
        request = FtpRequest::None;
        return false;
    }
    return true;
}

// Active mode: listen beside the control connection and tell the server where.
bool FtpClient::Impl::listenForData()
{
    listener = new DataListener(protectData, dataOpenMode());
    const QHostAddress local = control()->localAddress();
    if (!listener->listen(local, 0)) {
        delete std::exchange(listener, nullptr);
        return false;
    }
    QObject::connect(listener, &QTcpServer::newConnection, q, [this] {
        while (listener && listener->hasPendingConnections()) {
            QTcpSocket *incoming = listener->nextPendingConnection();
            // Only the server we talk to may send or take our data.
            if (data || !control() || incoming->peerAddress() != control()->peerAddress()) {
                incoming->abort();
                incoming->deleteLater();
                continue;
            }
            // It belongs to the listener, which goes before the transfer ends.
            incoming->setParent(nullptr);
            adoptData(incoming);
            onDataTcpConnected();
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

void FtpClient::Impl::dropData(bool reset)
{
    if (listener) {
        listener->close();
        listener->deleteLater();
        listener = nullptr;
    }
    if (data) {
        if (reset)
            conn.reset(std::exchange(data, nullptr));
        else
            conn.retire(std::exchange(data, nullptr), false);
    }
    if (file.isOpen())
        file.close();
}

// Ends the transfer under way without letting the server take it for whole: the data
// connection is reset before ABOR goes, so the server meets a broken stream rather
// than an end of file. The request completes with `result` once the server has
// answered what it still owes.
void FtpClient::Impl::breakOff(int result)
{
    cancelResult = result;
    const State was = state;
    dropData(true);
    state = State::Cancelling;
    switch (was) {
    case State::Epsv:
    case State::Pasv:
    case State::Port:
        repliesOwed = 1;   // to the EPSV, PASV or PORT on its way; no transfer began
        arm();
        break;
    case State::Transfer:
        // The transfer's own final reply (unless it came) and ABOR's.
        repliesOwed = replyDone ? 1 : 2;
        send("ABOR");
        break;
    default:
        repliesOwed = 0;
        break;
    }
    if (repliesOwed == 0) {
        conn.disarm();
        finish(result);
    }
}

void FtpClient::Impl::onCancelReply(int c)
{
    if (c < 200)
        return;
    if (--repliesOwed > 0) {
        arm();
        return;
    }
    conn.disarm();
    finish(cancelResult);
}

void FtpClient::Impl::onDataReply(const FtpReply &reply)
{
    const int c = reply.code;
    if (c < 200)
        return;
    conn.disarm();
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
        sendTransferCommand();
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
    state = State::Opening;
    adoptData(protectData ? new QSslSocket() : new QTcpSocket());
    QObject::connect(data, &QAbstractSocket::connected, q, [this] {
        onDataTcpConnected();
        if (state == State::Opening && control())
            sendTransferCommand();
    });
    arm();
    // The address in the reply is not used: see the class contract.
    data->connectToHost(control()->peerAddress(), port, dataOpenMode());
}

void FtpClient::Impl::sendTransferCommand()
{
    state = State::Transfer;
    transferSent = true;
    send(transferCommand);
}

// A clear upload writes straight to the system's socket instead of through a buffer
// of the socket's own, which spares a copy of every byte; only what the system cannot
// take at once waits in that buffer. Listings read through it as usual.
QIODevice::OpenMode FtpClient::Impl::dataOpenMode() const
{
    return request == FtpRequest::Put && !protectData ? QIODevice::ReadWrite | QIODevice::Unbuffered
                                                      : QIODevice::ReadWrite;
}

QSslSocket *FtpClient::Impl::secureData() const
{
    return qobject_cast<QSslSocket *>(data);
}

void FtpClient::Impl::adoptData(QTcpSocket *socket)
{
    data = socket;
    QObject::connect(socket, &QIODevice::readyRead, q, [this] { onDataReadyRead(); });
    QObject::connect(socket, &QIODevice::bytesWritten, q, [this] { pump(); });
    QObject::connect(socket, &QAbstractSocket::disconnected, q, [this] { onDataClosed(); });
    if (auto *secure = qobject_cast<QSslSocket *>(socket)) {
        QObject::connect(secure, &QSslSocket::encryptedBytesWritten, q, [this] { pump(); });
        QObject::connect(secure, &QSslSocket::encrypted, q, [this] { onDataReady(); });
        QObject::connect(secure, &QSslSocket::sslErrors, q,
                         [this](const QList<QSslError> &errors) { onDataSslErrors(errors); });
    }
    QObject::connect(socket, &QAbstractSocket::errorOccurred, q, [this](QAbstractSocket::SocketError e) {
        const int error = SocketErrorCode(e);
        // Under TLS the server may end the data with a close_notify and wait for ours
        // with the TCP connection still open: no disconnected() follows, so this error
        // is the end of the data. In clear, disconnected() comes next.
        if (e == QAbstractSocket::RemoteHostClosedError && secureData()) {
            onDataClosed();
            return;
        }
        if (e == QAbstractSocket::RemoteHostClosedError || e == QAbstractSocket::TemporaryError)
            return;
        if (e == QAbstractSocket::SslHandshakeFailedError)
            fail(handshakeError());
        else if (!dataUp)
            fail(error);
    });
}

void FtpClient::Impl::onDataTcpConnected()
{
    if (listener) {
        listener->close();
        listener->deleteLater();
        listener = nullptr;
    }
    arm();
    dataTcpUp = true;
    if (!protectData)
        onDataReady();
    else if (mayWrite)
        startDataTls();
}

void FtpClient::Impl::onDataReady()
{
    dataUp = true;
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
    if (request != FtpRequest::Dir || !file.isOpen())
        return;
    // Every read re-arms the step timer, so only a bound on the size stops a server
    // that never ends its listing from filling the disk.
    listingBytes += bytes.size();
    if (listingBytes > q->MaxListingBytes) {
        breakOff(code(NetError::ListingTooLarge));
        return;
    }
    if (file.write(bytes) != bytes.size())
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
    conn.retire(std::exchange(data, nullptr), false);
    checkTransferDone();
}

void FtpClient::Impl::onTransferReply(int c)
{
    if (c < 200) {
        mayWrite = true;
        arm();
        // The server is ready for the handshake only once it said 1xx: some read
        // the data connection in clear until then and drop what they find.
        if (QSslSocket *secure = secureData(); dataTcpUp && secure && secure->mode() == QSslSocket::UnencryptedMode)
            startDataTls();
        pump();
        return;
    }
    if (c >= 300) {
        dropData();
        conn.disarm();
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
    conn.disarm();
    dropData();
    finish(0);
}

// The end of the file is the end of the data connection. Under TLS the close goes only
// once every byte left the socket: a close_notify right behind the last record can
// make a server drop that record.
void FtpClient::Impl::closeWhenSent()
{
    if (data->state() != QAbstractSocket::ConnectedState)
        return;
    if (QSslSocket *secure = secureData(); secure && secure->bytesToWrite() + secure->encryptedBytesToWrite() > 0)
        return;
    data->disconnectFromHost();
}

void FtpClient::Impl::pump()
{
    if (request != FtpRequest::Put || !data || !dataUp || !mayWrite)
        return;
    if (fileEnded) {
        closeWhenSent();
        return;
    }
    arm();
    QSslSocket *const secure = secureData();
    const qint64 blockSize = secure ? kTlsBlock : kBlock;
    const qint64 highWater = secure ? kTlsHighWater : kHighWater;
    // Under TLS the socket holds both what waits to be encrypted and what waits to go.
    const auto waiting = [&] { return data->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0); };
    while (data && waiting() < highWater) {
        QByteArray block = file.read(blockSize);
        // An empty read is the end of the file only when it came without an error and
        // after the whole size; a file that shrank or grew while it went out, or could
        // not be read, must not reach the server as if it were complete.
        const bool unreadable = file.error() != QFileDevice::NoError;
        if (unreadable || (block.isEmpty() && sent != total) || sent + block.size() > total) {
            breakOff(code(NetError::LocalFileUnreadable));
            return;
        }
        if (block.isEmpty()) {
            fileEnded = true;
            file.close();
            closeWhenSent();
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
            const ClientConnection::Watch watch = conn.watch();
            handler(q, sent, total);
            // The handler may have deleted the client, dropped the connection or
            // broken the transfer off.
            if (!watch.intact() || state != State::Transfer || request != FtpRequest::Put)
                return;
        }
    }
}

}  // namespace qvzip::net
