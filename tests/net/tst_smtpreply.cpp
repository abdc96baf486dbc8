/*
 * Feeds raw bytes to SmtpReplyReader and checks which lines, replies and garbage marks come out. A
 * reader is used in two alternating steps: append() takes bytes, then next() is called until it
 * has nothing more to give. Two helpers turn that dialogue into a list of short strings, so the
 * table-driven test can compare whole conversations under several ways of splitting the input. The
 * remaining tests drive a reader directly, to watch its size limits, how much it holds, and what
 * clear() resets.
 */
#include "SmtpReply.h"

#include <QTest>

using qvzip::net::SmtpReply;
using qvzip::net::SmtpReplyReader;
using Status = SmtpReplyReader::Status;

namespace {

// What a reader made of some bytes, one entry per result until it needed more:
// "L:<line>" for a line of an unfinished reply, "R<code>:<text>|<text>..." for a
// reply, "G" for garbage.
QStringList readAll(SmtpReplyReader &reader)
{
    // Entries keep the order in which next() gave them. Line results still carry code and
    // separator, as in "L:250-SIZE 1000", while the texts of a finished reply have both removed.
    QStringList results;
    for (;;) {
        QByteArray line;
        SmtpReply reply;
        switch (reader.next(line, reply)) {
        case Status::NeedMore:
            return results;
        case Status::Line:
            results << QStringLiteral("L:") + QString::fromLatin1(line);
            break;
        case Status::Reply: {
            QStringList texts;
            for (const QByteArray &text : reply.texts)
                texts << QString::fromLatin1(text);
            // arg() runs before the texts are attached, so a percent sign in server text is never
            // taken for a placeholder. A bare "250" shows as "R250:", whether texts is empty or
            // holds one empty string.
            results << QStringLiteral("R%1:").arg(reply.code) + texts.join(u'|');
            break;
        }
        // Garbage has to return. A break would only leave the switch, and the loop would ask the
        // reader again.
        case Status::Garbage:
            results << QStringLiteral("G");
            return results;
        }
    }
}

// Passes bytes to a fresh reader in pieces of pieceSize and drains it after each one, as a socket
// loop would. pieceSize must be above zero for non-empty bytes, or the loop would not advance.
QStringList feed(const QByteArray &bytes, int pieceSize)
{
    SmtpReplyReader reader;
    QStringList results;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        reader.append(QByteArrayView(bytes.constData() + at, qMin<qsizetype>(pieceSize, bytes.size() - at)));
        results << readAll(reader);
        // Stopping at the first "G" keeps the list the same for all piece sizes. Otherwise pieces
        // after the bad line could add entries that a single large read does not.
        if (!results.isEmpty() && results.constLast() == u"G")
            break;
    }
    return results;
}

}  // namespace

class TestSmtpReply : public QObject {
    Q_OBJECT
private slots:
    void reads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("results");
        QTest::newRow("single line") << QByteArray("220 mx.example ESMTP ready\r\n")
                                     << QStringList{"R220:mx.example ESMTP ready"};
        QTest::newRow("multi-line to the last line")
            << QByteArray("250-mx.example\r\n250-SIZE 1000\r\n250 STARTTLS\r\n")
            << QStringList{"L:250-mx.example", "L:250-SIZE 1000", "R250:mx.example|SIZE 1000|STARTTLS"};
        QTest::newRow("bare code") << QByteArray("250\r\n") << QStringList{"R250:"};
        QTest::newRow("bare LF") << QByteArray("354 go ahead\n221 bye\n") << QStringList{"R354:go ahead", "R221:bye"};
        // Only the first space is the separator, so the second one opens the text. The CR in the
        // middle stays because only a CR directly before the LF belongs to the line end.
        QTest::newRow("text keeps inner CR and spaces")
            << QByteArray("550  no\rsuch  \r\n") << QStringList{"R550: no\rsuch  "};
        // The trailing "25" has no line end yet, so it yields nothing, not even garbage, although
        // the same two digits with a line end are garbage further down.
        QTest::newRow("two replies then half a line") << QByteArray("250 a\r\n251 b\r\n25")
                                                       << QStringList{"R250:a", "R251:b"};
        QTest::newRow("code changes mid-reply") << QByteArray("250-a\r\n251 b\r\n")
                                                << QStringList{"L:250-a", "G"};
        QTest::newRow("non-digit code") << QByteArray("2x0 hello\r\n") << QStringList{"G"};
        QTest::newRow("no separator after code") << QByteArray("250hello\r\n") << QStringList{"G"};
        QTest::newRow("short line") << QByteArray("25\r\n") << QStringList{"G"};
        QTest::newRow("empty line") << QByteArray("\r\n") << QStringList{"G"};
        QTest::newRow("1xx code") << QByteArray("199 early\r\n") << QStringList{"G"};
        QTest::newRow("6xx code") << QByteArray("600 late\r\n") << QStringList{"G"};
        QTest::newRow("garbage stays garbage") << QByteArray("hello\r\n250 ok\r\n") << QStringList{"G"};
        // The code and separator take 4 bytes, so this line is exactly kMaxLineLength long. The
        // limit leaves out the line end: adding "\r\n" is still accepted, adding one "y" is not.
        const QByteArray longest = "250 " + QByteArray(SmtpReplyReader::kMaxLineLength - 4, 'x');
        QTest::newRow("line of the longest length") << longest + "\r\n"
                                                    << QStringList{"R250:" + QString(longest.size() - 4, u'x')};
        QTest::newRow("line one byte too long, LF seen")
            << QByteArray("250-a\r\n") + longest + "y\r\n" << QStringList{"L:250-a", "G"};
    }
    void reads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, results);
        // However the bytes arrive, the same lines come out.
        for (int pieceSize : {int(bytes.size()), 1, 2, 7}) {
            const QStringList got = feed(bytes, pieceSize);
            if (got != results)
                QFAIL(qPrintable(QStringLiteral("in pieces of %1: %2").arg(pieceSize).arg(got.join(u", "))));
        }
    }

    void overlongLineWithoutLfIsGarbageWithBoundedMemory()
    {
        SmtpReplyReader reader;
        // The second line is left open on purpose, so the pieces below lengthen a line that
        // already has a valid start.
        reader.append(QByteArrayView("250-fine\r\n250-"));
        QCOMPARE(readAll(reader), QStringList{"L:250-fine"});
        const QByteArray piece(1000, 'x');
        QStringList results;
        for (int i = 0; i < 100 && results.isEmpty(); ++i) {
            reader.append(piece);
            // Checked before draining, so append() itself must keep the buffer down to one byte
            // past the limit.
            QVERIFY(reader.pending() <= SmtpReplyReader::kMaxLineLength + 1);
            results = readAll(reader);
        }
        QCOMPARE(results, QStringList{"G"});
        // After garbage the buffer is empty, and further input is dropped rather than stored.
        QCOMPARE(reader.pending(), qsizetype(0));
        reader.append(piece);
        QCOMPARE(reader.pending(), qsizetype(0));
    }

    void linesBeforeAnOverlongOneStillCount()
    {
        SmtpReplyReader reader;
        // The code may change from 250 to 251 here because the first reply is complete. Both good
        // lines must be reported before the garbage behind them.
        reader.append("250 first\r\n251-second\r\n" + QByteArray(5000, 'z'));
        QCOMPARE(readAll(reader), (QStringList{"R250:first", "L:251-second", "G"}));
    }

    void restOfAnOverlongLineIsNeverAReply()
    {
        // The start of the line is dropped once it outgrows the limit; what follows in a
        // later read must not pass for a line of its own.
        SmtpReplyReader reader;
        reader.append("250 ok\r\n220 " + QByteArray(SmtpReplyReader::kMaxLineLength + 10, 'x'));
        // Nothing is read between the two appends, so the reader has to remember by itself that it
        // dropped part of a line. Taken alone, these bytes would be a valid reply.
        reader.append(QByteArrayView("250 injected\r\n"));
        QCOMPARE(readAll(reader), (QStringList{"R250:ok", "G"}));
    }

    void tooManyLinesIsGarbage()
    {
        SmtpReplyReader reader;
        QByteArray bytes;
        // One line short of the limit. The closing "250 last" makes exactly kMaxLinesPerReply
        // lines, giving one result each: all "L" except the final "R".
        for (int i = 0; i < SmtpReplyReader::kMaxLinesPerReply - 1; ++i)
            bytes += "250-line\r\n";
        reader.append(bytes + "250 last\r\n");
        const QStringList atLimit = readAll(reader);
        QCOMPARE(atLimit.size(), SmtpReplyReader::kMaxLinesPerReply);
        QVERIFY(atLimit.constLast().startsWith(u"R250:line|"));

        reader.clear();
        // One more continuation line uses up the limit, so the closing line is the one that turns
        // to garbage and the list is one entry longer.
        reader.append(bytes + "250-one more\r\n250 last\r\n");
        const QStringList overLimit = readAll(reader);
        QCOMPARE(overLimit.size(), SmtpReplyReader::kMaxLinesPerReply + 1);
        QCOMPARE(overLimit.constLast(), u"G");
    }

    void neverEndingReplyStaysBounded()
    {
        // A peer that keeps a reply going: lines are handed out and forgotten, and the
        // reply turns to garbage at the limit instead of growing.
        SmtpReplyReader reader;
        const QByteArray line = "250-" + QByteArray(1000, 'a') + "\r\n";
        int lines = 0;
        Status last = Status::NeedMore;
        // The cap on rounds makes a reader that never gives up fail the test instead of hanging
        // it.
        for (int i = 0; i < 100000 && last != Status::Garbage; ++i) {
            reader.append(line);
            // The inner loop below empties the reader each round, so no more than the line just
            // added may be waiting.
            QVERIFY(reader.pending() <= line.size());
            QByteArray text;
            SmtpReply reply;
            while ((last = reader.next(text, reply)) == Status::Line)
                ++lines;
        }
        QCOMPARE(last, Status::Garbage);
        QCOMPARE(lines, SmtpReplyReader::kMaxLinesPerReply);
    }

    void clearStartsAfresh()
    {
        SmtpReplyReader reader;
        reader.append(QByteArrayView("bad\r\n"));
        QCOMPARE(readAll(reader), QStringList{"G"});
        reader.clear();
        reader.append(QByteArrayView("250-a\r\n"));
        QCOMPARE(readAll(reader), QStringList{"L:250-a"});
        // Without this clear, the unfinished 250 reply would make the 221 line a code change,
        // which is garbage.
        reader.clear();
        reader.append(QByteArrayView("221 bye\r\n"));
        QCOMPARE(readAll(reader), QStringList{"R221:bye"});
    }
};

QTEST_GUILESS_MAIN(TestSmtpReply)
#include "tst_smtpreply.moc"
