#pragma once

#include "LineBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace qvzip::net {

// FTP replies (RFC 959, section 4.2) and the few reply texts the client must read.
// Pure: the client feeds the reader the bytes of the control connection and takes
// whole replies out; the parsers read one reply's text.
//
// A reply is one line "ddd text" (or just "ddd"), or a first line "ddd-text", any
// lines of text, and a last line starting with the same code and a space. The code's
// first digit is 1 to 5.

struct FtpReply {
    int code = 0;              // 100..599
    QList<QByteArray> lines;   // every line as received, without CR LF

    // The first line's text after the code and its separator.
    QByteArray firstText() const;
};

class FtpReplyReader {
public:
    // Limits on what a peer may send; beyond them the reply is garbage.
    static constexpr int kMaxLineLength = 2048;   // bytes before the LF
    static constexpr int kMaxLinesPerReply = 1000;

    enum class Status {
        NeedMore,  // no whole reply yet
        Reply,     // `reply` holds the next reply
        Garbage,   // not a reply, a last line with another code, too long or too many lines
    };

    void append(QByteArrayView bytes);
    // After Garbage the reader stays in that state (the connection is to be dropped).
    Status next(FtpReply &reply);
    // Bytes received and not yet read as lines.
    qsizetype pending() const;
    void clear();

private:
    Status fail();

    LineBuffer m_lines{kMaxLineLength};
    FtpReply m_current;
    bool m_garbage = false;
};

// The data port of a 227 reply: six numbers "h1,h2,h3,h4,p1,p2", in parentheses or
// not, spaces allowed around them. The address is read but the caller must not use
// it (a server naming another host could direct our data connection anywhere).
bool ParsePasvReply(QByteArrayView text, quint16 &port, quint32 *address = nullptr);

// The data port of a 229 reply: "(|||port|)", any printable delimiter (RFC 2428).
bool ParseEpsvReply(QByteArrayView text, quint16 &port);

// The folder of a 257 reply: the text between the first quote and its closing quote,
// a doubled quote inside standing for one. False when there is no quoted path.
bool ParsePwdReply(QByteArrayView text, QByteArray &path);

// A block of a text file in the form ASCII type sends it (RFC 959, 3.1.1.1): every LF
// without a CR before it gets one. `lastWasCr` carries over from block to block, so a
// CR LF cut between two blocks stays as it is.
void AppendAsciiBlock(QByteArray &out, QByteArrayView block, bool &lastWasCr);

}  // namespace qvzip::net
