#include "LineBuffer.h"

#include <cstring>

namespace qvzip::net {

namespace {

// Consumed bytes are dropped once they are at least this many and at least half the
// buffer.
constexpr qsizetype kCompactAt = 4096;

qsizetype lastLfIn(const char *begin, const char *end)
{
    for (const char *p = end; p != begin;) {
        if (*--p == '\n')
            return p - begin;
    }
    return -1;
}

}  // namespace

void LineBuffer::append(QByteArrayView bytes)
{
    if (m_overlong || bytes.isEmpty())
        return;
    if (m_start > 0 && (m_start == m_buffer.size() || (m_start >= kCompactAt && m_start * 2 >= m_buffer.size()))) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }

    // The unfinished line so far: after the last LF (or from the first unread byte) to
    // the end. Only that part can grow without bound, so it is measured before anything
    // is kept. While waiting for the LF, the line may also hold its CR.
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    const qsizetype lastLf = lastLfIn(data, data + size);
    qsizetype tail = size - lastLf - 1;
    if (lastLf < 0) {
        const char *begin = m_buffer.constData() + m_start;
        const qsizetype held = m_buffer.size() - m_start;
        tail = held - lastLfIn(begin, begin + held) - 1 + size;
    }
    if (tail > m_maxLineLength + 1) {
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

LineBuffer::Result LineBuffer::next(QByteArrayView &line)
{
    const char *begin = m_buffer.constData() + m_start;
    const qsizetype available = pending();
    const void *lfPointer = available > 0 ? std::memchr(begin, '\n', size_t(available)) : nullptr;
    if (!lfPointer)
        return m_overlong ? Result::TooLong : Result::NeedMore;
    const char *lf = static_cast<const char *>(lfPointer);
    qsizetype length = lf - begin;
    m_start += length + 1;
    if (length > 0 && begin[length - 1] == '\r')
        --length;
    if (length > m_maxLineLength)
        return Result::TooLong;
    line = QByteArrayView(begin, length);
    return Result::Line;
}

void LineBuffer::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_overlong = false;
}

}  // namespace qvzip::net
