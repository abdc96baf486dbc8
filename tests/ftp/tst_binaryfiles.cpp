/*
 * Checks IsBinaryFile, the choice between binary and ASCII transfer. Each test works in a fresh
 * temporary folder and passes it along with an extension list that starts empty. The call fills
 * that list from binext.txt in the folder, or from a built-in set when the file is absent or names
 * nothing. A listed extension settles the answer; otherwise the first TextSniffLength bytes must
 * be UTF-8 without NUL to count as text. Rows come from the _data slot that Qt Test pairs with a
 * slot by name.
 */
#include "BinaryFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;

namespace {

// Bytes as a compressor or a camera leaves them: every value, NUL included.
QByteArray noise(qsizetype size)
{
    // Left unset because the loop below writes every byte before anyone reads one.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    quint32 state = 12345;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes the top eight bits: with a power-of-two modulus the low bits of this generator
        // repeat after very few steps.
        c = char(state >> 24);
    }
    return bytes;
}

// Text that fills the whole window, then `tail`.
QByteArray windowOfText(const QByteArray &tail, qsizetype textBytes = TextSniffLength)
{
    // A literal passed as `tail` ends at its first NUL, so tails that contain one are built with
    // an explicit length. With textBytes at TextSniffLength - 1, exactly one byte of the tail
    // falls inside the window.
    return QByteArray(textBytes, 'a') + tail;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure too. The file closes on return, so callers can hand the path
    // straight to IsBinaryFile.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestBinaryFiles : public QObject {
    Q_OBJECT
private slots:
    // The extension alone decides for listed extensions; every path names a text file.
    void decides_by_extension_data()
    {
        QTest::addColumn<QByteArray>("binext");  // null: no file
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("binary");
        // Default-constructed, hence null, which the test reads as "write no binext.txt".
        // QByteArray("") further down is empty but not null and does create the file.
        const QByteArray none;
        QTest::newRow("built-in, other case") << none << "photo.Jpg" << true;
        QTest::newRow("built-in, no extension") << none << "README" << false;
        // The dot belongs to the folder x.zip; taking the last dot of the whole path would find an
        // extension where the file name has none.
        QTest::newRow("built-in, dot in folder only") << none << "x.zip/README" << false;
        QTest::newRow("built-in, last dot counts") << none << "a.zip.txt" << false;
        QTest::newRow("built-in, zip") << none << "a.txt.zip" << true;
        QTest::newRow("file: pdf binary") << QByteArray(".PDF\n") << "a.pdf" << true;
        // A binext.txt with entries replaces the built-in set instead of adding to it: .gif drops
        // out, and the text contents then give false.
        QTest::newRow("file: gif then by its contents") << QByteArray(".PDF\n") << "a.gif" << false;
        QTest::newRow("file in other case, CR LF") << QByteArray(".pdf\r\n.Doc\r\n") << "a.DOC" << true;
        QTest::newRow("empty file: built-in") << QByteArray("") << "a.gif" << true;
        QTest::newRow("blank lines only: built-in") << QByteArray("\n\n") << "a.exe" << true;
    }
    void decides_by_extension()
    {
        QFETCH(QByteArray, binext);
        QFETCH(QString, name);
        QFETCH(bool, binary);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!binext.isNull())
            QVERIFY(writeFile(folder.filePath(QStringLiteral("binext.txt")), binext));
        // QFile creates no folders, so the row with x.zip/README needs this one first.
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("x.zip")));
        const QString path = folder.filePath(name);
        // Always plain text, so a true result can only come from the extension.
        QVERIFY(writeFile(path, "plain text\r\n"));
        QStringList extensions;
        QCOMPARE(IsBinaryFile(path, extensions, folder.path()), binary);
        // The list comes back filled even when the answer was "not binary".
        QVERIFY(!extensions.isEmpty());
    }

    // Files outside the list go in ASCII mode only when their start reads as text.
    void decides_by_contents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("binary");
        QTest::newRow("noise .bin") << "data.bin" << noise(300000) << true;
        // The length 16 is spelled out because the literal holds NULs, at which the one-argument
        // constructor would stop. The same goes for the other rows with a length.
        QTest::newRow("png") << "logo.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
        // No NUL here: \xe2 opens a three-byte sequence, but \xe3 is no continuation byte, so the
        // UTF-8 check fails.
        QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n") << true;
        QTest::newRow("tar.gz") << "a.tar.gz" << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) << true;
        QTest::newRow("7z") << "a.7z" << QByteArray("7z\xbc\xaf\x27\x1c\x00\x04", 8) << true;
        QTest::newRow("NUL in ASCII") << "a.txt" << QByteArray("ab\0cd", 5) << true;
        QTest::newRow("Latin-1 text") << "a.txt" << QByteArray("caf\xe9\n") << true;
        // \xc0\xaf would decode to 0x2F, a slash that fits in one byte; UTF-8 forbids such longer
        // forms.
        QTest::newRow("overlong slash") << "a.txt" << QByteArray("\xc0\xaf") << true;
        QTest::newRow("overlong three bytes") << "a.txt" << QByteArray("\xe0\x80\xaf") << true;
        // Decodes to U+D800, the first surrogate, which UTF-8 may not encode.
        QTest::newRow("surrogate") << "a.txt" << QByteArray("\xed\xa0\x80") << true;
        QTest::newRow("past U+10FFFF") << "a.txt" << QByteArray("\xf4\x90\x80\x80") << true;
        QTest::newRow("lone continuation") << "a.txt" << QByteArray("a\x80z") << true;
        QTest::newRow("cut at the end of a short file") << "a.txt" << QByteArray("ab\xe2\x82") << true;
        // The file is exactly TextSniffLength bytes long. Its window is full, yet nothing follows
        // to complete the sequence, so this is not the excused cut of the rows further down.
        QTest::newRow("cut at the end of a 64 KiB file") << "a.txt" << windowOfText("\xe2\x82", TextSniffLength - 2)
                                                         << true;
        QTest::newRow("NUL at the window's last byte") << "a.txt" << windowOfText(QByteArray(1, '\0'), TextSniffLength - 1)
                                                       << true;
        QTest::newRow("ASCII with CR LF") << "index.htm" << QByteArray("<html>\r\n<p>hi</p>\r\n</html>\r\n") << false;
        // Two, three and four bytes, then U+10FFFF, the highest code point. The literal is split
        // after \xbc because the c of "cher" is a hex digit and would join the escape.
        QTest::newRow("UTF-8 in every length")
            << "a.txt" << QByteArray("B\xc3\xbc" "cher \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\n") << false;
        QTest::newRow("control characters besides NUL") << "a.txt" << QByteArray("\x1b[1m\tbold\x7f\f") << false;
        QTest::newRow("empty") << "empty.dat" << QByteArray() << false;
        // Only \xe2 is the window's last byte; its two continuation bytes lie beyond and must not
        // be missed.
        QTest::newRow("sequence cut at the window's edge")
            << "a.txt" << windowOfText("\xe2\x82\xac rest", TextSniffLength - 1) << false;
        QTest::newRow("four bytes cut at the edge") << "a.txt" << windowOfText("\xf0\x9f\x98\x80", TextSniffLength - 3)
                                                    << false;
        QTest::newRow("NUL past the window") << "a.log" << windowOfText(QByteArray("\0\0", 2)) << false;
        QTest::newRow("invalid past the window") << "a.log" << windowOfText("\xff") << false;
        // \x41 cannot follow \xe2, but it sits one byte past the window and so goes unseen.
        QTest::newRow("only the window decides") << "a.txt" << windowOfText("\xe2\x41", TextSniffLength - 1) << false;
    }
    void decides_by_contents()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, binary);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(name);
        QVERIFY(writeFile(path, bytes));
        QStringList extensions;
        QCOMPARE(IsBinaryFile(path, extensions, folder.path()), binary);
    }

    void unreadable_goes_binary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "gone.txt";
        QTest::newRow("a folder") << "folder.txt";
    }
    void unreadable_goes_binary()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder.txt")));
        QStringList extensions;
        QVERIFY(IsBinaryFile(folder.filePath(name), extensions, folder.path()));
    }

    // A listed extension never opens the file: the list decides alone.
    void listed_extension_wins_over_text()
    {
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath(QStringLiteral("binext.txt")), ".TXT\n"));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("notes.txt")), "plain\n"));
        QStringList extensions;
        QVERIFY(IsBinaryFile(folder.filePath(QStringLiteral("notes.txt")), extensions, folder.path()));
        QVERIFY(IsBinaryFile(folder.filePath(QStringLiteral("missing.txt")), extensions, folder.path()));
    }

    void list_is_read_once()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("binext.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(".PDF\n");
        file.close();
        QStringList extensions;
        QVERIFY(IsBinaryFile(QStringLiteral("a.pdf"), extensions, folder.path()));
        QVERIFY(file.remove());
        QVERIFY(IsBinaryFile(QStringLiteral("a.pdf"), extensions, folder.path()));
        // Still just .PDF after the file was removed: a second read would have brought in the
        // built-in set.
        QCOMPARE(extensions, QStringList{QStringLiteral(".PDF")});
    }
};

QTEST_GUILESS_MAIN(TestBinaryFiles)
#include "tst_binaryfiles.moc"
