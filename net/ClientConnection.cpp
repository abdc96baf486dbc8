#include "ClientConnection.h"

#include "RetireSocket.h"
#include "StepTimer.h"

#include <QMetaObject>
#include <QSslSocket>

#include <sys/socket.h>

#include <utility>

namespace qvzip::net {

ClientConnection::ClientConnection(QObject *client, std::function<void()> onTimeout)
    : m_client(client), m_timer(std::make_unique<StepTimer>(std::move(onTimeout)))
{
}

ClientConnection::~ClientConnection() { close(false); }

QSslSocket *ClientConnection::open()
{
    close(false);
    m_socket = new QSslSocket();
    return m_socket;
}

void ClientConnection::close(bool polite, QByteArrayView farewell)
{
    ++m_epoch;
    m_timer->stop();
    RetireSocket(std::exchange(m_socket, nullptr), m_client, polite, farewell);
}

void ClientConnection::sendLine(QByteArrayView line)
{
    if (!m_socket)
        return;
    QByteArray bytes;
    bytes.reserve(line.size() + 2);
    bytes.append(line).append("\r\n");
    m_socket->write(bytes);
    arm();
}

void ClientConnection::arm(int seconds) { m_timer->start(qMax(1, seconds) * 1000); }

void ClientConnection::disarm() { m_timer->stop(); }

void ClientConnection::retire(QAbstractSocket *socket, bool polite) { RetireSocket(socket, m_client, polite); }

void ClientConnection::reset(QAbstractSocket *socket)
{
    if (!socket)
        return;
    // With a zero linger time the close that abort() makes sends RST and throws away
    // whatever still waits to go. The socket is closed from the event loop, so the
    // connection is cut here and now (a connect to AF_UNSPEC disconnects a TCP socket
    // with RST): the peer meets the reset before whatever the client sends next on
    // its control connection.
    if (const qintptr descriptor = socket->socketDescriptor(); descriptor != -1) {
        const linger hard{1, 0};
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(int(descriptor), &unspecified, sizeof unspecified);
    }
    RetireSocket(socket, m_client, false);
}

void ClientConnection::deliver(std::function<void()> callOut)
{
    QPointer<QObject> client(m_client);
    const quint64 generation = m_generation;
    // The client is the context: a call queued for a client that is deleted is dropped
    // by Qt; the pointer check covers the call that is already being dispatched.
    QMetaObject::invokeMethod(
        m_client,
        [this, client, generation, callOut = std::move(callOut)] {
            if (!client || m_generation != generation)
                return;
            callOut();
        },
        Qt::QueuedConnection);
}

bool ClientConnection::IsSafeCommandText(QStringView text)
{
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            return false;
    }
    return true;
}

}  // namespace qvzip::net
