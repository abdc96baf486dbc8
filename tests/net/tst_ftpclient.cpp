#include "FtpClient.h"
#include "FtpTestServer.h"
#include "NetResult.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using qvzip::net::code;
using qvzip::net::FtpClient;
using qvzip::net::FtpRequest;
using qvzip::net::NetError;
using namespace qvzip::testing;

namespace {

constexpr int kWaitMs = 20000;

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

void setUp(FtpClient &client, quint16 port, const QString &user = QStringLiteral("writer"))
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

// Runs `action` when the object it filters first gets an event of `type`, before the
// event is delivered.
class OnceOnEvent : public QObject {
public:
    OnceOnEvent(QEvent::Type type, std::function<void()> action) : m_type(type), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type && m_action)
            std::exchange(m_action, nullptr)();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_action;
};

// What a modal box does to its caller: an event loop of its own, here for `ms`
// milliseconds or until `until` holds.
void RunNestedLoop(int ms, const std::function<bool()> &until = {})
{
    QEventLoop loop;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    stop.start(ms);
    QTimer poll;
    if (until) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (until())
                loop.quit();
        });
        poll.start(5);
    }
    loop.exec();
}

// A TLS server in Python for one listing: it ends the data connection with a
// close_notify and waits for the client's, the TCP connection left open, as vsftpd and
// pure-ftpd do. Arguments: certificate, key. Prints "READY <port>".
const char kCloseNotifyPeer[] = R"PY(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
control_listener = socket.create_server(("127.0.0.1", 0))
data_listener = socket.create_server(("127.0.0.1", 0))
print("READY %d" % control_listener.getsockname()[1], flush=True)
control, _ = control_listener.accept()
pending = b""
def line():
    global pending
    while b"\n" not in pending:
        got = control.recv(4096)
        if not got:
            sys.exit(0)
        pending += got
    text, pending = pending.split(b"\n", 1)
    return text.rstrip(b"\r").decode()
def say(text):
    control.sendall(text.encode() + b"\r\n")
say("220 ready")
answers = {"PBSZ": "200 ok", "PROT": "200 ok", "USER": "331 password", "PASS": "230 in",
           "FEAT": "211-Features:\r\n EPSV\r\n211 End", "TYPE": "200 ok",
           "EPSV": "229 ok (|||%d|)" % data_listener.getsockname()[1]}
while True:
    command = line()
    verb = command.split(" ")[0]
    if verb == "AUTH":
        say("234 go ahead")
        control = context.wrap_socket(control, server_side=True)
    elif verb == "LIST":
        say("150 here")
        data, _ = data_listener.accept()
        data = context.wrap_socket(data, server_side=True)
        data.sendall(b"-rw-r--r-- 1 a a 5 Jan 1 00:00 x.zip\r\n")
        say("226 done")
        data.settimeout(60)
        try:
            data.unwrap()
        except (OSError, ssl.SSLError):
            pass
        data.close()
    elif verb == "QUIT":
        say("221 bye")
        sys.exit(0)
    else:
        say(answers.get(verb, "502 no"))
)PY";

}  // namespace

class TestFtpClient : public QObject {
    Q_OBJECT
private slots:
    void login_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("error");
        QTest::newRow("right") << "secret" << 0;
        QTest::newRow("wrong") << "guess" << 530;
    }

    void login()
    {
        QFETCH(QString, password);
        QFETCH(int, error);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.PassWord = password;
        QVERIFY(client.Connect());
        QVERIFY(!client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), error);
        QCOMPARE(client.LastReplyCode(), error == 0 ? 230 : error);
        // A refused login leaves the connection open for another try.
        QVERIFY(client.Connected());
        QVERIFY(!client.LastResponse().contains(password));
        QVERIFY(client.Quit());
        QCOMPARE(completions.next(FtpRequest::Quit), 0);
        QVERIFY(!client.Connected());
        QVERIFY(!client.Pwd());
    }

    void folders()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);

        client.HostFileName = QStringLiteral("sub \"q\"");
        QVERIFY(client.Mkd());
        QVERIFY(!client.Pwd());   // one request at a time
        QCOMPARE(completions.next(FtpRequest::Mkd), 0);
        QVERIFY(QFileInfo(server.root() + "/sub \"q\"").isDir());
        client.HostDirName = client.HostFileName;
        QVERIFY(client.Cwd());
        QCOMPARE(completions.next(FtpRequest::Cwd), 0);
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), 0);
        QCOMPARE(client.DirResult(), QStringLiteral("/sub \"q\""));
        QVERIFY(client.CDup());
        QCOMPARE(completions.next(FtpRequest::CDup), 0);
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), 0);
        QCOMPARE(client.DirResult(), QStringLiteral("/"));
        client.HostDirName = QStringLiteral("missing");
        QVERIFY(client.Cwd());
        QCOMPARE(completions.next(FtpRequest::Cwd), 550);
    }

    void readerCannotWrite()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        Session session(server.port(), QStringLiteral("reader"));
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.HostFileName = QStringLiteral("new");
        QVERIFY(client.Mkd());
        const int mkd = completions.next(FtpRequest::Mkd);
        QVERIFY2(mkd == 550 || mkd == 553, qPrintable(QString::number(mkd)));

        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("f"), "data"));
        client.LocalFileName = local.filePath("f");
        QVERIFY(client.Put());
        const int put = completions.next(FtpRequest::Put);
        QVERIFY2(put == 550 || put == 553, qPrintable(QString::number(put)));
        QVERIFY(!QFile::exists(server.root() + "/new"));
        // The connection is still good for the next request.
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), 0);
    }

    void put_data()
    {
        QTest::addColumn<bool>("passive");
        QTest::newRow("passive") << true;
        QTest::newRow("active") << false;
    }

    void put()
    {
        QFETCH(bool, passive);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        const QByteArray content = RandomBytes(3 * 1024 * 1024 + 17);
        QVERIFY(WriteWholeFile(local.filePath("archive.zip"), content));

        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.Passive = passive;
        QList<qint64> progress;
        client.OnProgress = [&](FtpClient *, qint64 sent, qint64 total) {
            QCOMPARE(total, qint64(content.size()));
            progress << sent;
        };
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.TypeBinary());
        QCOMPARE(completions.next(FtpRequest::TypeBinary), 0);
        client.LocalFileName = local.filePath("archive.zip");
        client.HostFileName = QStringLiteral("up.zip");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), 0);
        QCOMPARE(ReadWholeFile(server.root() + "/up.zip"), content);
        QVERIFY(!progress.isEmpty());
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(progress.constLast(), qint64(content.size()));

        // The listing names what was sent.
        client.LocalFileName = local.filePath("listing.txt");
        client.HostFileName.clear();
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QVERIFY(ReadWholeFile(local.filePath("listing.txt")).contains("up.zip"));
    }

    void asciiPutSendsCrLf()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "TYPE A")
                return "200 ok\r\n";
            if (line == "EPSV")
                return peer.epsv();
            if (line.startsWith("STOR"))
                return "150 go\r\n";
            return ScriptedPeer::login(line);
        };
        peer.afterData = "226 stored\r\n";
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("t.txt"), "one\ntwo\r\nthree\n\nfour"));
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.TypeAscii());
        QCOMPARE(completions.next(FtpRequest::TypeAscii), 0);
        QVERIFY(!client.Binary);
        client.LocalFileName = local.filePath("t.txt");
        client.HostFileName = QStringLiteral("t.txt");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), 0);
        QCOMPARE(peer.received, QByteArray("one\r\ntwo\r\nthree\r\n\r\nfour"));
    }

    void pasvAddressIgnored()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "EPSV")
                return "500 unknown\r\n";
            if (line == "PASV")
                return peer.pasvElsewhere();
            if (line.startsWith("LIST"))
                return "150 here\r\n";
            return ScriptedPeer::login(line);
        };
        peer.afterData = "226 done\r\n";
        peer.sendOnData = "-rw-r--r-- 1 a a 5 Jan 1 00:00 x.zip\r\n";
        QTemporaryDir local;
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        // It went to the peer's data port on 127.0.0.1, the only place it could reach it.
        QCOMPARE(peer.dataConnections, 1);
        QVERIFY(peer.lines.contains("PASV"));
        QCOMPARE(ReadWholeFile(local.filePath("list")), peer.sendOnData);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("pwdReply");
        QTest::addColumn<int>("connectError");
        QTest::addColumn<int>("pwdError");
        QTest::addColumn<QString>("path");

        QTest::newRow("multi-line") << QByteArray("220-Welcome\r\n to the test\r\n220 ready\r\n")
                                    << QByteArray("257-here\r\n257 \"/a b\" is current\r\n") << 0 << 0 << "/a b";
        QTest::newRow("malformed reply") << QByteArray("220 ready\r\n") << QByteArray("what?\r\n") << 0
                                         << code(NetError::ConnectionAborted) << "";
        QTest::newRow("greeting refused") << QByteArray("421 busy\r\n") << QByteArray() << 421 << 0 << "";
        QTest::newRow("code changes") << QByteArray("220-hi\r\n230 ready\r\n") << QByteArray() << int(code(NetError::ConnectionAborted))
                                      << 0 << "";
    }

    void replies()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, pwdReply);
        QFETCH(int, connectError);
        QFETCH(int, pwdError);
        QFETCH(QString, path);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.greeting = greeting;
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            return line == "PWD" ? pwdReply : ScriptedPeer::login(line);
        };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), connectError);
        if (connectError != 0) {
            QVERIFY(!client.Connected());
            return;
        }
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), pwdError);
        QCOMPARE(client.DirResult(), path);
        QCOMPARE(client.Connected(), pwdError == 0);
    }

    void activeTakesOnlyTheServer()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        QTcpSocket stranger;
        QTcpSocket server;
        const QByteArray listing = "-rw-r--r-- 1 a a 5 Jan 1 00:00 x.zip\r\n";
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line.startsWith("PORT ")) {
                const QList<QByteArray> n = line.mid(5).split(',');
                if (n.size() != 6)
                    return "501 bad\r\n";
                const quint16 port = quint16(n[4].toInt() * 256 + n[5].toInt());
                // Someone else on the machine is quicker than the server.
                if (!stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0))
                    return "501 no second address\r\n";
                stranger.connectToHost(QHostAddress::LocalHost, port);
                stranger.waitForConnected(kWaitMs);
                stranger.write("evil");
                stranger.waitForBytesWritten(kWaitMs);
                server.connectToHost(QHostAddress::LocalHost, port);
                server.waitForConnected(kWaitMs);
                return "200 ok\r\n";
            }
            if (line.startsWith("LIST")) {
                server.write(listing);
                server.disconnectFromHost();
                return "150 here\r\n226 done\r\n";
            }
            return ScriptedPeer::login(line);
        };
        QTemporaryDir local;
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.Passive = false;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QCOMPARE(ReadWholeFile(local.filePath("list")), listing);
        QVERIFY(QTest::qWaitFor([&] { return stranger.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    }

    void throughProxy()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "EPSV")
                return peer.epsv();
            if (line.startsWith("LIST"))
                return "150 here\r\n";
            if (line.startsWith("PASS"))
                return "530 no such login: secret\r\n";
            return ScriptedPeer::login(line);
        };
        peer.sendOnData = "listing\r\n";
        peer.afterData = "226 done\r\n";
        Session session(1);
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.HostName = QStringLiteral("ftp.example");
        client.ConnectionType = qvzip::net::FtpConnectionType::Proxy;
        client.ProxyServer = QStringLiteral("127.0.0.1");
        client.ProxyPort = peer.port();
        client.Passive = false;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 530);
        QVERIFY(peer.lines.contains("USER writer@ftp.example"));
        // The password the server echoed is not repeated.
        QVERIFY(!client.LastResponse().contains("secret"));
        QVERIFY(client.LastResponse().startsWith("530"));

        QTemporaryDir local;
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QVERIFY(peer.lines.contains("EPSV"));
        QCOMPARE(ReadWholeFile(local.filePath("list")), peer.sendOnData);
    }

    void stalledReplyTimesOut()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [](const QByteArray &line) { return ScriptedPeer::login(line); };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.Timeout = 1;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), code(NetError::TimedOut));
        QVERIFY(!client.Connected());
    }

    void deletedFromItsHandler_data()
    {
        QTest::addColumn<bool>("stall");
        QTest::newRow("after a time-out") << true;
        QTest::newRow("after a reply") << false;
    }

    void deletedFromItsHandler()
    {
        QFETCH(bool, stall);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "PWD")
                return stall ? QByteArray() : QByteArray("257 \"/\"\r\n");
            return ScriptedPeer::login(line);
        };
        auto *client = new FtpClient;
        setUp(*client, peer.port());
        client->Timeout = 1;
        QList<int> errors;
        client->OnRequestDone = [&](FtpClient *sender, FtpRequest request, int error) {
            errors << error;
            if (request == FtpRequest::Connect)
                sender->Pwd();
            else
                delete sender;
        };
        QVERIFY(client->Connect());
        QVERIFY(QTest::qWaitFor([&] { return errors.size() == 2; }, kWaitMs));
        QCOMPARE(errors.at(1), stall ? code(NetError::TimedOut) : 0);
        QTest::qWait(50);
    }

    void connectionRefused()
    {
        Session session(FreeTcpPort());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), code(NetError::ConnectionRefused));
        QVERIFY(!client.Connected());
    }

    void breakOffUpload_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QByteArray>("aborReply");
        const QByteArray answered = "426 broken\r\n226 abort done\r\n";
        QTest::newRow("cancel") << false << answered;
        // The step timer bounds the wait: the transfer still ends as cancelled, the
        // connection is given up.
        QTest::newRow("cancel, ABOR unanswered") << false << QByteArray();
        QTest::newRow("abort") << true << answered;
    }

    // The data connection goes with a reset before ABOR, so the server cannot take the
    // cut-off file for a whole one.
    void breakOffUpload()
    {
        QFETCH(bool, abort);
        QFETCH(QByteArray, aborReply);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.rawData = true;
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "EPSV")
                return peer.epsv();
            if (line.startsWith("STOR"))
                return "150 go\r\n";
            if (line == "ABOR")
                return aborReply;
            if (line == "PWD")
                return "257 \"/\"\r\n";
            if (line == "QUIT")
                return "221 bye\r\n";
            return ScriptedPeer::login(line);
        };
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("big"), RandomBytes(8 * 1024 * 1024)));
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.Timeout = 2;
        QVERIFY(!client.CancelTransfer());
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(!client.CancelTransfer());
        client.OnProgress = [&](FtpClient *sender, qint64, qint64) {
            sender->OnProgress = nullptr;
            QVERIFY(abort ? sender->Abort() : sender->CancelTransfer());
        };
        client.LocalFileName = local.filePath("big");
        client.HostFileName = QStringLiteral("big");
        QVERIFY(client.Put());
        QVERIFY(QTest::qWaitFor([&] { return !peer.dataEnding.isEmpty(); }, kWaitMs));
        QCOMPARE(peer.dataEnding, QByteArray("reset"));
        if (abort) {
            QVERIFY(!client.Connected());
            QVERIFY(QTest::qWaitFor([&] { return peer.lines.contains("QUIT"); }, kWaitMs));
            const qsizetype abor = peer.lines.indexOf("ABOR");
            QVERIFY(abor > 0);
            QCOMPARE(peer.lines.mid(abor), QList<QByteArray>({"ABOR", "DELE big", "QUIT"}));
            QTest::qWait(100);
            QCOMPARE(completions.done.size(), 1);
            return;
        }
        QCOMPARE(completions.next(FtpRequest::Put), 426);
        QCOMPARE(client.Connected(), !aborReply.isEmpty());
        if (!client.Connected())
            return;
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), 0);
    }

    // Against a real server: the cut-off upload can be removed on the same connection.
    void cancelThenDelete()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("big"), RandomBytes(8 * 1024 * 1024)));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.OnProgress = [](FtpClient *sender, qint64, qint64) {
            sender->OnProgress = nullptr;
            sender->CancelTransfer();
        };
        client.LocalFileName = local.filePath("big");
        client.HostFileName = QStringLiteral("big.zip");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), 426);
        QVERIFY(client.Connected());
        QVERIFY(client.Dele());
        QCOMPARE(completions.next(FtpRequest::Dele), 0);
        QVERIFY(!QFile::exists(server.path("big.zip")));
        QVERIFY(client.Dele());
        QCOMPARE(completions.next(FtpRequest::Dele), 550);
        client.HostFileName.clear();
        QVERIFY(!client.Dele());
    }

    // Abort asks the server to remove the cut-off upload, and stays on the line until
    // the server has heard all of it.
    void abortRemovesTheCutOffUpload()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("big"), RandomBytes(8 * 1024 * 1024)));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        bool aborted = false;
        bool existed = false;
        client.OnProgress = [&](FtpClient *sender, qint64 sent, qint64) {
            if (sent < 1024 * 1024 || aborted)
                return;
            existed = QFile::exists(server.path("big.zip"));
            aborted = sender->Abort();
        };
        client.LocalFileName = local.filePath("big");
        client.HostFileName = QStringLiteral("big.zip");
        QVERIFY(client.Put());
        QVERIFY(QTest::qWaitFor([&] { return aborted; }, kWaitMs));
        QVERIFY(existed);
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(server.path("big.zip")); }, kWaitMs));
        QCOMPARE(completions.done.size(), 1);
    }

    void localFileChangesDuringPut_data()
    {
        QTest::addColumn<qint64>("newSize");
        QTest::newRow("shrinks") << qint64(1024 * 1024);
        QTest::newRow("grows") << qint64(6 * 1024 * 1024);
    }

    void localFileChangesDuringPut()
    {
        QFETCH(qint64, newSize);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        const QString path = local.filePath("changing");
        QVERIFY(WriteWholeFile(path, RandomBytes(4 * 1024 * 1024)));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.OnProgress = [&](FtpClient *sender, qint64, qint64) {
            sender->OnProgress = nullptr;
            QVERIFY(QFile::resize(path, newSize));
        };
        client.LocalFileName = path;
        client.HostFileName = QStringLiteral("changing");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), code(NetError::LocalFileUnreadable));
        QVERIFY(client.Connected());
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), 0);
    }

    void endlessListing()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.endlessData = true;
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "EPSV")
                return peer.epsv();
            if (line == "LIST")
                return "150 here\r\n";
            if (line == "ABOR")
                return "426 broken\r\n226 abort done\r\n";
            return ScriptedPeer::login(line);
        };
        QTemporaryDir local;
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.MaxListingBytes = 256 * 1024;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), code(NetError::ListingTooLarge));
        QVERIFY(QFileInfo(local.filePath("list")).size() <= client.MaxListingBytes);
        QVERIFY(client.Connected());
        QVERIFY(peer.lines.contains("ABOR"));
    }

    void listingCommand_data()
    {
        QTest::addColumn<QByteArray>("feat");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("command");
        const QByteArray withMlst = "211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n SIZE\r\n211 End\r\n";
        const QByteArray withoutMlst = "211-Features:\r\n EPSV\r\n MDTM\r\n211 End\r\n";
        QTest::newRow("MLST offered") << withMlst << "" << QByteArray("MLSD");
        QTest::newRow("MLST offered, a folder") << withMlst << "a b" << QByteArray("MLSD a b");
        QTest::newRow("no MLST") << withoutMlst << "" << QByteArray("LIST");
        QTest::newRow("FEAT unknown") << QByteArray("500 what\r\n") << "pub" << QByteArray("LIST pub");
    }

    void listingCommand()
    {
        QFETCH(QByteArray, feat);
        QFETCH(QString, folder);
        QFETCH(QByteArray, command);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "FEAT")
                return feat;
            if (line == "EPSV")
                return peer.epsv();
            if (line.startsWith("LIST") || line.startsWith("MLSD"))
                return "150 here\r\n";
            return ScriptedPeer::login(line);
        };
        peer.sendOnData = "listing\r\n";
        peer.afterData = "226 done\r\n";
        QTemporaryDir local;
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        // FEAT's answer is not the login's.
        QCOMPARE(client.LastReplyCode(), 230);
        client.LocalFileName = local.filePath("list");
        client.HostFileName = folder;
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QCOMPARE(peer.lines.constLast(), command);
        QCOMPARE(client.ListingIsMlsd(), command.startsWith("MLSD"));
    }

    void mlsdFromARealServer_data()
    {
        QTest::addColumn<bool>("twoSteps");
        QTest::newRow("Connect logs in") << false;
        // Connect without a password stops at 331; Pass finishes the login.
        QTest::newRow("Pass logs in") << true;
    }

    void mlsdFromARealServer()
    {
        QFETCH(bool, twoSteps);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY(WriteWholeFile(server.path("name with  spaces.zip"), "data"));
        QVERIFY(QDir(server.root()).mkdir(QStringLiteral("sub")));
        QTemporaryDir local;
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        if (twoSteps)
            client.PassWord.clear();
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), twoSteps ? 331 : 0);
        if (twoSteps) {
            client.PassWord = QStringLiteral("secret");
            QVERIFY(client.Pass());
            QCOMPARE(completions.next(FtpRequest::Pass), 0);
            QCOMPARE(client.LastReplyCode(), 230);
        }
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QVERIFY(client.ListingIsMlsd());
        const QByteArray listing = ReadWholeFile(local.filePath("list"));
        QVERIFY2(listing.contains("; name with  spaces.zip\r\n"), listing.constData());
        QVERIFY2(listing.contains("type=dir;"), listing.constData());
    }

    // Each completion of a whole session, its handler opening a modal box and then
    // deleting the client or aborting it: nothing may touch the client afterwards, and
    // nothing more is completed.
    void handlerLoopsThenActs_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("abort");
        const char *const steps[] = {"connect", "type", "pwd", "mkd", "cwd", "put", "dir", "cwd refused", "quit"};
        for (int i = 0; i < int(std::size(steps)); ++i) {
            QTest::addRow("%s, delete", steps[i]) << i << false;
            QTest::addRow("%s, abort", steps[i]) << i << true;
        }
    }

    void handlerLoopsThenActs()
    {
        QFETCH(int, step);
        QFETCH(bool, abort);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("a.zip"), RandomBytes(1024 * 1024)));
        QPointer<FtpClient> client = new FtpClient;
        setUp(*client, server.port());
        const QList<std::function<bool(FtpClient &)>> next = {
            [](FtpClient &c) { return c.TypeBinary(); },
            [](FtpClient &c) { return c.Pwd(); },
            [](FtpClient &c) { c.HostFileName = QStringLiteral("d"); return c.Mkd(); },
            [](FtpClient &c) { c.HostDirName = QStringLiteral("d"); return c.Cwd(); },
            [&](FtpClient &c) {
                c.LocalFileName = local.filePath("a.zip");
                c.HostFileName = QStringLiteral("a.zip");
                return c.Put();
            },
            [&](FtpClient &c) {
                c.LocalFileName = local.filePath("list");
                c.HostFileName.clear();
                return c.Dir();
            },
            [](FtpClient &c) { c.HostDirName = QStringLiteral("missing"); return c.Cwd(); },
            [](FtpClient &c) { return c.Quit(); },
        };
        QList<QPair<FtpRequest, int>> done;
        bool acted = false;
        client->OnRequestDone = [&](FtpClient *sender, FtpRequest request, int error) {
            done.append({request, error});
            if (done.size() - 1 == step) {
                RunNestedLoop(20);
                if (abort)
                    sender->Abort();
                else
                    delete sender;
                acted = true;
                return;
            }
            QVERIFY(next.at(done.size() - 1)(*sender));
        };
        QVERIFY(client->Connect());
        QVERIFY2(QTest::qWaitFor([&] { return acted; }, kWaitMs), qPrintable(QString::number(done.size())));
        QTest::qWait(100);
        QCOMPARE(done.size(), step + 1);
        const QList<int> expected = {0, 0, 0, 0, 0, 0, 0, 550, 0};
        for (int i = 0; i < done.size(); ++i)
            QCOMPARE(done.at(i).second, expected.at(i));
        QCOMPARE(client.isNull(), !abort);
        if (client) {
            QVERIFY(!client->Connected());
            delete client;
        }
    }

    void failureHandlerLoopsThenActs_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<int>("error");
        for (bool abort : {false, true}) {
            const char *const act = abort ? "abort" : "delete";
            QTest::addRow("refused, %s", act) << "refused" << abort << code(NetError::ConnectionRefused);
            QTest::addRow("time-out, %s", act) << "stall" << abort << code(NetError::TimedOut);
            QTest::addRow("reply and close, %s", act) << "421" << abort << 421;
            QTest::addRow("closed, %s", act) << "close" << abort << code(NetError::Interrupted);
            QTest::addRow("garbage, %s", act) << "garbage" << abort << code(NetError::ConnectionAborted);
        }
    }

    void failureHandlerLoopsThenActs()
    {
        QFETCH(QString, how);
        QFETCH(bool, abort);
        QFETCH(int, error);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line != "PWD")
                return ScriptedPeer::login(line);
            if (how == "421")
                return "421 going away\r\n";
            return how == "garbage" ? QByteArray("what?\r\n") : QByteArray();
        };
        if (how == "421" || how == "close")
            peer.closeAfter = "PWD";
        QPointer<FtpClient> client = new FtpClient;
        setUp(*client, how == "refused" ? FreeTcpPort() : peer.port());
        client->Timeout = 1;
        QList<QPair<FtpRequest, int>> done;
        bool acted = false;
        client->OnRequestDone = [&](FtpClient *sender, FtpRequest request, int result) {
            done.append({request, result});
            if (request == FtpRequest::Connect && result == 0) {
                QVERIFY(sender->Pwd());
                return;
            }
            RunNestedLoop(20);
            if (abort)
                sender->Abort();
            else
                delete sender;
            acted = true;
        };
        QVERIFY(client->Connect());
        QVERIFY(QTest::qWaitFor([&] { return acted; }, kWaitMs));
        QTest::qWait(100);
        QCOMPARE(done.constLast().second, error);
        QCOMPARE(done.constLast().first, how == "refused" ? FtpRequest::Connect : FtpRequest::Pwd);
        QCOMPARE(client.isNull(), !abort);
        delete client;
    }

    // The server answers the next request and drops the connection while a handler's
    // modal box is open; the client is deleted or aborted after the box, or deleted in
    // that next request's completion, told inside the box's loop.
    void serverDropsDuringHandlerLoop_data()
    {
        QTest::addColumn<QString>("act");
        QTest::newRow("delete after the box") << "delete";
        QTest::newRow("abort after the box") << "abort";
        QTest::newRow("delete in the next completion") << "delete next";
    }

    void serverDropsDuringHandlerLoop()
    {
        QFETCH(QString, act);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [](const QByteArray &line) -> QByteArray {
            return line == "PWD" ? QByteArray("257 \"/\"\r\n") : ScriptedPeer::login(line);
        };
        peer.closeAfter = "PWD";
        QPointer<FtpClient> client = new FtpClient;
        setUp(*client, peer.port());
        QList<QPair<FtpRequest, int>> done;
        bool acted = false;
        client->OnRequestDone = [&](FtpClient *sender, FtpRequest request, int result) {
            done.append({request, result});
            if (request != FtpRequest::Connect) {
                if (act == "delete next") {
                    delete sender;
                    acted = true;
                }
                return;
            }
            QVERIFY(sender->Pwd());
            QPointer<FtpClient> watched(sender);
            RunNestedLoop(kWaitMs, [&] { return !watched || !watched->Connected(); });
            if (act == "delete next") {
                QVERIFY(!watched);
                return;
            }
            QVERIFY(watched);
            QVERIFY(!sender->Connected());
            QVERIFY(!sender->Pwd());
            if (act == "abort")
                QVERIFY(!sender->Abort());
            else
                delete sender;
            acted = true;
        };
        QVERIFY(client->Connect());
        QVERIFY(QTest::qWaitFor([&] { return acted; }, kWaitMs));
        QTest::qWait(100);
        // The PWD's completion came inside the box's loop; the drop completes nothing.
        QCOMPARE(done.size(), 2);
        QCOMPARE(done.at(1).first, FtpRequest::Pwd);
        QCOMPARE(done.at(1).second, 0);
        QCOMPARE(client.isNull(), act != "abort");
        delete client;
    }

    // Completions are told from the event loop: not while the request's call runs, and
    // an Abort drops one already on its way.
    void abortDropsAQueuedCompletion()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [](const QByteArray &line) -> QByteArray {
            return line == "PWD" ? QByteArray("257 \"/\"\r\n") : ScriptedPeer::login(line);
        };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.Pwd());
        // Aborted as the completion is about to be dispatched: it was queued before.
        bool aborted = false;
        OnceOnEvent filter(QEvent::MetaCall, [&] { aborted = client.Abort(); });
        client.installEventFilter(&filter);
        QVERIFY(QTest::qWaitFor([&] { return aborted || completions.done.size() > 1; }, kWaitMs));
        QVERIFY(aborted);
        QTest::qWait(100);
        QCOMPARE(completions.done.size(), 1);
        QVERIFY(!client.Abort());
    }

    // vsftpd and pure-ftpd end a protected listing with a close_notify and keep the TCP
    // connection open until they get ours.
    void tlsListingEndedByCloseNotify()
    {
        QTemporaryDir keys;
        QString certificate;
        QString key;
        QVERIFY(MakeCertificate(keys.path(), &certificate, &key));
        QTemporaryDir scripts;
        const QString script = scripts.filePath(QStringLiteral("close_notify_peer.py"));
        QVERIFY(WriteWholeFile(script, kCloseNotifyPeer));
        ServerProcess peer;
        QVERIFY2(peer.start(SystemPython(), {script, certificate, key}, QStringLiteral("READY")), qPrintable(peer.output()));
        const QString ready = peer.output();
        const quint16 port = quint16(ready.mid(ready.indexOf(QStringLiteral("READY ")) + 6).section(u'\n', 0, 0).trimmed().toUInt());
        QVERIFY2(port != 0, qPrintable(ready));

        QTemporaryDir local;
        Session session(port);
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UseTLS = true;
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate);
        QCOMPARE(certificates.size(), 1);
        client.TrustedCertificate = QString::fromLatin1(certificates.constFirst().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QCOMPARE(ReadWholeFile(local.filePath("list")), QByteArray("-rw-r--r-- 1 a a 5 Jan 1 00:00 x.zip\r\n"));
        QVERIFY(client.Quit());
        QCOMPARE(completions.next(FtpRequest::Quit), 0);
    }

    void lineBreaksRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("CR LF") << "a\r\nDELE x";
        QTest::newRow("LF") << "a\nb";
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + u'b');
    }

    void lineBreaksRefused()
    {
        QFETCH(QString, field);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [](const QByteArray &line) { return ScriptedPeer::login(line); };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UserName = field;
        QVERIFY(!client.Connect());
        client.UserName = QStringLiteral("writer");
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        const qsizetype sent = peer.lines.size();
        client.HostDirName = field;
        QVERIFY(!client.Cwd());
        client.HostFileName = field;
        QVERIFY(!client.Mkd());
        QVERIFY(!client.Put());
        QVERIFY(!client.Dir());
        QTest::qWait(50);
        QCOMPARE(peer.lines.size(), sent);
    }

    void tlsRefusesAnUnknownCertificate()
    {
        FtpServer server;
        QVERIFY2(server.startTls(), qPrintable(server.output()));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UseTLS = true;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), code(NetError::CertificateUntrusted));
        QVERIFY(!client.Connected());
        const QString fingerprint = server.fingerprint();
        QCOMPARE(fingerprint.size(), 32 * 3 - 1);
        QCOMPARE(client.PeerCertificateFingerprint(), fingerprint);
        QVERIFY(!client.CertificateProblem().isEmpty());

        // Another certificate trusted by the user does not let this one through.
        QString other = fingerprint;
        other[0] = other[0] == u'0' ? u'1' : u'0';
        client.TrustedCertificate = other;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), code(NetError::CertificateUntrusted));
    }

    void tlsWithTrustedCertificate_data()
    {
        QTest::addColumn<bool>("passive");
        QTest::addColumn<bool>("bareFingerprint");
        QTest::newRow("passive") << true << false;
        QTest::newRow("active, fingerprint typed bare") << false << true;
    }

    void tlsWithTrustedCertificate()
    {
        QFETCH(bool, passive);
        QFETCH(bool, bareFingerprint);
        // The server refuses clear logins and clear data connections.
        FtpServer server;
        QVERIFY2(server.startTls(), qPrintable(server.output()));
        QTemporaryDir local;
        const QByteArray content = RandomBytes(1024 * 1024 + 3);
        QVERIFY(WriteWholeFile(local.filePath("a.zip"), content));

        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UseTLS = true;
        client.Passive = passive;
        const QString fingerprint = server.fingerprint();
        client.TrustedCertificate = bareFingerprint ? QString(fingerprint).remove(u':').toLower() : fingerprint;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.TlsActive());
        QVERIFY(client.PeerCertificateFingerprint().isEmpty());
        QVERIFY(client.TypeBinary());
        QCOMPARE(completions.next(FtpRequest::TypeBinary), 0);
        client.LocalFileName = local.filePath("a.zip");
        client.HostFileName = QStringLiteral("a.zip");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), 0);
        QCOMPARE(ReadWholeFile(server.root() + "/a.zip").size(), content.size());
        QCOMPARE(ReadWholeFile(server.root() + "/a.zip"), content);
        client.LocalFileName = local.filePath("listing.txt");
        client.HostFileName.clear();
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QVERIFY(ReadWholeFile(local.filePath("listing.txt")).contains("a.zip"));
        QVERIFY(client.Quit());
        QCOMPARE(completions.next(FtpRequest::Quit), 0);
    }

    void tlsTrustStoreAndHostName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("error");
        QTest::newRow("name on the certificate") << "localhost" << 0;
        QTest::newRow("another name") << "127.0.0.1" << code(NetError::CertificateUntrusted);
    }

    void tlsTrustStoreAndHostName()
    {
        QFETCH(QString, host);
        QFETCH(int, error);
        FtpServer server;
        QVERIFY2(server.startTls(), qPrintable(server.output()));
        // The test's certificate stands in for an authority of the system's store.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration withAuthority = saved;
        withAuthority.addCaCertificates(QSslCertificate::fromPath(server.certificate()));
        QSslConfiguration::setDefaultConfiguration(withAuthority);
        auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(saved); });

        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.HostName = host;
        client.UseTLS = true;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), error);
        QCOMPARE(client.TlsActive(), error == 0);
    }

    void tlsNeverFallsBackToClear_data()
    {
        QTest::addColumn<QByteArray>("authReply");
        QTest::newRow("AUTH refused") << QByteArray("502 not here\r\n");
        // Lines in clear after 234 must not pass for answers from inside TLS.
        QTest::newRow("injected after 234") << QByteArray("234 go ahead\r\n331 pass\r\n230 in\r\n");
    }

    void tlsNeverFallsBackToClear()
    {
        QFETCH(QByteArray, authReply);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            return line == "AUTH TLS" ? authReply : ScriptedPeer::login(line);
        };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UseTLS = true;
        client.Timeout = 2;
        QVERIFY(client.Connect());
        const int error = completions.next(FtpRequest::Connect);
        QVERIFY2(error != 0 && error != -1, qPrintable(QString::number(error)));
        QVERIFY(!client.Connected());
        for (const QByteArray &line : peer.lines)
            QVERIFY2(!line.startsWith("USER") && !line.startsWith("PASS"), line.constData());
    }

    void requestNames()
    {
        using qvzip::net::FtpRequestName;
        const QStringList &names = qvzip::net::FtpRequestNames();
        QCOMPARE(names.size(), 42);
        QCOMPARE(names.at(20), QStringLiteral("RqAbort"));
        QCOMPARE(names.constLast(), QStringLiteral("RestartPutAsync"));
        const QList<std::pair<FtpRequest, const char *>> expected = {
            {FtpRequest::None, "None"},       {FtpRequest::Connect, "ConnectAsync"},
            {FtpRequest::User, "UserAsync"},  {FtpRequest::Pass, "PassAsync"},
            {FtpRequest::Pwd, "PwdAsync"},    {FtpRequest::Cwd, "CwdAsync"},
            {FtpRequest::CDup, "CDupAsync"},  {FtpRequest::Mkd, "MkdAsync"},
            {FtpRequest::Dir, "DirAsync"},    {FtpRequest::TypeBinary, "TypeSetAsync"},
            {FtpRequest::TypeAscii, "TypeSetAsync"}, {FtpRequest::Put, "PutAsync"},
            {FtpRequest::Quit, "QuitAsync"},  {FtpRequest::Abort, "RqAbort"},
            {FtpRequest::Dele, "DeleAsync"}};
        for (const auto &[request, name] : expected)
            QCOMPARE(FtpRequestName(request), QLatin1String(name));
    }
};

QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
