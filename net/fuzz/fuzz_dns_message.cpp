// libFuzzer target: the DNS reader over arbitrary datagrams, and the query writer over
// names made from the same bytes. Nothing may crash or read past the input, the reader
// must agree with itself, and whatever query the writer makes must read back as the
// question it asked.
#include "DnsMessage.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qvzip::net;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readDatagram(QByteArrayView bytes, quint16 id, const QString &domain)
{
    QString why;
    const std::optional<DnsResponse> response = ParseDnsResponse(bytes, &why);
    const std::optional<DnsResponse> head = ParseDnsQuestion(bytes);
    if (!response) {
        check(!why.isEmpty());
        return;
    }
    // A readable message has a readable question section, and the same one.
    check(head.has_value());
    check(head->id == response->id && head->questionName == response->questionName
          && head->answerCount == response->answerCount);
    check(response->answers.size() == qMin(response->answerCount, kMaxKeptAnswers));
    for (const DnsRecord &record : response->answers) {
        check(!record.name.isEmpty());
        for (QChar c : record.name + record.target)
            check(c.unicode() > 0x20 && c.unicode() < 0x7f);
    }
    AnswersMxQuery(*response, id, domain);
}

void roundTrip(quint16 id, const QString &domain)
{
    const QByteArray query = BuildMxQuery(id, domain);
    if (query.isEmpty())
        return;
    check(query.size() <= 12 + 255 + 4);
    QByteArray answer = query;
    answer[2] = char(answer[2] | 0x80);  // the same message, as the server echoes it
    QString why;
    const std::optional<DnsResponse> read = ParseDnsResponse(answer, &why);
    check(read.has_value());
    check(read->questionCount == 1 && read->answerCount == 0);
    check(AnswersMxQuery(*read, id, domain));
    check(!AnswersMxQuery(*read, quint16(id + 1), domain));
    // Without QR it is the query, not an answer to it.
    check(!AnswersMxQuery(*ParseDnsResponse(query), id, domain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const quint16 id = size >= 2 ? quint16(data[0] << 8 | data[1]) : 0;

    // The name comes from the bytes after the header, read as UTF-8 or, by the first
    // byte's lowest bit, as Latin-1: control bytes, dots and backslashes reach the
    // labels as they are, anything above ASCII goes through IDNA.
    const QByteArrayView tail = bytes.size() > 12 ? bytes.sliced(12) : QByteArrayView();
    const QByteArrayView nameBytes = tail.first(qMin<qsizetype>(tail.size(), 300));
    const QString domain = size > 0 && (data[0] & 1) ? QString::fromLatin1(nameBytes) : QString::fromUtf8(nameBytes);

    readDatagram(bytes, id, domain);
    roundTrip(id, domain);
    return 0;
}
