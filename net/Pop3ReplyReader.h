#pragma once

#include "LineBuffer.h"

#include <QByteArray>
#include <QByteArrayView>

namespace qvzip::net {

// Cuts what a POP3 server sends (RFC 1939, section 3) into lines: status lines
// ("+OK ...", "-ERR ...") and, after one that opens a multi-line answer, the body's
// lines up to the lone ".", with the byte-stuffed dot taken off. Lines end in CR LF; a
// bare LF is taken as well. Pure; the client feeds it the bytes it receives.
class Pop3ReplyReader {
public:
    // What a peer may send without an LF; beyond it the answer is garbage.
    static constexpr int kMaxLineLength = 2048;  // bytes before the CR LF

    enum class Status {
        NeedMore,  // no whole line yet
        Line,      // a status line (or any line outside a body); `line` holds it without CR LF
        BodyLine,  // a line of the body, without CR LF and stuffing dot
        BodyEnd,   // the "." that ends the body; `line` is empty
        Garbage,   // a line outgrew the limit; the connection is to be dropped
    };

    void append(QByteArrayView bytes);
    // Reads the next line. After Garbage the reader stays in that state until clear().
    Status next(QByteArray &line);
    // The lines after the status line just read are a body ending with ".".
    void expectBody() { m_inBody = true; }
    bool inBody() const { return m_inBody; }
    // Bytes received and not yet read as lines.
    qsizetype pending() const { return m_lines.pending(); }
    void clear();

    // A positive status: "+OK", alone or followed by a space and text.
    static bool isPositive(QByteArrayView line);

private:
    Status fail();

    LineBuffer m_lines{kMaxLineLength};
    bool m_inBody = false;
    bool m_garbage = false;
};

}  // namespace qvzip::net
