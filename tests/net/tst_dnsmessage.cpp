/*
 * Checks the DNS message code, ParseDnsResponse, BuildMxQuery and AnswersMxQuery, against messages
 * put together byte by byte. Small helpers append big-endian fields, names, questions and records,
 * and larger ones join these into whole answers whose compression pointers depend on exact
 * offsets. The helpers do not check their input, so the same ones yield both well-formed messages
 * and broken ones. Each test is driven by a table: a _data slot fills the rows, and the slot of
 * the same name runs once per row. No network is used.
 */
#include "DnsMessage.h"

#include <QTest>

using namespace qvzip::net;

namespace {

// High byte first, as DNS sends its integers: 15 becomes 00 0f. The mask and shift leave each half
// within one byte.
QByteArray u16(quint16 v)
{
    const char bytes[2] = {char(v >> 8), char(v & 0xff)};
    // The explicit length matters, since most fields here hold a zero byte and a plain C string
    // would stop at it.
    return QByteArray(bytes, 2);
}

// The upper half goes first and the cast of v drops all but its low 16 bits, so 3600 (0x0e10)
// becomes 00 00 0e 10.
QByteArray u32(quint32 v)
{
    return u16(quint16(v >> 16)) + u16(quint16(v));
}

// A name written out label by label; "" is the root.
QByteArray name(const QByteArray &dotted)
{
    QByteArray out;
    // Splitting an empty array gives one empty label. Without this check the root would come out
    // as two zero bytes, a length of 0 and then the terminator, instead of one.
    if (!dotted.isEmpty()) {
        for (const QByteArray &label : dotted.split('.'))
            out += char(label.size()) + label;
    }
    return out + '\0';
}

// Takes the labels as a list, so a label may itself hold a dot, which name() would split. Lengths
// are not checked, which lets rows write a label of 64 bytes. With terminated false the closing
// zero byte is left off, so that a pointer can follow and continue the name.
QByteArray labels(const QList<QByteArray> &parts, bool terminated = true)
{
    QByteArray out;
    for (const QByteArray &label : parts)
        out += char(label.size()) + label;
    return terminated ? out + '\0' : out;
}

// A compression pointer is two bytes with the top two bits set and the offset from the start of
// the message in the other 14, so ptr(12) is c0 0c. The offset must stay below 0x4000 or it would
// run into the marker bits.
QByteArray ptr(int offset)
{
    return u16(quint16(0xc000 | offset));
}

// Twelve bytes. The four counts are written as given and are not tied to what the caller appends,
// so a row can promise more records than it holds.
QByteArray header(quint16 id, quint16 flags, quint16 qd, quint16 an, quint16 ns = 0, quint16 ar = 0)
{
    return u16(id) + u16(flags) + u16(qd) + u16(an) + u16(ns) + u16(ar);
}

// Defaults to type 15 (MX) and class 1 (IN). For "example.test" this gives 14 bytes of name and 4
// of type and class, 18 in all, so the first record after it starts at offset 30.
QByteArray question(const QByteArray &dottedName, quint16 type = 15, quint16 rclass = 1)
{
    return name(dottedName) + u16(type) + u16(rclass);
}

// The owner must already be encoded, as a name or a pointer. Ten fixed bytes lie between owner and
// data: type 2, class 2, TTL 4, length 2. The length is taken from rdata, so rows that need a
// false one write the record out by hand.
QByteArray record(const QByteArray &owner, quint16 type, const QByteArray &rdata, quint32 ttl = 3600,
                  quint16 rclass = 1)
{
    return owner + u16(type) + u16(rclass) + u32(ttl) + u16(quint16(rdata.size())) + rdata;
}

QByteArray mxData(quint16 preference, const QByteArray &exchange)
{
    return u16(preference) + exchange;
}

constexpr quint16 kAnswerFlags = 0x8180;  // QR, RD, RA, RCODE 0

// The question name sits at offset 12 in every message below.
const QByteArray kToQuestion = ptr(12);

// Flattens a record to one line, so that a failed comparison shows every field at once. A record
// without a target ends in a space, which the expected strings must repeat.
QString describe(const DnsRecord &r)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6").arg(r.name).arg(r.type).arg(r.rclass).arg(r.ttl).arg(r.preference).arg(
        r.target);
}

// Three MX records, each exchange compressed: against the question, and the last one
// through a chain of two pointers (the second exchange's suffix is the first's).
QByteArray compressedMxAnswer()
{
    QByteArray m = header(0x4242, kAnswerFlags, 1, 3) + question("example.test");
    // Offset of the first exchange: 30 bytes so far, then 2 of owner pointer, 10 of fixed fields
    // and 2 of preference, giving 44. The third record points there, and the name found there ends
    // in a pointer to offset 12. It must be computed before the first record is appended.
    const int mailAt = int(m.size()) + 2 + 10 + 2;
    m += record(kToQuestion, 15, mxData(10, "\x04mail" + kToQuestion));
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // \x06 escape.
    m += record(kToQuestion, 15, mxData(20, "\x06" "backup" + kToQuestion));
    m += record(kToQuestion, 15, mxData(5, "\x03mx2" + ptr(mailAt)), 60);
    return m;
}

QByteArray cnameThenMxAnswer()
{
    QByteArray m = header(7, kAnswerFlags, 1, 2) + question("example.test");
    // Offset of the CNAME's data, 30 + 2 + 10 = 42, where alias.example.net is written out in
    // full. The MX record uses it as its owner, and its exchange points 6 bytes further, past the
    // length byte and five letters of "alias", to reach example.net.
    const int aliasAt = int(m.size()) + 2 + 10;
    m += record(kToQuestion, 5, name("alias.example.net"));
    m += record(ptr(aliasAt), 15, mxData(1, "\x02mx" + ptr(aliasAt + 6)));
    return m;
}

// As dnsmasq 2.90 answers "MX example.test" given two --mx-host options.
const QByteArray kDnsmasqAnswer = QByteArray::fromHex(
    "123485800001000200000000076578616d706c65047465737400000f0001c00c000f00010000000000170014066261636b75"
    "70076578616d706c65047465737400c00c000f0001000000000015000a046d61696c076578616d706c65047465737400");

// Writes `present` MX records under a header that claims `counted`, so the two can disagree.
// Record i has preference i and exchange 100+i under example.test, which tells a reader which
// records were kept. brokenAt is an index from 0; the default of -1 breaks none.
QByteArray manyMxAnswer(int present, int counted, int brokenAt = -1)
{
    QByteArray m = header(1, kAnswerFlags, 1, quint16(counted)) + question("example.test");
    for (int i = 0; i < present; ++i) {
        // The length byte is fixed at 3, so 100 + i must keep three digits, which holds for i up
        // to 899.
        const QByteArray exchange = "\x03" + QByteArray::number(100 + i) + kToQuestion;
        QByteArray rdata = mxData(quint16(i), exchange);
        if (i == brokenAt)
            rdata += '\0';  // a byte the exchange name does not account for
        m += record(kToQuestion, 15, rdata);
    }
    return m;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each test once per row of its
// _data slot. QFETCH looks columns up by name, so names and types must agree between the two.
class TestDnsMessage : public QObject {
    Q_OBJECT
private slots:
    void readsAnswers_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("rcode");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("questionName");
        QTest::addColumn<int>("answerCount");
        QTest::addColumn<QStringList>("records");

        // The preferences run 10, 20, 5, so a parser that sorted its answers would fail this row.
        QTest::newRow("MX records, compressed, in the order sent")
            << compressedMxAnswer() << 0 << false << "example.test" << 3
            << QStringList{"example.test 15 1 3600 10 mail.example.test",
                           "example.test 15 1 3600 20 backup.example.test",
                           "example.test 15 1 60 5 mx2.mail.example.test"};
        QTest::newRow("CNAME, then MX of its target")
            << cnameThenMxAnswer() << 0 << false << "example.test" << 2
            << QStringList{"example.test 5 1 3600 0 alias.example.net", "alias.example.net 15 1 3600 1 mx.example.net"};
        // Here the exchanges are written out in full, with only the owners compressed, and the TTL
        // is 0.
        QTest::newRow("dnsmasq's answer") << kDnsmasqAnswer << 0 << false << "example.test" << 2
                                          << QStringList{"example.test 15 1 0 20 backup.example.test",
                                                         "example.test 15 1 0 10 mail.example.test"};
        QTest::newRow("no answer records")
            << header(9, kAnswerFlags, 1, 0) + question("example.test") << 0 << false << "example.test" << 0
            << QStringList{};
        // The exchange is a single zero byte, and the root must read as "." rather than as an
        // empty target.
        QTest::newRow("null MX: the exchange is the root")
            << header(9, kAnswerFlags, 1, 1) + question("example.test") + record(kToQuestion, 15, mxData(0, name("")))
            << 0 << false << "example.test" << 1 << QStringList{"example.test 15 1 3600 0 ."};
        // The SOA's owner points to offset 15, past the header and the 3 bytes of the label "nx",
        // so it reads example.test. The record is walked over but must not show up among the
        // answers, hence a count of 0.
        QTest::newRow("NXDOMAIN, SOA in the authority section")
            << header(9, 0x8183, 1, 0, 1) + question("nx.example.test")
                   + record(ptr(15), 6, name("ns.example.test") + name("root.example.test") + QByteArray(20, '\1'))
            << 3 << false << "nx.example.test" << 0 << QStringList{};
        QTest::newRow("TC set") << header(9, 0x8380, 1, 0) + question("example.test") << 0 << true << "example.test" << 0
                                << QStringList{};
        // Preference stays 0 and the target empty for these types. The text record's data ends in
        // pointer bytes that must not be followed. The last record, of type 41, is in the
        // additional section and so is not part of the three answers.
        QTest::newRow("other types keep owner, type, class and TTL only")
            << header(9, kAnswerFlags, 1, 3, 0, 1) + question("example.test")
                   + record(kToQuestion, 1, QByteArray::fromHex("c0000201"))
                   + record(kToQuestion, 16, "\x05" "hello" + kToQuestion, 5)
                   + record(kToQuestion, 28, QByteArray(16, '\0'), 7, 3) + name("") + u16(41) + u16(1232) + u32(0)
                   + u16(0)
            << 0 << false << "example.test" << 3
            << QStringList{"example.test 1 1 3600 0 ", "example.test 16 1 5 0 ", "example.test 28 3 7 0 "};
        // Escapes are a backslash and three decimal digits, so a dot inside a label (46) becomes
        // \046 and cannot be taken for a separator. The two-byte label needs an explicit size
        // because it starts with a zero byte.
        QTest::newRow("label bytes that are not plain text are escaped")
            << header(9, kAnswerFlags, 1, 0) + labels({"a.b", "c d", "\\", QByteArray("\0\xff", 2), "MiXed"})
                   + u16(15) + u16(1)
            << 0 << false << R"(a\046b.c\032d.\092.\000\255.MiXed)" << 0 << QStringList{};
        // Three labels of 63 bytes take 64 each with their length byte, the one of 61 takes 62,
        // and the end takes 1: 192 + 62 + 1 = 255, the longest name DNS allows.
        QTest::newRow("name of 255 bytes")
            << header(9, kAnswerFlags, 1, 0)
                   + labels({QByteArray(63, 'a'), QByteArray(63, 'b'), QByteArray(63, 'c'), QByteArray(61, 'd')})
                   + u16(15) + u16(1)
            << 0 << false
            << QString(63, 'a') + '.' + QString(63, 'b') + '.' + QString(63, 'c') + '.' + QString(61, 'd') << 0
            << QStringList{};
    }
    void readsAnswers()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, rcode);
        QFETCH(bool, truncated);
        QFETCH(QString, questionName);
        QFETCH(int, answerCount);
        QFETCH(QStringList, records);

        QString why;
        const std::optional<DnsResponse> response = ParseDnsResponse(datagram, &why);
        QVERIFY2(response.has_value(), qPrintable(why));
        QVERIFY(response->isResponse);
        QCOMPARE(int(response->rcode), rcode);
        QCOMPARE(response->truncated, truncated);
        QCOMPARE(response->questionCount, 1);
        QCOMPARE(response->questionName, questionName);
        QCOMPARE(response->questionType, quint16(15));
        QCOMPARE(response->questionClass, kDnsClassIN);
        // answerCount comes from the header count, while answers holds the records kept; the two
        // differ once there are more than kMaxKeptAnswers.
        QCOMPARE(response->answerCount, answerCount);
        QStringList got;
        for (const DnsRecord &r : response->answers)
            got << describe(r);
        QCOMPARE(got, records);
    }

    void refusesMalformed_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        // h1 announces a question and no answers, h1a one answer as well. Rows put the fault right
        // after them, so that the name under test starts at offset 12 or the record at offset 30.
        const QByteArray h1 = header(1, kAnswerFlags, 1, 0);
        const QByteArray h1a = header(1, kAnswerFlags, 1, 1);
        const QByteArray q = question("example.test");
        const QByteArray typeClass = u16(15) + u16(1);

        QTest::newRow("empty") << QByteArray();
        QTest::newRow("shorter than a header") << header(1, kAnswerFlags, 0, 0).chopped(1);
        QTest::newRow("question name cut off") << h1 + "\x07" "exam";
        QTest::newRow("question without type and class") << h1 + name("example.test") + u16(15);
        QTest::newRow("pointer cut off") << h1 + "\x01" "a\xc0";
        // The name at 12 points to 14 and the one at 14 back to 12, so following them without a
        // limit would never end.
        QTest::newRow("pointer loop a->b->a") << h1 + ptr(14) + ptr(12) + typeClass;
        QTest::newRow("pointer to itself") << h1 + ptr(12) + typeClass;
        // The pointer takes 12 and 13, type and class 14 to 17, so offset 18 holds a valid name.
        // It is refused only because the pointer leads forward.
        QTest::newRow("pointer forward to a good name") << h1 + ptr(18) + typeClass + name("a");
        QTest::newRow("pointer back into its own labels") << h1 + "\x01" "a" + ptr(12) + typeClass;
        // The owner starts at 12 + 18 = 30 and its pointer leads back to that same offset, which
        // would repeat the label x forever.
        QTest::newRow("owner pointing back into its own labels")
            << h1a + q + "\x01x" + ptr(30) + u16(1) + u16(1) + u32(0) + u16(0);
        QTest::newRow("label of 64 bytes") << h1 + labels({QByteArray(64, 'a')}) + typeClass;
        // The top two bits of a length byte choose its kind: 00 a label, 11 a pointer. 0x81 starts
        // with 10, which is neither, so it must not be taken for a length.
        QTest::newRow("reserved label type 10") << h1 + QByteArray("\x81" "a\0", 3) + typeClass;
        QTest::newRow("name of 256 bytes")
            << h1 + labels({QByteArray(63, 'a'), QByteArray(63, 'b'), QByteArray(63, 'c'), QByteArray(62, 'd')})
                   + typeClass;
        // The question name alone is legal at 193 bytes. The owner adds a label of 64 bytes in
        // front, giving 257, so the limit must be applied to the expanded name and not to the
        // bytes stored at one place.
        QTest::newRow("name over 255 bytes through a pointer")
            << h1a + labels({QByteArray(63, 'a'), QByteArray(63, 'b'), QByteArray(63, 'c')}) + typeClass
                   + record(labels({QByteArray(63, 'x')}, false) + kToQuestion, 1, "\1\2\3\4");
        QTest::newRow("more questions than sent") << header(1, kAnswerFlags, 2, 0) + q;
        QTest::newRow("more answers than sent")
            << header(1, kAnswerFlags, 1, 2) + q + record(kToQuestion, 15, mxData(1, "\x02mx" + kToQuestion));
        QTest::newRow("authority count past the end") << header(1, 0x8183, 1, 0, 1) + q;
        QTest::newRow("additional count past the end") << header(1, kAnswerFlags, 1, 0, 0, 3) + q + name("") + u16(41);
        QTest::newRow("record data past the end") << h1a + q + kToQuestion + u16(1) + u16(1) + u32(0) + u16(100) + "abcd";
        QTest::newRow("record header cut off") << h1a + q + kToQuestion + u16(15) + u16(1);
        QTest::newRow("MX data longer than its exchange")
            << h1a + q + record(kToQuestion, 15, mxData(1, "\x02mx" + kToQuestion) + "!");
        // The stated length of 5 covers the preference and only 3 bytes of the exchange. The rest
        // does lie within the datagram, so checking against the datagram's end alone would let
        // this through.
        QTest::newRow("MX exchange running past its data")
            << h1a + q + kToQuestion + u16(15) + u16(1) + u32(0) + u16(5) + mxData(1, "\x04mail" + kToQuestion);
        QTest::newRow("MX data of a preference only") << h1a + q + record(kToQuestion, 15, u16(10));
        QTest::newRow("CNAME data longer than its name")
            << h1a + q + record(kToQuestion, 5, name("alias.example.net") + QByteArray(2, '\0'));
        // The sum is header 12, question 18, owner and fixed fields 12, and data 4, so the pointer
        // leads to offset 46, just after its own record, where a valid name stands.
        QTest::newRow("MX exchange with a forward pointer")
            << h1a + q + record(kToQuestion, 15, mxData(1, ptr(12 + 18 + 12 + 4))) + name("mx");
        QTest::newRow("an answer record cut off after the fiftieth") << manyMxAnswer(55, 60);
        // Index 55 is past the records that are kept, yet its extra data byte must still fail the
        // whole message: records beyond the limit are checked, not skipped.
        QTest::newRow("an unreadable answer after the fiftieth") << manyMxAnswer(60, 60, 55);
    }
    void refusesMalformed()
    {
        QFETCH(QByteArray, datagram);
        QString why;
        const std::optional<DnsResponse> response = ParseDnsResponse(datagram, &why);
        // If a message is wrongly accepted, the failure shows its first answer; value(0) gives a
        // default record when there are none.
        QVERIFY2(!response.has_value(), qPrintable(describe(response ? response->answers.value(0) : DnsRecord{})));
        QVERIFY(!why.isEmpty());
    }

    // Every record is counted, so a good answer cut anywhere must be refused, never
    // read on into memory that is not the datagram's.
    void refusesEveryTruncation_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("MX, compressed") << compressedMxAnswer();
        QTest::newRow("CNAME then MX") << cnameThenMxAnswer();
        QTest::newRow("dnsmasq's answer") << kDnsmasqAnswer;
    }
    void refusesEveryTruncation()
    {
        QFETCH(QByteArray, datagram);
        // The whole message must parse first. Otherwise a parser that refused everything would
        // pass the loop below.
        QVERIFY(ParseDnsResponse(datagram).has_value());
        for (qsizetype length = 0; length < datagram.size(); ++length) {
            // A copy of exactly `length` bytes, so a read past it is a read past a buffer.
            const QByteArray cut = datagram.left(length);
            QVERIFY2(!ParseDnsResponse(cut).has_value(), qPrintable(QStringLiteral("parsed at %1 bytes").arg(length)));
        }
    }

    void keepsAtMostFiftyAnswers_data()
    {
        QTest::addColumn<int>("records");
        // 50 and 51 lie on either side of the limit. Each row needs at least kMaxKeptAnswers
        // records, since the test expects exactly that many to be kept.
        QTest::newRow("50") << 50;
        QTest::newRow("51") << 51;
        QTest::newRow("300") << 300;
    }
    void keepsAtMostFiftyAnswers()
    {
        QFETCH(int, records);
        const std::optional<DnsResponse> response = ParseDnsResponse(manyMxAnswer(records, records));
        QVERIFY(response.has_value());
        QCOMPARE(response->answerCount, records);
        QCOMPARE(response->answers.size(), kMaxKeptAnswers);
        // Matching preference and exchange to the index shows that the first records are kept, in
        // order, and not the last or best ones.
        for (int i = 0; i < kMaxKeptAnswers; ++i) {
            QCOMPARE(response->answers.at(i).preference, quint16(i));
            QCOMPARE(response->answers.at(i).target, QStringLiteral("%1.example.test").arg(100 + i));
        }
    }

    void buildsQuery_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QByteArray>("expected");
        // Spelled out as hex so that this row does not depend on the helpers: ID beef, flags 0100
        // (only recursion desired), one question, then the name, type 15 and class 1.
        const QByteArray exampleTest = QByteArray::fromHex("beef01000001000000000000076578616d706c650474657374"
                                                           "00000f0001");
        QTest::newRow("plain") << "example.test" << exampleTest;
        QTest::newRow("trailing dot") << "example.test." << exampleTest;
        QTest::newRow("case kept") << "Mail.EXAMPLE.test"
                                   << header(0xbeef, 0x0100, 1, 0) + question("Mail.EXAMPLE.test");
        // The capital B is folded to lower case on the way to punycode, while a plain ASCII name,
        // as in the row above, keeps its case.
        QTest::newRow("IDN as punycode") << QStringLiteral("B\u00fccher.example")
                                         << header(0xbeef, 0x0100, 1, 0) + question("xn--bcher-kva.example");
        // U+3002 counts as a dot both between labels and at the end, where it is dropped like an
        // ordinary trailing dot.
        QTest::newRow("ideographic full stop") << QStringLiteral("b\u00fccher\u3002example\u3002")
                                               << header(0xbeef, 0x0100, 1, 0) + question("xn--bcher-kva.example");
        const QByteArray longest = QByteArray(63, 'a') + '.' + QByteArray(63, 'b') + '.' + QByteArray(63, 'c') + '.'
                                   + QByteArray(61, 'd');
        QTest::newRow("label of 63, name of 255 bytes")
            << QString::fromLatin1(longest) << header(0xbeef, 0x0100, 1, 0) + question(longest);
    }
    void buildsQuery()
    {
        QFETCH(QString, domain);
        QFETCH(QByteArray, expected);
        const QByteArray query = BuildMxQuery(0xbeef, domain);
        QCOMPARE(query.toHex(), expected.toHex());
        // The query reads back as itself, and its answer (QR set) as one to it.
        std::optional<DnsResponse> read = ParseDnsResponse(query);
        QVERIFY(read.has_value());
        QVERIFY(!read->isResponse);
        QVERIFY(!AnswersMxQuery(*read, 0xbeef, domain));
        QByteArray answer = query;
        // Byte 2 is the high byte of the flags, after the two of the ID. It goes from 01 to 81,
        // which sets QR and leaves recursion desired as it was. Nothing else changes, so QR alone
        // decides the match.
        answer[2] = char(0x81);
        read = ParseDnsResponse(answer);
        QVERIFY(read.has_value());
        QVERIFY(AnswersMxQuery(*read, 0xbeef, domain));
    }

    // An empty array is how BuildMxQuery reports failure. The root is refused too, although it
    // could be encoded; one trailing dot is accepted, two are not.
    void refusesUnwritableNames_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::newRow("empty") << "";
        QTest::newRow("root only") << ".";
        QTest::newRow("two dots") << "..";
        QTest::newRow("empty label inside") << "a..b";
        QTest::newRow("leading dot") << ".example.test";
        QTest::newRow("two trailing dots") << "example.test..";
        QTest::newRow("label of 64") << QString(64, 'a') + ".test";
        QTest::newRow("name of 256 bytes")
            << QString(63, 'a') + '.' + QString(63, 'b') + '.' + QString(63, 'c') + '.' + QString(62, 'd');
        // Only 61 characters as typed, but the encoded label needs "xn--", the 60 letters, a
        // hyphen and at least one more character, which is over 63.
        QTest::newRow("IDN label over 63 once in punycode") << QStringLiteral("\u00fc") + QString(60, 'a') + ".test";
        QTest::newRow("IDN that IDNA refuses") << QStringLiteral("b\u00fc cher.example");
    }
    void refusesUnwritableNames()
    {
        QFETCH(QString, domain);
        QVERIFY(BuildMxQuery(1, domain).isEmpty());
    }

    void matchesTheQuestion_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<bool>("answers");
        const QByteArray h = header(77, kAnswerFlags, 1, 0);
        QTest::newRow("same") << h + question("example.test") << "example.test" << true;
        QTest::newRow("other ASCII case") << h + question("EXAMPLE.test") << "example.TEST" << true;
        QTest::newRow("trailing dot on the domain") << h + question("example.test") << "example.test." << true;
        QTest::newRow("IDN echoed as punycode") << h + question("xn--bcher-kva.example")
                                                << QStringLiteral("B\u00fccher.example") << true;
        // The test always asks about ID 77, so this row differs in the ID alone.
        QTest::newRow("other ID") << header(78, kAnswerFlags, 1, 0) + question("example.test") << "example.test"
                                  << false;
        QTest::newRow("QR not set") << header(77, 0x0100, 1, 0) + question("example.test") << "example.test" << false;
        QTest::newRow("two questions") << header(77, kAnswerFlags, 2, 0) + question("example.test")
                                              + question("example.test")
                                       << "example.test" << false;
        QTest::newRow("no question") << header(77, kAnswerFlags, 0, 0) << "example.test" << false;
        QTest::newRow("type A") << h + question("example.test", 1) << "example.test" << false;
        QTest::newRow("class CH") << h + question("example.test", 15, 3) << "example.test" << false;
        QTest::newRow("other name") << h + question("example.tes") << "example.test" << false;
        QTest::newRow("a subdomain") << h + question("mail.example.test") << "example.test" << false;
        // A single label of 12 bytes whose text looks like the domain. Label boundaries count, not
        // just the characters.
        QTest::newRow("one label holding a dot") << h + labels({"example.test"}) + u16(15) + u16(1) << "example.test"
                                                 << false;
        // The label a.b is presented as a\046b, exactly the text given as the domain, and still
        // must not match. Comparing the presented question name with the domain as text would
        // therefore be wrong.
        QTest::newRow("escaped text is not an escape") << h + labels({"a.b"}) + u16(15) + u16(1) << R"(a\046b)"
                                                       << false;
    }
    void matchesTheQuestion()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, domain);
        QFETCH(bool, answers);
        const std::optional<DnsResponse> response = ParseDnsResponse(datagram);
        // Every row must parse, so a false result comes from the matching and not from a refused
        // message.
        QVERIFY(response.has_value());
        QCOMPARE(AnswersMxQuery(*response, 77, domain), answers);
    }
};

// Runs the tests with a core application only, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDnsMessage)
#include "tst_dnsmessage.moc"
