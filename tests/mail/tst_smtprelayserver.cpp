/*
 * Runs the relay component against local DNS and SMTP peers and checks what a run reports, what
 * reaches the mail sink and how many questions go to DNS. Most tests share one path: prepare()
 * points a relay at the common dnsmasq and sink, RunLog hooks its events, Send() starts the run,
 * and the test spins the event loop until OnFinished has been counted before it reads the log. The
 * common servers start once, in initTestCase, and serve test after test, so envelope counts on
 * that sink are taken as differences. Tests that need odd DNS answers, silence, TLS or a size
 * limit start peers of their own. The last test drives a worker through ScriptedRun, without the
 * component.
 */
#include "MailTestPeers.h"
#include "USmtpRelayServer.h"
#include "USmtpThread.h"

#include "NetResult.h"
#include "SmtpClient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace qvzip;
using namespace qvzip::testing;

namespace {

// A run the test plays, to see what a worker asks of it and tells it.
struct ScriptedRun final : DeliveryRun {
    QStringList recipients;
    int next = 0;
    // One text per call, in the order the worker made them, so a test can compare the whole
    // exchange as a single list.
    QStringList calls;

    // Hands out 0, 1, 2 and so on, then -1 for good once the list is used up. The call that yields
    // -1 is logged too, so two recipients leave three "take" entries.
    int TakeRecipient() override
    {
        calls << QStringLiteral("take");
        return next < recipients.size() ? next++ : -1;
    }
    // Not logged: how often a worker looks up the address is left free. The index must be one that
    // TakeRecipient() gave out, since at() accepts no other.
    QString RecipientAddress(int index) const override { return recipients.at(index); }
    void GetMessage(int index, QString &headerTo, QString &subject, QStringList &body) override
    {
        // headerTo is logged as the worker passed it in and is left unchanged, so the entry shows
        // which default the worker fills in before it asks.
        calls << QStringLiteral("message %1 to %2").arg(index).arg(headerTo);
        subject = QStringLiteral("Subject");
        body = {QStringLiteral("Body")};
    }
    void ReportResult(int index, int result) override { calls << QStringLiteral("result %1: %2").arg(index).arg(result); }
    // The note's content is dropped, but the call still leaves an entry, so a note that a test did
    // not expect breaks its comparison.
    void NoteRecipient(int index, const DeliveryNote &) override { calls << QStringLiteral("note %1").arg(index); }
    // Deletes nothing: the worker's own end is watched from outside, through a QPointer.
    void WorkerEnded(TSmtpThread *) override { calls << QStringLiteral("ended"); }
};

// Everything one run reported.
struct RunLog {
    QList<QPair<int, int>> reports;  // recipient index, code, in order
    int finishedCount = 0;
    // Means something only once finishedCount has left zero, because false is also the starting
    // value.
    bool aborted = false;

    // The handlers capture this log's address, so the log must stay where it is while events can
    // arrive. Assigning replaces whatever handler was set; a test that wants its own
    // OnEMailProcessed therefore sets it after attach().
    void attach(TSmtpRelayServer &relay)
    {
        relay.OnEMailProcessed = [this](TSmtpRelayServer *, int index, int err) { reports << qMakePair(index, err); };
        relay.OnFinished = [this](TSmtpRelayServer *, bool wasAborted) {
            ++finishedCount;
            aborted = wasAborted;
        };
    }
    // Drops the order of the reports, for runs where several workers may finish in any order. A
    // second report for the same index would overwrite the first here, so compare reports.size()
    // as well when one report each matters.
    QMap<int, int> codes() const
    {
        QMap<int, int> result;
        for (const auto &report : reports)
            result.insert(report.first, report.second);
        return result;
    }
};

// A linear congruential generator on wrapping 32-bit arithmetic: the same seed gives the same
// bytes in each run, so a failure can be repeated. The top byte is taken because the low bits of
// such a generator repeat after short periods. The buffer may start uninitialized since the loop
// writes each byte.
QByteArray RandomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = seed;
    for (char &c : bytes) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return bytes;
}

// Returns the full path, or an empty string when the file cannot be opened. The QFile closes as it
// leaves scope, which flushes the bytes before the caller can use the path.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return file.fileName();
}

// Lower-case hex, because the result is compared as text with the digests in the message summary.
QString Sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace

// One object serves all the test functions, so its two servers live from initTestCase to the end
// of the program, while each test builds its own relay and log.
class TestSmtpRelayServer : public QObject {
    Q_OBJECT

    Dnsmasq m_dns;
    // Shared, and not emptied between tests: count from the size seen before Send(), or look at
    // the last entries.
    SmtpSink m_sink;

    // A relay that asks our dnsmasq and delivers to our sink.
    void prepare(TSmtpRelayServer &relay, const QStringList &recipients, int timeOut = 20)
    {
        relay.setDns(QStringLiteral("127.0.0.1"));
        relay.setDnsPort(m_dns.port());
        // The mail hosts in these tests resolve to loopback addresses, so the port is what selects
        // the server there. A test brings in another SMTP peer by setting the port again after
        // prepare().
        relay.setSmtpPort(m_sink.port());
        // In seconds. Tests that wait for a time-out pass 1; tests that must show that no time-out
        // was involved pass 60 and wait for less than that.
        relay.setTimeOut(timeOut);
        relay.setFrom(QStringLiteral("sender@example.org"));
        relay.setHeaderFrom(QStringLiteral("Sender <sender@example.org>"));
        relay.setSubject(QStringLiteral("Test"));
        relay.setRecipients(recipients);
    }

private slots:
    void initTestCase()
    {
        // Both mail domains lead to localhost with preference 10. alias.test is a CNAME for
        // mail.test, and the address rule for nx.test names no address, which makes dnsmasq answer
        // that the name does not exist.
        QVERIFY2(m_dns.start({QStringLiteral("example.test,localhost,10"), QStringLiteral("mail.test,localhost,10")},
                             {QStringLiteral("--cname=alias.test,mail.test"), QStringLiteral("--address=/nx.test/")}),
                 qPrintable(m_dns.output()));
        // A rule ties a recipient to the sink's behaviour at RCPT: refused@ gets a 550, stall@
        // gets no reply at all. Other recipients are accepted.
        QVERIFY2(m_sink.start({QStringLiteral("--rule"), QStringLiteral("refused@example.test=550"),
                               QStringLiteral("--rule"), QStringLiteral("stall@example.test=stall")}),
                 qPrintable(m_sink.output()));
    }

    void settersKeepTheirValuesSane()
    {
        TSmtpRelayServer relay;
        QCOMPARE(relay.Connections(), 1);
        QCOMPARE(relay.TimeOut(), 60);
        QCOMPARE(relay.charSet(), QStringLiteral("iso-8859-1"));
        QCOMPARE(relay.ContentType(), TContentType::ctPlainText);
        // Neither zero nor a negative count may take hold, as a run needs at least one worker.
        relay.setConnections(0);
        QCOMPARE(relay.Connections(), 1);
        relay.setConnections(-3);
        QCOMPARE(relay.Connections(), 1);
        relay.setTimeOut(0);
        QCOMPARE(relay.TimeOut(), 60);
        // Trimming touches the two ends only. The run of blanks between the addresses survives, so
        // code that splits this text has to cope with several blanks in a row.
        relay.setDns(QStringLiteral("  10.0.0.1    10.0.0.2  "));
        QCOMPARE(relay.Dns(), QStringLiteral("10.0.0.1    10.0.0.2"));
    }

    // Each row spoils one precondition and keeps the others valid, so the expected text can come
    // from that one check.
    void sendRefusesToStart_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("resolverText");
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<QString>("message");
        QTest::newRow("no sender") << "" << "nameserver 127.0.0.1\n" << "" << "FROM property is empty";
        // Placed in an SMTP command as it stands, this sender would end the line early and add a
        // second command to the conversation.
        QTest::newRow("sender with a line break")
            << "a@b.test\r\nRCPT TO:<x@y>" << "nameserver 127.0.0.1\n" << ""
            << "FROM property holds a line break or an angle bracket";
        // The configuration holds a comment and no nameserver line, and the test never sets Dns,
        // so both sources of servers are empty.
        QTest::newRow("no DNS server") << "a@b.test" << "# nothing\n" << "" << "No DNS SERVER Available";
        QTest::newRow("missing attachment") << "a@b.test" << "nameserver 127.0.0.1\n" << "/nonexistent/file.zip"
                                            << "File not found '/nonexistent/file.zip'";
    }
    void sendRefusesToStart()
    {
        QFETCH(QString, from);
        QFETCH(QString, resolverText);
        QFETCH(QString, attachment);
        QFETCH(QString, message);
        QTemporaryDir dir;
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // Dns stays unset, so the servers come from this file rather than from the machine's own
        // configuration, which would make the rows depend on the host.
        relay.setResolverConfig(WriteFile(dir, QStringLiteral("resolv.conf"), resolverText.toLatin1()));
        relay.setFrom(from);
        relay.setRecipients({QStringLiteral("a@example.test")});
        // The blank entry comes first on purpose: the missing attachment row expects the message
        // to name the second path, so blanks have to be skipped and not looked up as files.
        relay.setAttachments({QStringLiteral("  "), attachment});
        try {
            // The refusal reaches the caller as an exception from Send() itself, not as an event.
            relay.Send();
            QFAIL("Send started");
        } catch (const TSmtpRelayServerException &e) {
            QCOMPARE(e.Message(), message);
        }
        // A refused start leaves no trace: the relay is not busy, and after 200 ms of event loop
        // neither a report nor a finish has turned up.
        QVERIFY(!relay.Busy());
        QTest::qWait(200);
        QVERIFY(log.reports.isEmpty());
        QCOMPARE(log.finishedCount, 0);
    }

    void systemServersAreAskedWhenDnsIsEmpty()
    {
        ScriptedDns silent;
        QVERIFY(silent.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
        QTemporaryDir dir;
        TSmtpRelayServer relay;
        relay.setResolverConfig(WriteFile(dir, QStringLiteral("resolv.conf"), "nameserver 127.0.0.2\n"));
        relay.setDnsPort(silent.port());
        relay.setFrom(QStringLiteral("a@b.test"));
        relay.setRecipients({QStringLiteral("x@example.test")});
        relay.Send();
        QTRY_COMPARE(silent.queries.size(), 1);
        // The question is for the part after the @, not for the whole address.
        QCOMPARE(ScriptedDns::QuestionName(silent.queries.at(0)), QStringLiteral("example.test"));
        // The server never replies, so the run is still open here and is ended by hand.
        relay.Abort();
    }

    void guardedPropertiesRefuseDuringRun()
    {
        // A DNS server that stays silent keeps the run open, so the relay is busy for all the
        // checks below without any race against a delivery.
        ScriptedDns silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost));
        TSmtpRelayServer relay;
        relay.setDns(QStringLiteral("127.0.0.1"));
        relay.setDnsPort(silent.port());
        relay.setFrom(QStringLiteral("a@b.test"));
        relay.setBody({QStringLiteral("old")});
        relay.setRecipients({QStringLiteral("x@example.test")});
        relay.Send();
        QVERIFY(relay.Busy());
        // True only for the busy exception with exactly this text. A setter that goes through, or
        // one that throws another message, gives false.
        const auto refuses = [](const std::function<void()> &change) {
            try {
                change();
            } catch (const TSmtpRelayServerException &e) {
                return e.Message() == QStringLiteral("Component is busy");
            }
            return false;
        };
        QVERIFY(refuses([&] { relay.setBody({QStringLiteral("new")}); }));
        QVERIFY(refuses([&] { relay.setSubject(QStringLiteral("new")); }));
        QVERIFY(refuses([&] { relay.setRecipients({}); }));
        QVERIFY(refuses([&] { relay.setDns(QString()); }));
        QVERIFY(refuses([&] { relay.setAttachments({}); }));
        QVERIFY(refuses([&] { relay.Send(); }));
        QVERIFY(refuses([&] { relay.setConnections(5); }));
        QVERIFY(refuses([&] { relay.setTimeOut(7); }));
        // A refused setter must also leave the old value alone, so throwing after the assignment
        // would fail here.
        QCOMPARE(relay.Body(), QStringList{QStringLiteral("old")});
        QCOMPARE(relay.Connections(), 1);
        QCOMPARE(relay.TimeOut(), 60);
        // From is not among the guarded properties: it may change while a run is under way.
        relay.setFrom(QStringLiteral("other@b.test"));
        QCOMPARE(relay.From(), QStringLiteral("other@b.test"));
        relay.Abort();
        // Checked with no event loop in between, so Abort() has to clear the busy state before it
        // returns.
        QVERIFY(!relay.Busy());
    }

    void messageArrivesIntact()
    {
        QTemporaryDir dir;
        // Different seeds and sizes, so attachments that were swapped or cut short would not match
        // their digests.
        const QByteArray first = RandomBytes(300000, 1);
        const QByteArray second = RandomBytes(4501, 2);
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {QStringLiteral("one@example.test"), QStringLiteral("two@example.test")});
        // The name and the subject hold letters outside ASCII, all of them present in the default
        // iso-8859-1, so both headers must survive encoding and decoding.
        relay.setHeaderFrom(QStringLiteral("\"Jürgen Groß\" <sender@example.org>"));
        relay.setSubject(QStringLiteral("Grüße"));
        // A lone y at position 2000 marks the text. It falls in the second piece, at offset 2000 -
        // 1021 = 979, so pieces that are lost or swapped cannot pass as one more stretch of x.
        const QString longLine = QString(2500, u'x').replace(2000, 1, u'y');
        // In SMTP a line holding a single dot ends the message, and a leading dot is removed by
        // the receiver unless it was doubled. Both lines must come out as they went in.
        relay.setBody({QStringLiteral("Hello,"), QStringLiteral(".a line that starts with a dot"), QStringLiteral("."),
                       longLine, QStringLiteral("z")});
        relay.setAttachments({WriteFile(dir, QStringLiteral("first.bin"), first),
                              WriteFile(dir, QStringLiteral("Zweite Datei.zip"), second)});
        // Appending to the subject shows that each recipient starts from the relay's own text: the
        // second must read "Grüße #1", not "Grüße #0 #1".
        relay.OnGetData = [](TSmtpRelayServer *, int index, QString &headerTo, QString &subject, QStringList &) {
            headerTo = QStringLiteral("Recipient %1 <%2@example.test>").arg(index).arg(index ? "two" : "one");
            subject += QStringLiteral(" #%1").arg(index);
        };
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 30000);
        // One connection is the default, so a single worker serves both recipients and the order
        // of the reports is fixed.
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, 0}, {1, 0}}));
        QVERIFY(!log.aborted);

        // Earlier tests may have left messages in the shared sink, so the last two files are the
        // ones read: with five files, indexes 3 and 4.
        const QStringList files = m_sink.messageFiles();
        QVERIFY(files.size() >= 2);
        QStringList messageIds;
        for (int i = 0; i < 2; ++i) {
            const QJsonObject summary = SummariseMessage(files.at(files.size() - 2 + i));
            QVERIFY2(!summary.isEmpty(), "the message could not be read");
            QCOMPARE(summary.value("subject").toString(), QStringLiteral("Grüße #%1").arg(i));
            // The quotes around the name belong to the header's syntax and are gone once the
            // header has been parsed.
            QCOMPARE(summary.value("from").toString(), QStringLiteral("Jürgen Groß <sender@example.org>"));
            QCOMPARE(summary.value("to").toString(),
                     QStringLiteral("Recipient %1 <%2@example.test>").arg(i).arg(i ? "two" : "one"));
            QVERIFY(!summary.value("date_zone").isNull());
            QVERIFY(summary.value("message_id").toString().endsWith(u'>'));
            messageIds << summary.value("message_id").toString();
            const QStringList names = summary.value("header_names").toVariant().toStringList();
            // These four headers must open the message in this order; what follows them is left
            // open.
            QCOMPARE(names.mid(0, 4), (QStringList{"From", "To", "Subject", "Mime-Version"}));
            QVERIFY(summary.value("multipart").toBool());

            const QJsonArray parts = summary.value("parts").toArray();
            QCOMPARE(parts.size(), 3);
            // Line ends are reduced to a bare LF first, or the split would leave a CR at the end
            // of the lines.
            const QString text = parts.at(0).toObject().value("text").toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            const QStringList lines = text.split(u'\n');
            QCOMPARE(lines.at(0), QStringLiteral("Hello,"));
            QCOMPARE(lines.at(1), QStringLiteral(".a line that starts with a dot"));
            QCOMPARE(lines.at(2), QStringLiteral("."));
            // 2500 characters and "z": 1021, 1021, then the last 458 and "z".
            QCOMPARE(lines.at(3), longLine.left(1021));
            QCOMPARE(lines.at(4), longLine.mid(1021, 1021));
            QCOMPARE(lines.at(5), longLine.mid(2042) + u'z');
            QCOMPARE(parts.at(1).toObject().value("filename").toString(), QStringLiteral("first.bin"));
            QCOMPARE(parts.at(1).toObject().value("sha256").toString(), Sha256(first));
            QCOMPARE(parts.at(2).toObject().value("filename").toString(), QStringLiteral("Zweite Datei.zip"));
            QCOMPARE(parts.at(2).toObject().value("sha256").toString(), Sha256(second));

            // Each file part opens after an empty line and the boundary; the message
            // closes with an empty line and the closing boundary.
            const QStringList raw = summary.value("raw_lines").toVariant().toStringList();
            QStringList boundaries;
            // Starts at 1 because the line before is looked at. The first boundary is exempt from
            // the empty line check; the ones that open the file parts and the closing one are not.
            for (int l = 1; l < raw.size(); ++l) {
                if (raw.at(l).startsWith(QStringLiteral("--= Multipart Boundary "))) {
                    boundaries << raw.at(l);
                    if (boundaries.size() > 1)
                        QVERIFY2(raw.at(l - 1).isEmpty(), qPrintable(raw.at(l - 1)));
                }
            }
            // One boundary before each of the three parts, plus the closing one.
            QCOMPARE(boundaries.size(), 4);
            QVERIFY(boundaries.last().endsWith(QStringLiteral("--")));
        }
        // Recipients of the same run get messages of their own, so the identifiers must differ
        // too.
        QVERIFY(messageIds.at(0) != messageIds.at(1));
        const QJsonObject envelope = m_sink.envelopes().last();
        QCOMPARE(envelope.value("mail_from").toString(), QStringLiteral("sender@example.org"));
        QCOMPARE(envelope.value("rcpt_tos").toArray().size(), 1);
    }

    void oneWorkerServesRecipientsInOrder_data()
    {
        QTest::addColumn<int>("connections");
        QTest::newRow("one worker") << 1;
        QTest::newRow("two workers") << 2;
        QTest::newRow("more workers than recipients") << 9;
    }
    // The refused recipient sits in the middle of the list, so the run has to carry on past a
    // failure, whatever the number of workers.
    void oneWorkerServesRecipientsInOrder()
    {
        QFETCH(int, connections);
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        const QStringList recipients = {"r0@example.test", "r1@example.test", "refused@example.test",
                                        "r3@example.test", "r4@example.test"};
        prepare(relay, recipients);
        relay.setConnections(connections);
        const int before = int(m_sink.envelopes().size());
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 30000);
        // Compared by recipient and not by order, since with several workers the reports may
        // interleave.
        QCOMPARE(log.codes(), (QMap<int, int>{{0, 0}, {1, 0}, {2, 550}, {3, 0}, {4, 0}}));
        QCOMPARE(log.reports.size(), 5);  // exactly one report each
        // A lone worker takes the recipients one after the other, so here the order of the reports
        // is certain.
        if (connections == 1) {
            for (int i = 0; i < 5; ++i)
                QCOMPARE(log.reports.at(i).first, i);
        }
        // Each delivered recipient had a connection of its own.
        const QList<QJsonObject> envelopes = m_sink.envelopes().mid(before);
        // Five recipients give four envelopes, as the refused one never gets as far as a delivered
        // message.
        QCOMPARE(envelopes.size(), 4);
        QStringList delivered;
        for (const QJsonObject &envelope : envelopes) {
            QCOMPARE(envelope.value("rcpt_tos").toArray().size(), 1);
            delivered << envelope.value("rcpt_tos").toArray().at(0).toString();
        }
        // Several workers may deliver in any order, so the list is sorted before it is compared.
        delivered.sort();
        QCOMPARE(delivered, (QStringList{"r0@example.test", "r1@example.test", "r3@example.test", "r4@example.test"}));
    }

    void recipientsThatNeedNoNetwork_data()
    {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing after @") << "nobody@" << code(RecipientResult::NoMailHost);
        // The bracket would close the address early in RCPT TO, so the recipient is turned down
        // although its domain has a working exchanger.
        QTest::newRow("angle bracket") << "a>b@example.test" << code(RecipientResult::RcptToRefused);
        QTest::newRow("line break") << "a@example.test\r\nDATA" << code(RecipientResult::RcptToRefused);
        // A DNS label may hold 63 characters, so 64 is the shortest one that cannot be asked for.
        QTest::newRow("label too long") << "a@" + QString(64, u'x') + ".test" << code(RecipientResult::NoMailHost);
        QTest::newRow("name that does not exist") << "a@nx.test" << code(RecipientResult::NoMailHost);
        QTest::newRow("nothing listens at the exchanger") << "a@example.test" << 10061;
    }
    void recipientsThatNeedNoNetwork()
    {
        QFETCH(QString, recipient);
        QFETCH(int, code);
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // With 60 seconds allowed and ten waited for, a result that came from a time-out would
        // arrive too late and fail the test.
        prepare(relay, {recipient}, 60);
        // The last row has a good domain but needs a port where nothing listens, so it leaves the
        // shared sink's port.
        if (code == 10061)
            relay.setSmtpPort(FreeTcpPort());
        relay.Send();
        // Well before any time-out.
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 10000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, code}}));
    }

    void noRecipientFinishesTheRun()
    {
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {});
        relay.Send();
        // With nobody to serve, the relay is idle again as soon as Send() returns; the finish is
        // still told, once and not as an abort.
        QVERIFY(!relay.Busy());
        QTRY_COMPARE(log.finishedCount, 1);
        QVERIFY(!log.aborted);
        QVERIFY(log.reports.isEmpty());
    }

    void cnameLeadsToTheExchanger()
    {
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // alias.test has no MX of its own: the mail has to go where the records of mail.test
        // point.
        prepare(relay, {QStringLiteral("a@alias.test")});
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 20000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, 0}}));
    }

    // Answers dnsmasq does not give: a CNAME alone, a null MX, no records at all, and
    // exchangers out of preference order.
    void scriptedAnswers_data()
    {
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("queries");
        // The reply names real.test without its MX, so a second question has to follow: two in
        // all.
        QTest::newRow("CNAME alone, asked again") << "a@alias.test" << 0 << 2;
        QTest::newRow("null MX") << "a@nullmx.test" << code(RecipientResult::NoMailHost) << 1;
        // With no MX the domain itself is the mail host, as SMTP prescribes. Its address is not
        // asked of this DNS server, so the count stays at one.
        QTest::newRow("no records: the domain itself") << "a@localhost" << 0 << 1;
        QTest::newRow("lowest preference first, next when refused") << "a@pref.test" << 0 << 1;
        // The name points to itself. The first question and eight more make nine, then the worker
        // gives up and reports that there is no mail host.
        QTest::newRow("CNAME that loops") << "a@loop.test" << code(RecipientResult::NoMailHost) << 9;
    }
    void scriptedAnswers()
    {
        QFETCH(QString, recipient);
        QFETCH(int, code);
        QFETCH(int, queries);
        using Record = ScriptedDns::Record;
        ScriptedDns dns;
        QVERIFY(dns.bind(QHostAddress::LocalHost));
        // The records carry the DNS type first, 5 for CNAME and 15 for MX; the number after the
        // name is the MX preference, and the last field is the target.
        dns.answer = [](const QByteArray &query) {
            const QString name = ScriptedDns::QuestionName(query);
            if (name == u"alias.test")
                return ScriptedDns::Answer(query, {Record{5, {}, 0, QStringLiteral("real.test")}});
            if (name == u"real.test")
                return ScriptedDns::Answer(query, {Record{15, {}, 10, QStringLiteral("127.0.0.1")}});
            if (name == u"nullmx.test")
                return ScriptedDns::Answer(query, {Record{15, {}, 0, QStringLiteral(".")}});
            if (name == u"pref.test")  // 127.0.0.3 has no server: refused, then the next
                return ScriptedDns::Answer(query, {Record{15, {}, 30, QStringLiteral("127.0.0.2")},
                                                   Record{15, {}, 20, QStringLiteral("127.0.0.1")},
                                                   Record{15, {}, 10, QStringLiteral("127.0.0.3")}});
            if (name == u"loop.test")
                return ScriptedDns::Answer(query, {Record{5, {}, 0, QStringLiteral("loop.test")}});
            // A reply without records, which is what the localhost row gets.
            return ScriptedDns::Answer(query, {});
        };
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {recipient}, 60);
        relay.setDnsPort(dns.port());
        const int before = int(m_sink.envelopes().size());
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 15000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, code}}));
        QCOMPARE(int(dns.queries.size()), queries);
        // A successful row must leave exactly one message in the sink, a failed one none. For
        // pref.test that also shows that the refused first exchanger caused no second delivery.
        QCOMPARE(int(m_sink.envelopes().size()) - before, code == 0 ? 1 : 0);
    }

    void twoSilentDnsServersGiveMinusNine()
    {
        // Two servers on one port, at two loopback addresses; neither answers.
        ScriptedDns first;
        QVERIFY(first.bind(QHostAddress(QStringLiteral("127.0.0.2"))));
        ScriptedDns second;
        // The relay has one DNS port for all its servers, so the second server must take the port
        // the first one was given, at another address.
        QVERIFY(second.bind(QHostAddress(QStringLiteral("127.0.0.3")), first.port()));
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {QStringLiteral("a@example.test")}, 1);
        relay.setDns(QStringLiteral("127.0.0.2 127.0.0.3"));
        relay.setDnsPort(first.port());
        relay.Send();
        QTRY_COMPARE(first.queries.size(), 1);
        // The servers are asked in turn and not at once: the second hears nothing until the first
        // has used up its one second.
        QCOMPARE(second.queries.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(second.queries.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 8000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, code(RecipientResult::DnsSilent)}}));
        QCOMPARE(first.queries.size(), 1);  // nothing is asked twice
        QCOMPARE(second.queries.size(), 1);
    }

    void silentExchangerTimesOut()
    {
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // The second recipient shows that a time-out ends one conversation and not the run: the
        // same worker goes on and delivers.
        prepare(relay, {QStringLiteral("stall@example.test"), QStringLiteral("after@example.test")}, 1);
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 15000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, code(RecipientResult::TimedOut)}, {1, 0}}));
    }

    void abortStopsEveryWorker()
    {
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // The same address twice counts as two recipients, each with an index. They occupy both
        // workers, so the third is never taken and must not be reported.
        prepare(relay, {"stall@example.test", "stall@example.test", "never@example.test"}, 60);
        relay.setConnections(2);
        const int before = int(m_sink.envelopes().size());
        relay.Send();
        QTest::qWait(1500);  // both conversations reach the stalled RCPT
        relay.Abort();
        QVERIFY(!relay.Busy());
        // Read straight after Abort(), so the reports for recipients in progress have to be made
        // before it returns.
        QCOMPARE(log.codes(), (QMap<int, int>{{0, code(RecipientResult::Aborted)}, {1, code(RecipientResult::Aborted)}}));
        // The finish is polled for, because it may come later, through the event loop.
        QTRY_COMPARE(log.finishedCount, 1);
        QVERIFY(log.aborted);
        // Gives a worker that was still alive the time to add a report or a message, which the
        // next two checks would notice.
        QTest::qWait(300);
        QCOMPARE(log.reports.size(), 2);
        QCOMPARE(int(m_sink.envelopes().size()), before);
    }

    void abortFromTheReportHandler()
    {
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // The first address needs no network, so its report comes early, while two recipients are
        // still waiting.
        prepare(relay, {"nobody@", "r1@example.test", "r2@example.test"});
        // Replaces the handler from attach() but still fills the log; the finish handler stays in
        // place. The report is noted before Abort(), so it comes first in the log.
        relay.OnEMailProcessed = [&](TSmtpRelayServer *sender, int index, int err) {
            log.reports << qMakePair(index, err);
            sender->Abort();
        };
        relay.Send();
        QTRY_COMPARE(log.finishedCount, 1);
        QVERIFY(log.aborted);
        // Aborting from here adds nothing: the recipients not yet started are neither served nor
        // reported.
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, code(RecipientResult::NoMailHost)}}));
    }

    void destroyingTheComponentEndsTheRun()
    {
        auto *relay = new TSmtpRelayServer;
        int events = 0;
        prepare(*relay, {"stall@example.test", "r1@example.test"}, 60);
        relay->OnEMailProcessed = [&](TSmtpRelayServer *, int, int) { ++events; };
        relay->OnFinished = [&](TSmtpRelayServer *, bool) { ++events; };
        relay->Send();
        // Leaves time for the conversation to reach the stalled RCPT, so the relay is destroyed in
        // the middle of a delivery.
        QTest::qWait(1000);
        delete relay;
        QTest::qWait(500);
        // Destroying the relay ends the run in silence, unlike Abort(), which reports the
        // recipients in progress and then the finish.
        QCOMPARE(events, 0);
    }

    // A handler may destroy the component from inside its own event: the workers end
    // and never reach back into it (the sanitizer build would see them do so).
    void destroyedFromInsideAHandler_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("connections");
        QTest::newRow("report, one worker") << "report" << 1;
        QTest::newRow("report, two workers") << "report" << 2;
        QTest::newRow("get data, one worker") << "get data" << 1;
        QTest::newRow("get data, two workers") << "get data" << 2;
    }
    void destroyedFromInsideAHandler()
    {
        QFETCH(QString, handler);
        QFETCH(int, connections);
        auto *relay = new TSmtpRelayServer;
        // Turns null when the relay is deleted, so the test can see the deletion without touching
        // the dead object.
        const QPointer<TSmtpRelayServer> alive(relay);
        prepare(*relay, {"nobody@", "r1@example.test", "r2@example.test"});
        relay->setConnections(connections);
        int finished = 0;
        relay->OnFinished = [&](TSmtpRelayServer *, bool) { ++finished; };
        if (handler == QLatin1String("report")) {
            // The delete is the last statement because the handler is itself a member of the
            // relay: nothing captured or passed in by the relay may be used after it.
            relay->OnEMailProcessed = [](TSmtpRelayServer *sender, int, int) { delete sender; };
        } else {
            // The first recipient's report comes from the event loop, the second's
            // message is asked for after it (or by the second worker at once).
            relay->OnGetData = [](TSmtpRelayServer *sender, int index, QString &, QString &, QStringList &) {
                if (index == 1)
                    delete sender;
            };
        }
        relay->Send();
        QTRY_VERIFY(!alive);
        QTest::qWait(300);
        // Nobody is left to tell, so no finish may arrive, even from a second worker that was
        // still running.
        QCOMPARE(finished, 0);
    }

    void lingeringConnectionAfterQuitIsDropped()
    {
        LingeringSmtpPeer peer;
        const quint16 port = FreeTcpPort();
        QVERIFY(peer.listen(port));
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {"a@example.test", "b@example.test"}, 60);
        relay.setSmtpPort(port);
        relay.Send();
        // Each of the two recipients may cost one close wait at the end of its conversation, so
        // three leave one to spare. The 60 second time-out given above must play no part.
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 3 * TSmtpThread::kCloseWaitMs);
        // The message was accepted before QUIT, so a peer that will not hang up does not turn the
        // result into a failure.
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, 0}, {1, 0}}));
        QCOMPARE(peer.messages, 2);
    }

    void tlsWhenOfferedAndWhenTurnedOff_data()
    {
        QTest::addColumn<bool>("useTls");
        QTest::addColumn<bool>("brokenTls");
        QTest::newRow("TLS") << true << false;
        QTest::newRow("plain") << false << false;
        // The server offers STARTTLS but the handshake fails. The message must still arrive,
        // unencrypted, and the relay has to note that.
        QTest::newRow("STARTTLS fails, sent in clear") << true << true;
    }
    void tlsWhenOfferedAndWhenTurnedOff()
    {
        QFETCH(bool, useTls);
        QFETCH(bool, brokenTls);
        QTemporaryDir dir;
        QString certificate, key;
        QVERIFY(MakeCertificate(dir.path(), &certificate, &key));
        SmtpSink tlsSink;
        QStringList arguments{QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"), key};
        if (brokenTls)
            arguments << QStringLiteral("--tls-broken");
        QVERIFY2(tlsSink.start(arguments), qPrintable(tlsSink.output()));
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {QStringLiteral("a@example.test")});
        relay.setSmtpPort(tlsSink.port());
        relay.setUseTls(useTls);
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 20000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, 0}}));
        QCOMPARE(tlsSink.envelopes().size(), 1);
        // Encrypted only when TLS was wanted and worked: true, false and false for the three rows.
        QCOMPARE(tlsSink.envelopes().at(0).value("tls").toBool(), useTls && !brokenTls);
        // Only a fall back is worth a word: mail sent in clear by choice is not.
        QCOMPARE(relay.RecipientNote(0).sentInClear, brokenTls);
        QCOMPARE(relay.RecipientNoteText(0).isEmpty(), !brokenTls);
    }

    void refusedRecipientStillGetsQuit_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("code");
        QTest::newRow("RCPT refused for good") << "x@example.test=550" << 550;
        QTest::newRow("RCPT refused for now") << "x@example.test=450" << 450;
    }
    void refusedRecipientStillGetsQuit()
    {
        QFETCH(QString, rule);
        QFETCH(int, code);
        // A sink of its own, so its command list holds this one conversation and can be compared
        // from the start; the entry skipped below is the greeting.
        SmtpSink sink;
        QVERIFY2(sink.start({QStringLiteral("--rule"), rule}), qPrintable(sink.output()));
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {QStringLiteral("x@example.test")});
        relay.setSmtpPort(sink.port());
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 20000);
        // The server's own code is passed on as it is, for a refusal for now as well as for one
        // for good.
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, code}}));
        // The exchanger hears QUIT after the refusal instead of a dropped connection.
        QTRY_COMPARE_WITH_TIMEOUT(sink.commands().mid(1),
                                  (QStringList{"CLEAR MAIL", "CLEAR RCPT", "CLEAR QUIT"}), 10000);
    }

    void greetingNamesAQualifiedHostOrTheAddress()
    {
        SmtpSink sink;
        QVERIFY2(sink.start(), qPrintable(sink.output()));
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {QStringLiteral("a@example.test")});
        relay.setSmtpPort(sink.port());
        // No greeting name is set, so the relay has to choose one itself.
        QVERIFY(relay.Signon().isEmpty());
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 20000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, 0}}));
        // The expected name depends on the machine. A host called "pc.example.org" greets with
        // that name; one called "build" has no dot and greets with its address in brackets, as
        // does one whose name starts with "localhost".
        const QString ehlo = sink.envelopes().at(0).value("ehlo").toString();
        const QString host = QHostInfo::localHostName();
        if (host.contains(u'.') && !host.startsWith(QLatin1String("localhost")))
            QCOMPARE(ehlo, host);
        else
            QCOMPARE(ehlo, QStringLiteral("[127.0.0.1]"));
        // The Message-ID's right side is the sender's domain, not a bare host name.
        const QJsonObject summary = SummariseMessage(sink.messageFiles().at(0));
        QVERIFY2(summary.value("message_id").toString().endsWith(QLatin1String("@example.org>")),
                 qPrintable(summary.value("message_id").toString()));
    }

    // Exchangers that take the connection and then fail it: at most kMaxExchangers of
    // them are tried for one recipient, however many the domain lists.
    void exchangerWalkIsBounded_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("each closes at once") << false;
        QTest::newRow("each accepts and never greets") << true;
    }
    void exchangerWalkIsBounded()
    {
        QFETCH(bool, silent);
        QTcpServer exchangers;
        QVERIFY(exchangers.listen(QHostAddress::AnyIPv4));
        // Keeps the silent connections open until the end; closing them would turn the silent row
        // into the other one.
        QList<QTcpSocket *> held;
        int accepted = 0;
        connect(&exchangers, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = exchangers.nextPendingConnection()) {
                ++accepted;
                if (silent)
                    held << socket;
                else
                    socket->close();
            }
        });
        ScriptedDns dns;
        QVERIFY(dns.bind(QHostAddress::LocalHost));
        dns.answer = [](const QByteArray &query) {
            QList<ScriptedDns::Record> records;
            // Twenty exchangers with preferences 1 to 20, each at an address of its own, so it is
            // the limit that ends the walk and not the end of the list.
            for (int i = 1; i <= 20; ++i)
                records << ScriptedDns::Record{15, QString(), quint16(i), QStringLiteral("127.0.0.%1").arg(i)};
            return ScriptedDns::Answer(query, records);
        };
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        // The silent row has to wait for time-outs, so it gets one second to stay well inside the
        // 30 allowed below.
        prepare(relay, {QStringLiteral("a@many.test")}, silent ? 1 : 20);
        relay.setDnsPort(dns.port());
        relay.setSmtpPort(exchangers.serverPort());
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 30000);
        // However many exchangers were tried, the recipient gets a single result.
        QCOMPARE(log.reports.size(), 1);
        QVERIFY2(accepted >= 1 && accepted <= TSmtpThread::kMaxExchangers, qPrintable(QString::number(accepted)));
        if (silent) {
            const int code = log.reports.at(0).second;
            // Two codes are possible, one from the network layer and one from the relay, and
            // either will do. The local variable hides the function of the same name, hence the
            // qualified call.
            QVERIFY2(code == net::code(net::NetError::TimedOut) || code == qvzip::code(RecipientResult::TimedOut), qPrintable(QString::number(code)));
        } else {
            // Where each exchanger fails at once, the walk must use up its limit exactly; in the
            // silent row it may stop sooner.
            QCOMPARE(accepted, TSmtpThread::kMaxExchangers);
            QCOMPARE(log.reports.at(0).second, net::code(net::NetError::Interrupted));
        }
        qDeleteAll(held);
    }

    void messageOverTheSizeLimitIsNotSent()
    {
        QTemporaryDir dir;
        SmtpSink small;
        QVERIFY2(small.start({QStringLiteral("--size-limit"), QStringLiteral("10000")}), qPrintable(small.output()));
        TSmtpRelayServer relay;
        RunLog log;
        log.attach(relay);
        prepare(relay, {QStringLiteral("a@example.test")});
        relay.setSmtpPort(small.port());
        // 50000 bytes are five times what this sink accepts, so the attachment alone is over the
        // limit.
        relay.setAttachments({WriteFile(dir, QStringLiteral("big.bin"), RandomBytes(50000, 3))});
        relay.Send();
        QTRY_COMPARE_WITH_TIMEOUT(log.finishedCount, 1, 20000);
        QCOMPARE(log.reports, (QList<QPair<int, int>>{{0, 552}}));
        QVERIFY(small.envelopes().isEmpty());
    }

    void splitsLongLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("lengths");
        // 2500 characters give 1021, 1021 and 458. The last piece is put in front of the next
        // line, "b", which makes 459 and not a line of its own.
        QTest::newRow("2500 then 1") << QStringList{QString(2500, u'a'), QStringLiteral("b")}
                                     << QList<int>{1021, 1021, 459};
        // There is no line after it to take the remainder, so the one character left over becomes
        // a new last line.
        QTest::newRow("long last line") << QStringList{QString(1022, u'a')} << QList<int>{1021, 1};
        QTest::newRow("1021 stays") << QStringList{QString(1021, u'a')} << QList<int>{1021};
        // Short lines are not merged, and the empty one stays as a line of length 0.
        QTest::newRow("short lines untouched") << QStringList{"a", "", "b"} << QList<int>{1, 0, 1};
    }
    void splitsLongLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, lengths);
        // Taken before the call, which changes the list in place. Lengths alone would not show
        // characters that were lost or out of order; the joined text does.
        const QString joined = lines.join(QString());
        TSmtpThread::SplitLongLines(lines);
        QList<int> got;
        for (const QString &line : lines)
            got << int(line.size());
        QCOMPARE(got, lengths);
        QCOMPARE(lines.join(QString()), joined);
    }
    // The worker needs nothing of the component but the run: recipients one by one, each
    // one's message, one result each, and its end, told once.
    void workerServesARunThroughItsInterface()
    {
        ScriptedRun run;
        run.recipients = {QStringLiteral("a>b@example.test"), QStringLiteral("nobody@")};
        // Created on the heap and never deleted here: the worker destroys itself after its run,
        // and the QPointer turning null is the sign of it.
        auto *worker = new TSmtpThread(&run, DeliverySettings{}, 0);
        const QPointer<TSmtpThread> alive(worker);
        worker->Start();
        QTRY_VERIFY(!alive);
        // Both addresses fail without any network, so the list is the same each time. The third
        // "take" gets -1 and leads straight to the end, and no note is made for either recipient.
        const QStringList expected{
            QStringLiteral("take"),
            QStringLiteral("message 0 to a>b@example.test"),
            QStringLiteral("result 0: %1").arg(code(RecipientResult::RcptToRefused)),
            QStringLiteral("take"),
            QStringLiteral("message 1 to nobody@"),
            QStringLiteral("result 1: %1").arg(code(RecipientResult::NoMailHost)),
            QStringLiteral("take"),
            QStringLiteral("ended"),
        };
        QCOMPARE(run.calls, expected);
    }
};

// Runs the tests with a QCoreApplication: sockets, timers and the waiting macros need its event
// loop, but no display is required.
QTEST_GUILESS_MAIN(TestSmtpRelayServer)
#include "tst_smtprelayserver.moc"
