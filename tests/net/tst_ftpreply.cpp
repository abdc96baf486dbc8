/*
 * Feeds the parsers of FTP replies with byte strings and compares what they make of them, with no
 * network involved. FtpReplyReader is tried as a stream: bytes go in by append, and next is called
 * until it wants more. The parsers for PASV, EPSV and PWD get the text of one reply and must
 * either yield a value or refuse it. AppendAsciiBlock, which turns bare line feeds into CR LF, is
 * tested for text cut at any point and for how often its buffer is reallocated.
 */
#include "FtpReply.h"

#include <QTest>

using qvzip::net::FtpReply;
using qvzip::net::FtpReplyReader;
using Status = FtpReplyReader::Status;

namespace {

// What a reader made of some bytes fed in pieces of `pieceSize`: "R<code>:<line>|<line>..."
// per reply, "G" for garbage.
QStringList feed(const QByteArray &bytes, int pieceSize)
{
    FtpReplyReader reader;
    QStringList results;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        // The last piece may be shorter: 10 bytes in pieces of 7 are fed as 7 and 3.
        reader.append(QByteArrayView(bytes.constData() + at, qMin<qsizetype>(pieceSize, bytes.size() - at)));
        // One piece can complete several replies, so the reader is drained until it asks for more.
        // Feeding "150 opening" and "226 done" in one go yields both here.
        for (;;) {
            FtpReply reply;
            const Status status = reader.next(reply);
            if (status == Status::NeedMore)
                break;
            if (status == Status::Garbage) {
                results << QStringLiteral("G");
                // Garbage is a final state of the reader. Without this return the loop would get
                // the same answer again and not end.
                return results;
            }
            QStringList lines;
            for (const QByteArray &line : reply.lines)
                lines << QString::fromLatin1(line);
            results << QStringLiteral("R%1:").arg(reply.code) + lines.join(u'|');
        }
    }
    return results;
}

}  // namespace

class TestFtpReply : public QObject {
    Q_OBJECT
private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("single") << QByteArray("220 ready\r\n") << QStringList{"R220:220 ready"};
        QTest::newRow("bare code, LF only") << QByteArray("200\n") << QStringList{"R200:200"};
        QTest::newRow("preliminary then final")
            << QByteArray("150 opening\r\n226 done\r\n") << QStringList{"R150:150 opening", "R226:226 done"};
        // A dash after the code opens a reply of several lines, which runs on to the line that has
        // the same code followed by a space. The lines between need no code of their own.
        QTest::newRow("multi-line")
            << QByteArray("211-Features:\r\n EPSV\r\n PASV\r\n211 End\r\n")
            << QStringList{"R211:211-Features:| EPSV| PASV|211 End"};
        QTest::newRow("multi-line, inner same code with dash")
            << QByteArray("230-a\r\n230-b\r\n230 c\r\n") << QStringList{"R230:230-a|230-b|230 c"};
        // The inner line starts with a space, so its 500 is text and neither closes the reply nor
        // spoils it.
        QTest::newRow("multi-line, padded number inside")
            << QByteArray("214-Help\r\n 500 lines\r\n214 ok\r\n") << QStringList{"R214:214-Help| 500 lines|214 ok"};
        // A line inside an open reply that looks like the end but has another code makes the
        // stream garbage: 250 cannot close 230.
        QTest::newRow("code mismatch at end") << QByteArray("230-a\r\n250 b\r\n") << QStringList{"G"};
        QTest::newRow("no code") << QByteArray("hello\r\n") << QStringList{"G"};
        QTest::newRow("code out of range") << QByteArray("620 x\r\n") << QStringList{"G"};
        QTest::newRow("bad separator") << QByteArray("220x\r\n") << QStringList{"G"};
        QTest::newRow("short") << QByteArray("22\r\n") << QStringList{"G"};
        QTest::newRow("garbage after a reply")
            << QByteArray("220 ok\r\nxyz\r\n220 ok\r\n") << QStringList{"R220:220 ok", "G"};
        // The four characters of "220 " come on top of kMaxLineLength, so the line is just over
        // the limit although it is properly ended.
        QTest::newRow("overlong line")
            << QByteArray("220 ") + QByteArray(FtpReplyReader::kMaxLineLength, 'a') + "\r\n" << QStringList{"G"};
        // No line end ever comes here. The reader has to give up on the length alone, or a peer
        // could make it buffer without bound.
        QTest::newRow("overlong unfinished")
            << QByteArray("220 ") + QByteArray(FtpReplyReader::kMaxLineLength + 10, 'a') << QStringList{"G"};
        QByteArray many = "220-x\r\n";
        // With the opening and the closing line the reply has kMaxLinesPerReply + 2 lines, and it
        // is refused although each line is short.
        for (int i = 0; i < FtpReplyReader::kMaxLinesPerReply; ++i)
            many += " line\r\n";
        many += "220 end\r\n";
        QTest::newRow("too many lines") << many << QStringList{"G"};
        // An open reply is not an error: the reader keeps asking for more and reports nothing.
        QTest::newRow("unfinished") << QByteArray("220-a\r\n b\r\n") << QStringList{};
    }

    void reads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, expected);
        // Whole, byte by byte and in odd pieces: the cut points never matter.
        for (int piece : {int(bytes.size()) + 1, 1, 7})
            QCOMPARE(feed(bytes, piece), expected);
    }

    void garbageIsForGood()
    {
        FtpReplyReader reader;
        reader.append("junk\r\n");
        FtpReply reply;
        QCOMPARE(reader.next(reply), Status::Garbage);
        // A good reply after the junk changes nothing, since the reader can no longer know where a
        // reply starts. Only clear makes it usable again.
        reader.append("220 ok\r\n");
        QCOMPARE(reader.next(reply), Status::Garbage);
        reader.clear();
        reader.append("220 ok\r\n");
        QCOMPARE(reader.next(reply), Status::Reply);
        QCOMPARE(reply.firstText(), QByteArray("ok"));
    }

    void pasv_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("port");
        QTest::addColumn<quint32>("address");

        // The port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001. The
        // address has its first number in the highest byte.
        QTest::newRow("usual") << QByteArray("Entering Passive Mode (127,0,0,1,19,137).") << true << 5001
                               << quint32(0x7f000001);
        QTest::newRow("spaces") << QByteArray("Entering Passive Mode ( 10 , 1,2 ,3, 4,5 )") << true << 1029
                                << quint32(0x0a010203);
        QTest::newRow("no parentheses") << QByteArray("=192,168,1,2,200,10") << true << 51210
                                        << quint32(0xc0a80102);
        // The 227 and the 2 are not followed by a comma, so the search has to pass over them to
        // the run of six numbers.
        QTest::newRow("number before") << QByteArray("227 Mode 2 on (1,2,3,4,0,21)") << true << 21
                                       << quint32(0x01020304);
        QTest::newRow("number too big") << QByteArray("(127,0,0,256,1,1)") << false << 0 << quint32(0);
        QTest::newRow("too few") << QByteArray("(127,0,0,1,19)") << false << 0 << quint32(0);
        // Seven numbers are refused as a whole; taking six of them would mean guessing which.
        QTest::newRow("too many") << QByteArray("(127,0,0,1,19,1,1)") << false << 0 << quint32(0);
        QTest::newRow("negative") << QByteArray("(127,0,0,1,-19,1)") << false << 0 << quint32(0);
        // 0019 has the value 19 but four digits, more than a number up to 255 needs, and is
        // refused.
        QTest::newRow("long digits") << QByteArray("(127,0,0,1,0019,1)") << false << 0 << quint32(0);
        QTest::newRow("port zero") << QByteArray("(127,0,0,1,0,0)") << false << 0 << quint32(0);
        QTest::newRow("empty") << QByteArray() << false << 0 << quint32(0);
    }

    void pasv()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, port);
        QFETCH(quint32, address);
        quint16 gotPort = 0;
        quint32 gotAddress = 0;
        QCOMPARE(qvzip::net::ParsePasvReply(text, gotPort, &gotAddress), ok);
        if (ok) {
            QCOMPARE(int(gotPort), port);
            QCOMPARE(gotAddress, address);
        }
    }

    void epsv_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("port");   // 0: refused

        QTest::newRow("usual") << QByteArray("Entering Extended Passive Mode (|||6446|)") << 6446;
        // The delimiter is whatever character follows the parenthesis, and 65535 is the highest
        // port there is.
        QTest::newRow("other delimiter") << QByteArray("ok (!!!65535!)") << 65535;
        QTest::newRow("address given") << QByteArray("(|1|127.0.0.1|21|)") << 0;
        QTest::newRow("too big") << QByteArray("(|||65536|)") << 0;
        QTest::newRow("zero") << QByteArray("(|||0|)") << 0;
        QTest::newRow("mixed delimiters") << QByteArray("(|!|21|)") << 0;
        QTest::newRow("unclosed") << QByteArray("(|||21|") << 0;
        QTest::newRow("no digits") << QByteArray("(||||)") << 0;
        // If the delimiter were the digit 1, nothing would tell the delimiters from the digits of
        // the port.
        QTest::newRow("digit delimiter") << QByteArray("(111211)") << 0;
        QTest::newRow("none") << QByteArray("Entering Extended Passive Mode") << 0;
    }

    void epsv()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, port);
        quint16 got = 0;
        QCOMPARE(qvzip::net::ParseEpsvReply(text, got), port != 0);
        if (port != 0)
            QCOMPARE(int(got), port);
    }

    void pwd_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("path");

        QTest::newRow("usual") << QByteArray("\"/home/a\" is the current directory") << true << QByteArray("/home/a");
        // Two quotes in a row stand for one quote in the path. Of the three before " created", the
        // first two are such a pair and the third closes the path.
        QTest::newRow("doubled quotes") << QByteArray("\"/say \"\"hi\"\"\" created") << true
                                        << QByteArray("/say \"hi\"");
        QTest::newRow("root") << QByteArray("\"/\"") << true << QByteArray("/");
        // An empty path is a successful result, so the caller has to look at the return value and
        // not at the path to see a failure.
        QTest::newRow("empty path") << QByteArray("\"\" odd") << true << QByteArray();
        QTest::newRow("no quotes") << QByteArray("/home/a is current") << false << QByteArray();
        QTest::newRow("unclosed") << QByteArray("\"/home/a") << false << QByteArray();
        // The last two quotes are a pair that stands for one quote, so the path is not closed.
        QTest::newRow("ends in doubled") << QByteArray("\"/a\"\"") << false << QByteArray();
    }

    void pwd()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QByteArray, path);
        QByteArray got;
        QCOMPARE(qvzip::net::ParsePwdReply(text, got), ok);
        if (ok)
            QCOMPARE(got, path);
    }

    void ascii_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("bare LF") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("CR LF kept") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        QTest::newRow("empty lines") << QByteArray("\n\n") << QByteArray("\r\n\r\n");
        // Just a line feed is given a partner; a CR without one goes out as it is, also at the end
        // of the text.
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QByteArray("a\rb\r");
        QTest::newRow("LF then CR") << QByteArray("\n\r\n") << QByteArray("\r\n\r\n");
    }

    void ascii()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, wire);
        // Cut anywhere, every CR LF pair across the cut included.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            QByteArray out;
            // Carries over the cut whether the last byte was a CR. With "a\r\nb" cut after the CR,
            // the second call starts with the line feed and must not add another CR.
            bool lastWasCr = false;
            qvzip::net::AppendAsciiBlock(out, QByteArrayView(text).first(cut), lastWasCr);
            qvzip::net::AppendAsciiBlock(out, QByteArrayView(text).sliced(cut), lastWasCr);
            QCOMPARE(out, wire);
        }
    }

    void asciiBlocksGatheredInOneBuffer_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("no LF") << QByteArray(100, 'x');
        QTest::newRow("LF at the end") << QByteArray(99, 'x') + '\n';
        QTest::newRow("all LF") << QByteArray(64, '\n');
    }

    void asciiBlocksGatheredInOneBuffer()
    {
        QFETCH(QByteArray, block);
        // A long text sent block by block into one buffer grows it a few times, not once
        // per block.
        constexpr int kBlocks = 4000;
        QByteArray out;
        bool lastWasCr = false;
        int grown = 0;
        for (int i = 0; i < kBlocks; ++i) {
            const qsizetype before = out.capacity();
            qvzip::net::AppendAsciiBlock(out, block, lastWasCr);
            // A changed capacity means that the buffer was reallocated; the comparison adds 1 or
            // 0.
            grown += out.capacity() != before;
        }
        // Each line feed gains a CR: a block of 64 line feeds becomes 128 bytes, 4000 of them
        // 512000.
        QCOMPARE(out.size(), kBlocks * (block.size() + block.count('\n')));
        // Doubling from 100 bytes to 400000 takes about 12 steps, so 40 leaves room for other
        // growth rates, while growing to the exact size in each call would come to thousands.
        QVERIFY2(grown <= 40, qPrintable(QStringLiteral("grown %1 times").arg(grown)));
    }
};

QTEST_GUILESS_MAIN(TestFtpReply)
#include "tst_ftpreply.moc"
