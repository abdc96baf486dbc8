// Delivery through the user's own mail server: aiosmtpd as that server on loopback,
// with STARTTLS or TLS from the start, a certificate made here and trusted only by
// these tests, and a login that accepts one user.
#include "MailTestPeers.h"
#include "NetResult.h"
#include "RecipientResult.h"
#include "USmtpRelayServer.h"

#include <QFile>
#include <QJsonArray>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace qvzip;
using namespace qvzip::testing;

namespace {

// Drives TSmtpRelayServer against a local SmtpSink and checks each attempt from both ends: the
// code the relay reports per recipient, and the commands and envelopes the sink recorded.
// initTestCase() makes the certificate and key first, because the tests that start the sink with
// TLS pass it those paths, and testAuthority() reads the same certificate for the relay to trust.
// Tests that deliver fill an OutgoingMailServer with the sink's port and hand it to send(), which
// blocks in an event loop until the relay has finished. The last test calls Send() itself, since
// there the refusal is an exception and no code.
constexpr int kTlsUnavailable = net::code(net::NetError::TlsUnavailable);
// Plain ints, because the relay reports every outcome through one int: a row can expect 0, a
// server reply such as 535, or one of these.
constexpr int kAuthUnavailable = net::code(net::NetError::AuthUnavailable);
constexpr int kUntrusted = net::code(net::NetError::CertificateUntrusted);

}  // namespace

class TestOutgoingServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_certificateDir;
    QString m_certificate, m_key;

    // Sends one message to two recipients through `server` and returns each one's code,
    // and, when asked, the notes they got.
    QList<int> send(const OutgoingMailServer &server, QList<DeliveryNote> *notes = nullptr, int timeOut = 20)
    {
        TSmtpRelayServer relay;
        // No DNS server anywhere: the outgoing server needs none.
        relay.setResolverConfig(m_certificateDir.filePath(QStringLiteral("no-resolv.conf")));
        // A caller that expects a silent server passes a small value, so that the relay gives up
        // before the 30000 ms wait below does.
        relay.setTimeOut(timeOut);
        relay.setFrom(QStringLiteral("me@home.test"));
        relay.setHeaderFrom(QStringLiteral("Me <me@home.test>"));
        relay.setSubject(QStringLiteral("Through my server"));
        relay.setBody({QStringLiteral("Hello.")});
        // Two different domains, so the test also shows that both go to the one configured server.
        relay.setRecipients({QStringLiteral("one@far.test"), QStringLiteral("two@elsewhere.test")});
        relay.setOutgoingServer(server);
        // No row expects -100, so a recipient that is never reported still shows up as a failed
        // comparison. Both slots must exist beforehand, since the callback assigns by index.
        QList<int> codes = {-100, -100};
        int finished = 0;
        relay.OnEMailProcessed = [&](TSmtpRelayServer *, int index, int err) { codes[index] = err; };
        relay.OnFinished = [&](TSmtpRelayServer *, bool) { ++finished; };
        relay.Send();
        // qWaitFor runs the event loop, which the relay needs to make progress. When time runs
        // out, the empty list cannot equal a caller's two expected codes, so the hang is reported
        // as a failure there.
        if (!QTest::qWaitFor([&] { return finished == 1; }, 30000))
            return {};
        // The notes are fetched while the local relay still exists. A hint that comes without a
        // text to show the user turns the result into an empty list, which callers see as a wrong
        // size.
        if (notes) {
            *notes = {relay.RecipientNote(0), relay.RecipientNote(1)};
            for (int i = 0; i < 2; ++i) {
                if (notes->at(i).tlsHint != TlsHint::None && relay.RecipientNoteText(i).isEmpty())
                    return {};
            }
        }
        return codes;
    }

    // The sink's own certificate serves as the authority, so trusting it is enough for the chain;
    // the host name is still checked separately.
    QList<QSslCertificate> testAuthority() const { return QSslCertificate::fromPath(m_certificate); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certificateDir.isValid());
        QVERIFY(MakeCertificate(m_certificateDir.path(), &m_certificate, &m_key));
    }

    void deliversThroughTheServer_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("authAfterTls");  // some AUTH was read, and only inside TLS
        // The right password must match the one in the sink's "alice:open sesame" argument below.
        const QString right = QStringLiteral("open sesame"), wrong = QStringLiteral("guess");
        const QString name = QStringLiteral("localhost"), address = QStringLiteral("127.0.0.1");
        QTest::newRow("STARTTLS, PLAIN") << "starttls" << right << name << true << 0 << true;
        QTest::newRow("STARTTLS, LOGIN only") << "starttls-login" << right << name << true << 0 << true;
        QTest::newRow("SSL/TLS from the start") << "implicit" << right << name << true << 0 << true;
        // Here the login does reach the server inside TLS and is answered with 535. That reply
        // becomes the code of both recipients, and no envelope may follow.
        QTest::newRow("wrong password") << "starttls" << wrong << name << true << 535 << true;
        QTest::newRow("wrong password, LOGIN") << "starttls-login" << wrong << name << true << 535 << true;
        // The certificate names "localhost", not the address the user typed.
        QTest::newRow("certificate for another name") << "starttls" << right << address << true << kUntrusted << false;
        // The name matches this time, but no authority is supplied. The handshake has to fail
        // before any AUTH, hence false in the last column.
        QTest::newRow("certificate nobody vouches for") << "starttls" << right << name << false << kUntrusted << false;
        QTest::newRow("implicit TLS, untrusted") << "implicit" << right << name << false << kUntrusted << false;
    }

    void deliversThroughTheServer()
    {
        QFETCH(QString, mode);
        QFETCH(QString, password);
        QFETCH(QString, host);
        QFETCH(bool, trusted);
        QFETCH(int, expected);
        QFETCH(bool, authAfterTls);
        SmtpSink server;
        QStringList arguments = {QStringLiteral("--tls-cert"), m_certificate, QStringLiteral("--tls-key"), m_key,
                                 QStringLiteral("--auth"), QStringLiteral("alice:open sesame")};
        if (mode == QLatin1String("implicit"))
            arguments << QStringLiteral("--implicit-tls");
        if (mode == QLatin1String("starttls-login"))
            arguments << QStringLiteral("--auth-login-only");
        QVERIFY2(server.start(arguments), qPrintable(server.output()));

        OutgoingMailServer outgoing;
        outgoing.Use = true;
        outgoing.Host = host;
        // The port is read from the running sink, so start() has to come first.
        outgoing.Port = server.port();
        // Both STARTTLS modes use the same client setting; "starttls-login" changes only what the
        // sink offers, leaving the relay to pick a login method it supports.
        outgoing.Security = mode == QLatin1String("implicit") ? RelaySecurity::SslTls : RelaySecurity::StartTls;
        outgoing.UserName = QStringLiteral("alice");
        outgoing.Password = password;
        if (trusted)
            outgoing.TrustedCaCertificates = testAuthority();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(send(outgoing), (QList<int>{expected, expected}));

        const QStringList commands = server.commands();
        // Checked for every row, failures included: whatever the outcome, the login must not be
        // sent before encryption.
        QVERIFY(!commands.contains(QStringLiteral("CLEAR AUTH")));
        QCOMPARE(commands.contains(QStringLiteral("TLS AUTH")), authAfterTls);
        // Has to return here, because the checks below index into envelopes that a failed delivery
        // does not have.
        if (expected != 0) {
            QCOMPARE(server.envelopes().size(), 0);
            return;
        }
        // Both recipients, each in a message of its own, as direct delivery sends them.
        const QList<QJsonObject> envelopes = server.envelopes();
        QCOMPARE(envelopes.size(), 2);
        QCOMPARE(envelopes.at(0).value("rcpt_tos").toArray().first().toString(), QStringLiteral("one@far.test"));
        QCOMPARE(envelopes.at(1).value("rcpt_tos").toArray().first().toString(), QStringLiteral("two@elsewhere.test"));
        for (const QJsonObject &envelope : envelopes) {
            QVERIFY(envelope.value("tls").toBool());
            QCOMPARE(envelope.value("mail_from").toString(), QStringLiteral("me@home.test"));
        }
        const QJsonObject summary = SummariseMessage(server.messageFiles().at(0));
        QCOMPARE(summary.value("subject").toString(), QStringLiteral("Through my server"));
    }

    // A server that offers AUTH in clear and no STARTTLS never gets the password.
    void noLoginWithoutTls_data()
    {
        QTest::addColumn<RelaySecurity>("security");
        QTest::addColumn<int>("expected");
        // The same sink gives two codes. With StartTls the relay stops because the upgrade is not
        // on offer; with None it may go on in clear, but then has no acceptable way to log in.
        QTest::newRow("STARTTLS required") << RelaySecurity::StartTls << kTlsUnavailable;
        QTest::newRow("no security chosen") << RelaySecurity::None << kAuthUnavailable;
    }

    void noLoginWithoutTls()
    {
        QFETCH(RelaySecurity, security);
        QFETCH(int, expected);
        SmtpSink server;
        QVERIFY2(server.start({QStringLiteral("--tls-cert"), m_certificate, QStringLiteral("--tls-key"), m_key,
                               QStringLiteral("--auth"), QStringLiteral("alice:open sesame"),
                               QStringLiteral("--auth-in-clear")}),
                 qPrintable(server.output()));
        OutgoingMailServer outgoing;
        outgoing.Use = true;
        outgoing.Host = QStringLiteral("localhost");
        outgoing.Port = server.port();
        outgoing.Security = security;
        outgoing.UserName = QStringLiteral("alice");
        outgoing.Password = QStringLiteral("open sesame");
        QCOMPARE(send(outgoing), (QList<int>{expected, expected}));
        // filter() matches part of a string, so this rules out "CLEAR AUTH" and "TLS AUTH" alike.
        QVERIFY(!server.commands().filter(QStringLiteral("AUTH")).size());
        QCOMPARE(server.envelopes().size(), 0);
    }

    // Without a login, a server on a trusted network takes the mail in clear.
    void plainServerWithoutLogin()
    {
        SmtpSink server;
        // Started without arguments, and the user name below stays empty, so neither side asks for
        // TLS or a login.
        QVERIFY2(server.start(), qPrintable(server.output()));
        OutgoingMailServer outgoing;
        outgoing.Use = true;
        outgoing.Host = QStringLiteral("127.0.0.1");
        outgoing.Port = server.port();
        outgoing.Security = RelaySecurity::None;
        QCOMPARE(send(outgoing), (QList<int>{0, 0}));
        QCOMPARE(server.envelopes().size(), 2);
        QVERIFY(!server.envelopes().at(0).value("tls").toBool());
    }

    // TLS from the start against a server that speaks in clear, or the other way round:
    // the code stays the server's or the socket's, the note says what is likely wrong.
    void wrongKindOfPortIsHinted_data()
    {
        QTest::addColumn<RelaySecurity>("security");
        QTest::addColumn<bool>("implicitServer");
        QTest::addColumn<int>("expected");
        QTest::addColumn<TlsHint>("hint");
        // Both sides wait: the client for a greeting, the server for the client's TLS hello. Only
        // a time limit ends that, so the row expects TimedOut.
        QTest::newRow("STARTTLS at a port of TLS from the start")
            << RelaySecurity::StartTls << true << net::code(net::NetError::TimedOut) << TlsHint::ServerExpectsTls;
        QTest::newRow("no security at a port of TLS from the start")
            << RelaySecurity::None << true << net::code(net::NetError::TimedOut) << TlsHint::ServerExpectsTls;
        // In this direction the client speaks first and gets a plain text greeting where TLS
        // records should be, so the handshake fails without waiting for a time limit.
        QTest::newRow("SSL/TLS at a port in clear")
            << RelaySecurity::SslTls << false << net::code(net::NetError::TlsHandshakeFailed)
            << TlsHint::ServerWithoutTls;
    }
    void wrongKindOfPortIsHinted()
    {
        QFETCH(RelaySecurity, security);
        QFETCH(bool, implicitServer);
        QFETCH(int, expected);
        QFETCH(TlsHint, hint);
        SmtpSink server;
        QStringList arguments = {QStringLiteral("--tls-cert"), m_certificate, QStringLiteral("--tls-key"), m_key};
        if (implicitServer)
            arguments << QStringLiteral("--implicit-tls");
        QVERIFY2(server.start(arguments), qPrintable(server.output()));
        OutgoingMailServer outgoing;
        outgoing.Use = true;
        outgoing.Host = QStringLiteral("localhost");
        outgoing.Port = server.port();
        outgoing.Security = security;
        outgoing.TrustedCaCertificates = testAuthority();
        QList<DeliveryNote> notes;
        const QList<int> codes = send(outgoing, &notes, 2);
        // Without this check an empty list would pass the loop below without a single comparison.
        QCOMPARE(codes.size(), 2);
        for (int code : codes) {
            // A greeting that never comes may meet the watchdog (TimedOut) before the deadline.
            if (expected == net::code(net::NetError::TimedOut) && code == qvzip::code(RecipientResult::TimedOut))
                continue;
            QCOMPARE(code, expected);
        }
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0).tlsHint, hint);
        QCOMPARE(notes.at(1).tlsHint, hint);
        QCOMPARE(server.envelopes().size(), 0);
    }

    // An outgoing server switched on without a host is refused by Send() itself, before any work
    // starts. Busy() must stay false afterwards, or the object would look occupied by a delivery
    // that does not exist.
    void namelessServerRefusesToStart()
    {
        TSmtpRelayServer relay;
        relay.setFrom(QStringLiteral("me@home.test"));
        relay.setRecipients({QStringLiteral("one@far.test")});
        OutgoingMailServer outgoing;
        outgoing.Use = true;
        relay.setOutgoingServer(outgoing);
        QVERIFY_THROWS_EXCEPTION(TSmtpRelayServerException, relay.Send());
        QVERIFY(!relay.Busy());
    }
};

// No widgets are used, so a core application is enough; it still supplies the event loop that
// send() waits in.
QTEST_GUILESS_MAIN(TestOutgoingServer)
#include "tst_outgoingserver.moc"
