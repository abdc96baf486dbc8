/*
 * Turns received bytes into SMTP replies. append stores them in the line buffer, and next takes
 * out one line per call, checks it and adds its text to the reply being built, which it hands over
 * at the first line without a hyphen. A broken rule goes through fail, after which append drops
 * input and next returns Garbage until clear is called.
 */
#include "SmtpReply.h"


namespace qvzip::net {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

void SmtpReplyReader::append(QByteArrayView bytes)
{
    if (!m_garbage)
        m_lines.append(bytes);
}

SmtpReplyReader::Status SmtpReplyReader::next(QByteArray &line, SmtpReply &reply)
{
    if (m_garbage)
        return Status::Garbage;
    QByteArrayView view;
    if (const auto read = m_lines.next(view); read != LineBuffer::Result::Line)
        return read == LineBuffer::Result::NeedMore ? Status::NeedMore : fail();
    const char *begin = view.data();
    const qsizetype length = view.size();

    // "ddd", "ddd text" or "ddd-text", the code from 200 to 599.
    if (length < 3 || length > kMaxLineLength || begin[0] < '2' || begin[0] > '5' || !isDigit(begin[1])
        || !isDigit(begin[2]))
        return fail();
    if (length > 3 && begin[3] != ' ' && begin[3] != '-')
        return fail();
    const int lineCode = (begin[0] - '0') * 100 + (begin[1] - '0') * 10 + (begin[2] - '0');
    // Code 0 means no reply is under way, so the first line sets the code; "250-a" followed by
    // "354 b" is refused.
    if (m_current.code != 0 && lineCode != m_current.code)
        return fail();
    if (m_current.texts.size() >= kMaxLinesPerReply)
        return fail();

    m_current.code = lineCode;
    // "250-SIZE" keeps its last four bytes, while "250" and "250 " both add an empty text that
    // still counts towards the line limit.
    m_current.texts.append(length > 4 ? QByteArray(begin + 4, length - 4) : QByteArray());
    line = QByteArray(begin, length);
    if (length > 3 && begin[3] == '-')
        return Status::Line;
    reply = std::move(m_current);
    m_current = SmtpReply{};
    return Status::Reply;
}

qsizetype SmtpReplyReader::pending() const
{
    return m_lines.pending();
}

void SmtpReplyReader::clear()
{
    m_lines.clear();
    m_current = SmtpReply{};
    m_garbage = false;
}

SmtpReplyReader::Status SmtpReplyReader::fail()
{
    m_garbage = true;
    m_lines.clear();
    m_current = SmtpReply{};
    return Status::Garbage;
}

}  // namespace qvzip::net
