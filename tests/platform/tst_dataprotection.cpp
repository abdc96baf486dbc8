/*
 * Seals secrets under a per-user key file and reads them back, working in a temporary data folder
 * so that the key is made there. initTestCase redirects that folder, the first test makes the key
 * appear by sealing something, and later tests reuse, replace or expose the same key. Qt Test runs
 * the slots in the order they are declared, and the order counts: the first needs a folder without
 * a key, and the last leaves none behind.
 */
#include "DataProtection.h"
#include "SystemServices.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qvzip;

class TestDataProtection : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_data;

    // Uses lstat, so a link would report its own mode and not its target's. A path that cannot be
    // read gives -1, which matches no expected mode and fails the comparison.
    static int modeOf(const QString &path)
    {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        // Drops the file type bits: a regular file's 0100600 becomes 0600.
        return int(st.st_mode & 0777);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
        QCoreApplication::setApplicationName(QStringLiteral("qvzip-test"));
    }

    void keyIsCreatedPrivateOnFirstUse()
    {
        QVERIFY(!QFileInfo::exists(UserKeyFile()));
        QString error;
        // Sealing is what creates the key and its folder; the checks below look at what this call
        // left on disk.
        QVERIFY(!SealForUser(QStringLiteral("x"), &error).isEmpty());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(UserKeyFile().startsWith(m_data.path()));
        // The size is exact, so one added byte, such as a line end, fails here.
        QCOMPARE(QFileInfo(UserKeyFile()).size(), 32);
        QCOMPARE(modeOf(UserKeyFile()), 0600);
        QCOMPARE(modeOf(PerUserDataFolder()), 0700);
    }

    // The key must outlive a new application title: the folder is the program's own.
    void folderDoesNotFollowTheApplicationName()
    {
        const QString before = PerUserDataFolder();
        QCoreApplication::setApplicationName(QStringLiteral("Another Title"));
        const QString after = PerUserDataFolder();
        // Put back before the comparisons, because a failing QCOMPARE returns at once and later
        // tests would run under the other title.
        QCoreApplication::setApplicationName(QStringLiteral("qvzip-test"));
        QCOMPARE(after, before);
        QCOMPARE(before, m_data.path() + QStringLiteral("/Quorvane Software/qvzip/"));
    }

    void roundTrips_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("password") << QByteArray("s3cret!");
        QTest::newRow("unicode") << QString::fromUtf8("pässwörd ключ 密码").toUtf8();
        // The length is given because a plain C string would end at the first zero byte and leave
        // just "a".
        QTest::newRow("zero bytes") << QByteArray("a\0b\0", 4);
        QTest::newRow("long") << QByteArray(100000, 'q');
    }
    void roundTrips()
    {
        QFETCH(QByteArray, secret);
        const QString sealed = SealForUser(secret);
        QVERIFY(!sealed.isEmpty());
        // An empty array counts as contained in whatever is searched, so the check for readable
        // text skips the empty row.
        QVERIFY(secret.isEmpty() || !QByteArray::fromBase64(sealed.toLatin1()).contains(secret));
        const auto back = UnsealBytesForUser(sealed);
        QVERIFY(back.has_value());
        QCOMPARE(*back, secret);
    }

    void textRoundTripsAndEachSealDiffers()
    {
        const QString secret = QString::fromUtf8("Ünïcödé password");
        const QString a = SealForUser(secret);
        const QString b = SealForUser(secret);
        QVERIFY(a != b);  // a fresh nonce each time
        QCOMPARE(UnsealForUser(a), std::optional<QString>(secret));
        QCOMPARE(UnsealForUser(b), std::optional<QString>(secret));
    }

    void badTextDoesNotUnseal_data()
    {
        QTest::addColumn<QString>("text");
        const QString good = SealForUser(QStringLiteral("secret"));
        QByteArray raw = QByteArray::fromBase64(good.toLatin1());
        QByteArray flippedCipher = raw;
        // XOR with 1 flips one bit, so the byte is sure to differ from the sealed one whatever its
        // value was.
        flippedCipher[flippedCipher.size() - 1] = char(flippedCipher.back() ^ 1);
        QByteArray flippedNonce = raw;
        flippedNonce[0] = char(flippedNonce[0] ^ 0x80);
        QTest::newRow("empty") << QString();
        QTest::newRow("not base64") << QStringLiteral("!!!not base64!!!");
        QTest::newRow("too short") << QString::fromLatin1(QByteArray(20, 'x').toBase64());
        QTest::newRow("sealed bytes altered") << QString::fromLatin1(flippedCipher.toBase64());
        QTest::newRow("nonce altered") << QString::fromLatin1(flippedNonce.toBase64());
        QTest::newRow("truncated") << QString::fromLatin1(raw.left(raw.size() - 1).toBase64());
        // These six characters belong to the base64 alphabet and decode to 4 bytes, so a check of
        // the alphabet alone would accept them.
        QTest::newRow("plain password") << QStringLiteral("s3cret");
    }
    void badTextDoesNotUnseal()
    {
        QFETCH(QString, text);
        QString error;
        QVERIFY(!UnsealBytesForUser(text, &error).has_value());
        QVERIFY(!error.isEmpty());
    }

    void anotherKeyCannotUnseal()
    {
        const QString sealed = SealForUser(QStringLiteral("mine"));
        QVERIFY(QFile::remove(UserKeyFile()));
        // Makes a second key. Without this step the old text would be tried against a missing key,
        // not a different one.
        QVERIFY(!SealForUser(QStringLiteral("new key")).isEmpty());
        QVERIFY(!UnsealForUser(sealed).has_value());
    }

    void keyFileOthersCanReadIsRefused()
    {
        const QString sealed = SealForUser(QStringLiteral("x"));
        QVERIFY(::chmod(QFile::encodeName(UserKeyFile()).constData(), 0644) == 0);
        QString error;
        QVERIFY(SealForUser(QStringLiteral("y"), &error).isEmpty());
        QVERIFY(!error.isEmpty());
        QVERIFY(!UnsealForUser(sealed).has_value());
        // The old text opens again once the mode is back, which shows that the refusals above left
        // the key's content alone.
        QVERIFY(::chmod(QFile::encodeName(UserKeyFile()).constData(), 0600) == 0);
        QCOMPARE(UnsealForUser(sealed), std::optional<QString>(QStringLiteral("x")));
    }

    void linkedKeyFileIsRefused()
    {
        QTemporaryDir elsewhere;
        const QString planted = elsewhere.filePath(QStringLiteral("key"));
        // The link leads to the very key that worked before, with its mode unchanged, so the link
        // itself is the reason for the refusal.
        QVERIFY(QFile::rename(UserKeyFile(), planted));
        QVERIFY(QFile::link(planted, UserKeyFile()));
        QString error;
        QVERIFY(SealForUser(QStringLiteral("y"), &error).isEmpty());
        QVERIFY(!error.isEmpty());
        // Removes the link, not its target; the key goes away with the other temporary folder.
        QVERIFY(QFile::remove(UserKeyFile()));
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
