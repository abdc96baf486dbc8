/*
 * Checks the conversion between code page 437 bytes and Unicode text in both directions. Table
 * rows pin down chosen characters, a sweep over all byte values shows that nothing is lost on the
 * way back, and a last test covers characters the code page lacks.
 */
#include "Cp437.h"

#include <QtTest>

class TestCp437 : public QObject {
    Q_OBJECT
private slots:
    void converts_data()
    {
        QTest::addColumn<QByteArray>("oem");
        QTest::addColumn<QString>("unicode");
        QTest::newRow("ascii") << QByteArray("readme.txt") << QStringLiteral("readme.txt");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("umlauts") << QByteArray("\x81\x94\x84\x8E\x99\x9A\xE1") << QStringLiteral(u"üöäÄÖÜß");
        QTest::newRow("accents") << QByteArray("caf\x82 \x85 \xA0") << QStringLiteral(u"café à á");
        QTest::newRow("box drawing") << QByteArray("\xC9\xCD\xBB\xB3\xDB") << QStringLiteral(u"╔═╗│█");
        QTest::newRow("greek and maths") << QByteArray("\xE0\xE3\xE4\xEC\xF1\xFB") << QStringLiteral(u"απΣ∞±√");
        QTest::newRow("first and last") << QByteArray("\x80\xFF") << QStringLiteral(u"Ç\u00A0");
        QTest::newRow("control codes stay") << QByteArray("a\x01\x1F\x7F", 4) << QString(QStringLiteral("a") + QChar(1) + QChar(0x1F) + QChar(0x7F));
        // The explicit length is needed because a QByteArray built from a plain literal would end
        // at the zero byte.
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    }
    void converts()
    {
        QFETCH(QByteArray, oem);
        QFETCH(QString, unicode);
        QCOMPARE(qvzip::oemToUnicode(oem), unicode);
        // Starts as false, so the check passes only if the call sets it. The test for unmappable
        // characters starts from true for the same reason.
        bool lossless = false;
        QCOMPARE(qvzip::unicodeToOem(unicode, &lossless), oem);
        QVERIFY(lossless);
    }

    void everyByteRoundTrips()
    {
        QByteArray all;
        // The counter is an int because an 8-bit type could never reach 256 and the loop would not
        // end.
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString text = qvzip::oemToUnicode(all);
        // One UTF-16 unit per byte, zero and control codes included.
        QCOMPARE(text.size(), 256);
        QCOMPARE(qvzip::unicodeToOem(text), all);
    }

    void unmappableCharactersAreMarked()
    {
        bool lossless = true;
        // Each unmappable character becomes one underscore and its neighbours stay in place.
        QCOMPARE(qvzip::unicodeToOem(QStringLiteral(u"a€b日"), &lossless), QByteArray("a_b_"));
        QVERIFY(!lossless);
    }
};

QTEST_GUILESS_MAIN(TestCp437)
#include "tst_cp437.moc"
