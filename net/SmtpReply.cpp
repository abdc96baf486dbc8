#include "SmtpReply.h"

#include <cstring>

namespace qvzip::net {

namespace {

// While waiting for the LF, the bytes of the line may include its CR.
constexpr qsizetype kMaxWaitingLine = SmtpReplyReader::kMaxLineLength + 1;

// Consumed bytes are dropped from the front once they are at least this many and at
// least half the buffer, so a long conversation costs neither memory nor quadratic
// copying.
constexpr qsizetype kCompactAt = 4096;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

void SmtpReplyReader::append(QByteArrayView bytes)
{
    if (m_garbage || bytes.isEmpty())
        return;
    if (m_start > 0 && (m_start == m_buffer.size() || (m_start >= kCompactAt && m_start * 2 >= m_buffer.size()))) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }

    // The unfinished line so far: from the last LF in the buffer (or the first unread
    // byte) to the end. Only that part can grow without bound, so it is measured
    // before anything is kept.
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype lastLf = -1;
    for (qsizetype i = size - 1; i >= 0; --i) {
        if (data[i] == '\n') {
            lastLf = i;
            break;
        }
    }
    qsizetype tail = 0;
    if (lastLf >= 0) {
        tail = size - lastLf - 1;
    } else {
        const char *begin = m_buffer.constData() + m_start;
        const char *end = m_buffer.constData() + m_buffer.size();
        const char *lf = end;
        for (const char *p = end; p != begin;) {
            if (*--p == '\n') {
                lf = p;
                break;
            }
        }
        tail = (lf == end ? end - begin : end - lf - 1) + size;
    }
    if (tail > kMaxWaitingLine) {
        // Whole lines before the overlong one are still read; nothing of it is kept.
        if (lastLf >= 0)
            m_buffer.append(data, lastLf + 1);
        else
            m_buffer.truncate(m_buffer.size() - (tail - size));
        m_overlong = true;
        return;
    }
    m_buffer.append(data, size);
}

SmtpReplyReader::Status SmtpReplyReader::next(QByteArray &line, SmtpReply &reply)
{
    if (m_garbage)
        return Status::Garbage;
    const char *begin = m_buffer.constData() + m_start;
    const qsizetype available = m_buffer.size() - m_start;
    const void *lfPointer = available > 0 ? std::memchr(begin, '\n', size_t(available)) : nullptr;
    if (!lfPointer) {
        if (m_overlong)
            return fail();
        return Status::NeedMore;
    }
    const char *lf = static_cast<const char *>(lfPointer);
    qsizetype length = lf - begin;
    m_start += length + 1;
    if (length > 0 && begin[length - 1] == '\r')
        --length;

    // "ddd", "ddd text" or "ddd-text", the code from 200 to 599.
    if (length < 3 || length > kMaxLineLength || begin[0] < '2' || begin[0] > '5' || !isDigit(begin[1])
        || !isDigit(begin[2]))
        return fail();
    if (length > 3 && begin[3] != ' ' && begin[3] != '-')
        return fail();
    const int lineCode = (begin[0] - '0') * 100 + (begin[1] - '0') * 10 + (begin[2] - '0');
    if (m_current.code != 0 && lineCode != m_current.code)
        return fail();
    if (m_current.texts.size() >= kMaxLinesPerReply)
        return fail();

    m_current.code = lineCode;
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
    return m_buffer.size() - m_start;
}

void SmtpReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_current = SmtpReply{};
    m_garbage = false;
    m_overlong = false;
}

SmtpReplyReader::Status SmtpReplyReader::fail()
{
    m_garbage = true;
    m_buffer.clear();
    m_start = 0;
    m_current = SmtpReply{};
    return Status::Garbage;
}

}  // namespace qvzip::net
