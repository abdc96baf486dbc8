/*
 * Checks a DNS client's MX lookups over UDP on loopback: which records it keeps, which code it
 * reports, which datagrams it passes over and when its sockets go away. Expected answers come from
 * a dnsmasq process or from ScriptedPeer, which lets a test write the reply byte by byte. A
 * scripted test starts a lookup, takes the query, builds a reply from that query's ID and
 * question, and then waits for the completion. That order matters, because a reply copies bytes
 * from the last query taken. Client and peer share one thread, so the waits also run the event
 * loop that delivers the client's datagrams.
 */
#include "DnsQuery.h"
#include "LoopbackServers.h"
#include "NetResult.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTest>
#include <QUdpSocket>

#include <algorithm>

using namespace qvzip::net;
using qvzip::testing::Dnsmasq;

namespace {

// Upper bound for one wait, in milliseconds. A wait ends as soon as its condition holds, so the
// full time is spent only when something fails.
constexpr int kWaitMs = 15000;

// Network byte order, high byte first: u16(0x8180) gives the bytes 81 80.
QByteArray u16(quint16 v)
{
    const char bytes[2] = {char(v >> 8), char(v & 0xff)};
    // The explicit length keeps zero bytes. u16(1) is 00 01 and would become empty if it were read
    // as a C string.
    return QByteArray(bytes, 2);
}

// Encodes a name as DNS labels, each after its length byte, with a zero byte at the end:
// "mx.example.test" becomes 2 mx 7 example 4 test 0, 17 bytes. Labels must stay below 64 bytes,
// since the two top bits of a length byte mark a compression pointer, and the name must not end in
// a dot.
QByteArray name(const QByteArray &dotted)
{
    QByteArray out;
    for (const QByteArray &label : dotted.split('.'))
        out += char(label.size()) + label;
    return out + '\0';
}

// The owner comes in already encoded, as a full name or a pointer. After the type follow class 1
// (IN) and a 32-bit TTL of 300, written as two halves. The length field is taken from rdata, so
// malformed data has to be put into rdata itself.
QByteArray record(const QByteArray &owner, quint16 type, const QByteArray &rdata)
{
    return owner + u16(type) + u16(1) + u16(0) + u16(300) + u16(quint16(rdata.size())) + rdata;
}

// The question name of every answer below sits at offset 12.
const QByteArray kToQuestion = u16(0xc00c);

// Type 15 is MX. Its data is a two-byte preference followed by the exchange name, written here
// without compression.
QByteArray mxRecord(quint16 preference, const QByteArray &exchange)
{
    return record(kToQuestion, 15, u16(preference) + name(exchange));
}

// Turns the client's records into "type preference exchange" strings, so a test can compare them
// with a plain list such as "15 10 mail.example.test".
QStringList kept(const DnsQuery &query)
{
    QStringList records;
    for (int i = 0; i < query.AnswerCount(); ++i)
        records << QStringLiteral("%1 %2 %3").arg(query.AnswerType(i)).arg(query.MXPreference(i)).arg(query.MXExchange(i));
    return records;
}

// What a client reported: each completion's code, and the records it held then.
struct Completions {
    QList<int> codes;
    QStringList records;

    // The handler holds this object's address, so the object must stay in place while the client
    // can still report. Codes pile up, while the records are replaced by those of the latest
    // completion.
    void attach(DnsQuery &query)
    {
        query.OnRequestDone = [this](DnsQuery *sender, int error) {
            codes << error;
            records = kept(*sender);
        };
    }
};

// A DNS server played by the test on a loopback port: it takes the client's query and
// sends whatever the test scripts, from where the test says.
class ScriptedPeer {
public:
    // Port 0 lets the system pick a free one, so port() has a meaning only after this has returned
    // true.
    bool listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        return m_socket.bind(address, 0);
    }
    QString address() const { return m_socket.localAddress().toString(); }
    quint16 port() const { return m_socket.localPort(); }

    // Runs the event loop until a datagram is waiting and takes just one, which replaces the
    // previous query. A true result promises more than the 12 header bytes, which id() and
    // answer() rely on when they index into the data.
    bool takeQuery()
    {
        if (!QTest::qWaitFor([this] { return m_socket.hasPendingDatagrams(); }, kWaitMs))
            return false;
        m_query = m_socket.receiveDatagram();
        return m_query.isValid() && m_query.data().size() > 12;
    }
    const QNetworkDatagram &query() const { return m_query; }
    // The uchar casts prevent sign extension: on a platform with signed char, a second byte of
    // 0x9c would otherwise turn negative and overwrite the high byte.
    quint16 id() const { return quint16(uchar(m_query.data()[0]) << 8 | uchar(m_query.data()[1])); }

    // An answer to the last query: its ID and question, `flags`, and `records` counted
    // as `count` answer records.
    QByteArray answer(const QByteArray &records, int count, quint16 flags = 0x8180) const
    {
        // The header is ID, flags and four counts: one question, `count` answers, no authority and
        // no additional records. Everything after the query's header is echoed. `count` is not
        // compared with `records`, which lets a test announce two records and supply one.
        return u16(id()) + u16(flags) + u16(1) + u16(quint16(count)) + u16(0) + u16(0) + m_query.data().mid(12)
               + records;
    }

    void send(const QByteArray &datagram) { sendFrom(m_socket, datagram); }
    // The destination is the sender of the last query taken, while the given socket decides the
    // source address and port the client sees.
    void sendFrom(QUdpSocket &socket, const QByteArray &datagram) const
    {
        socket.writeDatagram(datagram, m_query.senderAddress(), quint16(m_query.senderPort()));
    }

private:
    QUdpSocket m_socket;
    QNetworkDatagram m_query;
};

}  // namespace

// A scripted peer and a client pointed at it, its completions recorded.
struct Rig {
    // The tests unpack a Rig as [peer, query, done], which goes by declaration order, so
    // reordering these fields would give those names to the wrong objects.
    ScriptedPeer peer;
    DnsQuery query;
    Completions done;

    // The peer has to be bound before its port is copied to the client, because the system assigns
    // the port while binding.
    bool start()
    {
        if (!peer.listen())
            return false;
        done.attach(query);
        query.Addr = peer.address();
        query.Port = peer.port();
        return true;
    }
};

// Qt Test runs the private slots as tests, feeds a slot from its _data twin row by row, and calls
// initTestCase once before them. If that one fails, the others are not run.
class TestDnsQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // MX entries are name, exchange and preference. The international name is registered in
        // its ASCII form, so a lookup of its Unicode spelling succeeds only if the client converts
        // it.
        QVERIFY2(m_dnsmasq.start({"example.test,mail.example.test,10", "example.test,backup.example.test,20",
                                  "xn--bcher-kva.test,mx.xn--bcher-kva.test,5"},
                                 {"--address=/nx.test/"}),
                 qPrintable(m_dnsmasq.output()));
    }

    // dnsmasq without upstream servers: it answers from its MX list, NXDOMAIN for what
    // --address leaves without an address, and REFUSED for every other name.
    void answersFromDnsmasq_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("records");
        // Listed in string order, because the test sorts the reported records before it compares
        // them.
        const QStringList two{"15 10 mail.example.test", "15 20 backup.example.test"};
        QTest::newRow("two MX") << "example.test" << 0 << two;
        // Upper case and a final dot must lead to the same two records as the plain spelling.
        QTest::newRow("question echoed in other case") << "EXAMPLE.Test." << 0 << two;
        QTest::newRow("IDN") << QStringLiteral("b\u00fccher.test") << 0 << QStringList{"15 5 mx.xn--bcher-kva.test"};
        QTest::newRow("NXDOMAIN") << "host.nx.test" << code(DnsError::NameError) << QStringList{};
        QTest::newRow("REFUSED") << "unknown.test" << code(DnsError::Refused) << QStringList{};
    }
    void answersFromDnsmasq()
    {
        QFETCH(QString, domain);
        QFETCH(int, error);
        QFETCH(QStringList, records);
        DnsQuery query;
        Completions done;
        done.attach(query);
        query.Addr = QStringLiteral("127.0.0.1");
        query.Port = m_dnsmasq.port();
        QVERIFY(query.MXLookup(domain));
        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(done.codes.first(), error);
        // The server's own RCODE has to come through unchanged as the completion code: both checks
        // use the same number, for instance 3 for NXDOMAIN.
        QCOMPARE(int(query.Response().rcode), error);
        QCOMPARE(query.ResponseANCount(), records.size());
        // dnsmasq's order is its own; the preferences say which comes first.
        std::sort(done.records.begin(), done.records.end());
        QCOMPARE(done.records, records);
    }

    // Count and flags are columns of their own, so a row can contradict its records. Flags 0x8180
    // mark a response without error; 0x8182 carries RCODE 2 in its low four bits, and 0x8380 adds
    // the TC bit, 0x0200.
    void readsWhatThePeerAnswers_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("kept");
        // The question "example.test" takes offsets 12 to 30; the first record starts at 30.
        const QByteArray alias = record(kToQuestion, 5, name("alias.example.net"));
        // The alias record starts at 30 with a 2-byte owner, 2 of type, 2 of class, 4 of TTL and 2
        // of length, so its data, the alias name, starts at 42.
        const QByteArray aliasName = u16(0xc000 | 42);
        // "alias" with its length byte fills offsets 42 to 47, so 48 is where "example.net"
        // begins. The exchange is the label "mx" plus a pointer to 48, which has to read as
        // mx.example.net.
        QTest::newRow("CNAME first, then MX")
            << alias + record(aliasName, 15, u16(5) + "\x02mx" + u16(0xc000 | 48)) << 2 << 0x8180 << 0
            << QStringList{"5 0 alias.example.net", "15 5 mx.example.net"};
        QTest::newRow("no answer records") << QByteArray() << 0 << 0x8180 << 0 << QStringList{};
        QTest::newRow("server failure") << QByteArray() << 0 << 0x8182 << code(DnsError::ServerFailure)
                                        << QStringList{};
        QTest::newRow("TC set") << mxRecord(10, "mx.example.test") << 1 << 0x8380 << code(DnsError::Truncated)
                                << QStringList{};
        // Three records are announced and none is there. The TC bit explains the gap, so the
        // result has to be Truncated and not BadAnswer.
        QTest::newRow("TC set, records cut off") << QByteArray() << 3 << 0x8380 << code(DnsError::Truncated)
                                                 << QStringList{};
        // The first record is complete, yet nothing is kept: an answer counts as a whole or not at
        // all.
        QTest::newRow("records cut off") << mxRecord(10, "mx.example.test") << 2 << 0x8180
                                         << code(DnsError::BadAnswer) << QStringList{};
        // The owner at offset 30 is the label "x" followed by a pointer back to 30. A reader that
        // followed pointers without a limit would not come to an end.
        QTest::newRow("looping name") << record("\x01x" + u16(0xc000 | 30), 15, u16(1) + kToQuestion) << 1 << 0x8180
                                      << code(DnsError::BadAnswer) << QStringList{};
        // The data is 5 bytes long: 2 of preference, 2 of pointer and the "!". The exchange ends
        // after 4, and the leftover byte makes the record invalid.
        QTest::newRow("MX data longer than its exchange") << record(kToQuestion, 15, u16(1) + kToQuestion + "!") << 1
                                                           << 0x8180 << code(DnsError::BadAnswer) << QStringList{};
    }
    void readsWhatThePeerAnswers()
    {
        QFETCH(QByteArray, records);
        QFETCH(int, count);
        QFETCH(int, flags);
        QFETCH(int, error);
        // This local hides the helper kept() inside this function. The helper has already been
        // applied by the time done.records is compared.
        QFETCH(QStringList, kept);
        Rig rig;
        QVERIFY(rig.start());
        auto &[peer, query, done] = rig;
        QVERIFY(query.MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        peer.send(peer.answer(records, count, quint16(flags)));
        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(done.codes.first(), error);
        QCOMPARE(done.records, kept);
    }

    // Each stray datagram arrives before the real answer, on the same socket, so the
    // client has read it by the time the answer completes the lookup.
    void ignoresWhatIsNotTheAnswer_data()
    {
        // The row name is also the value the test branches on. Its last branch has no condition,
        // so a new row without a branch of its own would end up as the short datagram.
        QTest::addColumn<QString>("stray");
        for (const char *stray : {"other ID", "other source port", "other source address", "other name asked",
                                  "other type asked", "QR not set", "two questions", "unreadable, other ID",
                                  "unreadable, other source port", "shorter than a header"})
            QTest::newRow(stray) << QString::fromLatin1(stray);
    }
    void ignoresWhatIsNotTheAnswer()
    {
        QFETCH(QString, stray);
        Rig rig;
        QVERIFY(rig.start());
        auto &[peer, query, done] = rig;
        QVERIFY(query.MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());

        // Each stray starts as a complete answer with preference 99 and is then spoiled in one
        // respect. If the client accepted it, the 99 would show up in the records.
        const QByteArray wrong = mxRecord(99, "wrong.example.test");
        QByteArray datagram = peer.answer(wrong, 1);
        QUdpSocket elsewhere;
        QUdpSocket *from = nullptr;
        if (stray == "other ID") {
            // Flipping one bit guarantees an ID that differs from the real one.
            datagram[1] = char(datagram[1] ^ 1);
        } else if (stray == "other source port") {
            QVERIFY(elsewhere.bind(QHostAddress(QHostAddress::LocalHost), 0));
            from = &elsewhere;
        } else if (stray == "other source address") {
            QVERIFY(elsewhere.bind(QHostAddress(QStringLiteral("127.0.0.2")), peer.port()));
            from = &elsewhere;
        } else if (stray == "other name asked") {
            // The changed name has the same length, so the record still follows at offset 30 and
            // its pointer still leads to a valid name.
            datagram = datagram.left(12) + name("example.tesu") + u16(15) + u16(1) + wrong;
        } else if (stray == "other type asked") {
            // The 14 name bytes put the question's type at offsets 26 and 27. Writing 1 to the low
            // byte turns MX (15) into A (1).
            datagram[12 + 14 + 1] = 1;
        } else if (stray == "QR not set") {
            datagram[2] = char(datagram[2] & 0x7f);
        } else if (stray == "two questions") {
            // Keeps ID and flags, sets the counts to two questions and one answer, then repeats
            // the 18-byte question: 14 of name, 2 of type and 2 of class.
            datagram = datagram.left(4) + u16(2) + u16(1) + datagram.mid(8, 4) + datagram.mid(12, 18)
                       + datagram.mid(12, 18) + wrong;
        } else if (stray == "unreadable, other ID") {
            // Two records announced and one present would end a lookup with BadAnswer. Under a
            // foreign ID it must not, so the client has to match the sender and ID before it
            // reports an unreadable answer.
            datagram = peer.answer(wrong, 2);
            datagram[1] = char(datagram[1] ^ 1);
        } else if (stray == "unreadable, other source port") {
            datagram = peer.answer(wrong, 2);
            QVERIFY(elsewhere.bind(QHostAddress(QHostAddress::LocalHost), 0));
            from = &elsewhere;
        } else {
            // One byte less than a DNS header.
            datagram = datagram.left(11);
        }
        if (from)
            peer.sendFrom(*from, datagram);
        else
            peer.send(datagram);
        peer.send(peer.answer(mxRecord(10, "right.example.test"), 1));

        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(done.codes.first(), 0);
        QCOMPARE(done.records, QStringList{"15 10 right.example.test"});
    }

    void anotherLookupReplacesTheFirst()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto &[peer, query, done] = rig;
        QVERIFY(query.MXLookup(QStringLiteral("first.test")));
        QVERIFY(peer.takeQuery());
        // Copied because the next takeQuery() replaces the peer's query. The answer below is built
        // now for the same reason: later it would carry the second query's ID and question.
        const QNetworkDatagram first = peer.query();
        const QByteArray firstAnswer = peer.answer(mxRecord(1, "first.example.test"), 1);

        QVERIFY(query.MXLookup(QStringLiteral("example.test")));
        // One socket is left as soon as MXLookup returns, so the replaced lookup does not keep its
        // own.
        QCOMPARE(query.findChildren<QUdpSocket *>().size(), 1);
        QVERIFY(peer.takeQuery());
        QVERIFY(peer.query().senderPort() != first.senderPort());
        // The first answer, where the first query came from and where the second did.
        peer.send(firstAnswer);
        peer.send(firstAnswer);
        peer.send(peer.answer(mxRecord(2, "second.example.test"), 1));

        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(done.codes.first(), 0);
        QCOMPARE(done.records, QStringList{"15 2 second.example.test"});
    }

    void cancelEndsTheLookupQuietly()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto &[peer, query, done] = rig;
        QVERIFY(query.MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        QVERIFY(done.codes.isEmpty());  // silence: the client keeps waiting
        // Built before the cancel and before the next query is taken, so it keeps the ID of the
        // cancelled lookup.
        const QByteArray cancelled = peer.answer(mxRecord(1, "cancelled.example.test"), 1);
        query.Cancel();
        QVERIFY(query.findChildren<QUdpSocket *>().isEmpty());
        peer.send(cancelled);

        // The next lookup completes, and is the only completion.
        QVERIFY(query.MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        // Same peer and same question as the new lookup, so the ID is what tells this answer
        // apart.
        peer.send(cancelled);
        peer.send(peer.answer(mxRecord(2, "next.example.test"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(done.records, QStringList{"15 2 next.example.test"});
    }

    void destroyingTheClientEndsTheLookupQuietly()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        int calls = 0;
        auto *doomed = new DnsQuery;
        doomed->OnRequestDone = [&calls](DnsQuery *, int) { ++calls; };
        doomed->Addr = peer.address();
        doomed->Port = peer.port();
        QVERIFY(doomed->MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        // The guarded pointer turns null when the socket is destroyed, which shows below that the
        // socket went together with its client.
        const QPointer<QUdpSocket> socket = doomed->findChild<QUdpSocket *>();
        QVERIFY(socket);
        delete doomed;
        QVERIFY(socket.isNull());
        peer.send(peer.answer(mxRecord(1, "late.example.test"), 1));

        // The second client's completion proves that the event loop has run since the late answer
        // was sent, so a stray call to the first handler would have been counted by then.
        DnsQuery next;
        Completions done;
        done.attach(next);
        next.Addr = peer.address();
        next.Port = peer.port();
        QVERIFY(next.MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        peer.send(peer.answer(mxRecord(2, "next.example.test"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(calls, 0);
    }

    // The handler may start the next lookup, delete the client, or both; each socket
    // is gone once the event loop has run, and no completion comes twice.
    void handlerMayLookUpAgainOrDelete_data()
    {
        QTest::addColumn<bool>("again");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("look up again") << true << false;
        QTest::newRow("delete the client") << false << true;
        QTest::newRow("look up again, then delete the client") << true << true;
    }
    void handlerMayLookUpAgainOrDelete()
    {
        QFETCH(bool, again);
        QFETCH(bool, destroy);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        auto *client = new DnsQuery;
        const QPointer<DnsQuery> watch(client);
        QList<int> codes;
        QStringList records;
        QPointer<QUdpSocket> secondSocket;
        bool restarted = false;
        // The delete has to come last, because neither the sender nor the handler's captures may
        // be touched after it. The size check limits the restart to the first completion;
        // otherwise each completion would start another lookup.
        client->OnRequestDone = [&](DnsQuery *sender, int error) {
            codes << error;
            records = kept(*sender);
            if (again && codes.size() == 1) {
                restarted = sender->MXLookup(QStringLiteral("example.test"));
                secondSocket = sender->findChild<QUdpSocket *>();
            }
            if (destroy)
                delete sender;
        };
        client->Addr = peer.address();
        client->Port = peer.port();
        QVERIFY(client->MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        // Fetched while the lookup is still waiting for its answer, when the socket is sure to
        // exist.
        const QPointer<QUdpSocket> firstSocket = client->findChild<QUdpSocket *>();
        peer.send(peer.answer(QByteArray(), 0, 0x8183));
        QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 1, kWaitMs);
        QCOMPARE(codes.first(), code(DnsError::NameError));
        // Waited for and not checked at once, since the socket may outlive the handler until the
        // event loop gets to delete it.
        QTRY_VERIFY_WITH_TIMEOUT(firstSocket.isNull(), kWaitMs);
        QCOMPARE(restarted, again);
        QCOMPARE(watch.isNull(), destroy);

        if (again) {
            // Deleting the client took the second lookup's socket with it.
            QCOMPARE(secondSocket.isNull(), destroy);
            // The second query has been sent even if the client was deleted right after it. It
            // must be taken here, or the next client's takeQuery() would receive it in place of
            // its own.
            QVERIFY(peer.takeQuery());
            peer.send(peer.answer(mxRecord(7, "again.example.test"), 1));
            if (!destroy) {
                QTRY_COMPARE_WITH_TIMEOUT(codes.size(), 2, kWaitMs);
                QCOMPARE(codes.at(1), 0);
                QCOMPARE(records, QStringList{"15 7 again.example.test"});
                QTRY_VERIFY_WITH_TIMEOUT(secondSocket.isNull(), kWaitMs);
            }
        }
        if (destroy) {
            // A lookup of another client on the same peer is the barrier for stray completions.
            DnsQuery next;
            Completions done;
            done.attach(next);
            next.Addr = peer.address();
            next.Port = peer.port();
            QVERIFY(next.MXLookup(QStringLiteral("example.test")));
            QVERIFY(peer.takeQuery());
            peer.send(peer.answer(QByteArray(), 0));
            QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
            QCOMPARE(codes.size(), 1);
        }
        // Null if the handler has deleted the client, and deleting null does nothing. Otherwise
        // the client is freed here.
        delete watch.data();
    }

    void refusesWhatCannotBeSent_data()
    {
        // Each row has one bad field next to a good one, so the refusal can be put down to that
        // field. An empty label would encode as the zero byte that ends a name, and 64 does not
        // fit into a label's six length bits.
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("domain");
        QTest::newRow("host name, not an address") << "dns.example" << "example.test";
        QTest::newRow("no address") << "" << "example.test";
        QTest::newRow("empty label") << "127.0.0.1" << "example..test";
        QTest::newRow("label of 64 bytes") << "127.0.0.1" << QString(64, 'a') + ".test";
    }
    void refusesWhatCannotBeSent()
    {
        QFETCH(QString, addr);
        QFETCH(QString, domain);
        DnsQuery query;
        Completions done;
        done.attach(query);
        query.Addr = addr;
        // A refusal shows in the return value alone: no socket is opened and the handler is not
        // called.
        QVERIFY(!query.MXLookup(domain));
        QVERIFY(query.findChildren<QUdpSocket *>().isEmpty());
        QVERIFY(done.codes.isEmpty());
    }

    void asksAnIpv6Server()
    {
        ScriptedPeer peer;
        // Needs an IPv6 loopback address on the machine.
        QVERIFY(peer.listen(QHostAddress(QHostAddress::LocalHostIPv6)));
        DnsQuery query;
        Completions done;
        done.attach(query);
        query.Addr = QStringLiteral("::1");
        query.Port = peer.port();
        QVERIFY(query.MXLookup(QStringLiteral("example.test")));
        QVERIFY(peer.takeQuery());
        QCOMPARE(peer.query().senderAddress().protocol(), QAbstractSocket::IPv6Protocol);
        peer.send(peer.answer(mxRecord(3, "six.example.test"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(done.codes.size(), 1, kWaitMs);
        QCOMPARE(done.codes.first(), 0);
        QCOMPARE(done.records, QStringList{"15 3 six.example.test"});
    }

private:
    // Started once in initTestCase and used by the rows of answersFromDnsmasq.
    Dnsmasq m_dnsmasq;
};

// The guiless main creates a QCoreApplication, which supplies the event loop for the sockets and
// needs no display.
QTEST_GUILESS_MAIN(TestDnsQuery)
#include "tst_dnsquery.moc"
