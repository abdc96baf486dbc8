/*
 * Drives an FtpClient over real sockets and lets its OnRequestDone handler do the awkward things:
 * delete the client, abort it, or spin an event loop first. The far end is a ScriptedPeer with
 * canned answers or a full FtpServer. Connect starts the chain, and the handler sends the request
 * that follows from inside the completion before. The tests pump the event loop until a flag or a
 * count says that the handler has acted, then wait a little longer so that a late completion or a
 * late touch of the client can show itself.
 */
#include "FtpClientTestKit.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace qvzip::testing;

class TestFtpHandlers : public QObject {
    Q_OBJECT
private slots:
    void deletedFromItsHandler_data()
    {
        // With true the peer leaves PWD unanswered and the request ends through the client's
        // Timeout; with false the handler deletes the client out of an ordinary reply.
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
        // Two completions are due: Connect, which sends the PWD, and Pwd, which deletes the
        // client. The test must not use the raw client pointer once the second has come.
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
        // Keeps the event loop turning after the deletion, so that a timer or socket event still
        // aimed at the dead client would fire while the test is watching.
        QTest::qWait(50);
    }

    // Each completion of a whole session, its handler opening a modal box and then
    // deleting the client or aborting it: nothing may touch the client afterwards, and
    // nothing more is completed.
    void handlerLoopsThenActs_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("abort");
        const char *const steps[] = {"connect", "type", "pwd", "mkd", "cwd", "put", "dir", "cwd refused", "quit"};
        // The index is also the number of the completion that acts: "put" is 5, so completions 0
        // to 4 go on to the next request and completion 5 deletes or aborts.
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
        // A QPointer turns null when the client is deleted, which lets the test tell the two
        // outcomes apart at the end without touching a dead object.
        QPointer<FtpClient> client = new FtpClient;
        setUp(*client, server.port());
        // Entry i sends the request that follows completion i. Connect has no entry, so eight
        // entries serve nine steps: completion 0 sends TypeBinary and completion 7, the refused
        // Cwd, sends Quit.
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
                // The client keeps its fields from one request to the next, so the name set for
                // Put has to go before the folder is listed.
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
            // The completion was appended just above, so size minus one is its own index.
            if (done.size() - 1 == step) {
                RunNestedLoop(20);
                if (abort)
                    sender->Abort();
                else
                    delete sender;
                acted = true;
                return;
            }
            // A QVERIFY in here leaves just the lambda. The test itself then stops at its wait for
            // acted, which prints how many completions had come.
            QVERIFY(next.at(done.size() - 1)(*sender));
        };
        QVERIFY(client->Connect());
        QVERIFY2(QTest::qWaitFor([&] { return acted; }, kWaitMs), qPrintable(QString::number(done.size())));
        QTest::qWait(100);
        // One completion more than this would mean that the client still reported something after
        // it was deleted or aborted.
        QCOMPARE(done.size(), step + 1);
        // 550 stands at index 7, the Cwd into a folder that does not exist. A refusal by the
        // server leaves the session usable, so Quit after it still ends with 0.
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
        // The login is answered normally, so that the failure strikes PWD on a connection that
        // works. "stall" and "close" both give an empty answer here and differ just in closeAfter.
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line != "PWD")
                return ScriptedPeer::login(line);
            if (how == "421")
                return "421 going away\r\n";
            return how == "garbage" ? QByteArray("what?\r\n") : QByteArray();
        };
        // In the "421" row the reply comes before the close, and the code of the reply is the
        // error expected, not Interrupted.
        if (how == "421" || how == "close")
            peer.closeAfter = "PWD";
        QPointer<FtpClient> client = new FtpClient;
        setUp(*client, how == "refused" ? FreeTcpPort() : peer.port());
        client->Timeout = 1;
        QList<QPair<FtpRequest, int>> done;
        bool acted = false;
        client->OnRequestDone = [&](FtpClient *sender, FtpRequest request, int result) {
            done.append({request, result});
            // In the "refused" row Connect itself fails, so it passes this test by and acts at
            // once; the other rows act in the completion of Pwd.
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
        // This handler is entered twice, one call within the other: the completion of Pwd runs
        // inside the nested loop that the completion of Connect is still waiting in.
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
            // The inner call may delete the client while this one waits, leaving sender dangling.
            // The QPointer has to be asked before sender is used again.
            QPointer<FtpClient> watched(sender);
            RunNestedLoop(kWaitMs, [&] { return !watched || !watched->Connected(); });
            if (act == "delete next") {
                QVERIFY(!watched);
                return;
            }
            QVERIFY(watched);
            QVERIFY(!sender->Connected());
            // After the drop a new request is turned down at once by its return value, and Abort
            // returns false too, as nothing is pending.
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
        // Qt delivers queued calls as MetaCall events, so the filter aborts at the last moment,
        // when the completion of Pwd has left the queue but has not reached the handler.
        OnceOnEvent filter(QEvent::MetaCall, [&] { aborted = client.Abort(); });
        client.installEventFilter(&filter);
        // The second condition ends the wait early if the completion gets through first; the check
        // of aborted then fails without a long time-out.
        QVERIFY(QTest::qWaitFor([&] { return aborted || completions.done.size() > 1; }, kWaitMs));
        QVERIFY(aborted);
        QTest::qWait(100);
        QCOMPARE(completions.done.size(), 1);
        QVERIFY(!client.Abort());
    }
};

QTEST_GUILESS_MAIN(TestFtpHandlers)
#include "tst_ftphandlers.moc"
