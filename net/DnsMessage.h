#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace qvzip::net {

// DNS messages (RFC 1035, section 4): the one query the mail workers send and the
// reading of its answer. Pure functions over bytes; nothing here touches a socket.
//
// The reader never reads past the datagram and refuses, rather than guesses at:
// compression pointers that loop or point at or after themselves, labels over 63
// bytes, names over 255 bytes, and section counts that do not fit the datagram.
// Names are read into text with their bytes kept: a byte of a label that is not
// printable ASCII, a space, a dot or a backslash is written \DDD (decimal, as zone
// files do), so no label can pass for two and the text is plain ASCII.

enum class DnsType : quint16 { A = 1, NS = 2, CNAME = 5, SOA = 6, MX = 15, TXT = 16, AAAA = 28 };
constexpr quint16 kDnsClassIN = 1;
constexpr int kMaxKeptAnswers = 50;

struct DnsRecord {
    QString name;            // owner name, dotted, no trailing dot; "." for the root
    quint16 type = 0;
    quint16 rclass = 0;
    quint32 ttl = 0;
    quint16 preference = 0;  // MX only
    QString target;          // MX: the exchange; CNAME: the canonical name; "." for the root
};

struct DnsResponse {
    quint16 id = 0;
    bool isResponse = false;  // QR bit
    bool truncated = false;   // TC bit
    quint8 rcode = 0;
    int questionCount = 0;
    QString questionName;     // the first question, dotted, no trailing dot
    quint16 questionType = 0;
    quint16 questionClass = 0;
    int answerCount = 0;      // ANCOUNT as sent
    QList<DnsRecord> answers; // in order, at most kMaxKeptAnswers
};

// One recursive query (RD set) with one question: `domain`, type MX, class IN.
// Non-ASCII domains are sent in their ASCII (punycode) form. Empty when the domain
// cannot be written as a DNS name (an empty label, a label over 63 bytes, a name over
// 255 bytes).
QByteArray BuildMxQuery(quint16 id, const QString &domain);

// The datagram read as an answer; nullopt, with the reason in `why`, when it is not a
// well-formed DNS message.
std::optional<DnsResponse> ParseDnsResponse(QByteArrayView datagram, QString *why = nullptr);

// The header and the question section only, under the same rules; the records are
// neither read nor checked (answers stays empty, answerCount is ANCOUNT as sent). It
// tells whether a datagram whose records cannot be read still answers our question.
std::optional<DnsResponse> ParseDnsQuestion(QByteArrayView datagram, QString *why = nullptr);

// True when `response` is an answer to the query BuildMxQuery(id, domain) made: the
// same ID, QR set, exactly one question, and that question echoes the domain (compared
// without regard to ASCII case), type MX and class IN.
bool AnswersMxQuery(const DnsResponse &response, quint16 id, const QString &domain);

}  // namespace qvzip::net
