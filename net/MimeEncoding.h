#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

namespace qvzip::net {

// The encodings a mail message's lines are made of, each a pure function from text to
// the lines as they go on the wire (without CR LF).
//
// Header fields come back as one or more lines: the first starts with the field name,
// the others with a space or a tab (folding), so that unfolding gives the field back.
// No line of a header carries a line break of the input: CR, LF and every other control
// character become spaces first. Text outside ASCII becomes RFC 2047 encoded words in
// UTF-8 (base64), each at most 75 characters, never splitting a character; a line that
// carries encoded words keeps to 76 characters. ASCII text is written as it is and
// folded at spaces only when its line would exceed 998 characters.
class MimeEncoding {
public:
    MimeEncoding() = delete;

    // Header texts never carry a line break: controls (C0, DEL, C1, and the Unicode line
    // and paragraph separators) become spaces.
    static QString SanitizedHeaderText(const QString &text);

    // An unstructured field such as Subject: "Name: text", folded.
    static QList<QByteArray> UnstructuredField(QByteArrayView name, const QString &text);

    // An address field such as From or To. In a mailbox written `display-name <addr>`
    // (the name may be quoted) only the display name is encoded; a mailbox in ASCII
    // stays as it is; any other mailbox outside ASCII is encoded as a whole. Mailboxes
    // are separated at the commas that are outside quotes, comments and angle brackets.
    //
    // How a display name is read: From's name comes from a plain name field, so its
    // quotes are the name's own (a name given wholly in quotes loses them first) and it is
    // quoted again by the rules. To is an address list as typed, by RFC 5322: a display
    // name that is already a well-formed phrase (atoms, quoted-strings, comments) stays as
    // typed, and only one that is not is quoted by the rules.
    enum class DisplayNames { PlainText, AsTyped };
    static QList<QByteArray> AddressField(QByteArrayView name, const QString &text,
                                          DisplayNames names = DisplayNames::PlainText);

    // The lines of a MIME parameter holding a file name, each starting with a tab and
    // all but the last ending with ";". ASCII: one line, attribute="value" with quote and
    // backslash escaped. Otherwise an RFC 2231 attribute*=utf-8''%XX line (continued as
    // attribute*0*, attribute*1*, ... should it exceed 998 characters) and then the quoted
    // fallback where every character outside printable ASCII is "_". The extended form
    // comes first: readers that meet the same name twice keep the first one they see.
    static QList<QByteArray> FileNameParameter(QByteArrayView attribute, const QString &fileName);

    // One line of text (already in its charset) as quoted-printable lines (RFC 2045
    // 6.7): soft line breaks keep every line to 76 characters, and whitespace at the end
    // of the text is encoded so that transports which strip it lose nothing.
    static void AppendQuotedPrintable(QByteArrayView line, QList<QByteArray> &out);

    // RFC 5322 date-time of a moment in local time, English names whatever the locale:
    // "Sun, 3 Mar 2024 09:05:07 +0100".
    static QByteArray Rfc5322Date(const QDateTime &moment);

    // `data` in Base64 (RFC 2045 alphabet, "=" padding) as lines of 60 characters (45
    // bytes), each followed by CR LF, the last one shorter; appended to `out`. Two output
    // characters come from one table look-up: the attachments of a large message spend
    // most of their time here.
    static void AppendBase64Lines(QByteArrayView data, QByteArray &out);
};

}  // namespace qvzip::net
