/*
 * Checks how the FTP client fetches a folder listing and saves it to LocalFileName. A scripted
 * peer shows how the server's FEAT reply decides between MLSD and LIST, and a real server shows
 * that MLSD works after either way of logging in. A Python server, run as a child process, covers
 * the end of a listing protected by TLS. In each case Connect must complete before Dir, and the
 * saved file or the peer's record of commands is examined after Dir completes.
 */
#include "FtpClientTestKit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSslCertificate>
#include <QTemporaryDir>

using namespace qvzip::testing;

namespace {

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

class TestFtpClientListing : public QObject {
    Q_OBJECT
private slots:
    void listingCommand_data()
    {
        QTest::addColumn<QByteArray>("feat");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("command");
        // A server announces MLSD through the MLST line of its FEAT reply; there is no separate
        // line for MLSD. The other reply lacks that line and so must lead to LIST.
        const QByteArray withMlst = "211-Features:\r\n MDTM\r\n MLST type*;size*;modify*;\r\n SIZE\r\n211 End\r\n";
        const QByteArray withoutMlst = "211-Features:\r\n EPSV\r\n MDTM\r\n211 End\r\n";
        QTest::newRow("MLST offered") << withMlst << "" << QByteArray("MLSD");
        QTest::newRow("MLST offered, a folder") << withMlst << "a b" << QByteArray("MLSD a b");
        QTest::newRow("no MLST") << withoutMlst << "" << QByteArray("LIST");
        // A server that does not know FEAT is still usable: the 500 must not fail Connect, and the
        // client falls back to LIST.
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
            // Both commands are answered alike, so a wrong choice completes normally and is caught
            // by the comparison of commands below, not by a timeout.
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
        // The folder is sent as it is, without quotes: "a b" gives "MLSD a b". When it is empty,
        // the command stands alone with no trailing space.
        client.HostFileName = folder;
        QVERIFY(client.Dir());
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        // The data connection is arranged before the listing command and nothing is sent after it,
        // so the command is the last line the peer has seen.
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
        // The double space shows whether the name gets through untouched.
        QVERIFY(WriteWholeFile(server.path("name with  spaces.zip"), "data"));
        QVERIFY(QDir(server.root()).mkdir(QStringLiteral("sub")));
        QTemporaryDir local;
        Session session(server.port());
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        if (twoSteps)
            client.PassWord.clear();
        QVERIFY(client.Connect());
        // The 331 is reported as the error of Connect, though the connection stays open and waits
        // for Pass.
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
        // Holds for both rows: the client must know of the server's MLSD support whether Connect
        // or Pass finished the login.
        QVERIFY(client.ListingIsMlsd());
        const QByteArray listing = ReadWholeFile(local.filePath("list"));
        // In an MLSD line the facts end with a semicolon and one space, and the rest up to the
        // line end is the name. Matching from "; " to CR LF shows that nothing was added or cut.
        QVERIFY2(listing.contains("; name with  spaces.zip\r\n"), listing.constData());
        QVERIFY2(listing.contains("type=dir;"), listing.constData());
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
        // Starting waits for the word READY, which the script prints once both of its ports are
        // listening, so the client cannot connect too early.
        QVERIFY2(peer.start(SystemPython(), {script, certificate, key}, QStringLiteral("READY")), qPrintable(peer.output()));
        const QString ready = peer.output();
        // From "READY 40123" and a line end, skipping six characters and cutting at the line end
        // leaves "40123". toUInt() gives 0 for text that is not a number, which the next check
        // catches.
        const quint16 port = quint16(ready.mid(ready.indexOf(QStringLiteral("READY ")) + 6).section(u'\n', 0, 0).trimmed().toUInt());
        QVERIFY2(port != 0, qPrintable(ready));

        QTemporaryDir local;
        Session session(port);
        FtpClient &client = session.client;
        Completions &completions = session.completions;
        client.UseTLS = true;
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificate);
        // Guards constFirst() below, which must not be called on an empty list.
        QCOMPARE(certificates.size(), 1);
        // The fingerprint is worked out from the certificate file, as the script does not report
        // one.
        client.TrustedCertificate = QString::fromLatin1(certificates.constFirst().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
        QVERIFY(client.Connect());
        QCOMPARE(completions.next(FtpRequest::Connect), 0);
        client.LocalFileName = local.filePath("list");
        QVERIFY(client.Dir());
        // The peer sends 226 and then waits up to 60 seconds for the client's close_notify with
        // TCP still open. A client that waited for the TCP connection to close would hang, so it
        // must take the close_notify as the end of the data.
        QCOMPARE(completions.next(FtpRequest::Dir), 0);
        QCOMPARE(ReadWholeFile(local.filePath("list")), QByteArray("-rw-r--r-- 1 a a 5 Jan 1 00:00 x.zip\r\n"));
        // The peer handles one command at a time and reads the next after the data connection is
        // finished. An answer to Quit thus also shows that the client ended its side of the
        // listing.
        QVERIFY(client.Quit());
        QCOMPARE(completions.next(FtpRequest::Quit), 0);
    }
};

// Each test source has its own main() and becomes a program of its own, so the two test classes do
// not share a process.
QTEST_GUILESS_MAIN(TestFtpClientListing)
#include "tst_ftpclientlisting.moc"
