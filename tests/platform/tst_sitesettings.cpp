/*
 * Checks that settings read from an ini-style file override built-in defaults key by key, and that
 * unusable values fall back to those defaults. Rows made by each _data slot are fetched by column
 * name in the slot of the same name, which writes the row's bytes to site.conf in a scratch
 * folder, loads it and compares fields. Loading with an empty path serves as the source of the
 * defaults. Each row gets a new scratch folder, so no file carries over to the next.
 */
#include "SiteSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;

class TestSiteSettings : public QObject {
    Q_OBJECT
private slots:
    void defaultsAndOverrides_data()
    {
        QTest::addColumn<QByteArray>("conf");  // empty: no file
        QTest::addColumn<QString>("makerUrl");
        QTest::addColumn<QString>("hostingName");
        QTest::addColumn<QString>("dns1");
        QTest::addColumn<QString>("dns2");
        // The site texts are expected to equal whatever an empty path yields, so they can change
        // without touching these rows. The two DNS addresses are spelled out instead, so changing
        // those defaults fails here.
        const SiteSettings defaults = loadSiteSettings(QString());
        QTest::newRow("no file") << QByteArray() << defaults.MakerSiteUrl << defaults.HostingSiteName << "9.9.9.9"
                                 << "1.1.1.1";
        QTest::newRow("one key") << QByteArray("MakerSiteUrl=https://maker.test/\n") << "https://maker.test/"
                                 << defaults.HostingSiteName << "9.9.9.9" << "1.1.1.1";
        // The quotes belong to the file syntax: the expected value is Host Co, with its inner
        // space and without quotes.
        QTest::newRow("two keys, spaces kept") << QByteArray("MakerSiteUrl=https://m.test/\nHostingSiteName=\"Host Co\"\n")
                                               << "https://m.test/" << "Host Co" << "9.9.9.9" << "1.1.1.1";
        QTest::newRow("one DNS server") << QByteArray("DefaultDns2=192.0.2.53\n") << defaults.MakerSiteUrl
                                        << defaults.HostingSiteName << "9.9.9.9" << "192.0.2.53";
        QTest::newRow("both DNS servers") << QByteArray("DefaultDns1=192.0.2.1\nDefaultDns2=192.0.2.2\n")
                                          << defaults.MakerSiteUrl << defaults.HostingSiteName << "192.0.2.1"
                                          << "192.0.2.2";
        // The explicit length is needed because the first byte is NUL: without it the array would
        // be empty and the row would test a missing file. The 11 bytes are the ten written plus
        // the literal's closing NUL.
        QTest::newRow("not an ini file") << QByteArray("\x00\x01garbage\xff", 11) << defaults.MakerSiteUrl
                                         << defaults.HostingSiteName << "9.9.9.9" << "1.1.1.1";
    }
    void defaultsAndOverrides()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, makerUrl);
        QFETCH(QString, hostingName);
        QFETCH(QString, dns1);
        QFETCH(QString, dns2);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("site.conf"));
        // With empty contents nothing is created, so the loader gets a path to a file that does
        // not exist. The inner scope closes the file, which flushes it before it is loaded.
        if (!conf.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(conf);
        }
        const SiteSettings s = loadSiteSettings(file);
        QCOMPARE(s.MakerSiteUrl, makerUrl);
        QCOMPARE(s.HostingSiteName, hostingName);
        QCOMPARE(s.DefaultDns1, dns1);
        QCOMPARE(s.DefaultDns2, dns2);
        // No row sets these four, so they must have non-empty defaults whatever the file holds.
        QVERIFY(!s.HostingSiteUrl.isEmpty());
        QVERIFY(!s.MakerSiteName.isEmpty());
        QVERIFY(!s.FtpAdvertUrl.isEmpty());
        QVERIFY(!s.HostingWapSiteName.isEmpty());
    }

    void mailSizeWarning_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<int>("megabytes");
        // The file exists but lacks the key, so 25 is the default for a missing key. The later
        // rows expect the same 25 for text and for zero, while 10 is taken as given.
        QTest::newRow("default") << QByteArray("MakerSiteUrl=https://m.test/\n") << 25;
        QTest::newRow("set") << QByteArray("MailSizeWarningMB=10\n") << 10;
        QTest::newRow("not a number") << QByteArray("MailSizeWarningMB=big\n") << 25;
        QTest::newRow("zero") << QByteArray("MailSizeWarningMB=0\n") << 25;
    }
    void mailSizeWarning()
    {
        QFETCH(QByteArray, conf);
        QFETCH(int, megabytes);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("site.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conf);
        // Closing flushes the buffered bytes; the loader opens the file by name and would
        // otherwise see it empty.
        f.close();
        QCOMPARE(loadSiteSettings(f.fileName()).MailSizeWarningMB, megabytes);
    }

    void passwordScrambleKey_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("key");
        const QString builtIn = QStringLiteral("Qv7#kR2m!Lp9@Xw4$Tn6%Hb8^Zc3&Fd5*Gj1(Ks0)Mq_Nr+Vy=Ue[Wa]Ob{Pi}Ta~");
        // 64 letters and one mark make 65 characters, the only length accepted. Adding x makes 66,
        // which must bring back the built-in key.
        const QString other = QString(64, QLatin1Char('k')) + QLatin1Char('!');
        QTest::newRow("built in") << QByteArray("MakerSiteUrl=https://m.test/\n") << builtIn;
        QTest::newRow("overridden") << ("PasswordScrambleKey=" + other.toLatin1() + "\n") << other;
        QTest::newRow("too short") << QByteArray("PasswordScrambleKey=abc\n") << builtIn;
        QTest::newRow("66 characters") << ("PasswordScrambleKey=" + other.toLatin1() + "x\n") << builtIn;
        // 32 + 1 + 32 is the right length of 65, so only the space can be the reason for refusing
        // this key.
        QTest::newRow("holds a space") << ("PasswordScrambleKey=\"" + QByteArray(32, 'a') + " " + QByteArray(32, 'b') + "\"\n")
                                       << builtIn;
    }
    void passwordScrambleKey()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, key);
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("site.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conf);
        f.close();
        const QString loaded = loadSiteSettings(f.fileName()).PasswordScrambleKey;
        QCOMPARE(loaded, key);
        QCOMPARE(loaded.size(), 65);
        // Checked for fallback rows too, so the built-in key has to pass the same validity test as
        // a key from the file.
        QVERIFY(isValidScrambleKey(loaded));
    }

    void programUsesDefaultsWithoutAFile()
    {
        QCOMPARE(siteSettings().MakerSiteUrl, loadSiteSettings(QString()).MakerSiteUrl);
    }
};

QTEST_GUILESS_MAIN(TestSiteSettings)
#include "tst_sitesettings.moc"
