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
        const SiteSettings defaults = loadSiteSettings(QString());
        QTest::newRow("no file") << QByteArray() << defaults.MakerSiteUrl << defaults.HostingSiteName;
        QTest::newRow("one key") << QByteArray("MakerSiteUrl=https://maker.test/\n") << "https://maker.test/"
                                 << defaults.HostingSiteName;
        QTest::newRow("two keys, spaces kept") << QByteArray("MakerSiteUrl=https://m.test/\nHostingSiteName=\"Host Co\"\n")
                                               << "https://m.test/" << "Host Co";
        QTest::newRow("not an ini file") << QByteArray("\x00\x01garbage\xff", 11) << defaults.MakerSiteUrl
                                         << defaults.HostingSiteName;
    }
    void defaultsAndOverrides()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, makerUrl);
        QFETCH(QString, hostingName);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("site.conf"));
        if (!conf.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(conf);
        }
        const SiteSettings s = loadSiteSettings(file);
        QCOMPARE(s.MakerSiteUrl, makerUrl);
        QCOMPARE(s.HostingSiteName, hostingName);
        QVERIFY(!s.HostingSiteUrl.isEmpty());
        QVERIFY(!s.MakerSiteName.isEmpty());
        QVERIFY(!s.FtpAdvertUrl.isEmpty());
        QVERIFY(!s.HostingWapSiteName.isEmpty());
    }

    void programUsesDefaultsWithoutAFile()
    {
        QCOMPARE(siteSettings().MakerSiteUrl, loadSiteSettings(QString()).MakerSiteUrl);
    }
};

QTEST_GUILESS_MAIN(TestSiteSettings)
#include "tst_sitesettings.moc"
