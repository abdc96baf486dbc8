#pragma once

#include "LineBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qvzip::net {

// SMTP replies (RFC 5321, section 4.2): lines of "ddd text", "ddd-text" or "ddd",
// a reply being every line up to the first without the "-". Pure; the client feeds it
// the bytes it receives and takes whole lines and replies out.

struct SmtpReply {
    int code = 0;               // 200..599
    QList<QByteArray> texts;    // the text of each line, without code, separator and CR LF
};

class SmtpReplyReader {
public:
    // Limits on what a peer may send; beyond them the reply is garbage.
    static constexpr int kMaxLineLength = 2048;   // bytes before the LF
    static constexpr int kMaxLinesPerReply = 200;

    enum class Status {
        NeedMore,  // no whole line yet
        Line,      // a line was read; `line` holds it (without CR LF); the reply may go on
        Reply,     // the line read completes a reply; `reply` holds it
        Garbage,   // not a reply line, a code that changes mid-reply, too long or too many lines
    };

    void append(QByteArrayView bytes);
    // Reads the next line. After Reply the reader starts a new reply; after Garbage it
    // stays in that state (the connection is to be dropped).
    Status next(QByteArray &line, SmtpReply &reply);
    // Bytes received and not yet read as lines.
    qsizetype pending() const;
    void clear();

private:
    Status fail();

    LineBuffer m_lines{kMaxLineLength};
    SmtpReply m_current;
    bool m_garbage = false;
};

}  // namespace qvzip::net
