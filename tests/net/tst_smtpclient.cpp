#include "LoopbackServers.h"
#include "NestedLoop.h"
#include "NetResult.h"
#include "SmtpClient.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

using qvzip::net::NetError;
using qvzip::net::SmtpClient;
using qvzip::net::SmtpRequest;
using namespace qvzip::testing;

Q_DECLARE_METATYPE(SmtpRequest)
Q_DECLARE_METATYPE(qvzip::net::SmtpTlsHint)

namespace {

// A ceiling and not a delay, since qWaitFor returns once its condition holds. It must stay above
// the ConnectTimeout of 1 that scriptedOpen sets.
constexpr int kWaitMs = 15000;

// smtp_server.py on a free loopback port, storing what it accepts in a folder of
// its own.
class MailExchanger {
public:
    // Returns once the server process is up. The argument list is built anew in each attempt, so a
    // retry uses a new port and does not add the options twice.
    bool start(const QStringList &options)
    {
        if (!m_folder.isValid())
            return false;
        const QString script = QDir(ServerScriptsFolder()).filePath(QStringLiteral("smtp_server.py"));
        // Another program may take the port between the probe and the bind.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = FreeTcpPort();
            QStringList arguments{script, QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--maildir"),
                                  m_folder.filePath(QStringLiteral("mail"))};
            if (m_process.start(SystemPython(), arguments << options, QStringLiteral("READY")))
                return true;
        }
        return false;
    }
    quint16 port() const { return m_port; }
    QString output() { return m_process.output(); }
    // The number is padded to four digits: message 1 with suffix "json" is "mail/0001.json".
    QString messagePath(int number, const char *suffix) const
    {
        return m_folder.filePath(QStringLiteral("mail/%1.%2").arg(number, 4, 10, QChar(u'0')).arg(QLatin1String(suffix)));
    }
    // Counts the notes and not the message bodies. A folder that does not exist gives 0, so this
    // is also valid before anything was delivered.
    int messageCount() const
    {
        return int(QDir(m_folder.filePath(QStringLiteral("mail"))).entryList({QStringLiteral("*.json")}).size());
    }
    // The message's bytes and what the server noted about it, once it is there.
    bool message(int number, QByteArray &content, QJsonObject &facts) const
    {
        // Just the .json file is waited for. The .eml is then opened without a wait, so it has to
        // be in place by the time the .json appears.
        QFile json(messagePath(number, "json"));
        if (!QTest::qWaitFor([&] { return json.exists(); }, kWaitMs) || !json.open(QIODevice::ReadOnly))
            return false;
        facts = QJsonDocument::fromJson(json.readAll()).object();
        QFile eml(messagePath(number, "eml"));
        if (!eml.open(QIODevice::ReadOnly))
            return false;
        content = eml.readAll();
        return true;
    }

private:
    // Declared before m_process, so it is destroyed after it: the process object goes first and
    // the folder it writes to is removed last.
    QTemporaryDir m_folder;
    ServerProcess m_process;
    quint16 m_port = 0;
};

// A peer in this process that answers each command line as told, for the answers no
// real server gives.
class ScriptedPeer : public QObject {
public:
    QByteArray greeting = "220 peer ready\r\n";
    // Bytes to send for a command line; "" sends nothing, "CLOSE" closes the
    // connection, "RESET" resets it, "DRIP" starts a reply ("250-") and adds a line to
    // it now and then, never ending it.
    std::function<QByteArray(const QByteArray &command)> answer = [](const QByteArray &command) -> QByteArray {
        if (command.startsWith("EHLO"))
            return "250-peer\r\n250 SIZE 1000000\r\n";
        if (command.startsWith("DATA"))
            return "354 go on\r\n";
        if (command.startsWith("QUIT"))
            return "221 bye\r\n";
        return "250 ok\r\n";
    };
    QList<QByteArray> commands;     // command lines received, without CR LF
    QList<QByteArray> messageLines; // lines received between DATA and "."
    QByteArray dataEndAnswer = "250 queued\r\n";  // to the final ".", or "DRIP"
    int dripped = 0;                // lines of dripping replies sent
    int messages = 0;               // messages ended with "."
    bool peerClosed = false;

    bool listen()
    {
        // The greeting is sent as soon as the connection is taken. An empty one sends nothing,
        // which leaves the client waiting.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { peerClosed = true; });
                socket->write(greeting);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void read(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            if (m_inMessage) {
                if (line != ".") {
                    messageLines << line;
                    continue;
                }
                m_inMessage = false;
                ++messages;
                if (dataEndAnswer == "DRIP")
                    drip(socket);
                else
                    socket->write(dataEndAnswer);
                continue;
            }
            commands << line;
            const QByteArray reply = answer(line);
            if (reply == "CLOSE") {
                socket->disconnectFromHost();
                return;
            }
            if (reply == "RESET") {
                const linger now{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                socket->abort();
                return;
            }
            if (reply == "DRIP") {
                drip(socket);
                continue;
            }
            m_inMessage = line == "DATA" && reply.startsWith("354");
            socket->write(reply);
        }
    }

    void drip(QTcpSocket *socket)
    {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] {
            socket->write("250-still thinking\r\n");
            ++dripped;
        });
        timer->start(200);
    }

    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_inMessage = false;
};

// What a client reported.
struct Recorder {
    QList<QPair<SmtpRequest, int>> done;
    QList<QByteArray> lines;
    int closed = 0;
    std::function<void(SmtpClient *, SmtpRequest, int)> next;  // runs after recording

    void attach(SmtpClient &client)
    {
        client.OnRequestDone = [this](SmtpClient *sender, SmtpRequest request, int error) {
            // Recorded before next runs, because next may issue a step, and its completion has to
            // come after this one in the list.
            done.append({request, error});
            if (next)
                next(sender, request, error);
        };
        client.OnResponseLine = [this](SmtpClient *, const QByteArray &line) { lines << line; };
        client.OnSessionClosed = [this](SmtpClient *) { ++closed; };
    }
    bool waitDone(int count) { return QTest::qWaitFor([&] { return done.size() >= count; }, kWaitMs); }
    // -1 when nothing has completed yet, so it can't be taken for the 0 of a success.
    int lastError() const { return done.isEmpty() ? -1 : done.constLast().second; }
};

// Serves the message from a list. Line numbers start at 1, so with three lines the calls 1 to 3
// hand out lines.at(0) to at(2), and call 4 sets more to false to end the message. Returning true
// means carry on; false would give the message up. The lambda holds its own copy of the list, so a
// temporary may be passed.
void serveLines(SmtpClient &client, const QList<QByteArray> &lines)
{
    client.OnGetData = [lines](SmtpClient *, int number, QByteArray &line, bool &more) {
        more = number <= lines.size();
        if (more)
            line = lines.at(number - 1);
        return true;
    };
}

// Runs a step and waits for its completion; the error it ended with, or -1.
int step(SmtpClient &client, Recorder &recorder, bool (SmtpClient::*issue)())
{
    // The count before issuing is also the index of the coming completion, so earlier entries
    // can't be mistaken for its result.
    const qsizetype before = recorder.done.size();
    if (!(client.*issue)())
        return -1;
    return recorder.waitDone(int(before) + 1) ? recorder.done.at(before).second : -1;
}

// Starts the step of a whole conversation that follows `request`.
bool StartNext(SmtpClient &client, SmtpRequest request)
{
    switch (request) {
    case SmtpRequest::Open: return client.MailFrom();
    case SmtpRequest::MailFrom: return client.RcptTo();
    case SmtpRequest::RcptTo: return client.Data();
    case SmtpRequest::Data: return client.Quit();
    default: return true;
    }
}

// A client for a loopback peer, with the addresses most tests use.
struct Conversation {
    // Sets fields and attaches the recorder but does not connect, so tests can still change
    // addresses or limits. stepsRefusedWhenNotConnected passes port 0 for that reason.
    explicit Conversation(quint16 port)
    {
        client.Host = "127.0.0.1";
        client.Port = port;
        client.SignOn = "client.test";
        client.FromAddress = "a@example.org";
        client.RcptAddress = "b@example.org";
        recorder.attach(client);
    }
    SmtpClient client;
    Recorder recorder;
};

}  // namespace

class TestSmtpClient : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_certificateFolder;
    QString m_certificate;
    QString m_key;

    // Valid once initTestCase has filled in the two paths. QTest runs that before the data
    // functions, so deliversWholeConversation_data may call this.
    QStringList tlsOptions() const { return {"--tls-cert", m_certificate, "--tls-key", m_key}; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certificateFolder.isValid());
        m_certificate = m_certificateFolder.filePath("cert.pem");
        m_key = m_certificateFolder.filePath("key.pem");
        // Makes a self-signed certificate for localhost that is valid for one day. With -nodes the
        // key has no passphrase, so the server can load it without being asked. The openssl
        // program has to be found on the PATH.
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                                  "-keyout", m_key, "-out", m_certificate});
        // waitForFinished also returns false when the program could not be started, so a machine
        // without openssl fails here and not later in a TLS row.
        QVERIFY2(openssl.waitForFinished(30000) && openssl.exitCode() == 0, openssl.readAllStandardError().constData());
    }

    void deliversWholeConversation_data()
    {
        // useTls is what the client wants and encrypted is what must come of it. The last two rows
        // expect the message to be delivered in clear when STARTTLS is not offered or the TLS
        // handshake breaks, and not to be held back.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("STARTTLS") << tlsOptions() << true << true;
        QTest::newRow("STARTTLS offered, not wanted") << tlsOptions() << false << false;
        QTest::newRow("no STARTTLS offered") << QStringList{} << true << false;
        QTest::newRow("broken TLS, again in clear") << QStringList{"--tls-broken"} << true << false;
    }
    void deliversWholeConversation()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, useTls);
        QFETCH(bool, encrypted);
        MailExchanger server;
        QVERIFY2(server.start(options), qPrintable(server.output()));

        SmtpClient client;
        client.Host = "localhost";  // ::1 refuses, 127.0.0.1 answers
        client.Port = server.port();
        client.SignOn = "client.test";
        client.UseTls = useTls;
        // The blanks around the address must not reach the server, as the check of mail_from
        // shows.
        client.FromAddress = " sender@example.org ";
        client.RcptAddress = "rcpt@example.net";
        // Lines that would end the message early or be mistaken without dot
        // transparency and without splitting at inner line breaks.
        serveLines(client, {"Subject: dots", "", ".", "..x", "first\nsecond", "a\r\n.\r\nb", ".lead\r.after", "x\r\n\r\ny\r\n", "bare\rcr\r\n", "end"});
        Recorder recorder;
        recorder.attach(client);
        // Each step is issued from inside the previous one's completion.
        bool issued = true;
        // Noted inside Open's completion, because TlsActive() falls back to false when the
        // connection ends and could not be asked afterwards.
        bool tlsAtOpen = false;
        recorder.next = [&](SmtpClient *c, SmtpRequest request, int error) {
            if (error != 0)
                return;
            switch (request) {
            case SmtpRequest::Open:
                tlsAtOpen = c->TlsActive();
                issued = issued && c->MailFrom();
                break;
            case SmtpRequest::MailFrom: issued = issued && c->RcptTo(); break;
            case SmtpRequest::RcptTo: issued = issued && c->Data(); break;
            case SmtpRequest::Data: issued = issued && c->Quit(); break;
            default: break;
            }
        };
        QVERIFY(client.Open());
        // Waits for the end of the session and not for the fifth completion, since OnSessionClosed
        // comes after the one for Quit. Stopping at Quit could miss the close.
        QVERIFY2(QTest::qWaitFor([&] { return recorder.closed > 0; }, kWaitMs), qPrintable(server.output()));
        QVERIFY(issued);
        const QList<QPair<SmtpRequest, int>> expected{{SmtpRequest::Open, 0}, {SmtpRequest::MailFrom, 0},
                                                      {SmtpRequest::RcptTo, 0}, {SmtpRequest::Data, 0},
                                                      {SmtpRequest::Quit, 0}};
        QCOMPARE(recorder.done, expected);
        QCOMPARE(recorder.closed, 1);
        QVERIFY(!client.Connected());
        // Unlike TlsActive(), this answer outlasts the connection.
        QVERIFY(client.EhloAccepted());

        QByteArray content;
        QJsonObject facts;
        QVERIFY(server.message(1, content, facts));
        // The bytes the server stored after undoing the dot transparency. CR LF, a lone LF and a
        // lone CR each split a served line: ".lead\r.after" gives two lines, both with a leading
        // dot. A line end at the close of a served line adds no empty line, so "x\r\n\r\ny\r\n"
        // gives "x", an empty line and "y".
        QCOMPARE(content, QByteArray("Subject: dots\r\n\r\n.\r\n..x\r\nfirst\r\nsecond\r\na\r\n.\r\nb\r\n.lead\r\n.after\r\nx\r\n\r\ny\r\nbare\r\ncr\r\nend\r\n"));
        QCOMPARE(facts.value("mail_from").toString(), "sender@example.org");
        QCOMPARE(facts.value("rcpt_tos").toVariant().toStringList(), QStringList{"rcpt@example.net"});
        QCOMPARE(facts.value("ehlo").toString(), "client.test");
        QCOMPARE(facts.value("tls").toBool(), encrypted);
        QCOMPARE(tlsAtOpen, encrypted);
        QCOMPARE(client.TlsActive(), false);  // the connection is gone

        // Every line of the multi-line EHLO answer was reported on its own.
        QVERIFY(recorder.lines.contains("250-mx.loopback"));
        QVERIFY(recorder.lines.contains("250 HELP"));
        QCOMPARE(recorder.lines.constLast(), QByteArray("221 Bye"));
    }

    void rcptRefusedKeepsSession()
    {
        MailExchanger server;
        QVERIFY2(server.start({"--rule", "nobody@example.net=550"}), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        client.RcptAddress = "nobody@example.net";
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::RcptTo), 550);
        QCOMPARE(client.LastReplyCode(), 550);
        QCOMPARE(client.LastReply(), QStringLiteral("550 answered by rule"));
        client.RcptAddress = "somebody@example.net";
        QCOMPARE(step(client, recorder, &SmtpClient::RcptTo), 0);
        QCOMPARE(recorder.closed, 0);
    }

    // The refusal as the user is shown it: the lines of one reply on one line, nothing a
    // terminal or a label would take for a control, a long one cut.
    void refusalIsKeptInPlainWords_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("multi-line") << QByteArray("452-4.2.2 Mailbox full,\r\n452 4.2.2  try again later\r\n")
                                    << QStringLiteral("452 4.2.2 Mailbox full, 4.2.2 try again later");
        QTest::newRow("control characters") << QByteArray("550 no\x07 such\x1b[2J user\r\n")
                                            << QStringLiteral("550 no such[2J user");
        QTest::newRow("code alone") << QByteArray("554\r\n") << QStringLiteral("554");
        QTest::newRow("long") << QByteArray("550 ") + QByteArray(1000, 'x') + "\r\n"
                              << QStringLiteral("550 ") + QString(293, u'x') + QStringLiteral("...");
    }
    void refusalIsKeptInPlainWords()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        ScriptedPeer peer;
        peer.answer = [answer](const QByteArray &command) -> QByteArray {
            if (command.startsWith("RCPT"))
                return answer;
            return "250 ok\r\n";
        };
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::RcptTo), QString::fromLatin1(answer.left(3)).toInt());
        QCOMPARE(client.LastReply(), expected);
    }

    void greetingNameIsQualifiedOrALiteral_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("localAddress");
        QTest::addColumn<QString>("expected");
        QTest::newRow("qualified") << "mail.example.org" << "192.0.2.1" << "mail.example.org";
        QTest::newRow("bare") << "vm" << "192.0.2.1" << "[192.0.2.1]";
        QTest::newRow("localhost family") << "localhost.localdomain" << "10.1.2.3" << "[10.1.2.3]";
        QTest::newRow("trailing dot only") << "vm." << "192.0.2.1" << "[192.0.2.1]";
        QTest::newRow("an address as the name") << "192.0.2.77" << "192.0.2.1" << "[192.0.2.1]";
        QTest::newRow("empty") << "" << "192.0.2.1" << "[192.0.2.1]";
        QTest::newRow("IPv6") << "vm" << "2001:db8::1" << "[IPv6:2001:db8::1]";
        QTest::newRow("IPv4 mapped in IPv6") << "vm" << "::ffff:192.0.2.9" << "[192.0.2.9]";
    }
    void greetingNameIsQualifiedOrALiteral()
    {
        QFETCH(QString, hostName);
        QFETCH(QString, localAddress);
        QFETCH(QString, expected);
        QCOMPARE(SmtpClient::GreetingName(hostName, QHostAddress(localAddress)), expected);
    }

    void greetingNameFollowsTheConnection()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        conversation.client.SignOn.clear();
        QCOMPARE(step(conversation.client, conversation.recorder, &SmtpClient::Open), 0);
        QCOMPARE(peer.commands.value(0),
                 "EHLO " + SmtpClient::GreetingName(QHostInfo::localHostName(), QHostAddress::LocalHost).toUtf8());
        QVERIFY(peer.commands.value(0) != "EHLO " + QHostInfo::localHostName().toUtf8()
                || QHostInfo::localHostName().contains(u'.'));
    }

    // A peer that keeps adding lines to a reply never ends it: each reply has a
    // deadline of its own, which those lines do not move.
    void drippingReplyMeetsItsDeadline_data()
    {
        QTest::addColumn<QByteArray>("dripOn");
        QTest::addColumn<SmtpRequest>("stalled");
        QTest::newRow("EHLO") << QByteArray("EHLO") << SmtpRequest::Open;
        QTest::newRow("MAIL FROM") << QByteArray("MAIL") << SmtpRequest::MailFrom;
        QTest::newRow("RCPT TO") << QByteArray("RCPT") << SmtpRequest::RcptTo;
        QTest::newRow("DATA") << QByteArray("DATA") << SmtpRequest::Data;
        QTest::newRow("final dot") << QByteArray(".") << SmtpRequest::Data;
    }
    void drippingReplyMeetsItsDeadline()
    {
        QFETCH(QByteArray, dripOn);
        QFETCH(SmtpRequest, stalled);
        ScriptedPeer peer;
        const auto usual = peer.answer;
        if (dripOn == ".")
            peer.dataEndAnswer = "DRIP";
        else
            peer.answer = [usual, dripOn](const QByteArray &command) -> QByteArray {
                return command.startsWith(dripOn) ? QByteArray("DRIP") : usual(command);
            };
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        client.ReplyTimeout = 1;
        serveLines(client, {"a line"});
        conversation.recorder.next = [](SmtpClient *sender, SmtpRequest request, int error) {
            if (error == 0)
                StartNext(*sender, request);
        };
        QVERIFY(client.Open());
        QVERIFY(QTest::qWaitFor([&] { return conversation.recorder.lastError() > 0; }, kWaitMs));
        QCOMPARE(conversation.recorder.done.constLast(), qMakePair(stalled, qvzip::net::code(NetError::TimedOut)));
        QVERIFY(peer.dripped > 0);
        QVERIFY(!client.Connected());
    }

    void tlsFallBackIsTold_data()
    {
        QTest::addColumn<QByteArray>("startTlsAnswer");
        QTest::addColumn<bool>("fellBack");
        QTest::newRow("STARTTLS refused") << QByteArray("454 not now\r\n") << true;
        QTest::newRow("handshake fails") << QByteArray("220 go ahead\r\nthis is no TLS\r\n") << true;
        QTest::newRow("not offered") << QByteArray() << false;
    }
    void tlsFallBackIsTold()
    {
        QFETCH(QByteArray, startTlsAnswer);
        QFETCH(bool, fellBack);
        ScriptedPeer peer;
        int ehlos = 0;
        peer.answer = [&](const QByteArray &command) -> QByteArray {
            if (command.startsWith("EHLO"))
                return ++ehlos == 1 && !startTlsAnswer.isEmpty() ? "250-peer\r\n250 STARTTLS\r\n" : "250 peer\r\n";
            if (command == "STARTTLS")
                return startTlsAnswer;
            return command == "QUIT" ? "221 bye\r\n" : "250 ok\r\n";
        };
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        conversation.client.ConnectTimeout = 2;  // a handshake left waiting fails then
        QCOMPARE(step(conversation.client, conversation.recorder, &SmtpClient::Open), 0);
        QVERIFY(!conversation.client.TlsActive());
        QCOMPARE(conversation.client.TlsFellBack(), fellBack);
    }

    void refusalIsFollowedByQuit()
    {
        ScriptedPeer peer;
        peer.answer = [](const QByteArray &command) -> QByteArray {
            if (command.startsWith("EHLO"))
                return "250 peer\r\n";
            if (command.startsWith("RCPT"))
                return "550 no such user\r\n";
            return command == "QUIT" ? "221 bye\r\n" : "250 ok\r\n";
        };
        QVERIFY(peer.listen());
        auto *conversation = new Conversation(peer.port());
        QCOMPARE(step(conversation->client, conversation->recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(conversation->client, conversation->recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(step(conversation->client, conversation->recorder, &SmtpClient::RcptTo), 550);
        conversation->client.Release();
        QVERIFY(!conversation->client.Connected());
        // The client may go at once; the farewell still reaches the peer.
        const int done = int(conversation->recorder.done.size());
        delete conversation;
        QTRY_COMPARE_WITH_TIMEOUT(peer.commands.value(3), QByteArray("QUIT"), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(peer.peerClosed, kWaitMs);
        QCOMPARE(done, 3);
    }

    void tlsHintForTheWrongPort_data()
    {
        QTest::addColumn<bool>("implicitServer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<qvzip::net::SmtpTlsHint>("hint");
        QTest::newRow("STARTTLS client, server in TLS from the start")
            << true << qvzip::net::code(NetError::TimedOut) << qvzip::net::SmtpTlsHint::ServerExpectsTls;
        QTest::newRow("TLS from the start, server in clear")
            << false << qvzip::net::code(NetError::TlsHandshakeFailed) << qvzip::net::SmtpTlsHint::ServerWithoutTls;
    }
    void tlsHintForTheWrongPort()
    {
        QFETCH(bool, implicitServer);
        QFETCH(int, expected);
        QFETCH(qvzip::net::SmtpTlsHint, hint);
        MailExchanger server;
        QStringList options = tlsOptions();
        if (implicitServer)
            options << "--implicit-tls";
        QVERIFY2(server.start(options), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        client.Host = "localhost";
        client.Security = implicitServer ? qvzip::net::SmtpSecurity::StartTls : qvzip::net::SmtpSecurity::ImplicitTls;
        client.ConnectTimeout = 2;
        QCOMPARE(step(client, conversation.recorder, &SmtpClient::Open), expected);
        QCOMPARE(client.TlsHint(), hint);
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("expected");
        QTest::newRow("refused") << "127.0.0.1" << qvzip::net::code(NetError::ConnectionRefused);
        // Names under "invalid" are reserved and do not resolve, so the row depends on no outside
        // server.
        QTest::newRow("host not found") << "nonexistent.invalid" << qvzip::net::code(NetError::HostNotFound);
    }
    void connectionFailures()
    {
        QFETCH(QString, host);
        QFETCH(int, expected);
        SmtpClient client;
        client.Host = host;
        // A port that was free a moment ago, so a connection to it is refused.
        client.Port = FreeTcpPort();
        Recorder recorder;
        recorder.attach(client);
        QCOMPARE(step(client, recorder, &SmtpClient::Open), expected);
        QCOMPARE(recorder.done.size(), 1);
        // There never was a session to close.
        QTest::qWait(50);
        QCOMPARE(recorder.closed, 0);
    }

    void peerClosingMidStepInterrupts()
    {
        MailExchanger server;
        // The rule makes the server close the connection when this recipient is named, so the step
        // is cut off while waiting for its answer.
        QVERIFY2(server.start({"--rule", "drop@example.net=close"}), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        client.RcptAddress = "drop@example.net";
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::RcptTo), qvzip::net::code(NetError::Interrupted));
        // Two reports are due for one event: the outstanding step ends with Interrupted, and the
        // session is reported closed once. The step fails first; its error is read before this
        // wait begins.
        QVERIFY(QTest::qWaitFor([&] { return recorder.closed == 1; }, kWaitMs));
        QCOMPARE(recorder.done.size(), 3);
        QVERIFY(!client.Connected());
        QVERIFY(!client.RcptTo());
    }

    void peerEndingConnectionMidStep_data()
    {
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("expected");
        QTest::newRow("closed") << QByteArray("CLOSE") << qvzip::net::code(NetError::Interrupted);
        QTest::newRow("reset") << QByteArray("RESET") << qvzip::net::code(NetError::ConnectionReset);
    }
    void peerEndingConnectionMidStep()
    {
        QFETCH(QByteArray, how);
        QFETCH(int, expected);
        ScriptedPeer peer;
        // EHLO gets a proper answer so that Open succeeds. The first command after it, MAIL, meets
        // the scripted end of the connection.
        peer.answer = [how](const QByteArray &command) -> QByteArray {
            return command.startsWith("EHLO") ? QByteArray("250 peer\r\n") : how;
        };
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), expected);
        QVERIFY(QTest::qWaitFor([&] { return recorder.closed == 1; }, kWaitMs));
        QCOMPARE(recorder.done.size(), 2);
    }

    void messageOverSizeLimitIsNotOffered()
    {
        MailExchanger server;
        QVERIFY2(server.start({"--size-limit", "1000"}), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        // The client compares this with the limit the server names during Open. 5000 against 1000
        // must fail with 552 without a command being sent; 900 fits and is put to the server.
        client.MessageSize = 5000;
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(client.SizeLimit(), qint64(1000));
        const qsizetype linesBefore = recorder.lines.size();
        // Returns true although the step is bound to fail: the failure is delivered later from the
        // event loop. Callers can thus rely on a completion not arriving before the call has
        // returned.
        QVERIFY(client.MailFrom());
        QCOMPARE(recorder.done.size(), 1);  // not from inside the call
        QVERIFY(recorder.waitDone(2));
        QCOMPARE(recorder.lastError(), 552);
        QCOMPARE(recorder.lines.size(), linesBefore);  // nothing was asked

        client.MessageSize = 900;
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        // One more line is the server's answer to MAIL, which shows that this time the server was
        // asked.
        QCOMPARE(recorder.lines.size(), linesBefore + 1);
    }

    void stepsRefusedWhenNotConnected()
    {
        Conversation conversation(0);
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        // With a message at hand, Data can't be refused for want of one, which leaves the missing
        // connection as the reason.
        serveLines(client, {"x"});
        QVERIFY(!client.MailFrom());
        QVERIFY(!client.RcptTo());
        QVERIFY(!client.Data());
        QVERIFY(!client.Quit());
        QVERIFY(!client.Connected());
        QTest::qWait(20);
        QVERIFY(recorder.done.isEmpty());
    }

    void stepsRefusedWhileBusyOrWithBadAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("CR") << "a@example.org\rRSET";
        QTest::newRow("LF") << "a@example.org\nRSET";
        QTest::newRow("angle brackets") << "a@example.org> SIZE=1";
        QTest::newRow("opening bracket") << "<a@example.org";
        // Put together with QChar(0) because a conversion from a C string would end at the NUL.
        QTest::newRow("NUL") << QString("a@exa") + QChar(0) + "mple.org";
    }
    void stepsRefusedWhileBusyOrWithBadAddress()
    {
        QFETCH(QString, address);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        // The answer can't have been processed before the event loop runs, so Open is certain to
        // be outstanding in the next two calls.
        QVERIFY(client.Open());
        QVERIFY(!client.Open());      // Open is outstanding
        QVERIFY(!client.MailFrom());
        QVERIFY(recorder.waitDone(1));
        QCOMPARE(recorder.lastError(), 0);

        client.FromAddress = address;
        client.RcptAddress = address;
        QVERIFY(!client.MailFrom());
        QVERIFY(!client.RcptTo());
        // RcptAddress stays bad; MailFrom is to look at the sender alone.
        client.FromAddress = "good@example.org";
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        // Neither the refused steps nor parts of the bad addresses may show up here. The list is
        // in parentheses because the macro would otherwise take the comma inside the braces as
        // separating two arguments.
        QCOMPARE(peer.commands, (QList<QByteArray>{"EHLO client.test", "MAIL FROM:<good@example.org>"}));
    }

    void abortMidDataEndsSilently_data()
    {
        QTest::addColumn<bool>("fromInsideGetData");
        QTest::newRow("from the event loop") << false;
        QTest::newRow("from inside OnGetData") << true;
    }
    void abortMidDataEndsSilently()
    {
        QFETCH(bool, fromInsideGetData);
        MailExchanger server;
        QVERIFY2(server.start({}), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        int asked = 0;
        client.OnGetData = [&](SmtpClient *sender, int number, QByteArray &line, bool &more) {
            asked = number;
            if (fromInsideGetData && number == 5000)
                sender->Abort();
            line = "a line of a message that never ends, long enough to fill the socket";
            more = true;
            return true;
        };
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::RcptTo), 0);
        QVERIFY(client.Data());
        // In the row that aborts from inside, the connection is gone by the time this wait ends.
        // In the other row the client is still sending.
        QVERIFY(QTest::qWaitFor([&] { return asked >= 5000; }, kWaitMs));
        if (!fromInsideGetData)
            client.Abort();
        QVERIFY(!client.Connected());
        // Must not grow during the wait below; a larger number would mean that the client went on
        // asking for lines after Abort.
        const int askedAtAbort = asked;
        QTest::qWait(300);
        QCOMPARE(recorder.done.size(), 3);
        // An Abort asked for by the caller is not reported as a closed session, in contrast to a
        // close by the peer.
        QCOMPARE(recorder.closed, 0);
        QCOMPARE(asked, askedAtAbort);
        // The closing "." was not sent, so the server has no complete message to store.
        QCOMPARE(server.messageCount(), 0);
    }

    void givingUpTheMessageInterrupts()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        client.OnGetData = [](SmtpClient *, int number, QByteArray &line, bool &) {
            line = "line " + QByteArray::number(number);
            return number < 20000;
        };
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(step(client, recorder, &SmtpClient::RcptTo), 0);
        // Giving up has to cost the connection: a "." would make the peer take the truncated text
        // for a whole message. Unlike Abort, this reports both the failed step and the closed
        // session.
        QCOMPARE(step(client, recorder, &SmtpClient::Data), qvzip::net::code(NetError::Interrupted));
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        QCOMPARE(recorder.closed, 1);
        // The end of the message never went out.
        QCOMPARE(peer.messages, 0);
        QCOMPARE(peer.commands.constLast(), QByteArray("DATA"));
    }

    void scriptedOpen_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("ehloAnswer");
        QTest::addColumn<int>("expected");
        // sent lists the commands the peer has to receive, in order, and reported lists the lines
        // that have to reach OnResponseLine. closed is 1 in the failing rows because a connection
        // did exist, while a refused connection reports no close at all.
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QList<QByteArray>>("reported");
        QTest::addColumn<int>("closed");
        using Lines = QList<QByteArray>;
        const int aborted = qvzip::net::code(NetError::ConnectionAborted);
        // A refused greeting ends in a polite QUIT without an EHLO first, and the code 554 becomes
        // the error of Open.
        QTest::newRow("greeting 554") << QByteArray("554 not for you\r\n") << QByteArray() << 554 << Lines{"QUIT"}
                                      << Lines{"554 not for you"} << 1;
        // HELO is the fallback when EHLO is not understood. EhloAccepted() must then be false
        // although Open succeeds.
        QTest::newRow("EHLO refused, HELO accepted")
            << QByteArray("220 old\r\n") << QByteArray("502 what\r\n") << 0 << Lines{"EHLO client.test", "HELO client.test"}
            << Lines{"220 old", "502 what", "250 ok"} << 0;
        // 421 means the server is shutting the session down, so it must not be treated like a
        // refused EHLO: no HELO is tried.
        QTest::newRow("EHLO answered 421") << QByteArray("220 hi\r\n") << QByteArray("421 busy\r\n") << 421
                                           << Lines{"EHLO client.test", "QUIT"} << Lines{"220 hi", "421 busy"} << 1;
        // EHLO may go out after "220 three" and not before; the hyphen in the first two lines says
        // that more follows.
        QTest::newRow("multi-line greeting") << QByteArray("220-one\r\n220-two\r\n220 three\r\n")
                                             << QByteArray("250-peer\r\n250 8BITMIME\r\n") << 0
                                             << Lines{"EHLO client.test"}
                                             << Lines{"220-one", "220-two", "220 three", "250-peer", "250 8BITMIME"} << 0;
        // A STARTTLS answered with 454 leaves the connection as it was, so Open completes in clear
        // without a second EHLO.
        QTest::newRow("STARTTLS refused, clear") << QByteArray("220 hi\r\n") << QByteArray("250-peer\r\n250 STARTTLS\r\n")
                                                 << 0 << Lines{"EHLO client.test", "STARTTLS"}
                                                 << Lines{"220 hi", "250-peer", "250 STARTTLS", "454 not now"} << 0;
        // A line that doesn't begin with a reply code is not passed to OnResponseLine, and the
        // connection is dropped since the two sides are out of step.
        QTest::newRow("garbage answer") << QByteArray("220 hi\r\n") << QByteArray("hello there\r\n") << aborted
                                        << Lines{"EHLO client.test"} << Lines{"220 hi"} << 1;
        // There is no line end, so the client has to stop on length. Waiting for one would give
        // TimedOut, not ConnectionAborted.
        QTest::newRow("endless greeting line") << QByteArray(10000, 'x') << QByteArray() << aborted << Lines{} << Lines{}
                                               << 1;
        QTest::newRow("never greets") << QByteArray() << QByteArray() << qvzip::net::code(NetError::TimedOut) << Lines{}
                                      << Lines{} << 1;
    }
    void scriptedOpen()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, ehloAnswer);
        QFETCH(int, expected);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QList<QByteArray>, reported);
        QFETCH(int, closed);
        ScriptedPeer peer;
        peer.greeting = greeting;
        // QUIT falls through to the empty answer, so in rows that send it the client has to finish
        // Open and close without waiting for a "221" indefinitely.
        peer.answer = [ehloAnswer](const QByteArray &command) -> QByteArray {
            if (command.startsWith("EHLO"))
                return ehloAnswer;
            if (command == "STARTTLS")
                return "454 not now\r\n";
            return command.startsWith("HELO") ? "250 ok\r\n" : "";
        };
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        client.ConnectTimeout = 1;
        QCOMPARE(step(client, recorder, &SmtpClient::Open), expected);
        // By the time the peer sees the close it has also read what was sent before it, so a late
        // QUIT is in peer.commands when the list is compared.
        if (closed)
            QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        QTest::qWait(50);
        QCOMPARE(peer.commands, sent);
        QCOMPARE(recorder.lines, reported);
        QCOMPARE(recorder.closed, closed);
        QCOMPARE(recorder.done.size(), 1);
        QCOMPARE(client.Connected(), closed == 0);
        if (expected == 0) {
            QCOMPARE(client.EhloAccepted(), !sent.contains("HELO client.test"));
            QVERIFY(!client.TlsActive());
        }
    }

    // A reply with no step outstanding is still shown through OnResponseLine, but it must not be
    // kept as the answer to the next command. Otherwise MailFrom would end with 421.
    void unsolicitedAnswerWhileIdleIsIgnored()
    {
        ScriptedPeer peer;
        peer.answer = [](const QByteArray &command) -> QByteArray {
            if (command.startsWith("EHLO"))
                return "250 peer\r\n421 nobody asked\r\n";
            return "250 sender ok\r\n";
        };
        QVERIFY(peer.listen());
        Conversation conversation(peer.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        // MailFrom is issued after the stray line has been read. Sent earlier, the line could
        // arrive while MAIL was outstanding and be taken for its answer.
        QVERIFY(QTest::qWaitFor([&] { return recorder.lines.contains("421 nobody asked"); }, kWaitMs));
        QCOMPARE(step(client, recorder, &SmtpClient::MailFrom), 0);
        QCOMPARE(client.LastReplyCode(), 250);
    }

    // Each completion of a whole conversation, and the close after it, is handled by a
    // modal box (a nested event loop) and then the client is deleted or aborted.
    void handlerLoopsThenActs_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<bool>("tls");
        const char *const steps[] = {"Open", "MailFrom", "RcptTo", "Data", "Quit", "session closed"};
        for (int i = 0; i < int(std::size(steps)); ++i) {
            for (bool tls : {false, true}) {
                const char *const how = tls ? "STARTTLS" : "clear";
                QTest::addRow("%s, %s, delete", steps[i], how) << i << false << tls;
                QTest::addRow("%s, %s, abort", steps[i], how) << i << true << tls;
            }
        }
    }
    void handlerLoopsThenActs()
    {
        QFETCH(int, step);
        QFETCH(bool, abort);
        QFETCH(bool, tls);
        constexpr int kClosed = 5;
        MailExchanger server;
        QVERIFY2(server.start(tls ? tlsOptions() : QStringList{}), qPrintable(server.output()));
        QPointer<SmtpClient> client = new SmtpClient;
        client->Host = "127.0.0.1";
        client->Port = server.port();
        client->SignOn = "client.test";
        client->FromAddress = "a@example.org";
        client->RcptAddress = "b@example.org";
        client->UseTls = tls;
        serveLines(*client, {"Subject: boxed", "", "body"});
        QList<QPair<SmtpRequest, int>> done;
        int closed = 0;
        bool acted = false;
        bool tlsAtOpen = false;
        const auto act = [&](SmtpClient *sender) {
            RunNestedLoop(20);
            if (abort)
                sender->Abort();
            else
                delete sender;
            acted = true;
        };
        client->OnRequestDone = [&](SmtpClient *sender, SmtpRequest request, int error) {
            QVERIFY(!acted);
            done.append({request, error});
            if (request == SmtpRequest::Open)
                tlsAtOpen = sender->TlsActive();
            if (done.size() - 1 == step) {
                act(sender);
                return;
            }
            QVERIFY(StartNext(*sender, request));
        };
        client->OnSessionClosed = [&](SmtpClient *sender) {
            QVERIFY(!acted);
            ++closed;
            if (step == kClosed)
                act(sender);
        };
        QVERIFY(client->Open());
        QVERIFY2(QTest::qWaitFor([&] { return acted; }, kWaitMs), qPrintable(server.output()));
        // Nothing more may come, and nothing of a deleted client may run.
        QTest::qWait(100);
        QCOMPARE(done.size(), qMin(step + 1, kClosed));
        for (const auto &completion : done)
            QCOMPARE(completion.second, 0);
        QCOMPARE(tlsAtOpen, tls);
        // QUIT's answer may be followed by the server's close while the box is open.
        if (step < 4)
            QCOMPARE(closed, 0);
        else
            QVERIFY(closed <= 1);
        if (step >= 3)
            QCOMPARE(server.messageCount(), 1);
        QCOMPARE(client.isNull(), !abort);
        if (client) {
            QVERIFY(!client->Connected());
            delete client;
        }
    }

    // The exchanger drops the connection while a handler's modal box is open, after the
    // handler started the next step: that step ends inside the box, and the client may
    // then be deleted or aborted.
    void serverDropsDuringHandlerLoop_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("delete") << false;
        QTest::newRow("abort") << true;
    }
    void serverDropsDuringHandlerLoop()
    {
        QFETCH(bool, abort);
        MailExchanger server;
        QVERIFY2(server.start({"--rule", "drop@example.net=close"}), qPrintable(server.output()));
        QPointer<SmtpClient> client = new SmtpClient;
        client->Host = "127.0.0.1";
        client->Port = server.port();
        client->SignOn = "client.test";
        client->FromAddress = "a@example.org";
        client->RcptAddress = "drop@example.net";
        QList<QPair<SmtpRequest, int>> done;
        int closed = 0;
        bool acted = false;
        client->OnSessionClosed = [&](SmtpClient *) { ++closed; };
        client->OnRequestDone = [&](SmtpClient *sender, SmtpRequest request, int error) {
            done.append({request, error});
            if (request == SmtpRequest::Open) {
                QVERIFY(sender->MailFrom());
                return;
            }
            if (request != SmtpRequest::MailFrom)
                return;
            QVERIFY(sender->RcptTo());
            QPointer<SmtpClient> watched(sender);
            RunNestedLoop(kWaitMs, [&] { return done.size() == 3 && closed == 1; });
            QVERIFY(watched);
            QVERIFY(!sender->Connected());
            QVERIFY(!sender->RcptTo());
            if (abort)
                sender->Abort();
            else
                delete sender;
            acted = true;
        };
        QVERIFY(client->Open());
        QVERIFY2(QTest::qWaitFor([&] { return acted; }, kWaitMs), qPrintable(server.output()));
        QTest::qWait(100);
        const QList<QPair<SmtpRequest, int>> expected{{SmtpRequest::Open, 0}, {SmtpRequest::MailFrom, 0},
                                                      {SmtpRequest::RcptTo, qvzip::net::code(NetError::Interrupted)}};
        QCOMPARE(done, expected);
        QCOMPARE(closed, 1);
        QCOMPARE(client.isNull(), !abort);
        delete client;
    }

    // A handler's modal box does not hold the conversation up: the step it started
    // completes inside the box.
    void stepCompletesInsideAHandlersLoop()
    {
        MailExchanger server;
        QVERIFY2(server.start({}), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        bool insideLoop = false;
        recorder.next = [&](SmtpClient *sender, SmtpRequest request, int) {
            if (request != SmtpRequest::Open)
                return;
            QVERIFY(sender->MailFrom());
            RunNestedLoop(kWaitMs, [&] { return recorder.done.size() == 2; });
            insideLoop = recorder.done.size() == 2;
        };
        QVERIFY(client.Open());
        QVERIFY(recorder.waitDone(2));
        QVERIFY(insideLoop);
        QCOMPARE(recorder.done.at(1), qMakePair(SmtpRequest::MailFrom, 0));
    }

    // Completions come from the event loop, and Abort drops one already on its way.
    void abortDropsAQueuedCompletion()
    {
        MailExchanger server;
        QVERIFY2(server.start({}), qPrintable(server.output()));
        Conversation conversation(server.port());
        SmtpClient &client = conversation.client;
        Recorder &recorder = conversation.recorder;
        QCOMPARE(step(client, recorder, &SmtpClient::Open), 0);
        QVERIFY(client.MailFrom());
        QCOMPARE(recorder.done.size(), 1);
        // Aborted as the completion is about to be dispatched: it was queued before.
        bool aborted = false;
        OnceOnEvent filter(QEvent::MetaCall, [&] {
            aborted = client.Connected();
            client.Abort();
        });
        client.installEventFilter(&filter);
        QVERIFY(QTest::qWaitFor([&] { return aborted || recorder.done.size() > 1; }, kWaitMs));
        QVERIFY(aborted);
        QTest::qWait(100);
        QCOMPARE(recorder.done.size(), 1);
        QCOMPARE(recorder.closed, 0);
        QVERIFY(!client.Connected());
    }

    void handlerMayDestroyClient_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("Open done") << "open";
        QTest::newRow("response line") << "line";
        QTest::newRow("message line") << "data";
        QTest::newRow("Quit done") << "quit";
        QTest::newRow("session closed") << "closed";
    }
    void handlerMayDestroyClient()
    {
        QFETCH(QString, where);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        // Turns null when a handler deletes the client, which is what the test waits for below.
        QPointer<SmtpClient> client = new SmtpClient;
        client->Host = "127.0.0.1";
        client->Port = peer.port();
        client->FromAddress = "a@example.org";
        client->RcptAddress = "b@example.org";
        QList<SmtpRequest> done;
        client->OnRequestDone = [&](SmtpClient *sender, SmtpRequest request, int error) {
            done << request;
            // These two rows delete inside a completion. The other three do so in the handlers
            // below, and for them this one just moves the conversation along.
            if ((where == "open" && request == SmtpRequest::Open) || (where == "quit" && request == SmtpRequest::Quit)) {
                delete sender;
                return;
            }
            // On failure this leaves the lambda and not the test. No further step is issued then,
            // so a row that still has to reach its deletion fails at the wait.
            QVERIFY(error == 0);
            switch (request) {
            case SmtpRequest::Open: sender->MailFrom(); break;
            case SmtpRequest::MailFrom: sender->RcptTo(); break;
            case SmtpRequest::RcptTo: sender->Data(); break;
            case SmtpRequest::Data: sender->Quit(); break;
            default: break;
            }
        };
        client->OnResponseLine = [&](SmtpClient *sender, const QByteArray &line) {
            // "250-peer" is the first of two lines in the default EHLO answer, so more of the same
            // reply is still to be handled when the client goes away.
            if (where == "line" && line.startsWith("250-"))
                delete sender;
        };
        client->OnGetData = [&](SmtpClient *sender, int number, QByteArray &line, bool &more) {
            if (where == "data" && number == 2) {
                // Happens while the client is in the middle of asking for message lines. Returning
                // false at once leaves line and more untouched.
                delete sender;
                return false;
            }
            line = "x";
            more = number < 10;
            return true;
        };
        client->OnSessionClosed = [&](SmtpClient *sender) {
            if (where == "closed")
                delete sender;
        };
        QVERIFY(client->Open());
        QVERIFY(QTest::qWaitFor([&] { return client.isNull(); }, kWaitMs));
        // Nothing of the client may run after it is gone.
        QTest::qWait(100);
        // Destroying the client must also end its connection. This peer does not close after QUIT
        // by itself, so the close has to come from the client.
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        // The session is reported closed after Quit's completion, so a handler that deletes the
        // client on close has lost no result.
        if (where == "closed")
            QCOMPARE(done.constLast(), SmtpRequest::Quit);
    }
};

// Supplies the QCoreApplication whose event loop the sockets, timers and processes here depend on.
QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
