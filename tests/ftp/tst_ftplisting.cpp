/*
 * Feeds directory listings, line by line and as whole replies, to ListingFolderName and
 * ReadListingFolders and compares the folder names that come back. Two layouts are covered, the
 * Unix "ls" style and MLSD facts, and each line-level row is checked through both functions so
 * that they can't drift apart. Other cases fix how lines are split, how overlong lines are
 * skipped, and when a listing counts as cut. The last case streams 200 MiB from a generated device
 * and watches the peak memory of the process. No row needs a network or a file on disk.
 */
#include "FtpListing.h"

#include <QBuffer>
#include <QtTest>

#include <algorithm>
#include <sys/resource.h>

using namespace qvzip;

namespace {

// Takes the bytes by value because QBuffer keeps only a pointer to the array; the copy and the
// buffer both live until the call has returned. The defaults read the Unix layout with the
// browser's own folder bound.
FolderListing read(QByteArray data, ListingFormat format = ListingFormat::List, qsizetype most = MaxListingFolders)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return ReadListingFolders(buffer, format, most);
}

// Turns the optional into a list of one name or none, so a single expected column serves both this
// check and the `names` of a whole listing. A found but empty name would give a list of one empty
// string, which still differs from "no folder".
QStringList nameOf(QByteArrayView line, ListingFormat format)
{
    const std::optional<QString> name = ListingFolderName(line, format);
    return name ? QStringList{*name} : QStringList();
}

// A listing as long as asked for, made as it is read, so the test itself holds none of
// it: mostly file lines, with a folder line every `folderEvery` lines.
class EndlessListing final : public QIODevice {
public:
    // `size` is the exact number of bytes to make, even if that ends the last line midway.
    // `folderEvery` must not be 0, since readData() takes the line number modulo it; 1 makes each
    // line a folder.
    EndlessListing(qint64 size, int folderEvery) : m_size(size), m_folderEvery(folderEvery) {}
    bool isSequential() const override { return true; }
    // The end is reached when every byte has been made and the base class has none left in its
    // read buffer. Testing only m_made would report the end while buffered bytes were still
    // unread.
    bool atEnd() const override { return m_made >= m_size && QIODevice::atEnd(); }
    // Adds the bytes still to be made to those the base class has already buffered, as QIODevice
    // asks of a subclass. Without the base part, buffered data would go uncounted.
    qint64 bytesAvailable() const override { return (m_size - m_made) + QIODevice::bytesAvailable(); }

protected:
    // Fills the request as far as the size allows, making one line at a time. A request may end
    // inside a line; the tail stays in m_pending and opens the next call. Once m_size bytes have
    // been made it returns 0.
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 given = 0;
        while (given < maxSize && m_made < m_size) {
            if (m_pending.isEmpty()) {
                m_pending = m_line % m_folderEvery == 0
                                ? "drwxr-xr-x   2 owner    group        4096 Jan 01 12:00 folder " + QByteArray::number(m_line)
                                      + "\r\n"
                                : "-rw-r--r--   1 owner    group        4096 Jan 01 12:00 file " + QByteArray::number(m_line)
                                      + ".txt\r\n";
                ++m_line;
            }
            // The smallest of the room left, the rest of the line and the bytes left to make. With
            // room for 10 and 73 bytes pending, 10 are copied and 63 wait. The cast gives all
            // three the one type std::min needs.
            const qint64 n = std::min({maxSize - given, qint64(m_pending.size()), m_size - m_made});
            memcpy(data + given, m_pending.constData(), size_t(n));
            m_pending.remove(0, n);
            given += n;
            m_made += n;
        }
        return given;
    }
    // QIODevice declares this pure virtual, so it has to exist; -1 reports that nothing can be
    // written.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_size = 0;
    int m_folderEvery = 1;
    // Counts bytes handed to the base class over all calls, not bytes the reader has consumed; the
    // difference sits in the QIODevice buffer.
    qint64 m_made = 0;
    qint64 m_line = 0;
    QByteArray m_pending;
};

// The highest resident size the process has reached so far, which Linux reports in KiB. It never
// falls, so the difference between two calls is the growth of the peak, not the memory in use at
// the second call.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// Qt Test runs each private slot without parameters as a test and pairs it by name with its
// "_data" slot, running it once per row. Renaming one of a pair must rename the other.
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
        // Exactly one blank parts the time or year from the name. Two blanks after "19:31"
        // therefore give " lead", with the second one belonging to the name.
        QTest::newRow("leading blank of a name kept")
            << QByteArray("drwxr-xr-x   2 root     root         4096 Dec 16 19:31  lead\r\n") << QStringList{" lead"};
        // Only the line end is taken off, not blanks before it; trimming the line would ask the
        // server for another folder.
        QTest::newRow("trailing blank of a name kept")
            << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 tail \r\n") << QStringList{"tail "};
        QTest::newRow("several blanks inside") << QByteArray("drwxr-xr-x 2 u g 4096 Jan  1  2020 a  b   c\n")
                                               << QStringList{"a  b   c"};
        // The type letter decides, not the link count: a folder may show 1 here, and a file
        // further down shows 3.
        QTest::newRow("link count 1 folder") << QByteArray("drwxrwxrwx   1 owner    group           0 Jan 01 12:00 www\r\n")
                                             << QStringList{"www"};
        // Also covers a one-digit hour and a line with no line end at all.
        QTest::newRow("link count 0 folder") << QByteArray("drwx------ 0 u g 0 Feb 29 9:05 x") << QStringList{"x"};
        QTest::newRow("ls with ACL mark") << QByteArray("drwxr-xr-x+ 5 alice staff 160 Jul 7 08:15 shared")
                                          << QStringList{"shared"};
        QTest::newRow("tab separated") << QByteArray("drwxr-xr-x\t2\tu\tg\t4096\tJan\t1\t12:00\tt") << QStringList{"t"};
        // The literal is split because a hex escape takes all hex digits that follow, and the "c"
        // of "cher" is one. The same holds for the "b" after \xff in the next row.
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
        // With CR LF removed, the line ends right after the separating blank, which leaves a name
        // of length zero.
        QTest::newRow("only a blank for a name") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 \r\n") << none;
        QTest::newRow("too few fields") << QByteArray("drwxr-xr-x 2 u 4096 Jan 1 12:00") << none;
        // One field short, so every later field moves one place: "4096" lands where the group
        // belongs and "Jan" where the size does. Such a line must not yield a wrongly cut name.
        QTest::newRow("owner without group") << QByteArray("drwxr-xr-x 2 owner 4096 Jan 1 12:00 name") << none;
        QTest::newRow("link count not a number") << QByteArray("drwxr-xr-x x u g 4096 Jan 1 12:00 name") << none;
        // Starts with "d" like a folder line, so the first letter alone is not enough.
        QTest::newRow("short permissions") << QByteArray("dir 2 u g 4096 Jan 1 12:00 name") << none;
        QTest::newRow("DOS layout") << QByteArray("01-15-24  10:00AM       <DIR>          Public") << none;
        QTest::newRow("EPLF") << QByteArray("+i8388621.48594,m825718503,/,\tpub") << none;
        // The length is given because the constructor would otherwise stop at the NUL: 34 bytes up
        // to the name plus the 3 bytes of a, NUL, b.
        QTest::newRow("name with NUL") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\0b", 37) << none;
        QTest::newRow("name with CR inside") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\rb\r\n") << none;
        QTest::newRow("name with tab") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\tb") << none;
        QTest::newRow("name with escape") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 \x1b[2J") << none;
        QTest::newRow("binary garbage") << QByteArray("d\xff\x00\x01 \x80\x80 \xfe", 9) << none;
        // A pair of rows around the bound: a name of exactly MaxFolderName bytes is kept, one byte
        // more drops the entry instead of shortening its name.
        QTest::newRow("long name kept") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 ") + QByteArray(MaxFolderName, 'n')
                                        << QStringList{QString(MaxFolderName, QLatin1Char('n'))};
        QTest::newRow("name longer than any folder's")
            << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 ") + QByteArray(MaxFolderName + 1, 'n') << none;
        // A name is a single path step, so a slash anywhere, at the front, inside or at the end,
        // drops the entry. A backslash is an ordinary character and stays.
        QTest::newRow("climbing out") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 ../../x\r\n") << none;
        QTest::newRow("absolute path") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 /etc") << none;
        QTest::newRow("slash inside") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a/b") << none;
        QTest::newRow("trailing slash") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 pub/") << none;
        QTest::newRow("backslash kept") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\\b") << QStringList{"a\\b"};
        QTest::newRow("overlong line") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 ") + QByteArray(MaxListingLine, 'n')
                                       << none;
        QTest::newRow("endless blanks") << QByteArray("d") + QByteArray(1 << 20, ' ') << none;
    }
    void oneLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, folders);
        QCOMPARE(nameOf(line, ListingFormat::List), folders);
        // The same line read as a whole listing.
        QCOMPARE(read(line).names, folders);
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
        // The overlong line is full of "d", the letter of a folder, yet gives no entry, and the
        // folder after it is still found. wholeListing() also wants `cut` to be false, so a
        // skipped line does not count as a shortened listing.
        QTest::newRow("overlong line between good ones")
            << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 a\r\n") + QByteArray(100000, 'd')
                   + QByteArray("\r\ndrwxr-xr-x 2 u g 4096 Jan 1 12:00 b\r\n")
            << QStringList{"a", "b"};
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
        const FolderListing listing = read(data);
        QCOMPARE(listing.names, folders);
        QVERIFY(!listing.cut);
    }

    void linesAreCutAtLineFeeds_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("folders");
        const auto line = [](const QByteArray &name) { return "drwxr-xr-x 2 u g 4096 Jan 1 12:00 " + name; };
        QTest::newRow("CR LF") << line("a") + "\r\n" + line("b") + "\r\n" << QStringList{"a", "b"};
        QTest::newRow("last line without end") << line("a") + "\n" + line("b") << QStringList{"a", "b"};
        // If a bare CR ended the line, folder "a" would be listed. As it stays inside the name,
        // the name is refused and nothing is left.
        QTest::newRow("bare CR is no line end") << line("a\rb") + "\n" << QStringList();
        QTest::newRow("empty lines between") << "\n\n" + line("x") + "\n\n" << QStringList{"x"};
        // Blanks between the fields pad a line to any length without touching its name.
        const auto padded = [](qsizetype length) {
            // The permissions take 10 bytes and `rest` takes 28, so a length of 100 gets 62 blanks
            // between them. The length has to be at least 38 for the result to match it.
            const QByteArray rest = " 2 u g 4096 Jan 1 12:00 long";
            return "drwxr-xr-x" + QByteArray(length - 10 - rest.size(), ' ') + rest;
        };
        // The bound counts the line without its CR LF: MaxListingLine bytes plus the line end
        // still pass, and one more byte in the next row loses the line but not the one after it.
        QTest::newRow("longest line kept") << padded(MaxListingLine) + "\r\n" + line("b") << QStringList{"long", "b"};
        QTest::newRow("one byte longer") << padded(MaxListingLine + 1) + "\r\n" + line("b") << QStringList{"b"};
        // Three times the bound, so the remainder after the first MaxListingLine bytes is itself
        // overlong. It must be thrown away up to the line feed and not be taken for new lines.
        QTest::newRow("overlong line read past")
            << line("a") + "\n" + line(QByteArray(3 * MaxListingLine, 'x')) + "\n" + line("b") + "\n" << QStringList{"a", "b"};
        // Here the end of the data, not a line feed, ends the overlong line, and it is dropped all
        // the same.
        QTest::newRow("overlong last line") << line("a") + "\n" + line(QByteArray(MaxListingLine + 5, 'x'))
                                            << QStringList{"a"};
    }
    void linesAreCutAtLineFeeds()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, folders);
        QCOMPARE(read(data).names, folders);
    }

    void mlsdLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("folders");
        const QStringList none;
        // As pyftpdlib writes them.
        QTest::newRow("pyftpdlib folder")
            << QByteArray("type=dir;size=4096;modify=20241216193100;perm=flcdmpe;unix.mode=0755; sub\r\n")
            << QStringList{"sub"};
        QTest::newRow("pyftpdlib file")
            << QByteArray("type=file;size=2;modify=20241216193100;perm=radfwMT;unix.mode=0644; file.txt\r\n") << none;
        QTest::newRow("name with spaces kept whole") << QByteArray("type=dir;modify=20240101120000; my  old docs \r\n")
                                                     << QStringList{"my  old docs "};
        QTest::newRow("leading blank of a name kept") << QByteArray("type=dir;  lead") << QStringList{" lead"};
        // Only type=dir counts. The folder itself (cdir) and its parent (pdir) have types of their
        // own and would otherwise appear as entries.
        QTest::newRow("current folder") << QByteArray("type=cdir;modify=20240101120000; /home/user") << none;
        QTest::newRow("parent folder") << QByteArray("type=pdir;modify=20240101120000; ..") << none;
        QTest::newRow("type anywhere, any case") << QByteArray("Size=0;TYPE=Dir; Pub") << QStringList{"Pub"};
        // The first blank ends the facts, whether or not a semicolon stands before it.
        QTest::newRow("last fact without semicolon") << QByteArray("modify=20240101120000;type=dir pub")
                                                     << QStringList{"pub"};
        QTest::newRow("symbolic link") << QByteArray("type=OS.unix=slink:/srv;modify=20240101120000; link") << none;
        QTest::newRow("no type") << QByteArray("size=0;modify=20240101120000; what") << none;
        QTest::newRow("no facts") << QByteArray(" name") << none;
        QTest::newRow("no name") << QByteArray("type=dir;") << none;
        QTest::newRow("empty name") << QByteArray("type=dir; ") << none;
        // One fact without "=" spoils the whole line, even though type=dir was already read.
        QTest::newRow("not a fact") << QByteArray("type=dir;junk; name") << none;
        QTest::newRow("Unix line is no MLSD") << QByteArray("drwxr-xr-x 2 u g 4096 Jan 1 12:00 sub") << none;
        QTest::newRow("dir named with a slash") << QByteArray("type=dir; ../../x") << none;
        QTest::newRow("dir named dot") << QByteArray("type=dir; .") << none;
        QTest::newRow("dir named with NUL") << QByteArray("type=dir; a\0b", 13) << none;
        QTest::newRow("dir named with CR") << QByteArray("type=dir; a\rb\r\n") << none;
        QTest::newRow("UTF-8 name") << QByteArray("type=dir; B\xc3\xbc" "cher") << QStringList{QStringLiteral("B\u00fccher")};
        // The value is compared as a whole; a prefix test would accept "dirx".
        QTest::newRow("type value with a semicolon-free tail") << QByteArray("type=dirx; x") << none;
    }
    void mlsdLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, folders);
        QCOMPARE(nameOf(line, ListingFormat::Mlsd), folders);
        QCOMPARE(read(line, ListingFormat::Mlsd).names, folders);
    }

    void mlsdListing()
    {
        const QByteArray reply = "type=cdir;modify=20241216193100; /home/user\r\n"
                                 "type=pdir;modify=20241216193100; ..\r\n"
                                 "type=dir;modify=20241216193100; my docs\r\n"
                                 "type=file;size=12;modify=20241216193100; notes.txt\r\n"
                                 "type=dir;modify=20241216193100; public_html\r\n";
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(read(reply, ListingFormat::Mlsd).names, (QStringList{"my docs", "public_html"}));
        // Each reader reads only its own layout.
        QCOMPARE(read(reply, ListingFormat::List).names, QStringList());
    }

    // The browser shows a bounded number of folders and says when there were more.
    void folderCountIsBounded_data()
    {
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("most");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fewer") << 2 << 3 << false;
        // Reaching the bound is not enough to be cut; only a further folder is, as the next row
        // shows with 4 against 3.
        QTest::newRow("exactly as many") << 3 << 3 << false;
        QTest::newRow("one more") << 4 << 3 << true;
        QTest::newRow("the browser's bound, exactly") << int(MaxListingFolders) << int(MaxListingFolders) << false;
        QTest::newRow("past the browser's bound") << int(MaxListingFolders) + 1 << int(MaxListingFolders) << true;
    }
    void folderCountIsBounded()
    {
        QFETCH(int, folders);
        QFETCH(int, most);
        QFETCH(bool, cut);
        QByteArray data;
        // A file line follows each folder, including the last. With 3 folders and a bound of 3,
        // the reader still meets a line after the third folder and must not report a cut because
        // of it.
        for (int i = 0; i < folders; ++i)
            data += "drwxr-xr-x 2 u g 4096 Jan 1 12:00 f" + QByteArray::number(i) + "\r\n"
                    + "-rw-r--r-- 1 u g 4096 Jan 1 12:00 file" + QByteArray::number(i) + "\r\n";
        const FolderListing listing = read(data, ListingFormat::List, most);
        QCOMPARE(listing.names.size(), qMin(folders, most));
        // The first folders are the ones kept: 4 folders with a bound of 3 end in "f2".
        QCOMPARE(listing.names.constLast(), QStringLiteral("f%1").arg(qMin(folders, most) - 1));
        QCOMPARE(listing.cut, cut);
    }

    // A listing far larger than memory should hold is read through with a bounded
    // amount of it kept.
    void hugeListingKeepsLittle()
    {
        constexpr qint64 kSize = 200LL * 1024 * 1024;
        // A file line is about 73 bytes, so 200 MiB holds some 2.9 million lines and, at one
        // folder per 1000, roughly 2870 folders. That is why more than 2000 names are expected
        // below.
        EndlessListing device(kSize, 1000);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // Taken after the device is open and right before reading, so that earlier tests' memory
        // is already part of the base value.
        const long before = peakResidentKiB();
        const FolderListing listing = ReadListingFolders(device, ListingFormat::List);
        const long grown = peakResidentKiB() - before;
        // Shows that the reader went through all the bytes; stopping early would also keep the
        // memory low.
        QVERIFY(device.atEnd());
        QVERIFY(!listing.cut);
        QVERIFY(listing.names.size() > 2000);
        QCOMPARE(listing.names.first(), QStringLiteral("folder 0"));
        // 32 * 1024 KiB is 32 MiB, far below the 200 MiB read, so holding the whole listing would
        // fail here.
        QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grown)));
    }
};

QTEST_GUILESS_MAIN(TestFtpListing)
#include "tst_ftplisting.moc"
