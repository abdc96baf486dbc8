/*
 * Checks how FTP profiles travel between a TProfile in memory and the settings store on disk.
 * Tests write with Save() or plant single values with putRaw(), then look from the other side with
 * raw(), fileBytes() or Load(), so writing and reading are checked apart as well as together. The
 * tests share one settings file inside a private home directory, and init() empties it before each
 * test function and data row. Functions ending in _data supply the rows for the test of the same
 * name. CurrentProfile() is the one piece of state that init() does not reset.
 */
#include "DataProtection.h"
#include "PrivateHome.h"
#include "Profile.h"
#include "SettingsStore.h"
#include "SiteSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

using namespace qvzip;

namespace {

const QString kFtp = QStringLiteral("FTP");
const QString kProfiles = QStringLiteral("Profiles");

// The backslash separates key levels, so "My Server" becomes "Profiles\My Server". A name that
// itself held a backslash would land one level deeper.
QString profileKey(const QString &name)
{
    return kProfiles + QLatin1Char('\\') + name;
}

// Plants a value as stored text without going through TProfile, which lets a test set up forms
// that Save() would not write. A failing QVERIFY here marks the test as failed but returns only
// from this helper; the calling test carries on.
void putRaw(const QString &key, const QString &name, const QString &value)
{
    SettingsStore store(kFtp);
    store.writeString(key, name, value);
    QVERIFY(store.sync());
}

// The fallback text tells a value that is absent from one stored as empty text, so comparing the
// result with QString() also proves that the value was written.
QString raw(const QString &key, const QString &name)
{
    return SettingsStore(kFtp).readString(key, name, QStringLiteral("<missing>"));
}

// Reads the whole settings file as bytes, past the store's own lookup, so that a password in clear
// would be noticed under whatever key or name it had been written.
QByteArray fileBytes()
{
    QFile file(SettingsStore(kFtp).fileName());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Sets fields to values that differ from those Clear() leaves: PassiveMode is false rather than
// true, and Port is 2121 rather than 21. A field that Save() or Load() skips therefore shows up in
// a comparison. UseSftp, TrustedHostKey and Name keep their defaults, and tests that need them set
// them.
TProfile filled()
{
    TProfile p;
    p.HostName = QStringLiteral("ftp.example.net");
    p.HostDirName = QStringLiteral("public_html/files");
    p.Password = QStringLiteral("Tr0ub4dor&3");
    p.Port = QStringLiteral("2121");
    p.UserName = QStringLiteral("jsmith");
    p.PassiveMode = false;
    p.ProxyServer = QStringLiteral("proxy.example.net");
    p.UseProxyServer = true;
    p.UseTLS = true;
    p.TrustedCertificate = QStringLiteral("AB:CD:EF");
    return p;
}

}  // namespace

// QTest::addColumn and QFETCH can carry a TProfile only when its type is known to the meta-type
// system. The macro has to stand outside every namespace, hence the fully qualified name.
Q_DECLARE_METATYPE(qvzip::TProfile)

class TestProfile : public QObject {
    Q_OBJECT
private:
    test::PrivateHome m_home;

private slots:
    // When a check here fails, Qt Test runs none of the test functions. That matters for the last
    // check: init() deletes keys from this store, so the file must be proved to lie under the
    // private home before that happens.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
        QCoreApplication::setApplicationName(QStringLiteral("qvzip-test"));
        QVERIFY(SettingsStore(kFtp).fileName().startsWith(m_home.path()));
    }

    // Runs before each data row too, not just once for each test function. The list tests compare
    // whole name lists and positions, so a profile left over from an earlier row would break them.
    void init()
    {
        SettingsStore store(kFtp);
        store.deleteKey(QString());
        QVERIFY(store.sync());
    }

    void clearedAndCurrentProfile()
    {
        TProfile p = filled();
        p.Name = QStringLiteral("Mine");
        p.Clear();
        QCOMPARE(p.Name, QStringLiteral("Untitled"));
        QCOMPARE(p.HostName, QString());
        QCOMPARE(p.HostDirName, QString());
        QCOMPARE(p.Password, QString());
        QCOMPARE(p.Port, QStringLiteral("21"));
        QCOMPARE(p.UserName, QString());
        QCOMPARE(p.PassiveMode, true);
        QCOMPARE(p.ProxyServer, QString());
        QCOMPARE(p.UseProxyServer, false);
        QCOMPARE(p.UseTLS, false);
        // Holds only while no earlier test has written to the shared object, because init()
        // empties the store and leaves this object alone. It also shows that a new TProfile equals
        // a cleared one.
        QCOMPARE(CurrentProfile(), TProfile());
        CurrentProfile().HostName = QStringLiteral("kept");
        QCOMPARE(CurrentProfile().HostName, QStringLiteral("kept"));  // one object for the program
        // Undoes the change for later tests, since the object outlives this one.
        CurrentProfile().Clear();
    }

    // The text columns pin the stored spelling: flags become "0" or "1", and Protocol follows from
    // two flags. UseSftp gives "SFTP", UseTLS without it gives "FTPS", and neither gives "FTP".
    void roundTripAndTextForms_data()
    {
        QTest::addColumn<TProfile>("profile");
        QTest::addColumn<QString>("passiveText");
        QTest::addColumn<QString>("proxyText");
        QTest::addColumn<QString>("tlsText");
        QTest::addColumn<QString>("protocolText");
        QTest::newRow("everything set") << filled() << "0" << "1" << "1" << "FTPS";
        TProfile cleared;
        QTest::newRow("cleared") << cleared << "1" << "0" << "0" << "FTP";
        TProfile sftp = filled();
        sftp.UseTLS = false;
        sftp.UseSftp = true;
        sftp.Port = QStringLiteral("22");
        sftp.TrustedHostKey = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
        QTest::newRow("sftp") << sftp << "0" << "1" << "0" << "SFTP";
        // These texts hold backslashes, slashes, quotes, equals signs, semicolons and non-Latin
        // letters, which a settings format might treat as syntax or lose in an encoding. They must
        // come back unchanged.
        TProfile odd = filled();
        odd.UserName = QString::fromUtf8("Jürgen \\ domain/user = x; y");
        odd.Password = QString::fromUtf8("pä ss\"; =\\/ 密码");
        odd.HostDirName = QStringLiteral("/a b/c\\d");
        odd.Port = QStringLiteral("not a port");  // taken as typed
        QTest::newRow("awkward texts") << odd << "0" << "1" << "1" << "FTPS";
    }
    void roundTripAndTextForms()
    {
        QFETCH(TProfile, profile);
        QFETCH(QString, passiveText);
        QFETCH(QString, proxyText);
        QFETCH(QString, tlsText);
        QFETCH(QString, protocolText);
        // Save() sets Name on the object it is called on, so a copy is saved and the fetched row
        // stays as the expected value.
        TProfile saved = profile;
        QVERIFY(saved.Save(QStringLiteral("My Server")));
        QCOMPARE(saved.Name, QStringLiteral("My Server"));
        QCOMPARE(raw(kProfiles, QStringLiteral("CurrentServer")), QStringLiteral("My Server"));
        const QString key = profileKey(QStringLiteral("My Server"));
        QCOMPARE(raw(key, QStringLiteral("Username")), profile.UserName);
        QCOMPARE(raw(key, QStringLiteral("HostName")), profile.HostName);
        QCOMPARE(raw(key, QStringLiteral("HostDirName")), profile.HostDirName);
        QCOMPARE(raw(key, QStringLiteral("Port")), profile.Port);
        QCOMPARE(raw(key, QStringLiteral("PassiveMode")), passiveText);
        QCOMPARE(raw(key, QStringLiteral("ProxyServer")), profile.ProxyServer);
        QCOMPARE(raw(key, QStringLiteral("UseProxyServer")), proxyText);
        QCOMPARE(raw(key, QStringLiteral("UseTLS")), tlsText);
        QCOMPARE(raw(key, QStringLiteral("TrustedCertificate")), profile.TrustedCertificate);
        QCOMPARE(raw(key, QStringLiteral("Protocol")), protocolText);
        QCOMPARE(raw(key, QStringLiteral("TrustedHostKey")), profile.TrustedHostKey);
        // Eleven values are compared above, and Password is the twelfth; its stored form has a
        // test of its own. Adding a value to Save() means raising this number.
        QCOMPARE(SettingsStore(kFtp).valueNames(key).size(), 12);

        // Starting from a filled profile makes Load() prove that it overwrites old contents. In
        // the "cleared" row, a field it left alone would still hold the filled value.
        TProfile loaded = filled();
        loaded.Load(QStringLiteral("My Server"));
        // Load() takes Name from its argument, and the comparison covers Name, so the expected
        // profile needs it as well.
        profile.Name = QStringLiteral("My Server");
        QCOMPARE(loaded, profile);
    }

    void passwordIsStoredSealed_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("Tr0ub4dor&3");
        QTest::newRow("non-latin") << QString::fromUtf8("пароль-密码");
        QTest::newRow("empty") << QString();
    }
    void passwordIsStoredSealed()
    {
        QFETCH(QString, password);
        TProfile p = filled();
        p.Password = password;
        QVERIFY(p.Save(QStringLiteral("Sealed")));
        const QString stored = raw(profileKey(QStringLiteral("Sealed")), QStringLiteral("Password"));
        // An empty password is stored as plain empty text and not sealed. Had the value been left
        // out altogether, raw() would have returned its marker and this comparison would fail.
        if (password.isEmpty()) {
            QCOMPARE(stored, QString());
        } else {
            QVERIFY(stored != password);
            QCOMPARE(UnsealForUser(stored), std::optional<QString>(password));
            QVERIFY(!fileBytes().contains(password.toUtf8()));
            QVERIFY(!fileBytes().contains(password.toLatin1()));
        }
        TProfile loaded;
        loaded.Load(QStringLiteral("Sealed"));
        QCOMPARE(loaded.Password, password);
    }

    // Covers profiles whose password was stored with ScramblePassword(): Load() must still
    // understand that form, and the next Save() must replace it with the sealed one. The "long"
    // row has 68 characters, more than the 65 bytes of the longest key in scramblePassword_data().
    void olderScrambledFormIsReadThenResealed_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("word") << QStringLiteral("secret");
        QTest::newRow("long") << QStringLiteral("correct horse battery staple 0123456789 correct horse battery staple");
    }
    void olderScrambledFormIsReadThenResealed()
    {
        QFETCH(QString, password);
        const QByteArray key = siteSettings().PasswordScrambleKey.toLatin1();
        const QByteArray scrambled = ScramblePassword(password.toLatin1(), key);
        // Load() ends stored texts at the first NUL, as textsEndAtNul() shows, so a zero among the
        // scrambled bytes would cut the password short and fail the test for an unrelated reason.
        QVERIFY2(!scrambled.contains('\0'), "pick a password whose scrambled bytes hold no NUL");
        const QString keyName = profileKey(QStringLiteral("Old"));
        // fromLatin1 turns each byte into the character with the same code, so bytes above 0x7f
        // survive the trip through a text value.
        putRaw(keyName, QStringLiteral("Password"), QString::fromLatin1(scrambled));
        putRaw(keyName, QStringLiteral("Username"), QStringLiteral("jsmith"));

        TProfile p;
        p.Load(QStringLiteral("Old"));
        QCOMPARE(p.Password, password);
        QCOMPARE(p.UserName, QStringLiteral("jsmith"));

        QVERIFY(p.Save(QStringLiteral("Old")));
        const QString stored = raw(keyName, QStringLiteral("Password"));
        QVERIFY(stored != QString::fromLatin1(scrambled));
        QCOMPARE(UnsealForUser(stored), std::optional<QString>(password));
        TProfile again;
        again.Load(QStringLiteral("Old"));
        QCOMPARE(again.Password, password);
    }

    void scramblePassword_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("scrambled");  // worked out by hand from the rule
        QTest::newRow("one byte, one-byte key") << QByteArray("A") << QByteArray("K") << QByteArray::fromHex("75");
        // The letter e occurs twice in the text and comes out as 6e the first time and 79 the
        // second, although the key is a single byte. The result therefore depends on more than the
        // letter and its key byte.
        QTest::newRow("one-byte key") << QByteArray("secret") << QByteArray("K") << QByteArray::fromHex("476e776979eb");
        QTest::newRow("key shorter than text") << QByteArray("secret") << QByteArray("abc")
                                               << QByteArray::fromHex("6ec71d6140c9");
        QTest::newRow("built-in key") << QByteArray("Tr0ub4dor&3")
                                      << QByteArray("Qv7#kR2m!Lp9@Xw4$Tn6%Hb8^Zc3&Fd5*Gj1(Ks0)Mq_Nr+Vy=Ue[Wa]Ob{Pi}Ta~")
                                      << QByteArray::fromHex("754333dc1e919ab01c945a");
        QTest::newRow("empty text") << QByteArray() << QByteArray("K") << QByteArray();
        QTest::newRow("empty key") << QByteArray("secret") << QByteArray() << QByteArray("secret");
    }
    void scramblePassword()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, scrambled);
        const QByteArray once = ScramblePassword(text, key);
        QCOMPARE(once, scrambled);
        QCOMPARE(once.size(), text.size());
        // Scrambling is its own inverse under the same key, so one function serves both
        // directions. An empty key leaves the text as it is, which satisfies this too.
        QCOMPARE(ScramblePassword(once, key), text);
    }

    void missingValuesReadAsDefaults()
    {
        putRaw(profileKey(QStringLiteral("Bare")), QStringLiteral("HostName"), QStringLiteral("ftp.example.org"));
        // The profile is filled beforehand so that a value missing from the store has to be reset
        // to its default rather than keep what was there.
        TProfile p = filled();
        p.Load(QStringLiteral("Bare"));
        QCOMPARE(p.HostName, QStringLiteral("ftp.example.org"));
        QCOMPARE(p.Port, QStringLiteral("21"));
        QCOMPARE(p.PassiveMode, false);  // unlike a new profile
        QCOMPARE(p.UseProxyServer, false);
        QCOMPARE(p.UseTLS, false);
        QCOMPARE(p.TrustedCertificate, QString());
        QCOMPARE(p.Password, QString());
        QCOMPARE(p.UserName, QString());

        // Loading a name that was never saved still sets Name and records it as CurrentServer, but
        // creates no profile key. The fields come out empty or at their defaults, as with missing
        // values.
        p.Load(QStringLiteral("Nowhere"));
        QCOMPARE(p.Name, QStringLiteral("Nowhere"));
        QCOMPARE(p.HostName, QString());
        QCOMPARE(p.Port, QStringLiteral("21"));
        QCOMPARE(raw(kProfiles, QStringLiteral("CurrentServer")), QStringLiteral("Nowhere"));
        QVERIFY(!SettingsStore(kFtp).keyExists(profileKey(QStringLiteral("Nowhere"))));
    }

    // Profiles stored before SFTP have no "Protocol"; one that has it decides.
    void protocolValue_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("useTls");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("sftp");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("portRead");
        QTest::newRow("older FTP") << "<none>" << "0" << "<none>" << false << false << "21";
        QTest::newRow("older FTPS") << "<none>" << "1" << "990" << false << true << "990";
        QTest::newRow("SFTP, no port") << "SFTP" << "0" << "<none>" << true << false << "22";
        // Protocol is matched without regard to letter case, and with SFTP the UseTLS flag is
        // still read as stored, so both flags can be true together.
        QTest::newRow("SFTP, own port") << "sftp" << "1" << "2222" << true << true << "2222";
        // Protocol outranks the flag: "FTPS" turns TLS on although UseTLS holds "0". The missing
        // port becomes 21 here as well; only SFTP defaults to 22.
        QTest::newRow("FTPS over the flag") << "FTPS" << "0" << "<none>" << false << true << "21";
        QTest::newRow("FTP over the flag") << "FTP" << "1" << "<none>" << false << false << "21";
        // An unrecognised protocol counts as if none were stored, so UseTLS decides again.
        QTest::newRow("unknown value") << "gopher" << "1" << "<none>" << false << true << "21";
    }
    void protocolValue()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, useTls);
        QFETCH(QString, port);
        QFETCH(bool, sftp);
        QFETCH(bool, tls);
        QFETCH(QString, portRead);
        const QString key = profileKey(QStringLiteral("Stored"));
        putRaw(key, QStringLiteral("HostName"), QStringLiteral("example.net"));
        putRaw(key, QStringLiteral("UseTLS"), useTls);
        if (protocol != QLatin1String("<none>"))
            putRaw(key, QStringLiteral("Protocol"), protocol);
        if (port != QLatin1String("<none>"))
            putRaw(key, QStringLiteral("Port"), port);
        TProfile p;
        p.Load(QStringLiteral("Stored"));
        QCOMPARE(p.UseSftp, sftp);
        QCOMPARE(p.UseTLS, tls);
        QCOMPARE(p.Port, portRead);
    }

    // Flags are read as a number of which the low byte counts. 256 is 0x100, low byte 0, so off;
    // 257 is 0x101, low byte 1, so on; -1 has all bits set, so on. Words, even "true", are not
    // numbers and read as off.
    void flagTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2") << "2" << true;
        QTest::newRow("-1") << "-1" << true;
        QTest::newRow("256: low byte zero") << "256" << false;
        QTest::newRow("257") << "257" << true;
        QTest::newRow("not a number") << "yes" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("empty") << "" << false;
        // Assembled from pieces because a plain C string literal would already stop at the NUL.
        // The reader has to stop there too and see just "1".
        QTest::newRow("1 then NUL") << QStringLiteral("1") + QChar(u'\0') + QStringLiteral("x") << true;
    }
    void flagTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, on);
        const QString key = profileKey(QStringLiteral("Flags"));
        for (const char *name : {"PassiveMode", "UseProxyServer", "UseTLS"})
            putRaw(key, QLatin1String(name), text);
        TProfile p;
        p.Load(QStringLiteral("Flags"));
        QCOMPARE(p.PassiveMode, on);
        QCOMPARE(p.UseProxyServer, on);
        QCOMPARE(p.UseTLS, on);
    }

    void textsEndAtNul()
    {
        const QString key = profileKey(QStringLiteral("Nul"));
        const QString tail = QChar(u'\0') + QStringLiteral("hidden");
        putRaw(key, QStringLiteral("Username"), QStringLiteral("jsmith") + tail);
        putRaw(key, QStringLiteral("HostName"), QStringLiteral("ftp.example.net") + tail);
        putRaw(key, QStringLiteral("Port"), QStringLiteral("2121") + tail);
        // An older password whose scrambled bytes hold a zero: only what comes before.
        const QByteArray scrambleKey = siteSettings().PasswordScrambleKey.toLatin1();
        QByteArray scrambled = ScramblePassword(QByteArray("abcdef"), scrambleKey);
        // Zeroing the fourth byte leaves three scrambled bytes before the NUL, and they must
        // unscramble to "abc". That works only if the result for a byte does not depend on the
        // bytes after it or on the total length.
        scrambled[3] = '\0';
        putRaw(key, QStringLiteral("Password"), QString::fromLatin1(scrambled));
        TProfile p;
        p.Load(QStringLiteral("Nul"));
        QCOMPARE(p.UserName, QStringLiteral("jsmith"));
        QCOMPARE(p.HostName, QStringLiteral("ftp.example.net"));
        QCOMPARE(p.Port, QStringLiteral("2121"));
        QCOMPARE(p.Password, QStringLiteral("abc"));
    }

    // The second Save() writes into the profile that already exists, so its host name wins while
    // the list keeps the first spelling, "My Site". Load(), Delete() and the lookup of the current
    // name ignore case in the same way.
    void namesDifferingInCaseAreOneProfile()
    {
        TProfile p = filled();
        QVERIFY(p.Save(QStringLiteral("My Site")));
        TProfile q = filled();
        q.HostName = QStringLiteral("other.example.net");
        QVERIFY(q.Save(QStringLiteral("MY SITE")));
        QStringList names;
        QCOMPARE(LoadProfileNames(names), 0);
        QCOMPARE(names, QStringList{QStringLiteral("My Site")});
        TProfile loaded;
        loaded.Load(QStringLiteral("my site"));
        QCOMPARE(loaded.HostName, QStringLiteral("other.example.net"));
        loaded.Delete(QStringLiteral("my SITE"));
        QCOMPARE(LoadProfileNames(names), -1);
        QVERIFY(names.isEmpty());
    }

    // The list the user picks from reads in alphabetical order, whatever the letter case.
    void namesComeInCaselessOrder_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("position");
        QTest::newRow("mixed case") << QStringList{"beta", "Alpha", "gamma", "Delta"} << "gamma"
                                    << QStringList{"Alpha", "beta", "Delta", "gamma"} << 3;
        // Plain code order would put capitals first: Mango, Zoo, apple, zeta. The current name
        // "ZETA" must also find "zeta", at index 2.
        QTest::newRow("lower case first in code order") << QStringList{"zeta", "Zoo", "apple", "Mango"} << "ZETA"
                                                        << QStringList{"apple", "Mango", "zeta", "Zoo"} << 2;
        // A blank sorts before a digit, so "b site" precedes "B2" once case is ignored.
        QTest::newRow("digits and blanks") << QStringList{"b site", "B2", "a", "10"} << "B2"
                                           << QStringList{"10", "a", "b site", "B2"} << 3;
    }
    void namesComeInCaselessOrder()
    {
        QFETCH(QStringList, saved);
        QFETCH(QString, current);
        QFETCH(QStringList, listed);
        QFETCH(int, position);
        for (const QString &name : saved)
            QVERIFY(filled().Save(name));
        // Each Save() makes its own profile the current one, so the wanted name has to be written
        // after the loop. Otherwise the first row would point at "Delta", the last one saved.
        putRaw(kProfiles, QStringLiteral("CurrentServer"), current);
        QStringList names;
        QCOMPARE(LoadProfileNames(names), position);
        QCOMPARE(names, listed);
    }

    void deleteAndNames()
    {
        for (const char *name : {"Beta", "alpha", "Gamma"})
            QVERIFY(filled().Save(QLatin1String(name)));
        TProfile p = filled();
        // Saving Beta again makes it current and must not add a second entry; the list below still
        // has three names.
        QVERIFY(p.Save(QStringLiteral("Beta")));
        // LoadProfileNames() replaces what the list held, so "stale" must not survive.
        QStringList names{QStringLiteral("stale")};
        const int current = LoadProfileNames(names);
        QCOMPARE(names.size(), 3);
        QVERIFY(names.contains(QStringLiteral("alpha")));
        QVERIFY(names.contains(QStringLiteral("Gamma")));
        QCOMPARE(names.at(current), QStringLiteral("Beta"));

        putRaw(kProfiles, QStringLiteral("CurrentServer"), QStringLiteral("GAMMA"));
        // The call in the argument refills the list before at() reads from it, so the index and
        // the names belong together.
        QCOMPARE(names.at(LoadProfileNames(names)), QStringLiteral("Gamma"));

        // Delete() removes the profile with the given name and also resets the object it is called
        // on, although p was last saved as "Beta".
        p.Delete(QStringLiteral("Gamma"));
        QCOMPARE(p, TProfile());
        QVERIFY(!SettingsStore(kFtp).keyExists(profileKey(QStringLiteral("Gamma"))));
        // Deleting the current profile leaves CurrentServer as it was. The name then matches
        // nothing in the list, which LoadProfileNames() reports as -1.
        QCOMPARE(raw(kProfiles, QStringLiteral("CurrentServer")), QStringLiteral("GAMMA"));
        QCOMPARE(LoadProfileNames(names), -1);
        QCOMPARE(names.size(), 2);
        QVERIFY(!names.contains(QStringLiteral("Gamma")));
    }

    void isValidName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "My Server" << true;
        // Having no text counts as valid here, so a caller that needs a name has to test for
        // emptiness itself.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("other punctuation") << "a.b-c_d (e) [f] 'g' #1 &" << true;
        QTest::newRow("non-latin") << QString::fromUtf8("Сервер 1") << true;
        const char *refused[] = {"\"", "*", "/", ":", "<", ">", "?", "\\", "|"};
        // Each refused character is placed between two letters, so it must be found inside a name
        // and not only at its start or end.
        for (const char *c : refused)
            QTest::newRow(c) << (QStringLiteral("a") + QLatin1String(c) + QStringLiteral("b")) << false;
    }
    void isValidName()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidName(name), valid);
    }

    void indexOfText_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        // Two entries differ only in case, so the "WORK SITE" row can show that the first match
        // wins: 1, not 2. The last entry begins with a non-ASCII capital, which must not match its
        // small form.
        const QStringList list{QStringLiteral("Home"), QStringLiteral("Work Site"), QStringLiteral("work site"),
                               QString::fromUtf8("Ärger")};
        QTest::newRow("exact") << list << "Home" << 0;
        QTest::newRow("other case, first match") << list << "WORK SITE" << 1;
        QTest::newRow("missing") << list << "Away" << -1;
        QTest::newRow("prefix is not equal") << list << "Hom" << -1;
        QTest::newRow("only ASCII letters fold") << list << QString::fromUtf8("ärger") << -1;
        QTest::newRow("empty list") << QStringList() << "Home" << -1;
    }
    void indexOfText()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QFETCH(int, index);
        QCOMPARE(IndexOfText(list, text), index);
    }

    // When sealing fails, Save() reports it, keeps the old sealed password and still writes the
    // other values. A failed save is thus a partial one: the new host name is stored beside the
    // old password.
    void unsealablePasswordIsNeverWrittenInClear()
    {
        TProfile p = filled();
        // This first save supplies the sealed value that must survive, and the key file has to
        // exist before its permissions can be changed.
        QVERIFY(p.Save(QStringLiteral("Locked")));
        const QString key = profileKey(QStringLiteral("Locked"));
        const QString sealedBefore = raw(key, QStringLiteral("Password"));
        QFile keyFile(UserKeyFile());
        QVERIFY(keyFile.exists());
        // A key file others could read is not trusted, so nothing can be sealed.
        QVERIFY(keyFile.setPermissions(keyFile.permissions() | QFileDevice::ReadOther));
        p.Password = QStringLiteral("n3w-Secret");
        p.HostName = QStringLiteral("changed.example.net");
        QString error;
        // The result is kept in a variable instead of being checked at once. A failed QVERIFY
        // returns immediately, which would skip the next line and leave the key file's permissions
        // changed for later tests.
        const bool saved = p.Save(QStringLiteral("Locked"), &error);
        QVERIFY(keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        QVERIFY(!error.contains(QStringLiteral("n3w-Secret")));
        QCOMPARE(raw(key, QStringLiteral("Password")), sealedBefore);
        QCOMPARE(raw(key, QStringLiteral("HostName")), QStringLiteral("changed.example.net"));
        // Searches the whole file, since the unchanged Password value alone would not rule out a
        // copy elsewhere.
        QVERIFY(!fileBytes().contains("n3w-Secret"));
        TProfile loaded;
        loaded.Load(QStringLiteral("Locked"));
        QCOMPARE(loaded.Password, filled().Password);
    }

    // The argument is inserted into the sentence, and the line break is CR LF; the whole text must
    // match exactly.
    void refusedNameMessage()
    {
        QCOMPARE(RefusedNameMessage(QStringLiteral("profile")),
                 QStringLiteral("Sorry, a profile name cannot contain any of the following characters:\r\n"
                                "\\, /, :, *, ?, \", <, >"));
    }
};

// Provides main() with a QCoreApplication and no GUI. The .moc include after it is needed because
// a class with Q_OBJECT is defined in this .cpp rather than in a header.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
