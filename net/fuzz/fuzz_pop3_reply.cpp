// Feeds a server's bytes to Pop3ReplyReader in pieces cut where the input says, and
// checks what comes out against the same bytes given at once. A positive status line
// of odd length opens a body, so status lines, bodies and stuffing all get their turn.

#include "Pop3ReplyReader.h"
#include "FuzzFeed.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using qvzip::net::Pop3ReplyReader;

using qvzip::net::fuzz::check;
using qvzip::net::fuzz::FuzzInput;

namespace {

struct Outcome {
    Pop3ReplyReader::Status status;
    QByteArray line;
};

// Reads everything the reader has, checking each result; the outcomes go to `out`.
void drain(Pop3ReplyReader &reader, QList<Outcome> &out)
{
    using Status = Pop3ReplyReader::Status;
    for (int guard = 0; guard < 1 << 20; ++guard) {
        Outcome o;
        const bool wasInBody = reader.inBody();
        o.status = reader.next(o.line);
        check(reader.pending() >= 0);
        check(!o.line.contains('\n'));
        check(o.line.size() <= Pop3ReplyReader::kMaxLineLength);
        switch (o.status) {
        case Status::NeedMore:
            // What waits for its LF never outgrows one line.
            check(reader.pending() <= Pop3ReplyReader::kMaxLineLength + 1);
            check(o.line.isEmpty());
            return;
        case Status::Garbage:
            check(reader.pending() == 0 && !reader.inBody());
            out.append(o);
            return;
        case Status::Line:
            check(!wasInBody);
            if (Pop3ReplyReader::isPositive(o.line)) {
                check(o.line.startsWith("+OK"));
                if (o.line.size() % 2 == 1)
                    reader.expectBody();
            }
            break;
        case Status::BodyLine:
            check(wasInBody && reader.inBody());
            break;
        case Status::BodyEnd:
            check(wasInBody && !reader.inBody() && o.line.isEmpty());
            break;
        }
        out.append(o);
    }
    check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input;
    if (!input.take(data, size))
        return 0;
    const char *bytes = input.bytes;
    const qsizetype length = input.length;
    using Status = Pop3ReplyReader::Status;

    QList<Outcome> pieces;
    Pop3ReplyReader reader;
    input.inPieces([&](QByteArrayView piece) {
        reader.append(piece);
        drain(reader, pieces);
        return !(!pieces.isEmpty() && pieces.constLast().status == Status::Garbage);
    });
    if (!pieces.isEmpty() && pieces.constLast().status == Status::Garbage) {
        // Garbage is for good.
        QByteArray line;
        reader.append(QByteArrayView("+OK\r\n"));
        check(reader.next(line) == Status::Garbage);
    }

    QList<Outcome> whole;
    Pop3ReplyReader once;
    once.append(QByteArrayView(bytes, length));
    drain(once, whole);

    check(pieces.size() == whole.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        check(pieces[i].status == whole[i].status);
        check(pieces[i].line == whole[i].line);
    }
    return 0;
}
