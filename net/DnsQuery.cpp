#include "DnsQuery.h"

#include "NetResult.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

namespace qvzip::net {

DnsQuery::DnsQuery(QObject *parent) : QObject(parent) {}

DnsQuery::~DnsQuery()
{
    // Never reached from inside the socket's own signal with the socket still ours:
    // finish() lets go of it before calling out.
    dropSocket(false);
}

bool DnsQuery::MXLookup(const QString &domain)
{
    dropSocket(false);
    m_outstanding = false;
    m_response = {};

    QHostAddress server;
    if (!server.setAddress(Addr))
        return false;
    const quint16 id = quint16(QRandomGenerator::system()->generate());
    const QByteArray query = BuildMxQuery(id, domain);
    if (query.isEmpty())
        return false;

    auto *socket = new QUdpSocket(this);
    const bool v6 = server.protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)
        || socket->writeDatagram(query, server, Port) != query.size()) {
        delete socket;
        return false;
    }
    m_socket = socket;
    m_server = server;
    m_serverPort = Port;
    m_id = id;
    m_domain = domain;
    m_outstanding = true;
    connect(socket, &QUdpSocket::readyRead, this, &DnsQuery::readPending);
    connect(socket, &QUdpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_outstanding)
            finish(SocketErrorCode(error));
    });
    return true;
}

void DnsQuery::Cancel()
{
    dropSocket(false);
    m_outstanding = false;
}

void DnsQuery::readPending()
{
    const QPointer<DnsQuery> self(this);
    QUdpSocket *const socket = m_socket.data();
    while (socket && m_outstanding && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        // A failed read is reported through errorOccurred, right away: that may have
        // ended the lookup, started the next one or deleted us.
        if (!self || m_socket != socket || !m_outstanding)
            return;
        if (!datagram.isValid())
            break;
        // Anyone can send to our port; only the server asked may answer. An IPv4
        // sender may show as IPv4-mapped IPv6, hence the tolerant comparison.
        if (datagram.senderPort() != int(m_serverPort)
            || !datagram.senderAddress().isEqual(m_server, QHostAddress::TolerantConversion))
            continue;
        const QByteArray bytes = datagram.data();
        if (const std::optional<DnsResponse> response = ParseDnsResponse(bytes)) {
            if (!AnswersMxQuery(*response, m_id, m_domain))
                continue;
            if (response->truncated)
                return finish(code(DnsError::Truncated));
            m_response = *response;
            return finish(response->rcode);
        }
        // The records cannot be read. That counts as the server's answer only when the
        // rest shows it is one to our question; anything else may be a forgery.
        const std::optional<DnsResponse> head = ParseDnsQuestion(bytes);
        if (head && AnswersMxQuery(*head, m_id, m_domain))
            return finish(code(head->truncated ? DnsError::Truncated : DnsError::BadAnswer));
    }
}

void DnsQuery::finish(int error)
{
    m_outstanding = false;
    // We are inside one of the socket's signals here: it may only be deleted later.
    dropSocket(true);
    // The handler may start another lookup, replace itself or delete us: call a copy
    // and touch nothing afterwards.
    const auto handler = OnRequestDone;
    if (handler)
        handler(this, error);
}

void DnsQuery::dropSocket(bool later)
{
    QUdpSocket *socket = m_socket.data();
    m_socket = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    socket->close();
    if (later) {
        // Unparented, so that deleting us from the handler does not take the socket
        // down in the middle of its own signal.
        socket->setParent(nullptr);
        socket->deleteLater();
    } else {
        delete socket;
    }
}

}  // namespace qvzip::net

// The meta-object here rather than in the library's shared moc unit, so that a program
// using only the DNS client links only the DNS client.
#include "moc_DnsQuery.cpp"
