#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qvzip::net {

// The bytes of a line-oriented peer (SMTP, POP3, FTP control connections), taken out
// a line at a time. Lines end in LF, with or without a CR before it. A line longer
// than the limit is never kept whole: as soon as the unfinished line outgrows it, its
// bytes are dropped, and once the whole lines before it have been read the buffer says
// TooLong. Consumed bytes are dropped from the front as the buffer goes, so a long
// conversation costs neither memory nor quadratic copying.
class LineBuffer {
public:
    explicit LineBuffer(qsizetype maxLineLength) : m_maxLineLength(maxLineLength) {}

    enum class Result {
        Line,      // `line` holds the next line without its CR LF
        NeedMore,  // no whole line yet
        TooLong,   // the next line outgrew the limit
    };

    void append(QByteArrayView bytes);
    // `line` stays valid until the next append or clear.
    Result next(QByteArrayView &line);
    // Bytes received and not yet read as lines.
    qsizetype pending() const { return m_buffer.size() - m_start; }
    void clear();

private:
    qsizetype m_maxLineLength;
    QByteArray m_buffer;
    qsizetype m_start = 0;    // first byte not yet read as a line
    bool m_overlong = false;  // an unfinished line outgrew the limit and was dropped
};

}  // namespace qvzip::net
