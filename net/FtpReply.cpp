#include "FtpReply.h"

#include <algorithm>

namespace qvzip::net {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "ddd" at the start of a line, first digit 1..5; 0 when not.
int lineCode(const char *begin, qsizetype length)
{
    if (length < 3 || begin[0] < '1' || begin[0] > '5' || !isDigit(begin[1]) || !isDigit(begin[2]))
        return 0;
    return (begin[0] - '0') * 100 + (begin[1] - '0') * 10 + (begin[2] - '0');
}

}  // namespace

QByteArray FtpReply::firstText() const
{
    // Four characters are the code and its separator, so both "227" and "227 " give an empty text.
    if (lines.isEmpty() || lines.first().size() <= 4)
        return {};
    return lines.first().mid(4);
}

void FtpReplyReader::append(QByteArrayView bytes)
{
    if (!m_garbage)
        m_lines.append(bytes);
}

FtpReplyReader::Status FtpReplyReader::next(FtpReply &reply)
{
    for (;;) {
        if (m_garbage)
            return Status::Garbage;
        QByteArrayView view;
        if (const auto read = m_lines.next(view); read != LineBuffer::Result::Line)
            return read == LineBuffer::Result::NeedMore ? Status::NeedMore : fail();
        // Checked before the line is added, so a reply holds at most kMaxLinesPerReply lines
        // however long the server goes on.
        if (m_current.lines.size() >= kMaxLinesPerReply)
            return fail();
        const char *begin = view.data();
        const qsizetype length = view.size();

        const int code = lineCode(begin, length);
        // "226 Done" and a bare "226" end a reply; "226-Done" opens or continues one.
        const bool last = code != 0 && (length == 3 || begin[3] == ' ');
        // Code 0 marks that no reply is open, which works because lineCode gives 0 for no valid
        // code.
        if (m_current.code == 0) {
            // The first line of a reply.
            if (code == 0 || (length > 3 && begin[3] != ' ' && begin[3] != '-'))
                return fail();
            m_current.code = code;
        } else if (last && code != m_current.code) {
            // A line that looks like another reply's end: the server lost its way.
            return fail();
        }
        m_current.lines.append(QByteArray(begin, length));
        if (last) {
            reply = std::move(m_current);
            // The code must be back at 0, or the next reply's first line would be taken for a
            // continuation.
            m_current = FtpReply{};
            return Status::Reply;
        }
    }
}

qsizetype FtpReplyReader::pending() const
{
    return m_lines.pending();
}

void FtpReplyReader::clear()
{
    m_lines.clear();
    m_current = FtpReply{};
    m_garbage = false;
}

FtpReplyReader::Status FtpReplyReader::fail()
{
    // Once the framing is lost, no later line can be trusted to start a reply, so append ignores
    // what follows.
    m_garbage = true;
    m_lines.clear();
    m_current = FtpReply{};
    return Status::Garbage;
}

namespace {

void skipSpaces(QByteArrayView text, qsizetype &at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
}

// A decimal number of at most `maxDigits` digits and at most `max`.
bool readNumber(QByteArrayView text, qsizetype &at, int maxDigits, int max, int &value)
{
    value = 0;
    int digits = 0;
    while (at < text.size() && isDigit(text[at])) {
        // The digit limit stops the loop before value can overflow; max is checked only at the
        // end.
        if (++digits > maxDigits)
            return false;
        value = value * 10 + (text[at] - '0');
        ++at;
    }
    return digits > 0 && value <= max;
}

// The position is taken by value, so after a failed try the caller's scan goes on from where it
// stood.
bool readSix(QByteArrayView text, qsizetype at, int (&numbers)[6])
{
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            skipSpaces(text, at);
            if (at >= text.size() || text[at] != ',')
                return false;
            ++at;
            skipSpaces(text, at);
        }
        if (!readNumber(text, at, 3, 255, numbers[i]))
            return false;
    }
    // A seventh number means the run was something else.
    skipSpaces(text, at);
    return at >= text.size() || (text[at] != ',' && !isDigit(text[at]));
}

}  // namespace

bool ParsePasvReply(QByteArrayView text, quint16 &port, quint32 *address)
{
    // Servers word the reply freely; the first run of six numbers is the one.
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!isDigit(text[at]) || (at > 0 && isDigit(text[at - 1])))
            continue;
        // Only the start of a run counts, not its tail.
        qsizetype before = at - 1;
        while (before >= 0 && text[before] == ' ')
            --before;
        // Without this, "1,2,3,4,5,6,7" would fail at 1 and then be accepted from 2 on.
        if (before >= 0 && text[before] == ',')
            continue;
        int n[6] = {};
        if (!readSix(text, at, n))
            continue;
        // The port comes high byte first: 19,137 gives 19 * 256 + 137 = 5001.
        const int value = n[4] * 256 + n[5];
        if (value == 0)
            return false;
        port = quint16(value);
        if (address)
            *address = (quint32(n[0]) << 24) | (quint32(n[1]) << 16) | (quint32(n[2]) << 8) | quint32(n[3]);
        return true;
    }
    return false;
}

bool ParseEpsvReply(QByteArrayView text, quint16 &port)
{
    const qsizetype open = text.indexOf('(');
    // The shortest valid form, "(|||1|)", has 7 characters, which also keeps the delimiter reads
    // below in bounds.
    if (open < 0 || text.size() - open < 7)
        return false;
    qsizetype at = open + 1;
    const char delimiter = text[at];
    // A digit as delimiter could not be told from the port's own digits.
    if (delimiter < 33 || delimiter > 126 || isDigit(delimiter))
        return false;
    if (text[at + 1] != delimiter || text[at + 2] != delimiter)
        return false;
    at += 3;
    int value = 0;
    if (!readNumber(text, at, 5, 65535, value) || value == 0)
        return false;
    if (at + 1 >= text.size() || text[at] != delimiter || text[at + 1] != ')')
        return false;
    port = quint16(value);
    return true;
}

bool ParsePwdReply(QByteArrayView text, QByteArray &path)
{
    qsizetype at = text.indexOf('"');
    if (at < 0)
        return false;
    QByteArray result;
    for (++at; at < text.size(); ++at) {
        if (text[at] != '"') {
            result.append(text[at]);
            continue;
        }
        // A doubled quote stands for one quote in the path: "/a""b" gives /a"b. A path whose
        // closing quote is absent is refused.
        if (at + 1 < text.size() && text[at + 1] == '"') {
            result.append('"');
            ++at;
            continue;
        }
        path = result;
        return true;
    }
    return false;
}

void AppendAsciiBlock(QByteArray &out, QByteArrayView block, bool &lastWasCr)
{
    // Room for the block and some CRs, grown by doubling: a caller gathering many blocks
    // in one `out` must not pay for a copy of everything so far on every block.
    const qsizetype needed = out.size() + block.size() + block.size() / 16;
    if (needed > out.capacity())
        out.reserve(std::max(needed, 2 * out.capacity()));
    for (char ch : block) {
        if (ch == '\n' && !lastWasCr)
            out.append('\r');
        out.append(ch);
        lastWasCr = ch == '\r';
    }
}

}  // namespace qvzip::net
