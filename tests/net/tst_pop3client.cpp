/*
 * Drives Pop3Client over loopback connections and checks what it reports, sends and refuses. A
 * real dovecot covers the ordinary log-in, while ScriptedPeer gives answers chosen per test and
 * TunnelProxy stands between client and server. Steps return false when refused at once; otherwise
 * they end in an OnRequestDone call made from the event loop, so the tests start a step, spin the
 * loop until Recorder has the completion, then compare. Several tests wait a little longer at the
 * end, to catch a completion too many. The later tests abort or delete the client from inside its
 * own handler, some with a nested event loop running there.
 */
#include "Dovecot.h"
#include "LoopbackServers.h"
#include "NestedLoop.h"
#include "NetResult.h"
#include "Pop3Client.h"

#include <QEventLoop>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using qvzip::net::code;
using qvzip::net::NetError;
using qvzip::net::Pop3Client;
using qvzip::net::Pop3Request;
using namespace qvzip::testing;

// Lets a Pop3Request travel through a test data column, as the "where" column of
// handlerMayDestroyClient does. The macro specialises a template at global scope, so it has to
// stay outside the namespace below.
Q_DECLARE_METATYPE(Pop3Request)

namespace {

// A ceiling, not a delay: qWaitFor returns as soon as its condition holds, so only a failing test
// spends this long.
constexpr int kWaitMs = 15000;
// Completions carry a plain int, and Pop3Error and NetError values are compared side by side in
// the same data columns, hence the conversion.
constexpr int kRefused = qvzip::net::code(qvzip::net::Pop3Error::Refused);
const QString kUser = QStringLiteral("user1");
const QString kPassword = QStringLiteral("secret");

// A peer in this process that answers each line it gets as told, for the answers no
// real server gives (and as a proxy's first hop).
class ScriptedPeer : public QObject {
public:
    // Sent on connection; "CLOSE" closes the connection instead.
    QByteArray greeting = "+OK peer ready\r\n";
    // Bytes to send for a line; a reply ending in "CLOSE" closes the connection after
    // what comes before it.
    std::function<QByteArray(const QByteArray &line)> answer = [](const QByteArray &line) -> QByteArray {
        // LIST needs a multi-line answer ended by a lone "."; a bare "+OK" would leave the client
        // waiting for scan lines.
        if (line == "LIST")
            return "+OK 1 message\r\n1 100\r\n.\r\n";
        if (line == "QUIT")
            return "+OK bye\r\nCLOSE";
        return "+OK\r\n";
    };
    // Splits lines, CR LF pairs and the final "." over many reads, which shows whether the client
    // joins partial input.
    bool dribble = false;         // send one byte at a time
    // Collected over all connections in order of arrival, so a test can prove both what was sent
    // and that nothing else was.
    QList<QByteArray> lines;      // lines received, without CR LF
    // Set when an accepted socket disconnects, whichever side closed it, and not cleared
    // afterwards, so it says nothing about a later connection.
    bool peerClosed = false;

    // The greeting is read when a client connects and the answer when a line arrives, so a test
    // may change either between connections.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { peerClosed = true; });
                send(socket, greeting);
            }
        });
        // Port 0 lets the system pick a free port, so port() has a usable value only after this
        // call.
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Writes the reply and closes if it ends in "CLOSE": "+OK\r\nCLOSE" puts "+OK\r\n" on the wire
    // and then disconnects, while "CLOSE" alone disconnects without a byte. Empty bytes send
    // nothing, which is how tests get a peer that stays silent.
    void send(QTcpSocket *socket, QByteArray bytes)
    {
        const bool close = bytes.endsWith("CLOSE");
        if (close)
            bytes.chop(5);
        if (!dribble) {
            socket->write(bytes);
            // disconnectFromHost lets pending writes go out first, so the reply still reaches the
            // client before the close.
            if (close)
                socket->disconnectFromHost();
            return;
        }
        for (char c : bytes)
            m_queue.enqueue(QByteArray(1, c));
        // Queued as one five-byte entry behind the single bytes, so it cannot be taken for data
        // and takes effect only after them.
        if (close)
            m_queue.enqueue("CLOSE");
        pump(socket);
    }
    // Sends one queue entry per timer shot and then calls itself for the next. m_pumping keeps a
    // single timer pending: a send() made meanwhile only adds to the queue, and the running chain
    // gets to those bytes in order.
    void pump(QTcpSocket *socket)
    {
        if (m_queue.isEmpty() || m_pumping)
            return;
        m_pumping = true;
        // With the socket as context, the timer's lambda does not run once the socket is
        // destroyed.
        QTimer::singleShot(2, socket, [this, socket] {
            m_pumping = false;
            const QByteArray next = m_queue.dequeue();
            if (next == "CLOSE") {
                socket->disconnectFromHost();
                return;
            }
            socket->write(next);
            // Hands the byte to the system now instead of leaving it in Qt's buffer, where it
            // could join the next one.
            socket->flush();
            pump(socket);
        });
    }
    // TCP keeps no line boundaries, so input is gathered and cut at CR LF: after "USER a\r\nPA"
    // one line is answered and "PA" waits for the rest. A line ended by LF alone is not taken as a
    // line here.
    void read(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        qsizetype end;
        while ((end = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 2);
            lines << line;
            send(socket, answer(line));
            // A "CLOSE" reply may have begun the disconnect; lines still in the buffer then get no
            // answer.
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }

    QTcpServer m_server;
    QByteArray m_buffer;
    QQueue<QByteArray> m_queue;
    bool m_pumping = false;
};

// A proxy in the manner the client expects: a first line, then the line naming where
// to go ("host port"), then the bytes tunnelled both ways.
class TunnelProxy : public QObject {
public:
    // Stays empty until a whole first line has come, so an empty value also proves that the proxy
    // was not used.
    QByteArray request;  // the line naming the destination, without CR LF

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                client->write("proxy ready\r\n");
                connect(client, &QTcpSocket::readyRead, this, [this, client] { fromClient(client); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Works in two phases told apart by m_upstream. Until it is set, bytes are gathered until the
    // destination line is complete; from then on they are passed to the server as they come.
    void fromClient(QTcpSocket *client)
    {
        if (m_upstream) {
            m_upstream->write(client->readAll());
            return;
        }
        m_buffer += client->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n");
        if (end < 0)
            return;
        request = m_buffer.left(end);
        const QList<QByteArray> words = request.split(' ');
        m_upstream = new QTcpSocket(this);
        QTcpSocket *const upstream = m_upstream;
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // A close on either side is passed to the other, so the client sees the server hang up
        // after QUIT and the server sees the client leave.
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
        // Bytes that came in the same read behind the destination line belong to the server; they
        // are copied here and written once the upstream connection stands.
        const QByteArray early = m_buffer.mid(end + 2);
        connect(upstream, &QTcpSocket::connected, upstream, [upstream, early] { upstream->write(early); });
        upstream->connectToHost(QString::fromLatin1(words.value(0)), quint16(words.value(1).toUInt()));
    }

    QTcpServer m_server;
    QByteArray m_buffer;
    QPointer<QTcpSocket> m_upstream;
};

// What a client reported, with LastResponse as it stood at each completion.
struct Recorder {
    QList<QPair<Pop3Request, int>> done;
    QStringList responses;
    std::function<void(Pop3Client *, Pop3Request, int)> next;  // runs after recording

    // The handler keeps a pointer to this recorder, so the recorder must not be copied or moved
    // elsewhere after attaching.
    void attach(Pop3Client &client)
    {
        client.OnRequestDone = [this](Pop3Client *sender, Pop3Request request, int error) {
            // Recorded before `next` runs, because `next` may start another step or abort, and
            // because tests look at done.size() from inside it with the current completion already
            // counted.
            done.append({request, error});
            responses << sender->LastResponse();
            if (next)
                next(sender, request, error);
        };
    }
    // Uses >= so that a surplus completion ends the wait too; callers compare the exact number
    // themselves.
    bool waitDone(int count) { return QTest::qWaitFor([&] { return done.size() >= count; }, kWaitMs); }
};

// Runs a step and waits for its completion; the error it ended with, or -1 when it
// was refused or did not end.
int step(Pop3Client &client, Recorder &recorder, bool (Pop3Client::*issue)())
{
    // Taken before the step is issued so that its completion can be told from earlier ones: with 2
    // recorded, the wait is for 3 and the result is read at index 2.
    const qsizetype before = recorder.done.size();
    if (!(client.*issue)())
        return -1;
    if (!recorder.waitDone(int(before) + 1))
        return -1;
    // -2 means that more than one completion arrived for a single step.
    return recorder.done.size() == before + 1 ? recorder.done.at(before).second : -2;
}

// Starts the step of the whole log-in that follows `request`.
bool StartNext(Pop3Client &client, Pop3Request request)
{
    switch (request) {
    case Pop3Request::Connect: return client.User();
    case Pop3Request::User: return client.Pass();
    case Pop3Request::Pass: return client.List();
    case Pop3Request::List: return client.Quit();
    // Quit is the last step, so there is nothing to start and nothing that could be refused.
    default: return true;
    }
}

// A client for a loopback peer with the account most tests use.
struct Session {
    explicit Session(quint16 port)
    {
        client.Host = QStringLiteral("127.0.0.1");
        client.Port = port;
        client.UserName = kUser;
        client.Password = kPassword;
        recorder.attach(client);
    }
    int run(bool (Pop3Client::*issue)()) { return step(client, recorder, issue); }
    Pop3Client client;
    Recorder recorder;
};

}  // namespace

class TestPop3Client : public QObject {
    Q_OBJECT
private:
    // Shared by the tests that need a real server. None of them deletes a message, so the mailbox
    // keeps its two messages whatever order the tests run in.
    Dovecot m_dovecot;

private slots:
    void initTestCase()
    {
        // Two messages, because later tests expect MessageCount() to be 2 and the LIST status line
        // to say "2 messages".
        const QByteArray first = "From: a@example.org\r\nSubject: one\r\n\r\nfirst\r\n";
        const QByteArray second = "From: b@example.org\r\nSubject: two\r\n\r\n.a line with a dot\r\n";
        QVERIFY2(m_dovecot.start({{kUser, kPassword}}, {first, second}), qPrintable(m_dovecot.output()));
    }

    // The straight row uses "localhost" so that a name has to be resolved; the proxy row uses the
    // address, which then appears literally in the line the proxy receives.
    void wholeSequence_data()
    {
        QTest::addColumn<bool>("throughProxy");
        QTest::newRow("straight, by name") << false;
        QTest::newRow("through a proxy") << true;
    }
    void wholeSequence()
    {
        QFETCH(bool, throughProxy);
        TunnelProxy proxy;
        QVERIFY(proxy.listen());
        Pop3Client client;
        client.Host = throughProxy ? QStringLiteral("127.0.0.1") : QStringLiteral("localhost");
        client.Port = m_dovecot.port();
        client.UserName = kUser;
        client.Password = kPassword;
        // The proxy listens and its address is set in both rows, so in the straight row this flag
        // alone must keep the client away from it.
        client.UseProxy = throughProxy;
        client.ProxyHost = QStringLiteral("127.0.0.1");
        client.ProxyPort = proxy.port();
        Recorder recorder;
        recorder.attach(client);
        // Each step is issued from inside the previous one's completion.
        bool issued = true;
        recorder.next = [&](Pop3Client *c, Pop3Request request, int error) {
            // An error breaks the chain here, and the wait for five completions below then fails.
            if (error != 0)
                return;
            switch (request) {
            // `issued` turns false at the first refused step, and the short circuit keeps later
            // steps from being issued.
            case Pop3Request::Connect: issued = issued && c->Connected() && c->User(); break;
            case Pop3Request::User: issued = issued && c->Pass(); break;
            case Pop3Request::Pass: issued = issued && c->List(); break;
            case Pop3Request::List: issued = issued && c->Quit(); break;
            default: break;
            }
        };
        // -1 stands for "not listed", which keeps it apart from an empty mailbox, whose count is
        // 0.
        QCOMPARE(client.MessageCount(), -1);
        QVERIFY(client.Connect());
        QVERIFY2(recorder.waitDone(5), qPrintable(m_dovecot.output()));
        QVERIFY(issued);
        const QList<QPair<Pop3Request, int>> expected{{Pop3Request::Connect, 0}, {Pop3Request::User, 0},
                                                      {Pop3Request::Pass, 0}, {Pop3Request::List, 0},
                                                      {Pop3Request::Quit, 0}};
        QCOMPARE(recorder.done, expected);
        QCOMPARE(client.MessageCount(), 2);
        for (const QString &response : recorder.responses)
            QVERIFY2(response.startsWith("+OK"), qPrintable(response));
        // The status line of LIST, not a scan line or the "."; the greeting is dovecot's,
        // not the proxy's.
        QVERIFY2(recorder.responses.at(3).contains("2 messages"), qPrintable(recorder.responses.at(3)));
        QVERIFY2(recorder.responses.at(0).contains("ready"), qPrintable(recorder.responses.at(0)));
        QVERIFY(!recorder.responses.at(0).contains("proxy"));
        QVERIFY(!client.Connected());
        // ProxyTemplate is left at its default here, so this also pins down that default: host,
        // one space, port.
        QCOMPARE(proxy.request, throughProxy ? "127.0.0.1 " + QByteArray::number(m_dovecot.port()) : QByteArray());
        // Gives a sixth completion time to show up, for example one caused by the connection
        // closing after QUIT.
        QTest::qWait(50);
        QCOMPARE(recorder.done.size(), 5);
    }

    void wrongPasswordIsRefused()
    {
        Session session(m_dovecot.port());
        Pop3Client &client = session.client;
        const QString wrong = QStringLiteral("not-the-Secret-7q");
        client.Password = wrong;
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        QCOMPARE(session.run(&Pop3Client::User), 0);
        QCOMPARE(session.run(&Pop3Client::Pass), kRefused);
        QVERIFY2(client.LastResponse().startsWith("-ERR "), qPrintable(client.LastResponse()));
        // Whatever the server answers, the password must not turn up in text that may be
        // displayed.
        QVERIFY(!client.LastResponse().contains(wrong));
        QCOMPARE(client.MessageCount(), -1);
        // The session goes on: the right password is taken.
        QVERIFY(client.Connected());
        // The new password is picked up from the field by the next Pass(), without a new Connect;
        // the log-in starts again at USER.
        client.Password = kPassword;
        QCOMPARE(session.run(&Pop3Client::User), 0);
        QCOMPARE(session.run(&Pop3Client::Pass), 0);
        QCOMPARE(session.run(&Pop3Client::List), 0);
        QCOMPARE(client.MessageCount(), 2);
        QCOMPARE(session.run(&Pop3Client::Quit), 0);
    }

    void passwordEchoedIsNotShown()
    {
        ScriptedPeer peer;
        // Plays a server that repeats the password in its refusal; mid(5) drops the "PASS " in
        // front of it.
        peer.answer = [](const QByteArray &line) -> QByteArray {
            return line.startsWith("PASS ") ? "-ERR " + line.mid(5) + " is wrong\r\n" : "+OK\r\n";
        };
        QVERIFY(peer.listen());
        Session session(peer.port());
        // The non-ASCII letter goes out as the two UTF-8 bytes c3 a4, so the masking has to work
        // for a password whose encoded form is longer than its text.
        session.client.Password = QStringLiteral("pässword");
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        // Pass is issued without a User before it and still reaches the peer: the client leaves
        // the order of the log-in to the server.
        QCOMPARE(session.run(&Pop3Client::Pass), kRefused);
        QCOMPARE(peer.lines.constLast(), QByteArray("PASS p\xc3\xa4ssword"));
        QCOMPARE(session.client.LastResponse(), QStringLiteral("-ERR *** is wrong"));
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("useProxy");
        QTest::addColumn<int>("expected");
        QTest::newRow("refused") << "127.0.0.1" << false << code(NetError::ConnectionRefused);
        // Names under .invalid are reserved and never exist, so the lookup must fail.
        QTest::newRow("host not found") << "nonexistent.invalid" << false << code(NetError::HostNotFound);
        // A proxy that refuses the connection is reported with the same code as a server that
        // does.
        QTest::newRow("proxy refused") << "127.0.0.1" << true << code(NetError::ConnectionRefused);
    }
    void connectionFailures()
    {
        QFETCH(QString, host);
        QFETCH(bool, useProxy);
        QFETCH(int, expected);
        Session session(FreeTcpPort());
        session.client.Host = host;
        session.client.UseProxy = useProxy;
        session.client.ProxyHost = QStringLiteral("127.0.0.1");
        session.client.ProxyPort = FreeTcpPort();
        QCOMPARE(session.run(&Pop3Client::Connect), expected);
        QVERIFY(!session.client.Connected());
        // After a failed Connect a step is refused on the spot, with no completion to wait for.
        QVERIFY(!session.client.User());
    }

    void scriptedConnect_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("response");
        const int aborted = code(NetError::ConnectionAborted);
        QTest::newRow("refused") << QByteArray("-ERR go away\r\n") << kRefused << "-ERR go away";
        // "+OK" has to stand as a word of its own; "+OKAY" merely begins with it and counts as a
        // refusal, though its text is still kept as the response.
        QTest::newRow("neither +OK nor -ERR") << QByteArray("+OKAY\r\n") << kRefused << "+OKAY";
        QTest::newRow("bare +OK") << QByteArray("+OK\r\n") << 0 << "+OK";
        QTest::newRow("bare LF") << QByteArray("+OK hi\n") << 0 << "+OK hi";
        // Marks the limit from both sides: 4 + 2044 = 2048 characters before the CR LF are
        // accepted, and the next row, with 2049, is aborted.
        QTest::newRow("longest line") << "+OK " + QByteArray(2044, 'x') + "\r\n" << 0 << "+OK " + QString(2044, 'x');
        QTest::newRow("line too long") << "+OK " + QByteArray(2045, 'x') + "\r\n" << aborted << "";
        // No line end ever comes, so the client has to give up on length. The expected code is the
        // abort, not the time-out.
        QTest::newRow("endless line") << QByteArray(10000, 'x') << aborted << "";
        QTest::newRow("closed at once") << QByteArray("CLOSE") << code(NetError::Interrupted) << "";
        // An empty greeting makes the peer send nothing, so only the client's own timer can end
        // this Connect.
        QTest::newRow("never greets") << QByteArray() << code(NetError::TimedOut) << "";
    }
    void scriptedConnect()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(int, expected);
        QFETCH(QString, response);
        ScriptedPeer peer;
        peer.greeting = greeting;
        QVERIFY(peer.listen());
        Session session(peer.port());
        session.client.TimeOut = 1;
        QCOMPARE(session.run(&Pop3Client::Connect), expected);
        QCOMPARE(session.client.LastResponse(), response);
        QCOMPARE(session.client.Connected(), expected == 0);
        // A Connect that fails must also give up its connection, even after a complete "-ERR"
        // line; a refused USER, by contrast, leaves the session open.
        if (expected != 0)
            QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        QTest::qWait(20);
        QCOMPARE(session.recorder.done.size(), 1);
    }

    void scriptedProxy_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<int>("expected");
        QTest::newRow("greeted") << QByteArray("+OK via proxy\r\n") << 0;
        QTest::newRow("refused") << QByteArray("-ERR no route\r\n") << kRefused;
    }
    void scriptedProxy()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(int, expected);
        ScriptedPeer proxy;
        // The proxy's first line is free text: it has neither "+OK" nor "-ERR" and must not be
        // judged as a POP3 greeting.
        proxy.greeting = "* any text at all\r\n";
        // Once the peer has the destination line, this reply plays the greeting of the server
        // behind the proxy.
        proxy.answer = [greeting](const QByteArray &) { return greeting; };
        QVERIFY(proxy.listen());
        Session session(110);
        // The surrounding spaces must be gone from the line sent to the proxy.
        session.client.Host = QStringLiteral(" pop.example.test ");
        session.client.UseProxy = true;
        session.client.ProxyHost = QStringLiteral("127.0.0.1");
        session.client.ProxyPort = proxy.port();
        // %h% occurs twice, to show that each occurrence is replaced and not just the first.
        session.client.ProxyTemplate = QStringLiteral("CONNECT %h%:%p% (%h%)");
        QCOMPARE(session.run(&Pop3Client::Connect), expected);
        QCOMPARE(proxy.lines, QList<QByteArray>{"CONNECT pop.example.test:110 (pop.example.test)"});
        QCOMPARE(session.client.LastResponse(), QString::fromLatin1(greeting.trimmed()));
        QCOMPARE(session.client.Connected(), expected == 0);
    }

    void scriptedSteps_data()
    {
        QTest::addColumn<QByteArray>("answerToUser");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("response");
        QTest::addColumn<bool>("connectedAfter");
        QTest::newRow("refused") << QByteArray("-ERR no such user\r\n") << kRefused << "-ERR no such user" << true;
        // No answer line came, so LastResponse still holds the greeting; the two other failing
        // rows below expect the same.
        QTest::newRow("closed") << QByteArray("CLOSE") << code(NetError::Interrupted) << "+OK peer ready" << false;
        // The answer counts although the close follows at once: the step ends with 0, and the loss
        // shows only in Connected(), not as another completion.
        QTest::newRow("answered, then closed") << QByteArray("+OK\r\nCLOSE") << 0 << "+OK" << false;
        QTest::newRow("line too long") << QByteArray(3000, '+') << code(NetError::ConnectionAborted) << "+OK peer ready"
                                       << false;
        QTest::newRow("never answered") << QByteArray() << code(NetError::TimedOut) << "+OK peer ready" << false;
    }
    void scriptedSteps()
    {
        QFETCH(QByteArray, answerToUser);
        QFETCH(int, expected);
        QFETCH(QString, response);
        QFETCH(bool, connectedAfter);
        ScriptedPeer peer;
        peer.answer = [answerToUser](const QByteArray &line) -> QByteArray {
            return line.startsWith("USER ") ? answerToUser : QByteArray("+OK\r\n");
        };
        QVERIFY(peer.listen());
        Session session(peer.port());
        session.client.TimeOut = 1;
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        QCOMPARE(session.run(&Pop3Client::User), expected);
        QCOMPARE(session.client.LastResponse(), response);
        // Lets a close that follows the answer arrive before Connected() is checked.
        QTest::qWait(50);
        QCOMPARE(session.client.Connected(), connectedAfter);
        // Also starts the third step in the row that stays connected, which is why three
        // completions are expected there and two elsewhere.
        QCOMPARE(session.client.Pass(), connectedAfter);
        if (!connectedAfter)
            QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        else
            QVERIFY(session.recorder.waitDone(3));
        QCOMPARE(session.recorder.done.size(), connectedAfter ? 3 : 2);
        QCOMPARE(peer.lines.first(), QByteArray("USER user1"));
    }

    void listCountsScanLines_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("dribble");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("count");
        QTest::newRow("two") << QByteArray("+OK 2 messages\r\n1 120\r\n2 200\r\n.\r\n") << false << 0 << 2;
        QTest::newRow("none") << QByteArray("+OK\r\n.\r\n") << false << 0 << 0;
        QTest::newRow("dot-stuffed") << QByteArray("+OK 3\r\n1 10\r\n..2 odd\r\n3 30\r\n.\r\n") << false << 0 << 3;
        // Only a line that is exactly "." ends the list. "1 1", ".." and ".x" are all counted,
        // which makes 3.
        QTest::newRow("stuffed lone dot") << QByteArray("+OK\r\n1 1\r\n..\r\n.x\r\n.\r\n") << false << 0 << 3;
        QTest::newRow("bare LF, a byte at a time") << QByteArray("+OK 2\n1 5\n2 6\n.\n") << true << 0 << 2;
        // A refusal is a single line with no "." after it, so the step must end there instead of
        // waiting for a list.
        QTest::newRow("refused") << QByteArray("-ERR not now\r\n") << false << kRefused << -1;
        QTest::newRow("scan line too long") << "+OK\r\n1 " + QByteArray(4000, '9') << false
                                            << code(NetError::ConnectionAborted) << -1;
        // One scan line did arrive, but the list never ended, so no partial count may be shown.
        QTest::newRow("closed before the end") << QByteArray("+OK\r\n1 5\r\nCLOSE") << false
                                               << code(NetError::Interrupted) << -1;
    }
    void listCountsScanLines()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, dribble);
        QFETCH(int, expected);
        QFETCH(int, count);
        ScriptedPeer peer;
        peer.dribble = dribble;
        peer.answer = [answer](const QByteArray &line) -> QByteArray {
            if (line == "LIST")
                return answer;
            return line == "QUIT" ? QByteArray("+OK bye\r\nCLOSE") : QByteArray("+OK\r\n");
        };
        QVERIFY(peer.listen());
        Session session(peer.port());
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        QCOMPARE(session.run(&Pop3Client::List), expected);
        QCOMPARE(session.client.MessageCount(), count);
        if (expected == 0 || expected == kRefused) {
            // The expected status line is the answer up to its first LF; trimmed() takes off the
            // CR if there is one.
            QCOMPARE(session.client.LastResponse().toLatin1(), answer.left(answer.indexOf('\n')).trimmed());
            // The reply was read to its end: the next one is QUIT's.
            QCOMPARE(session.run(&Pop3Client::Quit), 0);
            QCOMPARE(session.client.LastResponse(), QStringLiteral("+OK bye"));
        }
        // Holds for each row: after QUIT the peer closes, and in the failing rows the connection
        // is already gone.
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        QVERIFY(!session.client.Connected());
    }

    void stepsRefusedWhenNotConnected()
    {
        Session session(FreeTcpPort());
        Pop3Client &client = session.client;
        QVERIFY(!client.User());
        QVERIFY(!client.Pass());
        QVERIFY(!client.List());
        QVERIFY(!client.Quit());
        // A host of nothing but spaces counts as empty, so Connect must return false.
        client.Host = QStringLiteral("  ");
        QVERIFY(!client.Connect());
        client.Host = QStringLiteral("127.0.0.1");
        client.UseProxy = true;
        client.ProxyHost = QString();
        QVERIFY(!client.Connect());
        // The template may not be made to carry a second line.
        client.ProxyHost = QStringLiteral("127.0.0.1");
        client.Host = QStringLiteral("a\r\nUSER b");
        QVERIFY(!client.Connect());
        // A refused call must not report anything later either, so the loop runs briefly before
        // the check.
        QTest::qWait(20);
        QVERIFY(session.recorder.done.isEmpty());
    }

    void stepsRefusedWhileBusyOrWithBadText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("CR") << "user1\rLIST";
        QTest::newRow("LF") << "user1\nLIST";
        QTest::newRow("CR LF") << "user1\r\nDELE 1";
        // Put together with QChar(0) because a C string literal would end at the NUL.
        QTest::newRow("NUL") << QString("user") + QChar(0) + "1";
    }
    void stepsRefusedWhileBusyOrWithBadText()
    {
        QFETCH(QString, text);
        ScriptedPeer peer;
        peer.greeting = QByteArray();
        // Stays silent only for "USER good", which keeps that step outstanding for the checks
        // below.
        peer.answer = [](const QByteArray &line) -> QByteArray { return line == "USER good" ? "" : "+OK\r\n"; };
        QVERIFY(peer.listen());
        Session session(peer.port());
        Pop3Client &client = session.client;
        client.TimeOut = 5;
        QVERIFY(client.Connect());
        // Gives the TCP connection time to stand, so that Connect is now waiting for the greeting.
        QTest::qWait(50);
        // Connect is outstanding: nothing else goes.
        QVERIFY(!client.Connect());
        QVERIFY(!client.User());
        QVERIFY(!client.List());
        client.Abort();

        peer.greeting = "+OK\r\n";
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        client.UserName = text;
        client.Password = text;
        QVERIFY(!client.User());
        QVERIFY(!client.Pass());
        client.UserName = QStringLiteral("good");
        QVERIFY(client.User());
        // USER is outstanding (never answered).
        QVERIFY(!client.User());
        QVERIFY(!client.Pass());
        QVERIFY(!client.List());
        QVERIFY(!client.Quit());
        QTest::qWait(50);
        // Neither the rejected texts nor the steps tried while busy put any part of a line on the
        // wire.
        QCOMPARE(peer.lines, QList<QByteArray>{"USER good"});
        // The one completion is the second Connect's; the aborted one and the refused calls left
        // none.
        QCOMPARE(session.recorder.done.size(), 1);
    }

    void abortEndsSilently_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("during Connect") << "connect";
        QTest::newRow("during a step") << "step";
        QTest::newRow("from inside a completion") << "completion";
    }
    void abortEndsSilently()
    {
        QFETCH(QString, when);
        ScriptedPeer peer;
        if (when == "connect")
            peer.greeting = QByteArray();
        peer.answer = [](const QByteArray &line) -> QByteArray {
            // PASS gets no answer, so the "during a step" row has a step pending when Abort is
            // called.
            return line.startsWith("PASS") ? QByteArray() : QByteArray("+OK\r\n");
        };
        QVERIFY(peer.listen());
        Session session(peer.port());
        Pop3Client &client = session.client;
        client.TimeOut = 1;
        if (when == "completion") {
            session.recorder.next = [](Pop3Client *sender, Pop3Request request, int) {
                if (request == Pop3Request::User) {
                    sender->Abort();
                    sender->Pass();  // refused: the connection is gone
                }
            };
        }
        if (when == "connect") {
            QVERIFY(client.Connect());
            QTest::qWait(50);
        } else {
            QCOMPARE(session.run(&Pop3Client::Connect), 0);
            if (when == "step") {
                QVERIFY(client.Pass());
                QTest::qWait(50);
            } else {
                QCOMPARE(session.run(&Pop3Client::User), 0);
            }
        }
        // 0, 1 or 2 depending on the row; the number must stay the same after Abort.
        const qsizetype completions = session.recorder.done.size();
        // In the "completion" row the handler has aborted already, so this is a second Abort on an
        // idle client and must change nothing.
        client.Abort();
        QVERIFY(!client.Connected());
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        // Past the time-out of the dropped step: nothing of it may still come.
        QTest::qWait(when == "completion" ? 100 : 1200);
        QCOMPARE(session.recorder.done.size(), completions);
        // The client can be used again.
        peer.greeting = "+OK again\r\n";
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        QCOMPARE(client.LastResponse(), QStringLiteral("+OK again"));
    }

    // Each completion of the whole log-in is handled by a modal box (a nested event
    // loop) and then the client is deleted or aborted.
    void handlerLoopsThenActs_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("abort");
        const char *const steps[] = {"Connect", "User", "Pass", "List", "Quit"};
        // The index is the position of the step in the log-in and so also the index of its
        // completion in `done`.
        for (int i = 0; i < int(std::size(steps)); ++i) {
            QTest::addRow("%s, delete", steps[i]) << i << false;
            QTest::addRow("%s, abort", steps[i]) << i << true;
        }
    }
    void handlerLoopsThenActs()
    {
        QFETCH(int, step);
        QFETCH(bool, abort);
        // The QPointer turns null when the handler deletes the client, which is how the end of the
        // test tells the two cases apart.
        QPointer<Pop3Client> client = new Pop3Client;
        client->Host = QStringLiteral("127.0.0.1");
        client->Port = m_dovecot.port();
        client->UserName = kUser;
        client->Password = kPassword;
        QList<QPair<Pop3Request, int>> done;
        bool acted = false;
        client->OnRequestDone = [&](Pop3Client *sender, Pop3Request request, int error) {
            QVERIFY(!acted);
            done.append({request, error});
            // The current completion is already in the list: for List the size is 4, so 4 - 1
            // matches step 3.
            if (done.size() - 1 == step) {
                // Timers and socket events of the client run here while its call to the handler
                // has not yet returned.
                RunNestedLoop(20);
                if (abort)
                    sender->Abort();
                else
                    delete sender;
                acted = true;
                return;
            }
            QVERIFY(StartNext(*sender, request));
        };
        QVERIFY(client->Connect());
        QVERIFY2(QTest::qWaitFor([&] { return acted; }, kWaitMs), qPrintable(m_dovecot.output()));
        // Nothing more may come, and nothing of a deleted client may run.
        QTest::qWait(100);
        QCOMPARE(done.size(), step + 1);
        for (const auto &completion : done)
            QCOMPARE(completion.second, 0);
        QCOMPARE(client.isNull(), !abort);
        if (client) {
            QVERIFY(!client->Connected());
            // Abort keeps a count that was already obtained: from step 3 on List has completed and
            // gives 2, before that it is still -1.
            QCOMPARE(client->MessageCount(), step >= 3 ? 2 : -1);
            delete client;
        }
    }

    // The server drops the connection while a handler's modal box is open, after the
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
        ScriptedPeer peer;
        peer.answer = [](const QByteArray &line) -> QByteArray {
            // Hangs up on PASS without a reply, so the loss of the connection is what ends that
            // step.
            return line.startsWith("PASS") ? QByteArray("CLOSE") : QByteArray("+OK\r\n");
        };
        QVERIFY(peer.listen());
        QPointer<Pop3Client> client = new Pop3Client;
        client->Host = QStringLiteral("127.0.0.1");
        client->Port = peer.port();
        client->UserName = kUser;
        client->Password = kPassword;
        QList<QPair<Pop3Request, int>> done;
        bool acted = false;
        client->OnRequestDone = [&](Pop3Client *sender, Pop3Request request, int error) {
            done.append({request, error});
            if (request == Pop3Request::Connect) {
                QVERIFY(sender->User());
                return;
            }
            // The completion of Pass enters this same handler again from inside the nested loop
            // below and has to leave here, so that only the outer call acts on the client.
            if (request != Pop3Request::User)
                return;
            QVERIFY(sender->Pass());
            QPointer<Pop3Client> watched(sender);
            RunNestedLoop(kWaitMs, [&] { return done.size() == 3; });
            // The failure inside the loop must leave the client object alive; whether it goes is
            // up to the handler.
            QVERIFY(watched);
            QVERIFY(!sender->Connected());
            QVERIFY(!sender->List());
            if (abort)
                sender->Abort();
            else
                delete sender;
            acted = true;
        };
        QVERIFY(client->Connect());
        QVERIFY(QTest::qWaitFor([&] { return acted; }, kWaitMs));
        QTest::qWait(100);
        const QList<QPair<Pop3Request, int>> expected{{Pop3Request::Connect, 0}, {Pop3Request::User, 0},
                                                      {Pop3Request::Pass, code(NetError::Interrupted)}};
        QCOMPARE(done, expected);
        QCOMPARE(client.isNull(), !abort);
        // Does nothing in the "delete" row, where the QPointer is null by now.
        delete client;
    }

    // A handler's modal box does not hold the log-in up: the step it started completes
    // inside the box.
    void stepCompletesInsideAHandlersLoop()
    {
        Session session(m_dovecot.port());
        Recorder &recorder = session.recorder;
        bool insideLoop = false;
        recorder.next = [&](Pop3Client *sender, Pop3Request request, int) {
            if (request != Pop3Request::Connect)
                return;
            QVERIFY(sender->User());
            RunNestedLoop(kWaitMs, [&] { return recorder.done.size() == 2; });
            // Read straight after the loop, before the handler returns, so it is true only if User
            // completed inside the loop.
            insideLoop = recorder.done.size() == 2;
        };
        QVERIFY(session.client.Connect());
        QVERIFY(recorder.waitDone(2));
        QVERIFY(insideLoop);
        QCOMPARE(recorder.done.at(1), qMakePair(Pop3Request::User, 0));
    }

    // Completions come from the event loop, and Abort drops one already on its way.
    void abortDropsAQueuedCompletion()
    {
        Session session(m_dovecot.port());
        Pop3Client &client = session.client;
        Recorder &recorder = session.recorder;
        QCOMPARE(session.run(&Pop3Client::Connect), 0);
        QVERIFY(client.User());
        // User() has returned and its completion is not there yet: it may not be reported from
        // within the call itself.
        QCOMPARE(recorder.done.size(), 1);
        // Aborted as the completion is about to be dispatched: it was queued before.
        bool aborted = false;
        // A queued call reaches its object as a MetaCall event, so the filter gets in just before
        // the client would handle it.
        OnceOnEvent filter(QEvent::MetaCall, [&] {
            // Notes that the connection was still up, so that it is this Abort, and not an earlier
            // loss, that drops the completion.
            aborted = client.Connected();
            client.Abort();
        });
        client.installEventFilter(&filter);
        QVERIFY(QTest::qWaitFor([&] { return aborted || recorder.done.size() > 1; }, kWaitMs));
        QVERIFY(aborted);
        QTest::qWait(100);
        QCOMPARE(recorder.done.size(), 1);
        QVERIFY(!client.Connected());
    }

    void handlerMayDestroyClient_data()
    {
        QTest::addColumn<Pop3Request>("where");
        QTest::addColumn<QByteArray>("answerToList");
        QTest::newRow("Connect done") << Pop3Request::Connect << QByteArray();
        // The bytes after the final "." may already have been read when the handler deletes the
        // client; nothing may go on working through them.
        QTest::newRow("List done, more bytes behind") << Pop3Request::List << QByteArray("+OK\r\n1 1\r\n.\r\n+OK more\r\n");
        QTest::newRow("List failed") << Pop3Request::List << QByteArray("+OK\r\n1 1\r\nCLOSE");
        QTest::newRow("Quit done") << Pop3Request::Quit << QByteArray("+OK\r\n.\r\n");
    }
    void handlerMayDestroyClient()
    {
        QFETCH(Pop3Request, where);
        QFETCH(QByteArray, answerToList);
        ScriptedPeer peer;
        peer.answer = [answerToList](const QByteArray &line) -> QByteArray {
            if (line == "LIST")
                return answerToList;
            // This QUIT reply does not close the connection, so in the "Quit done" row the peer
            // sees a close only if the client's side makes it.
            return line == "QUIT" ? QByteArray("+OK bye\r\n") : QByteArray("+OK\r\n");
        };
        QVERIFY(peer.listen());
        QPointer<Pop3Client> client = new Pop3Client;
        client->Host = QStringLiteral("127.0.0.1");
        client->Port = peer.port();
        QList<Pop3Request> done;
        client->OnRequestDone = [&](Pop3Client *sender, Pop3Request request, int) {
            done << request;
            if (request == where) {
                delete sender;
                return;
            }
            // Goes from Connect straight to List and Quit, so no account has to be set for this
            // client.
            switch (request) {
            case Pop3Request::Connect: sender->List(); break;
            case Pop3Request::List: sender->Quit(); break;
            default: break;
            }
        };
        QVERIFY(client->Connect());
        QVERIFY(QTest::qWaitFor([&] { return client.isNull(); }, kWaitMs));
        // Deleting the client must also close its socket, which shows here as a disconnect at the
        // peer.
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, kWaitMs));
        // Nothing of the client may run after it is gone.
        QTest::qWait(100);
        QCOMPARE(done.constLast(), where);
        // The handler was called once for the step at which the client was deleted, and not again.
        QCOMPARE(done.count(where), 1);
    }
};

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_pop3client.moc"
