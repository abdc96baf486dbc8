#pragma once

// What the FTP client's tests share: pyftpdlib through FtpTestServer, a scripted
// peer for what no real server does on request, a record of completions, and the
// nested event loop a modal box runs.

#include "FtpClient.h"
#include "FtpTestServer.h"
#include "NestedLoop.h"
#include "NetResult.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace qvzip::testing {

using qvzip::net::code;
using qvzip::net::FtpClient;
using qvzip::net::FtpRequest;
using qvzip::net::NetError;

inline constexpr int kWaitMs = 20000;

// pyftpdlib, with TLS required when started so.
struct FtpServer : FtpTestServer {
    bool startTls() { return start(true); }
};

// Every completion a client reported, in order.
struct Completions {
    QList<QPair<FtpRequest, int>> done;
    void attach(FtpClient &client)
    {
        client.OnRequestDone = [this](FtpClient *, FtpRequest request, int error) { done.append({request, error}); };
    }
    // Waits for the next completion and returns its error (-1 when none came).
    int next(FtpRequest expected)
    {
        const qsizetype before = m_taken;
        if (!QTest::qWaitFor([&] { return done.size() > before; }, kWaitMs))
            return -1;
        const auto [request, error] = done.at(m_taken++);
        return request == expected ? error : -2;
    }

private:
    qsizetype m_taken = 0;
};

// A listener that hands over the bare descriptor of each connection it takes.
class DescriptorServer : public QTcpServer {
public:
    std::function<void(qintptr descriptor)> taken;

protected:
    void incomingConnection(qintptr descriptor) override { taken(descriptor); }
};

// A server in this process that answers each command line as told, with a data
// listener on loopback, for what no real server does on request.
class ScriptedPeer : public QObject {
public:
    QByteArray greeting = "220 ready\r\n";
    // The bytes to send for a command line (without CR LF); empty: no answer.
    std::function<QByteArray(const QByteArray &line)> answer;
    // The control connection is closed right after the answer to this command.
    QByteArray closeAfter;
    // Sent on the control connection once the data connection has closed.
    QByteArray afterData;
    // Sent over a data connection as soon as it is taken, which is then closed.
    QByteArray sendOnData;
    // Data connections get listing lines for as long as they stay open.
    bool endlessData = false;
    // Data connections are read at the system's level, to tell how they ended.
    bool rawData = false;
    QList<QByteArray> lines;
    QByteArray received;      // what came over data connections
    QByteArray dataEnding;    // raw data: "eof" or "reset"
    int dataConnections = 0;

    ~ScriptedPeer() override
    {
        for (int descriptor : std::as_const(m_raw))
            ::close(descriptor);
    }

    bool listen()
    {
        connect(&m_control, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_control.nextPendingConnection()) {
                m_socket = socket;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    while (socket->canReadLine()) {
                        QByteArray line = socket->readLine();
                        line.chop(line.endsWith("\r\n") ? 2 : 1);
                        lines << line;
                        if (answer)
                            socket->write(answer(line));
                        if (!closeAfter.isEmpty() && line == closeAfter) {
                            socket->disconnectFromHost();
                            return;
                        }
                    }
                });
                socket->write(greeting);
            }
        });
        m_data.taken = [this](qintptr descriptor) {
            ++dataConnections;
            if (rawData)
                readRaw(int(descriptor));
            else
                serve(descriptor);
        };
        return m_control.listen(QHostAddress::LocalHost, 0) && m_data.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_control.serverPort(); }
    quint16 dataPort() const { return m_data.serverPort(); }
    // A reply to PASV naming another host with our data port.
    QByteArray pasvElsewhere() const
    {
        return QStringLiteral("227 Entering Passive Mode (10,9,8,7,%1,%2)\r\n")
            .arg(dataPort() >> 8)
            .arg(dataPort() & 255)
            .toLatin1();
    }
    QByteArray epsv() const { return QStringLiteral("229 ok (|||%1|)\r\n").arg(dataPort()).toLatin1(); }

    // Logs in anyone; knows no FEAT.
    static QByteArray login(const QByteArray &line)
    {
        if (line.startsWith("USER"))
            return "331 password please\r\n";
        if (line.startsWith("PASS"))
            return "230 in\r\n";
        if (line == "FEAT")
            return "500 unknown\r\n";
        return {};
    }

private:
    void dataEnded()
    {
        if (m_socket && !afterData.isEmpty())
            m_socket->write(afterData);
    }

    void serve(qintptr descriptor)
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (!sendOnData.isEmpty()) {
            socket->write(sendOnData);
            socket->disconnectFromHost();
        }
        if (endlessData) {
            const auto more = [socket] {
                static const QByteArray chunk = QByteArray("-rw-r--r-- 1 a a 5 Jan 1 00:00 again.zip\r\n").repeated(1000);
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < chunk.size())
                    socket->write(chunk);
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received += socket->readAll(); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            received += socket->readAll();
            dataEnded();
        });
    }

    // Qt reads a reset as an ordinary end, so these are read with recv(), which
    // tells ECONNRESET from an end of file.
    void readRaw(int descriptor)
    {
        m_raw << descriptor;
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
        auto *notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, descriptor] {
            char buffer[64 * 1024];
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (got > 0) {
                received.append(buffer, got);
                return;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            dataEnding = got == 0 ? "eof" : errno == ECONNRESET ? "reset" : "error";
            notifier->setEnabled(false);
            notifier->deleteLater();
            dataEnded();
        });
    }

    QTcpServer m_control;
    DescriptorServer m_data;
    QPointer<QTcpSocket> m_socket;
    QList<int> m_raw;
};

inline void setUp(FtpClient &client, quint16 port, const QString &user = QStringLiteral("writer"))
{
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = port;
    client.UserName = user;
    client.PassWord = QStringLiteral("secret");
}

// A client whose completions are recorded, set up to log in to `port`.
struct Session {
    explicit Session(quint16 port, const QString &user = QStringLiteral("writer"))
    {
        completions.attach(client);
        setUp(client, port, user);
    }
    FtpClient client;
    Completions completions;
};

}  // namespace qvzip::testing
