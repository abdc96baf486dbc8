#include "Pop3ReplyReader.h"

#include <cstring>

namespace qvzip::net {

namespace {

// While waiting for the LF, the bytes of the line may include its CR.
constexpr qsizetype kMaxWaitingLine = Pop3ReplyReader::kMaxLineLength + 1;

}  // namespace

void Pop3ReplyReader::append(QByteArrayView bytes)
{
    if (m_garbage || bytes.isEmpty())
        return;
    // The client reads every whole line after each append, so what is dropped here is
    // little more than the last piece received.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

Pop3ReplyReader::Status Pop3ReplyReader::next(QByteArray &line)
{
    line.clear();
    if (m_garbage)
        return Status::Garbage;
    const char *begin = m_buffer.constData() + m_start;
    const qsizetype available = pending();
    const void *lfPointer = available > 0 ? std::memchr(begin, '\n', size_t(available)) : nullptr;
    if (!lfPointer)
        return available > kMaxWaitingLine ? fail() : Status::NeedMore;
    const char *lf = static_cast<const char *>(lfPointer);
    qsizetype length = lf - begin;
    if (length > 0 && begin[length - 1] == '\r')
        --length;
    if (length > kMaxLineLength)
        return fail();
    m_start += (lf - begin) + 1;

    if (!m_inBody) {
        line = QByteArray(begin, length);
        return Status::Line;
    }
    if (length == 1 && begin[0] == '.') {
        m_inBody = false;
        return Status::BodyEnd;
    }
    // RFC 1939, 3: a line starting with the termination octet loses that octet.
    if (length > 0 && begin[0] == '.')
        line = QByteArray(begin + 1, length - 1);
    else
        line = QByteArray(begin, length);
    return Status::BodyLine;
}

void Pop3ReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_inBody = false;
    m_garbage = false;
}

bool Pop3ReplyReader::isPositive(QByteArrayView line)
{
    // Servers are not meant to send a bare "+OK", yet some do; it is no refusal.
    return line.startsWith("+OK") && (line.size() == 3 || line[3] == ' ');
}

Pop3ReplyReader::Status Pop3ReplyReader::fail()
{
    m_garbage = true;
    m_inBody = false;
    m_buffer.clear();
    m_start = 0;
    return Status::Garbage;
}

}  // namespace qvzip::net
