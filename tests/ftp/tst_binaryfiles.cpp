/*
 * Checks how IsBinaryFile sorts paths into binary and text by extension. Each table row may put a
 * binext.txt of its own into a fresh folder, and the call takes its extension list from there or
 * falls back on the built-in one. The list comes back through the second argument, which a caller
 * passes in again on later calls.
 */
#include "BinaryFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;

class TestBinaryFiles : public QObject {
    Q_OBJECT
private slots:
    void decides_by_extension_data()
    {
        QTest::addColumn<QByteArray>("binext");  // null: no file
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("binary");
        const QByteArray none;
        QTest::newRow("built-in, other case") << none << "/x/photo.Jpg" << true;
        QTest::newRow("built-in, no extension") << none << "/x/README" << false;
        QTest::newRow("built-in, dot in folder only") << none << "/x.zip/README" << false;
        QTest::newRow("built-in, last dot counts") << none << "/x/a.zip.txt" << false;
        QTest::newRow("built-in, zip") << none << "/x/a.txt.zip" << true;
        QTest::newRow("file: pdf binary") << QByteArray(".PDF\n") << "/x/a.pdf" << true;
        QTest::newRow("file: gif then text") << QByteArray(".PDF\n") << "/x/a.gif" << false;
        QTest::newRow("file in other case, CR LF") << QByteArray(".pdf\r\n.Doc\r\n") << "/x/a.DOC" << true;
        // A file without entries does not mean that no extension is binary: the built-in list
        // takes over, as it does when there is no file.
        QTest::newRow("empty file: built-in") << QByteArray("") << "/x/a.gif" << true;
        QTest::newRow("blank lines only: built-in") << QByteArray("\n\n") << "/x/a.exe" << true;
    }
    void decides_by_extension()
    {
        QFETCH(QByteArray, binext);
        QFETCH(QString, path);
        QFETCH(bool, binary);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!binext.isNull()) {
            QFile file(folder.filePath(QStringLiteral("binext.txt")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The QFile goes out of scope with this block, which closes and flushes it before
            // IsBinaryFile reads the folder.
            file.write(binext);
        }
        QStringList extensions;
        QCOMPARE(IsBinaryFile(path, extensions, folder.path()), binary);
        QVERIFY(!extensions.isEmpty());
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
        // Still just the entry of the deleted file, without its line end; a reread would have
        // found no file.
        QCOMPARE(extensions, QStringList{QStringLiteral(".PDF")});
    }
};

QTEST_GUILESS_MAIN(TestBinaryFiles)
#include "tst_binaryfiles.moc"
