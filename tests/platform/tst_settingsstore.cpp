/*
 * Runs the settings store against real files in temporary folders and checks names, values,
 * sub-keys and file modes. QSettings::setPath decides where a store's file lies; it is
 * process-wide and counts for stores created afterwards, so it is set before a store is built and
 * put back to the shared folder by tests that move it. Keys are paths whose levels are split by
 * backslashes, the empty key being the top level, while value names may hold any character tried
 * here. Several tests end a store's scope before checking, because its destruction also writes.
 */
#include "SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using qvzip::SettingsStore;

namespace {

// The mode bits as the file system holds them, whoever runs the test.
int modeOf(const QString &path)
{
    // Returns -1 when stat fails, which no mode equals, so a missing file fails the comparison.
    // The mask 07777 keeps the set-id and sticky bits too: a file with mode 04600 would not pass
    // as 0600.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT
private:
    // Shared by the tests that do not need a folder of their own, and removed together with the
    // test object.
    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Has to happen before the first store is created, or that store would open the real
        // settings of whoever runs the test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    }

    void storesWhereTheUserSettingsLive()
    {
        SettingsStore email(QStringLiteral("email"));
        email.writeString(QString(), QStringLiteral("SmtpName"), QStringLiteral("Ann"));
        QVERIFY(email.sync());
        QCOMPARE(email.fileName(), m_config.filePath(QStringLiteral("Quorvane Software/email.conf")));
        // Each application name has its own file, so the SmtpName written for email is not found
        // here and the fallback comes back.
        SettingsStore ftp(QStringLiteral("FTP"));
        QCOMPARE(ftp.fileName(), m_config.filePath(QStringLiteral("Quorvane Software/FTP.conf")));
        QCOMPARE(ftp.readString(QString(), QStringLiteral("SmtpName"), QStringLiteral("none")), QStringLiteral("none"));
    }

    void namesRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "" << "Server" << "ftp.example.org";
        // QSettings takes a slash as a group separator, so this name and the next ones only
        // survive if the store encodes them.
        QTest::newRow("slash") << "" << "a/b" << "1";
        QTest::newRow("backslash") << "" << "a\\b" << "2";
        QTest::newRow("double slash") << "" << "a//b" << "3";
        QTest::newRow("leading slash") << "" << "/lead" << "4";
        QTest::newRow("trailing backslash") << "" << "trail\\" << "5";
        // Looks as if it were percent-encoded already. Decoding it once too often would give
        // "100%".
        QTest::newRow("percent") << "" << "100%25" << "6";
        QTest::newRow("lone percent") << "" << "%" << "7";
        // A value without a name is a value of its own and must be listed under the empty name.
        QTest::newRow("empty name") << "" << "" << "default value";
        QTest::newRow("spaces") << "" << "  two  spaces " << "8";
        QTest::newRow("ini specials") << "" << "a=b;c,d[e]#f" << "9";
        // The INI format keeps entries without a group in a section called General, so a value or
        // sub-key of that name could be mixed up with the top level.
        QTest::newRow("General") << "" << "General" << "10";
        // The rows share one file, so in a full run "Server" from the first row is already there.
        // The name must still be listed in exactly this spelling.
        QTest::newRow("case differs") << "" << "server" << "11";
        QTest::newRow("unicode") << "" << QString::fromUtf8("Größe ファイル") << "12";
        // QSettings marks its own encoded types with a leading "@", so such a text has to come
        // back as text.
        QTest::newRow("at sign") << "" << "@Variant(x)" << "@Variant(\\0)";
        QTest::newRow("value specials") << "" << "v" << "line1\nline2\r\n\t\"q\" ;#=, end ";
        QTest::newRow("value empty") << "" << "e" << "";
        // The backslash separates two levels of the key, while the slash is an ordinary character
        // of the value name.
        QTest::newRow("in a sub-key") << "Profiles\\My Server" << "Host/Port" << "x";
        // Two levels, "Profiles" and "a/b", not three.
        QTest::newRow("sub-key with slash") << "Profiles\\a/b" << "n" << "y";
        QTest::newRow("sub-key General") << "General" << "n" << "z";
    }
    void namesRoundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, value);
        {
            // This store is gone before the next one is built, so the checks below do not lean on
            // the state of the object that wrote the value.
            SettingsStore store(QStringLiteral("email"));
            store.writeString(key, name, value);
            QVERIFY(store.sync());
        }
        SettingsStore store(QStringLiteral("email"));
        QVERIFY(store.valueExists(key, name));
        // The fallback differs from every value in the table, so an empty stored value can be told
        // from a missing one.
        QCOMPARE(store.readString(key, name, QStringLiteral("missing")), value);
        QVERIFY(store.valueNames(key).contains(name));
    }

    void namesThatQSettingsWouldMergeStayApart()
    {
        // A store name no other test uses, because the lists below are compared whole.
        SettingsStore store(QStringLiteral("merge"));
        store.writeString(QString(), QStringLiteral("a/b"), QStringLiteral("slash"));
        store.writeString(QString(), QStringLiteral("a\\b"), QStringLiteral("backslash"));
        store.writeString(QString(), QStringLiteral("a//b"), QStringLiteral("double"));
        // Plain QSettings would use the path "a/b" for this sub-key value as well as for the value
        // named "a/b" above.
        store.writeString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("sub-key"));
        QCOMPARE(store.readString(QString(), QStringLiteral("a/b")), QStringLiteral("slash"));
        QCOMPARE(store.readString(QString(), QStringLiteral("a\\b")), QStringLiteral("backslash"));
        QCOMPARE(store.readString(QString(), QStringLiteral("a//b")), QStringLiteral("double"));
        QCOMPARE(store.readString(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("sub-key"));
        // Names come in character order: after the first slash "a//b" has "/" and "a/b" has "b",
        // and "/" sorts before the backslash of the last name. The value "b" of sub-key "a" is not
        // listed here.
        QCOMPARE(store.valueNames(QString()),
                 (QStringList{QStringLiteral("a//b"), QStringLiteral("a/b"), QStringLiteral("a\\b")}));
        QCOMPARE(store.subKeys(QString()), QStringList{QStringLiteral("a")});
    }

    void subKeysListAndDelete()
    {
        SettingsStore store(QStringLiteral("FTP"));
        // Clears from the top level down, so nothing left in the FTP store can get into the lists
        // below.
        store.deleteKey(QString());
        store.writeString(QStringLiteral("Profiles\\One"), QStringLiteral("Host"), QStringLiteral("h1"));
        store.writeString(QStringLiteral("Profiles\\Two/Half"), QStringLiteral("Host"), QStringLiteral("h2"));
        store.writeString(QStringLiteral("Profiles\\Two/Half\\Deeper"), QStringLiteral("X"), QStringLiteral("h3"));
        store.writeString(QStringLiteral("Profiles"), QStringLiteral("One"), QStringLiteral("a value named like a key"));
        // Only direct children are listed: "Deeper" lies one level further down, and the value
        // "One" does not add a second "One".
        QCOMPARE(store.subKeys(QStringLiteral("Profiles")),
                 (QStringList{QStringLiteral("One"), QStringLiteral("Two/Half")}));
        QVERIFY(store.keyExists(QStringLiteral("\\Profiles\\One\\")));  // empty levels are dropped
        QVERIFY(!store.keyExists(QStringLiteral("Profiles\\Three")));

        store.deleteKey(QStringLiteral("Profiles\\Two/Half"));
        QCOMPARE(store.subKeys(QStringLiteral("Profiles")), QStringList{QStringLiteral("One")});
        // Deleting a key takes everything below it along.
        QVERIFY(!store.keyExists(QStringLiteral("Profiles\\Two/Half\\Deeper")));

        // Deleting the key keeps the value of the same name, and the other way round.
        store.deleteKey(QStringLiteral("Profiles\\One"));
        QCOMPARE(store.readString(QStringLiteral("Profiles"), QStringLiteral("One")),
                 QStringLiteral("a value named like a key"));
        // The key is made again so that the reverse case can run: deleting the value must leave
        // the key of the same name and its content.
        store.writeString(QStringLiteral("Profiles\\One"), QStringLiteral("Host"), QStringLiteral("again"));
        store.deleteValue(QStringLiteral("Profiles"), QStringLiteral("One"));
        QVERIFY(!store.valueExists(QStringLiteral("Profiles"), QStringLiteral("One")));
        QCOMPARE(store.readString(QStringLiteral("Profiles\\One"), QStringLiteral("Host")), QStringLiteral("again"));
    }

    // The files are the user's alone, new ones and ones an older version left open.
    void filesAreTheUsersAlone_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<int>("oldFolderMode");  // -1: nothing there yet
        QTest::addColumn<int>("oldFileMode");
        QTest::addColumn<bool>("explicitSync");
        QTest::newRow("new email, synced") << "email" << -1 << -1 << true;
        QTest::newRow("new FTP, written when the store goes") << "FTP" << -1 << -1 << false;
        QTest::newRow("open folder, no file yet") << "FTP" << 0755 << -1 << true;
        QTest::newRow("open email store tightened") << "email" << 0755 << 0644 << true;
        QTest::newRow("open FTP store tightened when the store goes") << "FTP" << 0777 << 0666 << false;
    }
    void filesAreTheUsersAlone()
    {
        QFETCH(QString, application);
        QFETCH(int, oldFolderMode);
        QFETCH(int, oldFileMode);
        QFETCH(bool, explicitSync);
        // A fixed mask makes the result independent of the caller's. With 022 a plain new file
        // would get 0666 & ~022 = 0644 and a folder 0755, so 0600 and 0700 can only come from the
        // store. It is put back once the store is gone.
        const mode_t oldMask = ::umask(022);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        const QString folder = home.filePath(QStringLiteral("Quorvane Software"));
        const QString file = folder + QLatin1Char('/') + application + QStringLiteral(".conf");
        if (oldFolderMode >= 0) {
            QVERIFY(QDir().mkpath(folder));
            // Set by chmod because mkpath is subject to the mask: under 022 it could not produce
            // the 0777 of the last row.
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(oldFolderMode)), 0);
        }
        if (oldFileMode >= 0) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[General]\nSenderName=Ann\n");
            old.close();
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(oldFileMode)), 0);
        }
        {
            // The inner scope matters: in rows without an explicit sync, the end of the store must
            // both write the file and tighten the modes.
            SettingsStore store(application);
            QCOMPARE(store.fileName(), file);
            store.writeString(QStringLiteral("Profiles\\Home"), QStringLiteral("HostName"), QStringLiteral("ftp.example.net"));
            if (explicitSync)
                QVERIFY(store.sync());
        }
        ::umask(oldMask);
        // Put back before the comparisons, since a failing QCOMPARE returns at once and would
        // leave later tests in this folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(file), 0600);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        // Read into a variable while the path points to this test's folder, and compared only
        // after it has been put back. This shows that tightening the modes did not cost the
        // content.
        const QString stored = SettingsStore(application).readString(QStringLiteral("Profiles\\Home"),
                                                                     QStringLiteral("HostName"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QCOMPARE(stored, QStringLiteral("ftp.example.net"));
    }

    // Reading leaves the files as they are.
    void readingChangesNoMode()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        const QString folder = home.filePath(QStringLiteral("Quorvane Software"));
        QVERIFY(QDir().mkpath(folder));
        QFile old(folder + QStringLiteral("/email.conf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[General]\nSenderName=Ann\n");
        old.close();
        // 0640 is neither the 0600 that a writing store sets nor the usual 0644 of a new file, so
        // a change in either direction shows.
        QCOMPARE(::chmod(QFile::encodeName(old.fileName()).constData(), 0640), 0);
        {
            // The store is destroyed before the mode is read, because its end could touch the file
            // as well.
            SettingsStore store(QStringLiteral("email"));
            QCOMPARE(store.readString(QString(), QStringLiteral("SenderName")), QStringLiteral("Ann"));
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        QCOMPARE(modeOf(old.fileName()), 0640);
    }

    void unwritableStoreIsReported()
    {
        QTemporaryDir dir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("Quorvane Software/email.conf")));  // a folder in the way
        SettingsStore store(QStringLiteral("email"));
        store.writeString(QString(), QStringLiteral("x"), QStringLiteral("y"));
        // A folder cannot be opened as a file for writing, not even by root, so this fails whoever
        // runs the test. The failure is looked for in the result of sync, not at writeString.
        QVERIFY(!store.sync());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
