#include "Pop3ReplyReader.h"


namespace qvzip::net {

void Pop3ReplyReader::append(QByteArrayView bytes)
{
    if (!m_garbage)
        m_lines.append(bytes);
}

Pop3ReplyReader::Status Pop3ReplyReader::next(QByteArray &line)
{
    line.clear();
    if (m_garbage)
        return Status::Garbage;
    QByteArrayView view;
    if (const auto read = m_lines.next(view); read != LineBuffer::Result::Line)
        return read == LineBuffer::Result::NeedMore ? Status::NeedMore : fail();
    const char *begin = view.data();
    const qsizetype length = view.size();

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
    m_lines.clear();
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
    m_lines.clear();
    return Status::Garbage;
}

}  // namespace qvzip::net
