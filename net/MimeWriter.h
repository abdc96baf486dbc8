#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace qvzip::net {

// What one mail message holds, before it is written.
struct MimeMessage {
    QString headerFrom;          // "From: " text, e.g. "Ann Lee" <ann@example.org>
    QString headerTo;            // "To: " text
    QString subject;
    QString messageIdDomain;     // right-hand side of the Message-ID
    bool html = false;           // text/html instead of text/plain
    QString charset = QStringLiteral("iso-8859-1");
    QStringList body;            // body lines, no line breaks inside
    QStringList attachments;     // paths of existing files, in order
    QDateTime date;              // local time of the Date header and the boundary; invalid: now
};

// Writes a message (RFC 5322 with MIME, RFC 2045-2047, 2231) one line at a time, as the
// SMTP client asks for it: the header, the body and each attachment in Base64, 60
// characters a line, read from the file in large blocks as the lines are needed. Memory
// does not grow with an attachment's size.
//
// Header texts never carry a line break (CR and LF become spaces); texts outside ASCII
// become RFC 2047 encoded words (UTF-8), attachment names an RFC 2231 parameter beside
// an ASCII fallback. A body that the charset cannot hold is written in UTF-8 and labelled
// so; a body with anything outside ASCII is written quoted-printable, and labelled so.
// Lines come without CR LF and without dot transparency (the SMTP client adds both).
class MimeWriter {
public:
    explicit MimeWriter(MimeMessage message);
    ~MimeWriter();
    MimeWriter(const MimeWriter &) = delete;
    MimeWriter &operator=(const MimeWriter &) = delete;

    // The next line; false after the last one, or when an attachment cannot be read
    // (then failed() is true and error() says which file and why).
    bool nextLine(QByteArray &line);
    // Like nextLine, but while an attachment's Base64 goes out, all the lines of the
    // block read from the file at once, each followed by CR LF (no line of Base64
    // starts with "."). A fast path for a client that splits at line breaks.
    bool nextLines(QByteArray &lines);
    bool failed() const;
    QString error() const;

    // An upper bound of the message's size in bytes as sent (CR LF included, before dot
    // transparency), known before the first line; for the SIZE extension.
    qint64 sizeEstimate() const;

    // "= Multipart Boundary " + the local time as mmddyyhhnn.
    static QString BoundaryFor(const QDateTime &localTime);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qvzip::net
