// Feeds a peer's bytes to SmtpReplyReader in pieces cut where the input says, and
// checks what comes out against the same bytes given at once.

#include "SmtpReply.h"
#include "FuzzFeed.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using qvzip::net::SmtpReply;
using qvzip::net::SmtpReplyReader;

using qvzip::net::fuzz::check;
using qvzip::net::fuzz::FuzzInput;

namespace {

// What one call to next gave. After a Line the reply keeps its default code 0 and empty texts, so
// two runs can be compared field by field.
struct Outcome {
    SmtpReplyReader::Status status;
    QByteArray line;
    SmtpReply reply;
};

// Reads everything the reader has, checking each result; the outcomes go to `out`.
void drain(SmtpReplyReader &reader, QList<Outcome> &out)
{
    // The cap turns a reader that never reaches NeedMore or Garbage into a failed check after the
    // loop, where it would otherwise hang.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        Outcome o;
        o.status = reader.next(o.line, o.reply);
        // What waits for its LF never outgrows one line.
        check(reader.pending() >= 0);
        switch (o.status) {
        case SmtpReplyReader::Status::NeedMore:
            check(reader.pending() <= SmtpReplyReader::kMaxLineLength + 1);
            return;
        case SmtpReplyReader::Status::Garbage:
            // Garbage discards the buffered bytes along with the unfinished reply, so nothing may
            // be left waiting.
            check(reader.pending() == 0);
            out.append(o);
            return;
        case SmtpReplyReader::Status::Reply:
            check(o.reply.code >= 200 && o.reply.code <= 599);
            check(!o.reply.texts.isEmpty() && o.reply.texts.size() <= SmtpReplyReader::kMaxLinesPerReply);
            for (const QByteArray &text : o.reply.texts)
                check(text.size() <= SmtpReplyReader::kMaxLineLength);
            // A Reply also fills the line with the reply's last line, so the line checks apply to
            // it too.
            [[fallthrough]];
        case SmtpReplyReader::Status::Line:
            // Three bytes is the shortest line accepted, a bare code such as "250".
            check(o.line.size() >= 3 && o.line.size() <= SmtpReplyReader::kMaxLineLength);
            check(o.line.at(0) >= '2' && o.line.at(0) <= '5');
            check(!o.line.contains('\n'));
            out.append(o);
            break;
        }
    }
    check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input;
    // An input of one byte passes with a length of 0: no piece is fed, and both runs end with
    // empty lists.
    if (!input.take(data, size))
        return 0;
    const char *bytes = input.bytes;
    const qsizetype length = input.length;

    QList<Outcome> pieces;
    SmtpReplyReader reader;
    input.inPieces([&](QByteArrayView piece) {
        reader.append(piece);
        drain(reader, pieces);
        // Stops at the first garbage. Another drain would append a second Garbage outcome, while
        // the run over the whole input records just one, and the sizes would differ.
        return !(!pieces.isEmpty() && pieces.constLast().status == SmtpReplyReader::Status::Garbage);
    });
    if (!pieces.isEmpty() && pieces.constLast().status == SmtpReplyReader::Status::Garbage) {
        // Garbage is for good.
        QByteArray line;
        SmtpReply reply;
        // A well-formed reply is used here, so that only the remembered failure can make next
        // refuse it.
        reader.append(QByteArrayView("250 ok\r\n"));
        check(reader.next(line, reply) == SmtpReplyReader::Status::Garbage);
    }

    QList<Outcome> whole;
    SmtpReplyReader once;
    once.append(QByteArrayView(bytes, length));
    drain(once, whole);

    // Where the stream was cut must not show: "25" then "0 ok" and a line feed has to give the
    // same outcomes as the line in one piece.
    check(pieces.size() == whole.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        check(pieces[i].status == whole[i].status);
        check(pieces[i].line == whole[i].line);
        check(pieces[i].reply.code == whole[i].reply.code);
        check(pieces[i].reply.texts == whole[i].reply.texts);
    }
    return 0;
}
