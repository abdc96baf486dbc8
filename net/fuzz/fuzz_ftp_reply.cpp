// Feeds a peer's bytes to FtpReplyReader in pieces cut where the input says, checks
// what comes out against the same bytes given at once, and runs the reply-text
// parsers on every reply and the ASCII line-end conversion on the bytes.

#include "FtpReply.h"
#include "FuzzFeed.h"

#include <cstdint>
#include <cstdlib>

using qvzip::net::FtpReply;
using qvzip::net::FtpReplyReader;

using qvzip::net::fuzz::check;
using qvzip::net::fuzz::FuzzInput;

namespace {

// Reads everything the reader has; the replies go to `out`, garbage as code 0.
void drain(FtpReplyReader &reader, QList<FtpReply> &out)
{
    for (int guard = 0; guard < 1 << 20; ++guard) {
        FtpReply reply;
        switch (reader.next(reply)) {
        case FtpReplyReader::Status::NeedMore:
            check(reader.pending() <= FtpReplyReader::kMaxLineLength + 1);
            return;
        case FtpReplyReader::Status::Garbage:
            check(reader.pending() == 0);
            out.append(FtpReply{});
            return;
        case FtpReplyReader::Status::Reply: {
            check(reply.code >= 100 && reply.code <= 599);
            check(!reply.lines.isEmpty() && reply.lines.size() <= FtpReplyReader::kMaxLinesPerReply);
            for (const QByteArray &line : reply.lines)
                check(line.size() <= FtpReplyReader::kMaxLineLength && !line.contains('\n'));
            const QByteArray text = reply.firstText();
            quint16 port = 0;
            quint32 address = 0;
            if (qvzip::net::ParsePasvReply(text, port, &address))
                check(port != 0);
            if (qvzip::net::ParseEpsvReply(text, port))
                check(port != 0);
            QByteArray path;
            if (qvzip::net::ParsePwdReply(text, path))
                check(path.size() < text.size());
            out.append(reply);
            break;
        }
        }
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

    QList<FtpReply> pieces;
    FtpReplyReader reader;
    input.inPieces([&](QByteArrayView piece) {
        reader.append(piece);
        drain(reader, pieces);
        return !(!pieces.isEmpty() && pieces.constLast().code == 0);
    });

    // Text sent in ASCII type, cut where the first byte says: no LF without its CR.
    {
        const qsizetype cut = length ? qsizetype(input.state % uint32_t(length + 1)) : 0;
        QByteArray wire;
        bool lastWasCr = false;
        qvzip::net::AppendAsciiBlock(wire, QByteArrayView(bytes, cut), lastWasCr);
        qvzip::net::AppendAsciiBlock(wire, QByteArrayView(bytes + cut, length - cut), lastWasCr);
        for (qsizetype i = 0; i < wire.size(); ++i)
            check(wire[i] != '\n' || (i > 0 && wire[i - 1] == '\r'));
        check(wire.size() >= length);
    }

    QList<FtpReply> whole;
    FtpReplyReader once;
    once.append(QByteArrayView(bytes, length));
    drain(once, whole);

    check(pieces.size() == whole.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        check(pieces[i].code == whole[i].code);
        check(pieces[i].lines == whole[i].lines);
    }
    return 0;
}
