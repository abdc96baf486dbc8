#pragma once

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>

namespace qvzip::test {

// A small FTP server in the test process for what a real server will not do on
// request: odd reply codes, aborted transfers, a listing that never ends. It logs in
// anyone, offers EPSV, stores what STOR sends (raw bytes, line ends as they came) and
// answers LIST with `listing`. `override` may answer any command line first: an
// answer of empty bytes means no answer at all.
class UploadSessionPeer : public QObject {
public:
    UploadSessionPeer()
    {
        connect(&m_control, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_control.nextPendingConnection())
                adoptControl(socket);
        });
        connect(&m_data, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_data.nextPendingConnection()) {
                m_dataSocket = socket;
                startTransfer();
            }
        });
    }
    UploadSessionPeer(const UploadSessionPeer &) = delete;
    UploadSessionPeer &operator=(const UploadSessionPeer &) = delete;

    bool listen() { return m_control.listen(QHostAddress::LocalHost, 0) && m_data.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_control.serverPort(); }

    std::function<std::optional<QByteArray>(const QByteArray &line)> override;
    QByteArray listing = "drwxr-xr-x    2 owner    group        4096 Jan 01 00:00 sub\r\n";
    // The LIST data connection stays open and silent.
    bool stallListing = false;
    // The reply that ends a STOR once its data connection closed.
    QByteArray storEnd = "226 stored\r\n";

    QList<QByteArray> lines;             // every command line received
    QMap<QString, QByteArray> stored;    // STOR name -> bytes received
    int connections = 0;

    // The command lines that start with one of `prefixes`, in order.
    QList<QByteArray> linesStartingWith(const QList<QByteArray> &prefixes) const
    {
        QList<QByteArray> picked;
        for (const QByteArray &line : lines)
            for (const QByteArray &prefix : prefixes)
                if (line.startsWith(prefix)) {
                    picked << line;
                    break;
                }
        return picked;
    }

    // Closes the control connection as a server does that gives up on a client.
    void dropControl()
    {
        if (m_socket)
            m_socket->disconnectFromHost();
    }

private:
    void adoptControl(QTcpSocket *socket)
    {
        ++connections;
        m_socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                QByteArray line = socket->readLine();
                line.chop(line.endsWith("\r\n") ? 2 : 1);
                lines << line;
                socket->write(answer(line));
            }
        });
        socket->write("220 scripted peer ready\r\n");
    }

    QByteArray answer(const QByteArray &line)
    {
        if (override)
            if (std::optional<QByteArray> given = override(line))
                return *given;
        const QByteArray verb = line.split(' ').constFirst().toUpper();
        if (verb == "USER")
            return "331 password please\r\n";
        if (verb == "PASS")
            return "230 logged in\r\n";
        if (verb == "PWD")
            return "257 \"/\" is the current folder\r\n";
        if (verb == "CWD" || verb == "CDUP")
            return "250 folder changed\r\n";
        if (verb == "MKD")
            return "257 created\r\n";
        if (verb == "DELE")
            return "250 deleted\r\n";
        if (verb == "TYPE")
            return "200 type set\r\n";
        if (verb == "EPSV")
            return QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n").arg(m_data.serverPort()).toLatin1();
        if (verb == "STOR" || verb == "LIST") {
            m_pending = line;
            startTransfer();
            return "150 data connection accepted\r\n";
        }
        if (verb == "QUIT") {
            QTimer::singleShot(0, m_socket, [s = m_socket] { if (s) s->disconnectFromHost(); });
            return "221 goodbye\r\n";
        }
        return "502 not here\r\n";
    }

    // Runs once both the command and its data connection are there, whichever came first.
    void startTransfer()
    {
        if (m_pending.isEmpty() || !m_dataSocket)
            return;
        const QByteArray command = std::exchange(m_pending, QByteArray());
        QTcpSocket *data = std::exchange(m_dataSocket, nullptr);
        if (command.startsWith("LIST")) {
            if (stallListing) {
                m_stalled = data;
                return;
            }
            data->write(listing);
            data->disconnectFromHost();
            reply("226 listing sent\r\n");
            return;
        }
        const QString name = QString::fromUtf8(command.mid(5));
        stored[name].clear();
        connect(data, &QTcpSocket::readyRead, this, [this, data, name] { stored[name] += data->readAll(); });
        connect(data, &QTcpSocket::disconnected, this, [this, data, name] {
            stored[name] += data->readAll();
            reply(storEnd);
        });
    }

    void reply(const QByteArray &text)
    {
        if (m_socket)
            m_socket->write(text);
    }

    QTcpServer m_control;
    QTcpServer m_data;
    QPointer<QTcpSocket> m_socket;
    QPointer<QTcpSocket> m_dataSocket;
    QByteArray m_pending;
    QPointer<QTcpSocket> m_stalled;
};

}  // namespace qvzip::test
