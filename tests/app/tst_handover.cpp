/*
 * Feeds byte strings to HandOverLines and compares the list it returns with the expected one. Each
 * row of splitsLines_data becomes one run of splitsLines, so a new case needs only a new row.
 * Together the rows fix the rules: CR LF, a lone CR and a lone LF each end one line, and an end
 * after the last line adds no empty entry.
 */
#include "HandOverFile.h"

#include <QtTest>

using qvzip::HandOverLines;

class TestHandOver : public QObject {
    Q_OBJECT
private slots:
    void splitsLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("one line, no end") << QByteArray("/a/b") << QStringList{"/a/b"};
        QTest::newRow("one line, CR LF end") << QByteArray("/a/b\r\n") << QStringList{"/a/b"};
        QTest::newRow("CR LF") << QByteArray("/a\r\n/b\r\n/c") << QStringList{"/a", "/b", "/c"};
        QTest::newRow("lone CR") << QByteArray("/a\r/b\r") << QStringList{"/a", "/b"};
        QTest::newRow("lone LF") << QByteArray("/a\n/b\n") << QStringList{"/a", "/b"};
        QTest::newRow("mixed") << QByteArray("/a\r\n/b\r/c\n/d") << QStringList{"/a", "/b", "/c", "/d"};
        QTest::newRow("CR CR LF is two ends") << QByteArray("/a\r\r\n/b") << QStringList{"/a", "", "/b"};
        QTest::newRow("LF CR is two ends") << QByteArray("/a\n\r/b") << QStringList{"/a", "", "/b"};
        // A single end gives one empty line, while empty content gives no line at all.
        QTest::newRow("blank line") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("spaces kept") << QByteArray(" /a b \n") << QStringList{" /a b "};
        // The literal is broken before "e.txt" because a hex escape takes in every hex digit that
        // follows it, so the e would join \x9F.
        QTest::newRow("utf-8") << QByteArray("/tmp/Gr\xC3\xB6\xC3\x9F" "e.txt") << QStringList{QString::fromUtf8("/tmp/Größe.txt")};
        // Each undecodable byte becomes one U+FFFD, and the line after it is still read.
        QTest::newRow("invalid bytes") << QByteArray("/tmp/\xFF\xFE.txt\n/ok") << QStringList{QString::fromUtf8("/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.txt"), "/ok"};
        // The length is passed because the constructor would otherwise stop at the zero byte; both
        // lines, the zero and the LF make 7 bytes.
        QTest::newRow("zero byte") << QByteArray("/a\0b\n/c", 7) << QStringList{QString(QStringLiteral("/a") + QChar(0) + QStringLiteral("b")), "/c"};
        const QByteArray longLine = "/" + QByteArray(600, 'x');
        QTest::newRow("long line kept whole") << (longLine + "\r\n/b") << QStringList{QString::fromLatin1(longLine), "/b"};
    }
    void splitsLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QCOMPARE(HandOverLines(content), lines);
    }
};

QTEST_GUILESS_MAIN(TestHandOver)
#include "tst_handover.moc"
