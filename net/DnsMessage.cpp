#include "DnsMessage.h"

#include <QUrl>

namespace qvzip::net {

namespace {

constexpr qsizetype kHeaderSize = 12;
constexpr int kMaxLabel = 63;
constexpr int kMaxNameWire = 255;  // length bytes and labels, the root's zero included

constexpr quint16 kFlagResponse = 0x8000;
constexpr quint16 kFlagTruncated = 0x0200;
constexpr quint16 kFlagRecursionDesired = 0x0100;

// The labels of `domain` as the query carries them. ASCII is sent as written (DNS
// names are bytes; the server compares them without regard to case); anything else
// goes through IDNA first. Empty when the domain cannot be a DNS name.
QList<QByteArray> domainLabels(const QString &domain)
{
    bool ascii = true;
    for (QChar c : domain) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    QByteArray name = ascii ? domain.toLatin1() : QUrl::toAce(domain);
    // One trailing dot only says the name is absolute; after IDNA, since an
    // ideographic full stop at the end becomes one.
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return {};
    const QList<QByteArray> labels = name.split('.');
    int wire = 1;
    for (const QByteArray &label : labels) {
        if (label.isEmpty() || label.size() > kMaxLabel)
            return {};
        wire += 1 + int(label.size());
    }
    if (wire > kMaxNameWire)
        return {};
    return labels;
}

void appendLabelText(QString &text, QByteArrayView label)
{
    for (char ch : label) {
        const uchar b = uchar(ch);
        if (b > 0x20 && b < 0x7f && b != '.' && b != '\\') {
            text += QLatin1Char(ch);
        } else {
            text += QLatin1Char('\\');
            text += QLatin1Char(char('0' + b / 100));
            text += QLatin1Char(char('0' + b / 10 % 10));
            text += QLatin1Char(char('0' + b % 10));
        }
    }
}

QString labelsText(const QList<QByteArray> &labels)
{
    QString text;
    for (const QByteArray &label : labels) {
        if (!text.isEmpty())
            text += QLatin1Char('.');
        appendLabelText(text, label);
    }
    return text;
}

bool equalIgnoringAsciiCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// A cursor over the datagram. Every read checks the bounds first; the first failure
// keeps its reason and everything after it fails too.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype pos() const { return m_pos; }
    const QString &why() const { return m_why; }

    bool fail(const QString &why)
    {
        if (m_why.isEmpty())
            m_why = why;
        return false;
    }

    bool need(qsizetype count, const char *what)
    {
        if (count <= m_bytes.size() - m_pos)
            return true;
        return fail(QStringLiteral("%1 runs past the end of the datagram").arg(QLatin1String(what)));
    }

    quint16 u16()
    {
        const quint16 v = quint16(uchar(m_bytes[m_pos]) << 8 | uchar(m_bytes[m_pos + 1]));
        m_pos += 2;
        return v;
    }

    quint32 u32()
    {
        const quint32 high = u16();
        return high << 16 | u16();
    }

    void skip(qsizetype count) { m_pos += count; }

    // A name at the cursor; the cursor ends up after the name as it sits here, not
    // where its pointers led. Every pointer must lead before the start of the labels
    // it ends (RFC 1035 lets it point only to a prior occurrence), so the positions
    // jumped to fall strictly and no chain of pointers can come back on itself.
    bool name(QString *text)
    {
        QString out;
        qsizetype at = m_pos;
        qsizetype runStart = m_pos;
        qsizetype resume = -1;
        int wire = 1;
        for (;;) {
            if (at >= m_bytes.size())
                return fail(QStringLiteral("a name runs past the end of the datagram"));
            const uchar length = uchar(m_bytes[at]);
            if ((length & 0xc0) == 0xc0) {
                if (at + 1 >= m_bytes.size())
                    return fail(QStringLiteral("a compression pointer runs past the end of the datagram"));
                const qsizetype target = qsizetype(length & 0x3f) << 8 | uchar(m_bytes[at + 1]);
                if (target >= runStart)
                    return fail(QStringLiteral("a compression pointer at offset %1 does not lead back to an "
                                               "earlier name (it points at %2)")
                                    .arg(at)
                                    .arg(target));
                if (resume < 0)
                    resume = at + 2;
                at = target;
                runStart = target;
                continue;
            }
            if (length & 0xc0)
                return fail(QStringLiteral("a label at offset %1 is longer than 63 bytes or of a reserved type")
                                .arg(at));
            if (length == 0) {
                if (resume < 0)
                    resume = at + 1;
                break;
            }
            if (length >= m_bytes.size() - at)
                return fail(QStringLiteral("a label runs past the end of the datagram"));
            wire += 1 + length;
            if (wire > kMaxNameWire)
                return fail(QStringLiteral("a name is longer than 255 bytes"));
            if (!out.isEmpty())
                out += QLatin1Char('.');
            appendLabelText(out, m_bytes.sliced(at + 1, length));
            at += 1 + length;
        }
        m_pos = resume;
        *text = out.isEmpty() ? QStringLiteral(".") : out;
        return true;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
    QString m_why;
};

bool readQuestions(Reader &in, DnsResponse &response)
{
    for (int i = 0; i < response.questionCount; ++i) {
        QString name;
        if (!in.name(&name) || !in.need(4, "a question"))
            return false;
        const quint16 type = in.u16();
        const quint16 rclass = in.u16();
        if (i == 0) {
            response.questionName = name;
            response.questionType = type;
            response.questionClass = rclass;
        }
    }
    return true;
}

// One resource record. The data of MX and CNAME is read when `interpret` is set; it
// must fill the record's data length exactly. Any other data is only stepped over.
bool readRecord(Reader &in, DnsRecord &record, bool interpret)
{
    if (!in.name(&record.name) || !in.need(10, "a record"))
        return false;
    record.type = in.u16();
    record.rclass = in.u16();
    record.ttl = in.u32();
    const quint16 length = in.u16();
    if (!in.need(length, "a record's data"))
        return false;
    const qsizetype end = in.pos() + length;
    const bool mx = record.type == quint16(DnsType::MX);
    const bool cname = record.type == quint16(DnsType::CNAME);
    if (!interpret || (!mx && !cname)) {
        in.skip(length);
        return true;
    }
    if (mx) {
        if (length < 3)
            return in.fail(QStringLiteral("MX data of %1 bytes cannot hold a preference and a name").arg(length));
        record.preference = in.u16();
    }
    if (!in.name(&record.target))
        return false;
    if (in.pos() != end)
        return in.fail(QStringLiteral("%1 data ends at offset %2, not where its length of %3 says")
                           .arg(mx ? QStringLiteral("MX") : QStringLiteral("CNAME"))
                           .arg(in.pos())
                           .arg(length));
    return true;
}

std::optional<DnsResponse> parse(QByteArrayView datagram, QString *why, bool records)
{
    if (datagram.size() < kHeaderSize) {
        if (why)
            *why = QStringLiteral("%1 bytes are shorter than a DNS header").arg(datagram.size());
        return std::nullopt;
    }
    Reader in(datagram);
    DnsResponse response;
    response.id = in.u16();
    const quint16 flags = in.u16();
    response.isResponse = flags & kFlagResponse;
    response.truncated = flags & kFlagTruncated;
    response.rcode = quint8(flags & 0x0f);
    response.questionCount = in.u16();
    response.answerCount = in.u16();
    const int authorityCount = in.u16();
    const int additionalCount = in.u16();

    bool ok = readQuestions(in, response);
    if (ok && records) {
        // Every counted record is read and checked, kept or not: a count that does not
        // fit says the datagram is not what it claims.
        for (int i = 0; ok && i < response.answerCount; ++i) {
            DnsRecord record;
            ok = readRecord(in, record, true);
            if (ok && response.answers.size() < kMaxKeptAnswers)
                response.answers.append(record);
        }
        for (int i = 0; ok && i < authorityCount + additionalCount; ++i) {
            DnsRecord record;
            ok = readRecord(in, record, false);
        }
    }
    if (!ok) {
        if (why)
            *why = in.why();
        return std::nullopt;
    }
    return response;
}

}  // namespace

QByteArray BuildMxQuery(quint16 id, const QString &domain)
{
    const QList<QByteArray> labels = domainLabels(domain);
    if (labels.isEmpty())
        return {};
    QByteArray query;
    query.reserve(kHeaderSize + kMaxNameWire + 4);
    auto put16 = [&query](quint16 v) {
        query += char(v >> 8);
        query += char(v & 0xff);
    };
    put16(id);
    put16(kFlagRecursionDesired);
    put16(1);  // one question
    put16(0);
    put16(0);
    put16(0);
    for (const QByteArray &label : labels) {
        query += char(label.size());
        query += label;
    }
    query += '\0';
    put16(quint16(DnsType::MX));
    put16(kDnsClassIN);
    return query;
}

std::optional<DnsResponse> ParseDnsResponse(QByteArrayView datagram, QString *why)
{
    return parse(datagram, why, true);
}

std::optional<DnsResponse> ParseDnsQuestion(QByteArrayView datagram, QString *why)
{
    return parse(datagram, why, false);
}

bool AnswersMxQuery(const DnsResponse &response, quint16 id, const QString &domain)
{
    if (response.id != id || !response.isResponse || response.questionCount != 1
        || response.questionType != quint16(DnsType::MX) || response.questionClass != kDnsClassIN)
        return false;
    const QList<QByteArray> labels = domainLabels(domain);
    // Both sides are text made the same way from the same bytes, so comparing them is
    // comparing the names.
    return !labels.isEmpty() && equalIgnoringAsciiCase(response.questionName, labelsText(labels));
}

}  // namespace qvzip::net
