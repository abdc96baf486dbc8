/*
 * Checks how an FTP LIST reply in the Unix ls layout becomes a list of folder names.
 * ReadListingLines cuts the raw bytes at line feeds and drops overlong lines; ListingFolders then
 * picks the names of directories out of the lines. linesAreCutAtLineFeeds() tests the first stage
 * alone, oneLine() the second, and wholeListing() runs both in turn. A line that does not fit is
 * skipped and the rest still counts, so bad input shows as a shorter result.
 */
#include "FtpListing.h"

#include <QBuffer>
#include <QtTest>

using namespace qvzip;

namespace {

// QBuffer works on the array it points to, so the copy taken by value has to stay alive until the
// lines are read.
QList<QByteArray> linesOf(QByteArray data)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return ReadListingLines(buffer);
}

}  // namespace

class TestFtpListing : public QObject {
    Q_OBJECT
private slots:
    void oneLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("folders");
        const QStringList none;
        // As pyftpdlib writes them: padded columns, zero-padded day, two blanks before a year.
        QTest::newRow("pyftpdlib folder") << QByteArray("drwxr-xr-x   3 root     root         4096 Dec 16 19:31 sub\r\n")
                                          << QStringList{"sub"};
        QTest::newRow("pyftpdlib older folder")
            << QByteArray("drwxr-xr-x   2 root     root         4096 Mar 04  2019 inner\r\n") << QStringList{"inner"};
        QTest::newRow("pyftpdlib folder with spaces")
            << QByteArray("drwxr-xr-x   2 root     root         4096 Dec 16 19:31 my docs\r\n") << QStringList{"my docs"};
        // Runs of blanks separate the columns, but after the time or year just one blank is the
        // separator. The second one in "19:31  lead" belongs to the name, which gives " lead".
        QTest::newRow("leading blank of a name kept")
            << QByteArray("drwxr-xr-x   2 root     root         4096 Dec 16 19:31  lead\r\n") << QStringList{" lead"};
        // Only the CR LF is cut off; trimming the line would lose the blank of "tail ".
        QTest::newRow("trailing blank of a name kept")
            << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 tail \r\n") << QStringList{"tail "};
        QTest::newRow("several blanks inside") << QByteArray("drwxr-xr-x 2 u g 4096 Jan  1  2020 a  b   c\n")
                                               << QStringList{"a  b   c"};
        // The leading d makes the folder, not the link count; the row "file with many links" is
        // the counterpart.
        QTest::newRow("link count 1 folder") << QByteArray("drwxrwxrwx   1 owner    group           0 Jan 01 12:00 www\r\n")
                                             << QStringList{"www"};
        QTest::newRow("link count 0 folder") << QByteArray("drwx------ 0 u g 0 Feb 29 9:05 x") << QStringList{"x"};
        QTest::newRow("ls with ACL mark") << QByteArray("drwxr-xr-x+ 5 alice staff 160 Jul 7 08:15 shared")
                                          << QStringList{"shared"};
        QTest::newRow("tab separated") << QByteArray("drwxr-xr-x\t2\tu\tg\t4096\tJan\t1\t12:00\tt") << QStringList{"t"};
        // The literal is split because c is a hex digit and would otherwise be read as part of the
        // escape before it; the b in the next row is split off for the same reason.
        QTest::newRow("UTF-8 name") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 B\xc3\xbc" "cher")
                                    << QStringList{QStringLiteral("B\u00fccher")};
        QTest::newRow("invalid UTF-8 replaced") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\xff" "b")
                                                << QStringList{QStringLiteral("a\ufffdb")};
        QTest::newRow("file with many links") << QByteArray("-rw-r--r--   3 root     root            2 Dec 16 19:31 hard.txt\r\n")
                                              << none;
        QTest::newRow("file") << QByteArray("-rw-r--r--   1 root     root            2 Dec 16 19:31 file.txt") << none;
        QTest::newRow("symlink to a folder") << QByteArray("lrwxrwxrwx   1 root     root            3 Dec 16 19:31 link -> sub")
                                             << none;
        QTest::newRow("dot") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 .") << none;
        QTest::newRow("dot dot") << QByteArray("drwxr-xr-x 9 u g 4096 Jan 1 12:00 ..\r\n") << none;
        QTest::newRow("dot folder kept") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 .config") << QStringList{".config"};
        QTest::newRow("total") << QByteArray("total 12\r\n") << none;
        QTest::newRow("empty") << QByteArray() << none;
        QTest::newRow("just d") << QByteArray("d") << none;
        QTest::newRow("no name") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00") << none;
        QTest::newRow("only a blank for a name") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 \r\n") << none;
        QTest::newRow("too few fields") << QByteArray("drwxr-xr-x 2 u 4096 Jan 1 12:00") << none;
        // Without the group there are eight fields and the name is the eighth, so nothing is left
        // for the ninth, where a name is expected.
        QTest::newRow("owner without group") << QByteArray("drwxr-xr-x 2 owner 4096 Jan 1 12:00 name") << none;
        QTest::newRow("link count not a number") << QByteArray("drwxr-xr-x x u g 4096 Jan 1 12:00 name") << none;
        QTest::newRow("short permissions") << QByteArray("dir 2 u g 4096 Jan 1 12:00 name") << none;
        QTest::newRow("DOS layout") << QByteArray("01-15-24  10:00AM       <DIR>          Public") << none;
        QTest::newRow("EPLF") << QByteArray("+i8388621.48594,m825718503,/,\tpub") << none;
        // The explicit size 37 takes in the NUL and the b after it; without it the array would end
        // at "a" and the row would test a good name. Control characters in a name, here NUL, CR,
        // tab and escape, refuse the whole line.
        QTest::newRow("name with NUL") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\0b", 37) << none;
        QTest::newRow("name with CR inside") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\rb\r\n") << none;
        QTest::newRow("name with tab") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\tb") << none;
        QTest::newRow("name with escape") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 \x1b[2J") << none;
        QTest::newRow("binary garbage") << QByteArray("d\xff\x00\x01 \x80\x80 \xfe", 9) << none;
        // 34 bytes of columns and a name of 1000 make 1034, which has to lie within
        // MaxListingLine. In the next row the name alone has MaxListingLine bytes, so the line is
        // 34 over.
        QTest::newRow("long name kept") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 ") + QByteArray(1000, 'n')
                                        << QStringList{QString(1000, QLatin1Char('n'))};
        QTest::newRow("overlong line") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 ") + QByteArray(MaxListingLine, 'n')
                                       << none;
        QTest::newRow("endless blanks") << QByteArray("d") + QByteArray(1 << 20, ' ') << none;
    }
    void oneLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, folders);
        // The line goes in without the splitter, so ListingFolders itself has to cope with line
        // ends and overlong input.
        QCOMPARE(ListingFolders({line}), folders);
    }

    // A whole reply as the server sent it, read through the line splitter the browser uses.
    void wholeListing_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("folders");
        const QByteArray pyftpdlib = "drwxr-xr-x   2 root     root         4096 Dec 16 19:31  lead\r\n"
                                     "-rw-r--r--   2 root     root            2 Dec 16 19:31 file.txt\r\n"
                                     "lrwxrwxrwx   1 root     root            3 Dec 16 19:31 link -> sub\r\n"
                                     "drwxr-xr-x   2 root     root         4096 Dec 16 19:31 my docs\r\n"
                                     "drwxr-xr-x   3 root     root         4096 Dec 16 19:31 sub\r\n";
        QTest::newRow("pyftpdlib, in order") << pyftpdlib << QStringList{" lead", "my docs", "sub"};
        QTest::newRow("ls with total, dot entries, LF only")
            << QByteArray("total 12\n"
                          "drwxr-xr-x  4 u g 4096 Jan  1  2020 .\n"
                          "drwxr-xr-x 30 u g 4096 Jan  1  2020 ..\n"
                          "drwxr-xr-x  2 u g 4096 Jan  1 12:00 a\n"
                          "drwxr-xr-x  2 u g 4096 Jan  1 12:00 b")
            << QStringList{"a", "b"};
        QTest::newRow("empty reply") << QByteArray() << QStringList();
        QTest::newRow("blank lines") << QByteArray("\r\n\n\r\n") << QStringList();
        // The 100000 letters in the middle begin with d but are no entry, and skipping them must
        // not cost the folder that follows.
        QTest::newRow("overlong line between good ones")
            << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\r\n") + QByteArray(100000, 'd')
                   + QByteArray("\r\ndrwxr-xr-x 2 u g 4096 Jan 1 12:00 b\r\n")
            << QStringList{"a", "b"};
        // 2000 folders, f0 to f1999, must all arrive in the order sent.
        QByteArray many;
        QStringList manyNames;
        for (int i = 0; i < 2000; ++i) {
            many += "drwxr-xr-x 2 u g 4096 Jan 1 12:00 f" + QByteArray::number(i) + "\r\n";
            manyNames << QStringLiteral("f%1").arg(i);
        }
        QTest::newRow("many folders") << many << manyNames;
    }
    void wholeListing()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, folders);
        QCOMPARE(ListingFolders(linesOf(data)), folders);
    }

    void linesAreCutAtLineFeeds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<QByteArray>>("lines");
        // Only the LF is removed here; the CR stays on the line and is dealt with by
        // ListingFolders.
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QList<QByteArray>{"a\r", "b\r"};
        QTest::newRow("last line without end") << QByteArray("a\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("bare CR is no line end") << QByteArray("a\rb\n") << QList<QByteArray>{"a\rb"};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("empty lines kept") << QByteArray("\n\nx\n") << QList<QByteArray>{"", "", "x"};
        // Exactly MaxListingLine bytes, the d included. With its CR the kept line is one byte
        // longer, so the limit must leave room for the CR.
        const QByteArray longest = "d" + QByteArray(MaxListingLine - 1, 'x');
        QTest::newRow("longest line kept") << longest + "\r\nb" << QList<QByteArray>{longest + "\r", "b"};
        // The long line is dropped whole: handing out its 3 * MaxListingLine bytes in pieces would
        // put extra lines between a and b.
        QTest::newRow("overlong line read past")
            << "a\n" + QByteArray(3 * MaxListingLine, 'x') + "\nb\n" << QList<QByteArray>{"a", "b"};
        // The same holds when the data ends before a line feed comes.
        QTest::newRow("overlong last line") << "a\n" + QByteArray(MaxListingLine + 5, 'x') << QList<QByteArray>{"a"};
    }
    void linesAreCutAtLineFeeds()
    {
        QFETCH(QByteArray, data);
        QFETCH(QList<QByteArray>, lines);
        QCOMPARE(linesOf(data), lines);
    }
};

QTEST_GUILESS_MAIN(TestFtpListing)
#include "tst_ftplisting.moc"
