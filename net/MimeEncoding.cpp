#include "MimeEncoding.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvzip::net {

namespace {

// RFC 2047 holds lines with encoded words to 76 characters and each word to 75; RFC 5322
// holds every line to 998.
constexpr qsizetype kEncodedLineLimit = 76;
constexpr qsizetype kEncodedWordLimit = 75;
constexpr qsizetype kHardLineLimit = 998;
constexpr char kWordStart[] = "=?UTF-8?B?";
constexpr qsizetype kWordFrame = sizeof(kWordStart) - 1 + 2;  // "=?UTF-8?B?" and "?="
constexpr char kHex[] = "0123456789ABCDEF";

bool IsPrintableAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// ASCII that a reader would take for an encoded word has to be encoded itself.
bool LooksEncoded(QStringView text)
{
    return text.contains(u"=?");
}

bool IsAtext(char16_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c < 0x80 && std::char_traits<char>::find("!#$%&'*+-/=?^_`{|}~", 19, char(c)) != nullptr;
}

bool IsAtom(QStringView word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return IsAtext(c.unicode()); })
        && !LooksEncoded(word);
}

// The most bytes from `from`, at most `limit`, that end on a character boundary.
qsizetype WholeCharacters(const QByteArray &utf8, qsizetype from, qsizetype limit)
{
    qsizetype n = std::min(limit, utf8.size() - from);
    while (n > 0 && from + n < utf8.size() && (uchar(utf8[from + n]) & 0xC0) == 0x80)
        --n;
    return std::max<qsizetype>(n, 0);
}

// Builds a folded field from pieces separated by one space each; a fold replaces that
// space by CR LF and the space, so unfolding gives the text back.
class FieldFolder {
public:
    explicit FieldFolder(QByteArrayView name) : m_line(name.toByteArray() + ':') {}

    // An ASCII piece that is never broken; `glued` puts it right after the last piece.
    void addPlain(const QByteArray &piece, bool glued = false)
    {
        if (!glued) {
            if (m_hasContent && m_line.size() + 1 + piece.size() > kEncodedLineLimit)
                fold();
            m_line += ' ';
        }
        m_line += piece;
        m_hasContent = true;
    }

    // Text as encoded words, as few as can be: a text that one word holds goes on a
    // line of its own rather than being split to fill what is left of this one. A
    // longer text fills this line, then one line a word.
    void addEncoded(QStringView text)
    {
        static constexpr qsizetype kWordBytes = (kEncodedWordLimit - kWordFrame) / 4 * 3;
        const QByteArray utf8 = text.toUtf8();
        qsizetype at = 0;
        while (at < utf8.size()) {
            const qsizetype room = std::min(kEncodedLineLimit - m_line.size() - 1, kEncodedWordLimit);
            qsizetype take = room > kWordFrame ? WholeCharacters(utf8, at, (room - kWordFrame) / 4 * 3) : 0;
            const bool wouldSplit = at + take < utf8.size() && utf8.size() - at <= kWordBytes;
            if ((take == 0 || wouldSplit) && m_hasContent) {
                fold();
                continue;
            }
            if (take == 0)  // no room even on a fresh line (a very long field name): a whole word anyway
                take = WholeCharacters(utf8, at, kWordBytes);
            m_line += ' ';
            m_line += kWordStart;
            m_line += utf8.mid(at, take).toBase64();
            m_line += "?=";
            m_hasContent = true;
            at += take;
        }
    }

    QList<QByteArray> lines()
    {
        QList<QByteArray> all = m_lines;
        all.append(m_line);
        return all;
    }

private:
    void fold()
    {
        m_lines.append(m_line);
        m_line.clear();
        m_hasContent = false;
    }

    QList<QByteArray> m_lines;
    QByteArray m_line;
    bool m_hasContent = false;
};

// "Name: text" folded before spaces so that no line exceeds 998 characters, each line
// keeping something besides spaces; empty when the text has no such spaces.
QList<QByteArray> FoldedAtSpaces(QByteArrayView name, const QByteArray &ascii)
{
    QByteArray rest = name.toByteArray() + ": " + ascii;
    QList<QByteArray> lines;
    qsizetype bodyStart = name.size() + 1;
    while (rest.size() > kHardLineLimit) {
        qsizetype first = bodyStart;
        while (first < rest.size() && rest[first] == ' ')
            ++first;
        qsizetype last = rest.size() - 1;
        while (last > first && rest[last] == ' ')
            --last;
        qsizetype cut = std::min(kHardLineLimit, last - 1);
        while (cut > first && rest[cut] != ' ')
            --cut;
        if (cut <= first)
            return {};
        lines.append(rest.left(cut));
        rest.remove(0, cut);
        bodyStart = 0;
    }
    lines.append(rest);
    return lines;
}

QString Unquoted(const QString &displayName)
{
    if (displayName.size() < 2 || !displayName.startsWith(u'"') || !displayName.endsWith(u'"'))
        return displayName;
    QString plain;
    for (qsizetype i = 1; i < displayName.size() - 1; ++i) {
        if (displayName[i] == u'\\' && i + 1 < displayName.size() - 1)
            ++i;
        plain += displayName[i];
    }
    return plain;
}

// A display name: plain atoms stay readable, everything between them is encoded. An
// encoded run never touches another one, since readers disagree on the space between
// two adjacent encoded words of a phrase. Unusual spacing is kept by encoding it all.
void AddPhrase(FieldFolder &folder, const QString &displayName)
{
    const QStringList words = displayName.split(u' ');
    if (words.contains(QString())) {
        folder.addEncoded(displayName);
        return;
    }
    QString run;
    for (const QString &word : words) {
        if (IsAtom(word)) {
            if (!run.isEmpty())
                folder.addEncoded(run);
            run.clear();
            folder.addPlain(word.toLatin1());
        } else {
            if (!run.isEmpty())
                run += u' ';
            run += word;
        }
    }
    if (!run.isEmpty())
        folder.addEncoded(run);
}

QByteArray Quoted(const QByteArray &value)
{
    QByteArray quoted = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// An ASCII display name as RFC 5322 wants it: words of atoms as they are (unless the
// name was given in quotes), anything else (specials, quotes, runs of spaces) as one
// quoted-string with " and \ escaped.
QByteArray PhraseInAscii(const QString &displayName, bool keepQuoted)
{
    const QStringList words = displayName.split(u' ');
    if (!keepQuoted && !words.contains(QString())
        && std::all_of(words.begin(), words.end(), [](const QString &w) { return IsAtom(w); }))
        return displayName.toLatin1();
    return Quoted(displayName.toLatin1());
}

// A mailbox in ASCII as it goes out: `display-name <addr>` gets its name written again
// by the rules (a name given in quotes loses them and its escapes first), so that a
// quote inside it cannot end it; any other form stays as it is.
// An RFC 5322 phrase, comments allowed: words that are atoms or quoted-strings (with
// their escapes), parenthesised comments (nested, with escapes), and spaces between.
bool IsWellFormedPhrase(QStringView text)
{
    qsizetype i = 0;
    bool word = false;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t') {
            ++i;
        } else if (c == u'"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return false;
                if (text[i] == u'\\')
                    ++i;
                else if (text[i] == u'"')
                    break;
            }
            ++i;
            word = true;
        } else if (c == u'(') {
            int depth = 0;
            for (;; ++i) {
                if (i >= text.size())
                    return false;
                if (text[i] == u'\\')
                    ++i;
                else if (text[i] == u'(')
                    ++depth;
                else if (text[i] == u')' && --depth == 0)
                    break;
            }
            ++i;
        } else {
            const qsizetype start = i;
            while (i < text.size() && IsAtext(text[i].unicode()))
                ++i;
            if (i == start)
                return false;  // a special outside quotes
            word = true;
        }
    }
    return word;
}

QByteArray AsciiMailbox(const QString &mailbox, MimeEncoding::DisplayNames names)
{
    const qsizetype open = mailbox.lastIndexOf(u'<');
    if (open > 0 && mailbox.endsWith(u'>')) {
        const QString address = mailbox.mid(open + 1, mailbox.size() - open - 2);
        const QString displayName = mailbox.left(open).trimmed();
        if (!displayName.isEmpty() && !address.isEmpty() && !address.contains(u' ') && !address.contains(u'>')) {
            if (names == MimeEncoding::DisplayNames::AsTyped && IsWellFormedPhrase(displayName))
                return displayName.toLatin1() + " <" + address.toLatin1() + '>';
            const QString plainName = Unquoted(displayName);
            return PhraseInAscii(plainName, plainName != displayName) + " <" + address.toLatin1() + '>';
        }
    }
    return mailbox.toLatin1();
}

// Adds one mailbox; true when it ended with a plain piece (so a comma may follow it).
bool AddMailbox(FieldFolder &folder, const QString &mailbox, MimeEncoding::DisplayNames names)
{
    if (mailbox.endsWith(u'>')) {
        const qsizetype open = mailbox.lastIndexOf(u'<');
        const QString address = mailbox.mid(open + 1, mailbox.size() - open - 2);
        const QString displayName = mailbox.left(open).trimmed();
        if (open > 0 && !displayName.isEmpty() && !address.isEmpty() && IsPrintableAscii(address)
            && !address.contains(u' ') && !address.contains(u'>')) {
            // The name as the user meant it (a name given in quotes loses them and its
            // escapes), written again by the rules: a quote inside it must not end it.
            AddPhrase(folder, Unquoted(displayName));
            folder.addPlain('<' + address.toLatin1() + '>');
            return true;
        }
    }
    if (IsPrintableAscii(mailbox)) {
        folder.addPlain(AsciiMailbox(mailbox, names));
        return true;
    }
    // Not a form we can take apart: without SMTPUTF8 nothing better than one encoded text.
    folder.addEncoded(mailbox);
    return false;
}

// The mailboxes of a list, split at the commas outside quotes, comments and <>.
QStringList Mailboxes(const QString &list)
{
    QStringList boxes;
    QString current;
    bool quoted = false;
    int comment = 0;
    int angle = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (quoted && c == u'\\' && i + 1 < list.size()) {
            current += c;
            current += list[++i];
            continue;
        }
        if (c == u'"' && comment == 0)
            quoted = !quoted;
        else if (!quoted && c == u'(')
            ++comment;
        else if (!quoted && c == u')' && comment > 0)
            --comment;
        else if (!quoted && comment == 0 && c == u'<')
            ++angle;
        else if (!quoted && comment == 0 && c == u'>' && angle > 0)
            --angle;
        if (c == u',' && !quoted && comment == 0 && angle == 0) {
            boxes.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    boxes.append(current.trimmed());
    boxes.removeAll(QString());
    return boxes;
}


bool IsAttributeChar(uchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::char_traits<char>::find("!#$&+-.^_`|~", 12, char(c)) != nullptr;
}

}  // namespace

QString MimeEncoding::SanitizedHeaderText(const QString &text)
{
    QString clean = text;
    for (QChar &c : clean) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return clean;
}

QList<QByteArray> MimeEncoding::UnstructuredField(QByteArrayView name, const QString &text)
{
    const QString clean = SanitizedHeaderText(text);
    if (IsPrintableAscii(clean) && !LooksEncoded(clean)) {
        QList<QByteArray> lines = FoldedAtSpaces(name, clean.toLatin1());
        if (!lines.isEmpty())
            return lines;
    }
    FieldFolder folder(name);
    folder.addEncoded(clean);
    return folder.lines();
}

QList<QByteArray> MimeEncoding::AddressField(QByteArrayView name, const QString &text, DisplayNames names)
{
    const QString clean = SanitizedHeaderText(text);
    const QStringList boxes = Mailboxes(clean);
    if (IsPrintableAscii(clean)) {
        QByteArrayList written;
        for (const QString &box : boxes)
            written << AsciiMailbox(box, names);
        QList<QByteArray> lines = FoldedAtSpaces(name, written.join(", "));
        if (!lines.isEmpty())
            return lines;
    }
    FieldFolder folder(name);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const bool endedPlain = AddMailbox(folder, boxes[i], names);
        if (i + 1 < boxes.size())
            folder.addPlain(",", endedPlain);
    }
    return folder.lines();
}

QList<QByteArray> MimeEncoding::FileNameParameter(QByteArrayView attribute, const QString &fileName)
{
    const QString clean = SanitizedHeaderText(fileName);
    const QByteArray plainLead = '\t' + attribute.toByteArray() + '=';
    if (IsPrintableAscii(clean)) {
        const QByteArray plain = plainLead + Quoted(clean.toLatin1());
        if (plain.size() <= kHardLineLimit)
            return {plain};
    }

    // Percent-encoded UTF-8, noting where each character starts: a value too long for one
    // line is continued (attribute*0*, attribute*1*, ...) between whole characters.
    QByteArray value;
    QList<qsizetype> characterStarts;
    for (const char c : clean.toUtf8()) {
        const uchar b = uchar(c);
        if ((b & 0xC0) != 0x80)
            characterStarts.append(value.size());
        if (IsAttributeChar(b)) {
            value += c;
        } else {
            value += '%';
            value += kHex[b >> 4];
            value += kHex[b & 0x0F];
        }
    }
    characterStarts.append(value.size());
    QList<QByteArray> lines;
    const QByteArray single = '\t' + attribute.toByteArray() + "*=utf-8''" + value + ';';
    if (single.size() <= kHardLineLimit) {
        lines.append(single);
    } else {
        qsizetype from = 0;
        for (qsizetype i = 1; i < characterStarts.size(); ++i) {
            const bool last = i + 1 == characterStarts.size();
            if (!last && characterStarts[i + 1] - from <= kEncodedLineLimit - 16)
                continue;
            const QByteArray lead = '\t' + attribute.toByteArray() + '*' + QByteArray::number(lines.size()) + "*="
                + (lines.isEmpty() ? "utf-8''" : "");
            lines.append(lead + value.mid(from, characterStarts[i] - from) + ';');
            from = characterStarts[i];
        }
    }
    QByteArray fallback;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean[i];
        if (c.isHighSurrogate() && i + 1 < clean.size() && clean[i + 1].isLowSurrogate())
            ++i;  // one character, one stand-in
        fallback += (c.unicode() >= 0x20 && c.unicode() < 0x7F) ? char(c.unicode()) : '_';
    }
    // Only a stand-in: cut short rather than over-long (no file system names files so).
    fallback.truncate((kHardLineLimit - plainLead.size() - 2) / 2);
    lines.append(plainLead + Quoted(fallback));
    return lines;
}

void MimeEncoding::AppendQuotedPrintable(QByteArrayView line, QList<QByteArray> &out)
{
    QByteArray current;
    current.reserve(kEncodedLineLimit);
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar b = uchar(line[i]);
        const bool last = i + 1 == line.size();
        char token[3];
        qsizetype length = 1;
        if ((b >= 33 && b <= 126 && b != '=') || ((b == ' ' || b == '\t') && !last)) {
            token[0] = char(b);
        } else {
            token[0] = '=';
            token[1] = kHex[b >> 4];
            token[2] = kHex[b & 0x0F];
            length = 3;
        }
        // A soft break costs the "=" at the end of its line; the last token needs none.
        if (current.size() + length > (last ? kEncodedLineLimit : kEncodedLineLimit - 1)) {
            current += '=';
            out.append(current);
            current.clear();
        }
        current.append(token, length);
    }
    out.append(current);
}

QByteArray MimeEncoding::Rfc5322Date(const QDateTime &moment)
{
    static constexpr const char *kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = moment.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    const int offsetMinutes = local.offsetFromUtc() / 60;
    const int absMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d",
                                     kDays[date.dayOfWeek() - 1], date.day(), kMonths[date.month() - 1], date.year(),
                                     time.hour(), time.minute(), time.second(), offsetMinutes < 0 ? '-' : '+',
                                     absMinutes / 60, absMinutes % 60);
    return QByteArray(text, std::clamp(length, 0, int(sizeof text) - 1));
}

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value as its two Base64 characters.
struct Base64PairTable {
    char pairs[4096][2];
    constexpr Base64PairTable() : pairs()
    {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = kBase64Alphabet[v >> 6];
            pairs[v][1] = kBase64Alphabet[v & 63];
        }
    }
};
constexpr Base64PairTable kBase64Pairs;

inline char *EncodeTriple(const uchar *in, char *out)
{
    const quint32 v = (quint32(in[0]) << 16) | (quint32(in[1]) << 8) | in[2];
    std::memcpy(out, kBase64Pairs.pairs[v >> 12], 2);
    std::memcpy(out + 2, kBase64Pairs.pairs[v & 0xFFF], 2);
    return out + 4;
}

}  // namespace

void MimeEncoding::AppendBase64Lines(QByteArrayView data, QByteArray &out)
{
    constexpr qsizetype kLineBytes = 45;
    const qsizetype fullLines = data.size() / kLineBytes;
    const qsizetype tail = data.size() % kLineBytes;
    const qsizetype tailChars = (tail + 2) / 3 * 4;
    const qsizetype start = out.size();
    out.resize(start + fullLines * 62 + (tail ? tailChars + 2 : 0));
    const uchar *in = reinterpret_cast<const uchar *>(data.data());
    char *o = out.data() + start;
    for (qsizetype line = 0; line < fullLines; ++line) {
        for (int i = 0; i < 15; ++i, in += 3)
            o = EncodeTriple(in, o);
        *o++ = '\r';
        *o++ = '\n';
    }
    if (!tail)
        return;
    qsizetype left = tail;
    for (; left >= 3; left -= 3, in += 3)
        o = EncodeTriple(in, o);
    if (left) {
        const uchar last[3] = {in[0], left > 1 ? in[1] : uchar(0), 0};
        EncodeTriple(last, o);
        o[3] = '=';
        if (left == 1)
            o[2] = '=';
        o += 4;
    }
    *o++ = '\r';
    *o++ = '\n';
}

}  // namespace qvzip::net
