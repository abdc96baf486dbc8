/*
 * Drives an asynchronous FTP client through logins, folder commands, uploads, listings, TLS and
 * failures, against either an FtpServer with a folder on disk or a ScriptedPeer whose replies each
 * test sets. A Session joins the client with a record of its completions. Calling a request
 * returns whether it was accepted; completions.next() then waits for its result, where 0 means
 * success and other values are FTP reply codes or NetError codes. A completion has to be taken
 * before the next request starts, because the client runs one at a time. Servers and sessions are
 * local to a test, so no connection is carried over.
 */
#include "FtpClientTestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace qvzip::testing;

// Qt Test runs a slot once per row of the table filled by the slot of the same name ending in
// _data. A failed QVERIFY or QCOMPARE returns from the slot at once, so later steps may rely on
// the earlier ones.
class TestFtpClient : public QObject {
    Q_OBJECT
private slots:
    void login_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("error");
        QTest::newRow("right") << "secret" << 0;
        // 530 is the server's own reply to the wrong password, and the client hands it on
        // unchanged as the error of Connect.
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
        // The first Connect is still running, so the second is turned down by its return value and
        // adds no completion. The next line therefore finds just the result of the first.
        QVERIFY(!client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), error);
        // After a successful login the last reply is the 230 that answered the password, while the
        // completion carries 0. After a refusal both are 530.
        QCOMPARE(client.LastReplyCode(), error == 0 ? 230 : error);
        // A refused login leaves the connection open for another try.
        QVERIFY(client.Connected());
        // Checked in both rows, since the stored reply may end up in a message or a log.
        QVERIFY(!client.LastResponse().contains(password));
        QVERIFY(client.Quit());
        QCOMPARE(completions.next(FtpRequest::Quit), 0);
        QVERIFY(!client.Connected());
        // Without a connection the request is refused by the call itself, so there is no
        // completion to wait for.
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

        // A 257 reply puts the path in quotes and doubles the quotes inside it, so this folder is
        // reported as "/sub ""q""". The client has to undo the doubling for DirResult to give /sub
        // "q" below.
        client.HostFileName = QStringLiteral("sub \"q\"");
        QVERIFY(client.Mkd());
        QVERIFY(!client.Pwd());   // one request at a time
        QCOMPARE(completions.next(FtpRequest::Mkd), 0);
        QVERIFY(QFileInfo(server.root() + "/sub \"q\"").isDir());
        // Mkd takes its name from HostFileName and Cwd from HostDirName, so the name must be
        // copied over before changing folder.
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
        // The call still returns true, because the request is valid and is sent. The server's
        // refusal arrives later as the completion's 550.
        QVERIFY(client.Cwd());
        QCOMPARE(completions.next(FtpRequest::Cwd), 550);
    }

    void readerCannotWrite()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        // This user can log in but may not change anything on the server, so refusals are met
        // after a good login and not during it.
        Session session(server.port(), QStringLiteral("reader"));
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.HostFileName = QStringLiteral("new");
        QVERIFY(client.Mkd());
        const int mkd = completions.next(FtpRequest::Mkd);
        // Either code is a proper refusal of a write, and which one comes back is up to the
        // server.
        QVERIFY2(mkd == 550 || mkd == 553, qPrintable(QString::number(mkd)));

        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath("f"), "data"));
        // HostFileName still holds "new" from Mkd, so the upload aims at the same path. The check
        // that root/new does not exist thus covers both the folder and the file.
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
        // In passive mode the client opens the data connection to a port the server names; in
        // active mode the server connects back to a port the client names. The upload must give
        // the same file both ways.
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
        // The size is 3,145,745 bytes, 17 more than 3 MiB, so it does not divide into blocks of a
        // power of two. The last block is a short one, and a lost tail would show in the
        // comparison.
        const QByteArray content = RandomBytes(3 * 1024 * 1024 + 17);
        QVERIFY(WriteWholeFile(local.filePath("archive.zip"), content));

        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.Passive = passive;
        QList<qint64> progress;
        // A failing QCOMPARE in here returns from the lambda alone. The test is still marked as
        // failed, but the body of the slot runs on and the value is not recorded.
        client.OnProgress = [&](FtpClient *, qint64 sent, qint64 total) {
            QCOMPARE(total, qint64(content.size()));
            progress << sent;
        };
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        // The binary type must be set before the upload. In the ASCII type the client rewrites
        // line ends, which would change random content.
        QVERIFY(client.TypeBinary());
        QCOMPARE(completions.next(FtpRequest::TypeBinary), 0);
        client.LocalFileName = local.filePath("archive.zip");
        client.HostFileName = QStringLiteral("up.zip");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), 0);
        QCOMPARE(ReadWholeFile(server.root() + "/up.zip"), content);
        QVERIFY(!progress.isEmpty());
        // Equal neighbours pass, so the same value may be reported twice, but the count may not go
        // back. The last report has to reach the full size.
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        QCOMPARE(progress.constLast(), qint64(content.size()));

        // The listing names what was sent.
        client.LocalFileName = local.filePath("listing.txt");
        // Dir passes HostFileName on as the thing to list. Empty, it asks for the current folder,
        // where the upload went.
        client.HostFileName.clear();
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QVERIFY(ReadWholeFile(local.filePath("listing.txt")).contains("up.zip"));
    }

    void asciiPutSendsCrLf()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        // Receives one command line without its line end and returns the reply to send. Lines not
        // matched here go to ScriptedPeer::login(). The return type is spelled out because the
        // branches give both string literals and QByteArray, which a lambda cannot deduce on its
        // own.
        peer.answer = [&](const QByteArray &line) -> QByteArray {
            if (line == "TYPE A")
                return "200 ok\r\n";
            if (line == "EPSV")
                return peer.epsv();
            if (line.startsWith("STOR"))
                return "150 go\r\n";
            return ScriptedPeer::login(line);
        };
        // A transfer has two replies: the 150 that opens it and this one after the data. Put is
        // complete once the second has come.
        peer.afterData = "226 stored\r\n";
        QTemporaryDir local;
        // The sample has bare LF, a ready CR LF, an empty line and a last line without an end.
        // Three LFs gain a CR, "two\r\n" must not become "two\r\r\n", and "four" gets no line end,
        // so 20 bytes become 23.
        QVERIFY(WriteWholeFile(local.filePath("t.txt"), "one\ntwo\r\nthree\n\nfour"));
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.TypeAscii());
        QCOMPARE(completions.next(FtpRequest::TypeAscii), 0);
        // TypeAscii also switches the client's own Binary flag, which is what makes Put convert
        // line ends.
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
            // Refusing EPSV makes the client fall back to PASV, whose reply carries an address as
            // well as a port.
            if (line == "EPSV")
                return "500 unknown\r\n";
            // The address in this reply is not the peer's. The client must take the port from it
            // and connect to the host of the control connection; following the address would leave
            // dataConnections at 0.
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

        // "220-" opens a reply that runs until a line with the same code followed by a space, so "
        // to the test" is just text within it. The PWD reply works the same way: "257-here" is
        // skipped and the path /a b is read from the closing line.
        QTest::newRow("multi-line") << QByteArray("220-Welcome\r\n to the test\r\n220 ready\r\n")
                                    << QByteArray("257-here\r\n257 \"/a b\" is current\r\n") << 0 << 0 << "/a b";
        // "what?" has no three-digit code, so the client can no longer tell where replies begin
        // and end. It reports ConnectionAborted and gives up the connection.
        QTest::newRow("malformed reply") << QByteArray("220 ready\r\n") << QByteArray("what?\r\n") << 0
                                         << code(NetError::ConnectionAborted) << "";
        // The empty PWD reply here and in the next row is not used, because the test stops after
        // the failed Connect.
        QTest::newRow("greeting refused") << QByteArray("421 busy\r\n") << QByteArray() << 421 << 0 << "";
        // The reply opened by 220 is closed by a line with 230. The codes must match, so this
        // counts as malformed and not as a successful login.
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
        // Unlike a refused password, a bad greeting closes the connection, so there is nothing
        // left to send PWD on.
        if (connectError != 0) {
            QVERIFY(!client.Connected());
            return;
        }
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), pwdError);
        QCOMPARE(client.DirResult(), path);
        // DirResult must be empty after a malformed reply, and the connection must be down; after
        // a good one it stays up.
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
                // PORT carries six numbers: four for the address and two for the port, high byte
                // first. For "PORT 127,0,0,1,195,80" the port is 195 * 256 + 80 = 50000.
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
                // Both connections are made before the 200 goes out, so the client has the wrong
                // and the right one to choose from. Waiting here does not need the client to
                // accept, since the system completes the handshake for a listening socket.
                server.waitForConnected(kWaitMs);
                return "200 ok\r\n";
            }
            if (line.startsWith("LIST")) {
                server.write(listing);
                // Bytes still queued are sent before the socket closes, and the close tells the
                // client that the listing is complete.
                server.disconnectFromHost();
                // Both replies go out together, so the 226 may be read before the data. The client
                // must still collect the whole listing before it reports success.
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
        // The client has to drop the stranger's connection and not just ignore it. The socket
        // learns of the close through the event loop, hence the wait.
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
        // Port 1 is not the peer's. Reaching the peer at all shows that the client used
        // ProxyServer and ProxyPort.
        Session session(1);
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.HostName = QStringLiteral("ftp.example");
        client.ConnectionType = qvzip::net::FtpConnectionType::Proxy;
        client.ProxyServer = QStringLiteral("127.0.0.1");
        client.ProxyPort = peer.port();
        // Active mode is asked for, yet EPSV is expected below: through a proxy the client opens
        // the data connection itself.
        client.Passive = false;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 530);
        // The proxy learns the real destination from the user name, which is sent as user@host.
        QVERIFY(peer.lines.contains("USER writer@ftp.example"));
        // The password the server echoed is not repeated.
        QVERIFY(!client.LastResponse().contains("secret"));
        QVERIFY(client.LastResponse().startsWith("530"));

        QTemporaryDir local;
        client.LocalFileName = local.filePath("list");
        // The refused login left the connection open, so Dir is accepted. The script answers LIST
        // without regard to the login.
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QVERIFY(peer.lines.contains("EPSV"));
        QCOMPARE(ReadWholeFile(local.filePath("list")), peer.sendOnData);
    }

    void stalledReplyTimesOut()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        // The script gets through the login but leaves PWD unanswered, which is what makes the
        // request run into the timeout.
        peer.answer = [](const QByteArray &line) { return ScriptedPeer::login(line); };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.Timeout = 1;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.Pwd());
        QCOMPARE(completions.next(FtpRequest::Pwd), code(NetError::TimedOut));
        // FTP replies do not say which request they belong to, so a late answer could be taken for
        // the next one's. A timeout therefore ends the connection.
        QVERIFY(!client.Connected());
    }

    void connectionRefused()
    {
        Session session(FreeTcpPort());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        // Connect returns true because the attempt has merely been started. The refusal is known
        // later and comes as a completion.
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), code(NetError::ConnectionRefused));
        QVERIFY(!client.Connected());
    }

    void lineBreaksRefused_data()
    {
        QTest::addColumn<QString>("field");
        // Sent as it stands, this value would reach the server as two commands, the second being
        // "DELE x".
        QTest::newRow("CR LF") << "a\r\nDELE x";
        QTest::newRow("LF") << "a\nb";
        // The string is put together from pieces because conversion from a plain C string would
        // stop at the NUL.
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
        // The name is refused before anything is sent and without a completion, so the same client
        // can connect as soon as the name is valid.
        QVERIFY(!client.Connect());
        client.UserName = QStringLiteral("writer");
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        // The login has put its own lines in the list, so this count is the baseline for the
        // refused requests below.
        const qsizetype sent = peer.lines.size();
        client.HostDirName = field;
        QVERIFY(!client.Cwd());
        client.HostFileName = field;
        QVERIFY(!client.Mkd());
        QVERIFY(!client.Put());
        QVERIFY(!client.Dir());
        // Gives a line sent by mistake time to reach the peer; compared at once, the count could
        // match too early.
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
        // A SHA-256 digest has 32 bytes: two hex digits for each and 31 colons between them make
        // 95 characters.
        QCOMPARE(fingerprint.size(), 32 * 3 - 1);
        // After the refusal the client keeps the fingerprint and a description of the problem,
        // enough for a user to decide whether to trust this certificate.
        QCOMPARE(client.PeerCertificateFingerprint(), fingerprint);
        QVERIFY(!client.CertificateProblem().isEmpty());

        // Another certificate trusted by the user does not let this one through.
        QString other = fingerprint;
        // Changes one digit to another valid one: 0 becomes 1, and anything else becomes 0. The
        // value keeps its form but cannot equal the real fingerprint.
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
        // "AB:CD" becomes "abcd" here, so the comparison must disregard case and colons. The copy
        // is needed because remove() changes the string it is called on.
        client.TrustedCertificate = bareFingerprint ? QString(fingerprint).remove(u':').toLower() : fingerprint;
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        QVERIFY(client.TlsActive());
        // The fingerprint is kept for a certificate that was refused; after an accepted one it is
        // empty.
        QVERIFY(client.PeerCertificateFingerprint().isEmpty());
        QVERIFY(client.TypeBinary());
        QCOMPARE(completions.next(FtpRequest::TypeBinary), 0);
        client.LocalFileName = local.filePath("a.zip");
        client.HostFileName = QStringLiteral("a.zip");
        QVERIFY(client.Put());
        QCOMPARE(completions.next(FtpRequest::Put), 0);
        // Comparing sizes first makes a cut-off upload show as two numbers before the content is
        // compared.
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
        // Both names lead to the same server on this machine, but the certificate names localhost.
        // An issuer in the trust store is not enough when the host name differs.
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
        // The default configuration holds for the whole process. The guard puts it back even when
        // a failed check returns early; otherwise later tests would trust this certificate too.
        auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(saved); });

        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        // TrustedCertificate is left unset, so acceptance can come from the trust store alone.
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
            // The reply is sent as one block. In the second row the extra 331 and 230 would fit as
            // answers to USER and PASS if the client kept what it had read before the handshake.
            return line == "AUTH TLS" ? authReply : ScriptedPeer::login(line);
        };
        Session session(peer.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UseTLS = true;
        // After its 234 the peer does not take part in a handshake, so the timeout limits how long
        // Connect can wait for one.
        client.Timeout = 2;
        QVERIFY(client.Connect());
        const int error = completions.next(FtpRequest::Connect);
        // The rows fail in different ways, so the exact error is left open; what matters is that
        // Connect does not succeed.
        QVERIFY2(error != 0 && error != -1, qPrintable(QString::number(error)));
        QVERIFY(!client.Connected());
        for (const QByteArray &line : peer.lines)
            QVERIFY2(!line.startsWith("USER") && !line.startsWith("PASS"), line.constData());
    }

    void requestNames()
    {
        using qvzip::net::FtpRequestName;
        const QStringList &names = qvzip::net::FtpRequestNames();
        // The count and the two positions below pin the order of the list, so a name added or
        // moved in the middle is noticed.
        QCOMPARE(names.size(), 42);
        QCOMPARE(names.at(20), QStringLiteral("RqAbort"));
        QCOMPARE(names.constLast(), QStringLiteral("RestartPutAsync"));
        // TypeBinary and TypeAscii share one name, so a name cannot always be turned back into its
        // request.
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

// Supplies main() with a QCoreApplication, which gives sockets an event loop without a display.
// The .moc file is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
