#include "ClientConnection.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using qvzip::net::ClientConnection;

namespace {

constexpr int kWaitMs = 20000;

// A listener that keeps the bare descriptor of the connection it takes.
class DescriptorServer : public QTcpServer {
public:
    qintptr taken = -1;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        const int flags = ::fcntl(int(descriptor), F_GETFL);
        ::fcntl(int(descriptor), F_SETFL, flags & ~O_NONBLOCK);
        taken = descriptor;
    }
};

// The client a connection core sits under: a plain object that owns it.
struct Client : QObject {
    Client() : core(this, [this] { ++timeouts; }) {}
    ClientConnection core;
    int timeouts = 0;
};

}  // namespace

class TestClientConnection : public QObject {
    Q_OBJECT
private slots:
    void safeCommandText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "folder/a b.zip" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("non-ASCII") << QStringLiteral("dossier é") << true;
        QTest::newRow("CR LF") << "a\r\nDELE x" << false;
        QTest::newRow("CR") << "a\rb" << false;
        QTest::newRow("LF") << "a\nb" << false;
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + u'b') << false;
    }

    void safeCommandText()
    {
        QFETCH(QString, text);
        QFETCH(bool, safe);
        QCOMPARE(ClientConnection::IsSafeCommandText(text), safe);
    }

    // Call-outs run from the event loop, in order, and never when dropped or when the
    // client is gone.
    void deliveredLaterInOrder()
    {
        Client client;
        QList<int> calls;
        client.core.deliver([&] { calls << 1; });
        client.core.deliver([&] { calls << 2; });
        QVERIFY(calls.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return calls.size() == 2; }, kWaitMs));
        QCOMPARE(calls, QList<int>({1, 2}));
    }

    void droppedCallOutsNeverRun()
    {
        Client client;
        QList<int> calls;
        client.core.deliver([&] { calls << 1; });
        client.core.dropPending();
        client.core.deliver([&] { calls << 2; });
        QTest::qWait(50);
        QCOMPARE(calls, QList<int>({2}));
    }

    void deletedClientHearsNothing()
    {
        auto *client = new Client;
        bool called = false;
        client->core.deliver([&] { called = true; });
        // The first call-out deletes the client; the second, queued behind it, must not run.
        auto *second = new Client;
        QPointer<Client> watched(second);
        second->core.deliver([&] { delete second; });
        second->core.deliver([&] { called = true; });
        delete client;
        QVERIFY(QTest::qWaitFor([&] { return watched.isNull(); }, kWaitMs));
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // A Watch taken before a call-out tells whether the client survived it with the
    // same connection.
    void watchTellsWhatTheCallOutDid_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("intact");
        QTest::newRow("nothing") << 0 << true;
        QTest::newRow("closed the connection") << 1 << false;
        QTest::newRow("deleted the client") << 2 << false;
    }

    void watchTellsWhatTheCallOutDid()
    {
        QFETCH(int, action);
        QFETCH(bool, intact);
        auto client = std::make_unique<Client>();
        client->core.open();
        const ClientConnection::Watch watch = client->core.watch();
        if (action == 1)
            client->core.close(false);
        else if (action == 2)
            client.reset();
        QCOMPARE(watch.intact(), intact);
    }

    void timerBoundsAStep()
    {
        Client client;
        client.core.arm(1);
        QVERIFY(QTest::qWaitFor([&] { return client.timeouts == 1; }, kWaitMs));
        client.core.arm(1);
        client.core.disarm();
        QTest::qWait(1500);
        QCOMPARE(client.timeouts, 1);
    }

    // reset() ends a connection with RST: the peer reads an error, not an end of file.
    void resetIsNotAClose_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("reset") << true;
        QTest::newRow("retire") << false;
    }

    void resetIsNotAClose()
    {
        QFETCH(bool, reset);
        DescriptorServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client client;
        auto *socket = new QTcpSocket;
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket->waitForConnected(kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return server.taken != -1; }, kWaitMs));
        const int peer = int(server.taken);
        auto closePeer = qScopeGuard([peer] { ::close(peer); });
        // Qt reads a reset as an orderly end; recv() tells them apart.
        const timeval patience{10, 0};
        QCOMPARE(::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
        if (reset)
            client.core.reset(socket);
        else
            client.core.retire(socket, false);
        char byte = 0;
        const ssize_t got = ::recv(peer, &byte, 1, 0);
        const int error = errno;
        QCOMPARE(got, reset ? ssize_t(-1) : ssize_t(0));
        if (reset)
            QCOMPARE(error, ECONNRESET);
    }
};

QTEST_GUILESS_MAIN(TestClientConnection)
#include "tst_clientconnection.moc"
