/*
 * Breaks off FTP transfers halfway and checks what the peer sees, which error the client reports
 * and whether the control connection can still be used. Each test logs in through a Session,
 * starts a transfer, and steps in from OnProgress or lets a size limit step in. It then takes
 * completions in the order they were reported, so Connect has to be taken before the transfer's
 * own result. ScriptedPeer serves where the exact replies or the way the data connection ends
 * matter, and FtpServer where a real file has to appear and vanish.
 */
#include "FtpClientTestKit.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace qvzip::testing;

class TestFtpBreakOff : public QObject {
    Q_OBJECT

    static void secureOrNot()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("clear") << false;
        QTest::newRow("TLS") << true;
    }
    // Has to run before Connect(). Under TLS the client is given the fingerprint of the server's
    // own certificate to trust.
    static void secure(FtpClient &client, FtpServer &server, bool tls)
    {
        client.UseTLS = tls;
        if (tls)
            client.TrustedCertificate = server.fingerprint();
    }

private slots:
    void breakOffUpload_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QByteArray>("aborReply");
        // Two replies in one write: 426 ends the transfer, 226 answers ABOR itself.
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
        // Set before any data connection is taken, since the choice between readRaw() and serve()
        // is made at that moment. Without it dataEnding would stay empty and the wait for it would
        // run out.
        peer.rawData = true;
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "EPSV")
                return peer.epsv();
            // No 226 ever follows this 150, so the upload cannot complete by itself.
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
        // With no transfer running there is nothing to cancel, and the call returns false: here
        // before connecting, below on an idle connection.
        QVERIFY(!client.CancelTransfer());
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(!client.CancelTransfer());
        client.OnProgress = [&](FtpClient *sender, qint64, qint64) {
            // Cleared first, so that later progress reports do not ask for the break-off again.
            sender->OnProgress = nullptr;
            QVERIFY(abort ? sender->Abort() : sender->CancelTransfer());
        };
        client.LocalFileName = local.filePath("big");
        client.HostFileName = QStringLiteral("big");
        QVERIFY(client.Put());
        QVERIFY(QTest::qWaitFor([&] { return !peer.dataEnding.isEmpty(); }, kWaitMs));
        QCOMPARE(peer.dataEnding, QByteArray("reset"));
        if (abort) {
            // Abort() makes the client count as disconnected at once, while ABOR, DELE and QUIT
            // still go out from the event loop.
            QVERIFY(!client.Connected());
            QVERIFY(QTest::qWaitFor([&] { return peer.lines.contains("QUIT"); }, kWaitMs));
            const qsizetype abor = peer.lines.indexOf("ABOR");
            // The login lines come first, so a found ABOR has an index above 0; a missing one
            // would give -1.
            QVERIFY(abor > 0);
            // Compares everything from ABOR to the end, so an extra command would fail too. The
            // peer sends no reply to DELE, as login() returns nothing for it, and QUIT has to come
            // all the same.
            QCOMPARE(peer.lines.mid(abor), QList<QByteArray>({"ABOR", "DELE big", "QUIT"}));
            // Leaves time for a late completion to show up. The one expected is Connect's: an
            // aborted Put reports none.
            QTest::qWait(100);
            QCOMPARE(completions.done.size(), 1);
            return;
        }
        // Also expected when ABOR goes unanswered, so 426 is then reported without the peer having
        // sent it.
        QCOMPARE(completions.next(FtpRequest::Put), 426);
        QCOMPARE(client.Connected(), !aborReply.isEmpty());
        if (!client.Connected())
            return;
        // Shows that the replies are still in step: a 226 left unread would be taken for the
        // answer to PWD.
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), 0);
    }

    void cancelThenDelete_data() { secureOrNot(); }

    // Against a real server: the cut-off upload can be removed on the same connection.
    // The cancel comes from a progress report well into the transfer, which under TLS
    // runs inside the data socket's own signal.
    void cancelThenDelete()
    {
        QFETCH(bool, tls);
        FtpServer server;
        QVERIFY2(tls ? server.startTls() : server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("big"), RandomBytes(8 * 1024 * 1024)));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        secure(client, server, tls);
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.OnProgress = [](FtpClient *sender, qint64 sent, qint64) {
            // Waits for 1 MiB of the 8 MiB to be sent.
            if (sent < 1024 * 1024)
                return;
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
        // The file is gone by now, so the request is accepted and the server's 550 arrives as its
        // completion. With an empty name, below, the call itself is refused.
        QVERIFY(client.Dele());
        QCOMPARE(completions.next(FtpRequest::Dele), 550);
        client.HostFileName.clear();
        QVERIFY(!client.Dele());
    }

    void abortRemovesTheCutOffUpload_data() { secureOrNot(); }

    // Abort asks the server to remove the cut-off upload, and stays on the line until
    // the server has heard all of it.
    void abortRemovesTheCutOffUpload()
    {
        QFETCH(bool, tls);
        FtpServer server;
        QVERIFY2(tls ? server.startTls() : server.start(), qPrintable(server.output()));
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("big"), RandomBytes(8 * 1024 * 1024)));
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        secure(client, server, tls);
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        bool aborted = false;
        // Without this check the test would also pass if the server had never created the file.
        bool existed = false;
        client.OnProgress = [&](FtpClient *sender, qint64 sent, qint64) {
            // The handler stays installed here, so the flag keeps a later report from aborting
            // twice.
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
        // The file starts at 4 MiB, so one row cuts it to 1 MiB and the other extends it to 6 MiB.
        // Both have to end in the same error.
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
        // The peer sends 1000 lines of 42 bytes at a time, 42,000 bytes, so the seventh batch
        // passes this limit of 262,144.
        client.MaxListingBytes = 256 * 1024;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), code(NetError::ListingTooLarge));
        // A missing file has size 0 here, so this holds whether the client keeps the partial
        // listing or removes it.
        QVERIFY(QFileInfo(local.filePath("list")).size() <= client.MaxListingBytes);
        QVERIFY(client.Connected());
        QVERIFY(peer.lines.contains("ABOR"));
    }
};

QTEST_GUILESS_MAIN(TestFtpBreakOff)
#include "tst_ftpbreakoff.moc"
