/*
 * Exercises the clock, folder access and current-folder calls against the real system. The folder
 * tests build what they need in a scratch folder, and the one that changes the process-wide
 * current folder puts it back before that scratch folder is removed.
 */
#include "SystemServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qvzip;

class TestSystemServices : public QObject {
    Q_OBJECT
private slots:
    void tickCountNeverGoesBack()
    {
        quint64 last = TickCount();
        for (int i = 0; i < 1000; ++i) {
            const quint64 now = TickCount();
            // Equal readings are allowed, as two calls can fall within one tick.
            QVERIFY(now >= last);
            last = now;
        }
    }

    void volumeReadable_data()
    {
        QTest::addColumn<QString>("relative");  // below a scratch folder; "" = the folder itself
        QTest::addColumn<bool>("expected");
        QTest::newRow("folder") << "" << true;
        QTest::newRow("sub-folder") << "sub" << true;
        QTest::newRow("file") << "file.zip" << false;
        QTest::newRow("missing") << "nothing" << false;
        QTest::newRow("locked folder") << "locked" << false;
    }
    void volumeReadable()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expected);
        // Permission bits do not stop root, so a folder with mode 0 would still be readable.
        if (::geteuid() == 0 && relative == QLatin1String("locked"))
            QSKIP("root can enter any folder");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("locked")));
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0);
        // The file has to exist, so that its row fails for not being a folder rather than for
        // being missing.
        QFile f(dir.filePath(QStringLiteral("file.zip")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(VolumeReadable(relative.isEmpty() ? dir.path() : dir.filePath(relative)), expected);
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("locked"))).constData(), 0700);
    }

    void emptyFolderIsNotReadable() { QVERIFY(!VolumeReadable(QString())); }

    void currentFolderFollowsSet()
    {
        const QString before = CurrentFolder();
        QTemporaryDir dir;
        QVERIFY(SetCurrentFolder(dir.path()));
        // The temporary path may run through a symbolic link, so both sides are resolved before
        // comparing.
        QCOMPARE(QFileInfo(CurrentFolder()).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
        QVERIFY(!SetCurrentFolder(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!SetCurrentFolder(QString()));
        QVERIFY(SetCurrentFolder(before));
    }
};

QTEST_GUILESS_MAIN(TestSystemServices)
#include "tst_systemservices.moc"
