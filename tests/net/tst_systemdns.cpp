/*
 * Checks that SystemDnsServers() picks the server addresses out of a resolver configuration file.
 * Each table row is written to a temporary file whose path is passed in, so the machine's own
 * settings play no part.
 */
#include "SystemDns.h"

#include <QTemporaryDir>
#include <QTest>

using qvzip::net::SystemDnsServers;

class TestSystemDns : public QObject {
    Q_OBJECT
private slots:
    void readsNameserverLinesInOrder_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("servers");
        QTest::newRow("two in order") << QByteArray("nameserver 10.0.0.2\nnameserver 10.0.0.1\n")
                                      << QStringList{"10.0.0.2", "10.0.0.1"};
        // The address behind the leading "#" must not appear. The valid line shows that
        // indentation, a tab as separator and a trailing comment are tolerated.
        QTest::newRow("comments, options and search skipped")
            << QByteArray("# nameserver 9.9.9.9\nsearch lan\noptions edns0\n  nameserver\t192.0.2.7  # home\n")
            << QStringList{"192.0.2.7"};
        QTest::newRow("IPv6 kept") << QByteArray("nameserver ::1\n") << QStringList{"::1"};
        // A host name or a missing value adds no entry, not even an empty one.
        QTest::newRow("not an address") << QByteArray("nameserver dns.example\nnameserver\n") << QStringList{};
        QTest::newRow("no final newline, CR LF") << QByteArray("nameserver 1.2.3.4\r\nnameserver 5.6.7.8")
                                                  << QStringList{"1.2.3.4", "5.6.7.8"};
    }
    void readsNameserverLinesInOrder()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, servers);
        QTemporaryDir dir;
        QFile file(dir.filePath("resolv.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing flushes the buffered text, which the function needs as it opens the file by
        // name.
        file.close();
        QCOMPARE(SystemDnsServers(file.fileName()), servers);
    }
    void missingFileGivesNoServer()
    {
        QVERIFY(SystemDnsServers(QStringLiteral("/nonexistent/resolv.conf")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSystemDns)
#include "tst_systemdns.moc"
