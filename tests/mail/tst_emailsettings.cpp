/*
 * Checks how the mail settings, the sender and the address history are stored and read back,
 * against a real settings file in a private home. The tests approach the store from both sides:
 * some save through EmailSettingsStore and inspect the raw text with raw() and fileBytes(), others
 * plant raw text with putRaw() and look at what Load makes of it. The store and the user's key
 * file are shared by the whole program, so init() empties the store before each run, and a test
 * that changes the key file's mode has to put it back.
 */
#include "DataProtection.h"
#include "PrivateHome.h"
#include "EmailSettingsStore.h"
#include "SettingsStore.h"
#include "SiteSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

using namespace qvzip;

namespace {

// This has to be the store that EmailSettingsStore itself uses, or the raw reads and writes would
// go to a different file from the one under test.
const QString kEmail = QStringLiteral("email");

// Writes one raw value the way another program (or an older version) left it.
void putRaw(const QString &key, const QString &name, const QString &value)
{
    // The value is synced to disk before returning, so that the separate store object opened by
    // Load sees it. QVERIFY leaves only this helper: a failed write is recorded, but the calling
    // test runs on.
    SettingsStore store(kEmail);
    store.writeString(key, name, value);
    QVERIFY(store.sync());
}

QString raw(const QString &key, const QString &name)
{
    // The marker used as default tells a value that is absent from one that is stored empty.
    return SettingsStore(kEmail).readString(key, name, QStringLiteral("<missing>"));
}

QByteArray fileBytes()
{
    QFile file(SettingsStore(kEmail).fileName());
    // A file that cannot be opened gives empty bytes, and a check that some text is not in them
    // would then pass, so pair such a check with one for text that must be there.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Every value set here differs from its default, for example 995 against 110 and 8080 against 80,
// so a field that Save or Load skipped would show in a round trip. The Relay part is left as
// constructed.
EmailSettings filled()
{
    EmailSettings s;
    s.Dns1 = QStringLiteral("192.0.2.1");
    s.Dns2 = QStringLiteral("192.0.2.2");
    s.PopHost = QStringLiteral("pop.example.net");
    s.PopUserName = QStringLiteral("jsmith");
    s.PopPassword = QStringLiteral("Tr0ub4dor&3");
    s.PopPort = 995;
    s.CheckMailBeforeSending = true;
    s.ProxyHost = QStringLiteral("proxy.example.net");
    s.ProxyPort = 8080;
    s.UseProxy = true;
    return s;
}

}  // namespace

// Lets EmailSettings be the type of a test data column. The macro has to stand outside any
// namespace and name the type in full.
Q_DECLARE_METATYPE(qvzip::EmailSettings)

class TestEmailSettings : public QObject {
    Q_OBJECT
private:
    // Constructed with the test object, so it is in place before initTestCase opens the first
    // store, and it lasts until the last test is done.
    test::PrivateHome m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
        QCoreApplication::setApplicationName(QStringLiteral("qvzip-test"));
        // init() deletes everything in the store, so this first makes sure that the store lies in
        // the private home. If it fails, Qt Test runs none of the test functions.
        QVERIFY(SettingsStore(kEmail).fileName().startsWith(m_home.path()));
    }

    // Qt Test calls this before every data row, not just once per test function, so nothing that
    // one row stores can reach the next. The row without a Relay section depends on that.
    void init()
    {
        SettingsStore store(kEmail);
        store.deleteKey(QString());
        QVERIFY(store.sync());
    }

    void defaultsWithNothingStored()
    {
        // The expected servers are written out as text, so a change of the defaults fails here
        // instead of passing unnoticed.
        QCOMPARE(DefaultDns1(), QStringLiteral("9.9.9.9"));
        QCOMPARE(DefaultDns2(), QStringLiteral("1.1.1.1"));
        const EmailSettings s = EmailSettingsStore::Load();
        QCOMPARE(s.Dns1, QStringLiteral("9.9.9.9"));
        QCOMPARE(s.Dns2, QStringLiteral("1.1.1.1"));
        QCOMPARE(s.PopHost, QString());
        QCOMPARE(s.PopUserName, QString());
        QCOMPARE(s.PopPassword, QString());
        QCOMPARE(s.PopPort, 110);
        QCOMPARE(s.CheckMailBeforeSending, false);
        QCOMPARE(s.ProxyHost, QString());
        QCOMPARE(s.ProxyPort, 80);
        QCOMPARE(s.UseProxy, false);
        QCOMPARE(EmailSettingsStore::SenderName(), QString());
        QCOMPARE(EmailSettingsStore::SenderEmail(), QString());
        QCOMPARE(EmailSettingsStore::AddressHistory(), QStringList());
    }

    void roundTripAndTextForms_data()
    {
        QTest::addColumn<EmailSettings>("settings");
        QTest::addColumn<QString>("popPortText");
        QTest::addColumn<QString>("proxyPortText");
        QTest::addColumn<QString>("popUseText");
        QTest::addColumn<QString>("proxyUseText");

        QTest::newRow("everything set") << filled() << "995" << "8080" << "1" << "1";

        // The ports and flags stay as constructed, which gives the texts 110, 80, 0 and 0 in the
        // row below.
        EmailSettings cleared;
        cleared.Dns1.clear();  // an emptied DNS field stays empty, it is not the default
        cleared.Dns2.clear();
        QTest::newRow("all empty, boxes off") << cleared << "110" << "80" << "0" << "0";

        EmailSettings edges = filled();
        edges.Dns2.clear();
        // The two ends of the port range. A stored 0 is a real value and must come back as 0, not
        // as the default 80.
        edges.PopPort = 65535;
        edges.ProxyPort = 0;
        edges.UseProxy = false;
        // Outer spaces, backslash, slash, equals sign, semicolon and quotes can be trimmed or
        // given a meaning in a settings file, so they have to survive the round trip unchanged.
        edges.PopHost = QStringLiteral("  host with spaces  ");
        edges.PopUserName = QString::fromUtf8("Jürgen \\ domain/user = x; y");
        edges.PopPassword = QString::fromUtf8("pässwörd \"quoted\" ; = ключ");
        QTest::newRow("edges") << edges << "65535" << "0" << "1" << "0";
    }
    void roundTripAndTextForms()
    {
        QFETCH(EmailSettings, settings);
        QFETCH(QString, popPortText);
        QFETCH(QString, proxyPortText);
        QFETCH(QString, popUseText);
        QFETCH(QString, proxyUseText);
        EmailSettingsStore::Save(settings);
        // The round trip alone would also pass if Save and Load agreed on a wrong format, so the
        // raw texts are compared as well. The POP password is left out of these comparisons
        // because its stored form is sealed.
        QCOMPARE(EmailSettingsStore::Load(), settings);
        QCOMPARE(raw(QStringLiteral("POP"), QStringLiteral("Port")), popPortText);
        QCOMPARE(raw(QStringLiteral("Proxy"), QStringLiteral("Port")), proxyPortText);
        QCOMPARE(raw(QStringLiteral("POP"), QStringLiteral("Use")), popUseText);
        QCOMPARE(raw(QStringLiteral("Proxy"), QStringLiteral("Use")), proxyUseText);
        QCOMPARE(raw(QStringLiteral("DNS"), QStringLiteral("DNS1")), settings.Dns1);
        QCOMPARE(raw(QStringLiteral("POP"), QStringLiteral("UserName")), settings.PopUserName);
        QCOMPARE(raw(QStringLiteral("Proxy"), QStringLiteral("Host")), settings.ProxyHost);
        // Saving the settings leaves the sender alone.
        QCOMPARE(SettingsStore(kEmail).valueExists(QStringLiteral("Sender"), QStringLiteral("SenderName")), false);
    }

    void relaySectionRoundTrip_data()
    {
        QTest::addColumn<RelaySecurity>("security");
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("securityText");
        QTest::newRow("STARTTLS, on") << RelaySecurity::StartTls << true << "STARTTLS";
        QTest::newRow("SSL/TLS, on") << RelaySecurity::SslTls << true << "SSL/TLS";
        QTest::newRow("none, off") << RelaySecurity::None << false << "None";
    }
    void relaySectionRoundTrip()
    {
        QFETCH(RelaySecurity, security);
        QFETCH(bool, use);
        QFETCH(QString, securityText);
        EmailSettings s = filled();
        s.Relay.Use = use;
        s.Relay.Host = QStringLiteral("smtp.provider.example");
        // Neither 587 nor 465, the ports that Load fills in by itself, so this number can only
        // come back if it was really stored.
        s.Relay.Port = 2525;
        s.Relay.Security = security;
        s.Relay.UserName = QStringLiteral("jsmith@provider.example");
        s.Relay.Password = QString::fromUtf8("rélay sécret");
        EmailSettingsStore::Save(s);
        QCOMPARE(EmailSettingsStore::Load(), s);
        const QString relay = QStringLiteral("Relay");
        QCOMPARE(raw(relay, QStringLiteral("Use")), use ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(raw(relay, QStringLiteral("Host")), s.Relay.Host);
        QCOMPARE(raw(relay, QStringLiteral("Port")), QStringLiteral("2525"));
        QCOMPARE(raw(relay, QStringLiteral("Security")), securityText);
        QCOMPARE(raw(relay, QStringLiteral("UserName")), s.Relay.UserName);
        // Sealed like the POP password.
        QCOMPARE(UnsealForUser(raw(relay, QStringLiteral("Password"))), std::optional<QString>(s.Relay.Password));
        QVERIFY(!fileBytes().contains(s.Relay.Password.toUtf8()));
    }

    // A store written before the section existed, or edited by hand.
    void relaySectionAsStored_data()
    {
        // An empty security or port in a row means that the value is not written at all, which is
        // different from storing an empty text.
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("port");
        QTest::addColumn<RelaySecurity>("expectedSecurity");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("no section at all") << QString() << QString() << RelaySecurity::StartTls << 587;
        // A missing port follows the security setting: 465 for SSL/TLS, 587 for STARTTLS. The
        // lower-case text also shows that case does not matter.
        QTest::newRow("SSL/TLS without a port") << "ssl/tls" << QString() << RelaySecurity::SslTls << 465;
        // Unknown security text reads as STARTTLS, not as None, so a damaged entry does not turn
        // encryption off. The valid port 25 beside it is kept.
        QTest::newRow("unknown security") << "SSLv2" << "25" << RelaySecurity::StartTls << 25;
        QTest::newRow("damaged port") << "STARTTLS" << "5x87" << RelaySecurity::StartTls << 587;
    }
    void relaySectionAsStored()
    {
        QFETCH(QString, security);
        QFETCH(QString, port);
        QFETCH(RelaySecurity, expectedSecurity);
        QFETCH(int, expectedPort);
        // Something is stored outside the Relay section, to show that a missing or damaged relay
        // entry leaves the other settings readable.
        putRaw(QStringLiteral("POP"), QStringLiteral("Host"), QStringLiteral("pop.example.net"));
        if (!security.isEmpty())
            putRaw(QStringLiteral("Relay"), QStringLiteral("Security"), security);
        if (!port.isEmpty())
            putRaw(QStringLiteral("Relay"), QStringLiteral("Port"), port);
        const EmailSettings s = EmailSettingsStore::Load();
        QCOMPARE(s.PopHost, QStringLiteral("pop.example.net"));
        QCOMPARE(s.Relay.Use, false);
        QCOMPARE(s.Relay.Host, QString());
        QCOMPARE(s.Relay.Security, expectedSecurity);
        QCOMPARE(int(s.Relay.Port), expectedPort);
    }

    void flagIsOnOnlyForExactlyOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("1 and a space") << "1 " << false;
        QTest::newRow("space and 1") << " 1" << false;
        QTest::newRow("01") << "01" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("empty") << "" << false;
        // The explicit length of 6 keeps the NUL and the text after it in the string. Reading
        // stops at the NUL, which leaves exactly "1", so the flag is on, whereas "1 " with its
        // space is off.
        QTest::newRow("1 then NUL") << QString::fromLatin1("1\0junk", 6) << true;
    }
    void flagIsOnOnlyForExactlyOne()
    {
        QFETCH(QString, text);
        QFETCH(bool, on);
        putRaw(QStringLiteral("POP"), QStringLiteral("Use"), text);
        putRaw(QStringLiteral("Proxy"), QStringLiteral("Use"), text);
        const EmailSettings s = EmailSettingsStore::Load();
        QCOMPARE(s.CheckMailBeforeSending, on);
        QCOMPARE(s.UseProxy, on);
    }

    void textEndsAtTheFirstNul_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("sender name") << "Sender" << "SenderName";
        QTest::newRow("sender address") << "Sender" << "SenderEmail";
        QTest::newRow("DNS 1") << "DNS" << "DNS1";
        QTest::newRow("DNS 2") << "DNS" << "DNS2";
        QTest::newRow("POP host") << "POP" << "Host";
        QTest::newRow("POP user") << "POP" << "UserName";
        QTest::newRow("POP password in clear") << "POP" << "Password";
        QTest::newRow("proxy host") << "Proxy" << "Host";
    }
    void textEndsAtTheFirstNul()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        // The length is 12: four letters, the NUL and seven more letters. Without it the string
        // would already end at the NUL and the test would prove nothing.
        putRaw(key, name, QString::fromLatin1("kept\0dropped", 12));
        const EmailSettings s = EmailSettingsStore::Load();
        // The value name alone picks the field wherever it occurs once among the rows. "Host"
        // occurs under both POP and Proxy, so there the key decides.
        const QString read = name == QLatin1String("SenderName")    ? EmailSettingsStore::SenderName()
                           : name == QLatin1String("SenderEmail")   ? EmailSettingsStore::SenderEmail()
                           : name == QLatin1String("DNS1")          ? s.Dns1
                           : name == QLatin1String("DNS2")          ? s.Dns2
                           : name == QLatin1String("UserName")      ? s.PopUserName
                           : name == QLatin1String("Password")      ? s.PopPassword
                           : key == QLatin1String("POP")            ? s.PopHost
                                                                    : s.ProxyHost;
        QCOMPARE(read, QStringLiteral("kept"));
    }

    void portThatIsNoNumberReadsAsDefault_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("popPort");
        QTest::addColumn<int>("proxyPort");
        QTest::newRow("letters") << "abc" << 110 << 80;
        QTest::newRow("empty") << "" << 110 << 80;
        QTest::newRow("fraction") << "12.5" << 110 << 80;
        QTest::newRow("hex") << "0x50" << 110 << 80;
        // Digits at the start are not enough: one stray letter discards the whole text, so this
        // gives 110 and 80, not 25.
        QTest::newRow("digits and letters") << "25a" << 110 << 80;
        QTest::newRow("negative") << "-1" << 110 << 80;
        // One past the highest port. Cut down to 16 bits it would become 0, so the range has to be
        // checked before the number is narrowed.
        QTest::newRow("beyond the port range") << "65536" << 110 << 80;
        QTest::newRow("beyond int") << "99999999999" << 110 << 80;
        // Here the text is cut at the NUL before it is read as a number, so "25" remains and both
        // ports are 25, unlike "25a" above.
        QTest::newRow("number then NUL") << QString::fromLatin1("25\0x", 4) << 25 << 25;
        QTest::newRow("number with spaces") << " 143 " << 143 << 143;
    }
    void portThatIsNoNumberReadsAsDefault()
    {
        QFETCH(QString, text);
        QFETCH(int, popPort);
        QFETCH(int, proxyPort);
        putRaw(QStringLiteral("POP"), QStringLiteral("Port"), text);
        putRaw(QStringLiteral("Proxy"), QStringLiteral("Port"), text);
        const EmailSettings s = EmailSettingsStore::Load();
        QCOMPARE(s.PopPort, popPort);
        QCOMPARE(s.ProxyPort, proxyPort);
        // Saving what was loaded replaces the damaged text with a proper number: "abc" becomes
        // "110" for POP and "80" for the proxy, and " 143 " becomes "143".
        EmailSettingsStore::Save(s);
        QCOMPARE(raw(QStringLiteral("POP"), QStringLiteral("Port")), QString::number(popPort));
        QCOMPARE(raw(QStringLiteral("Proxy"), QStringLiteral("Port")), QString::number(proxyPort));
    }

    void passwordIsSealedOnDisk_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << "Tr0ub4dor&3";
        QTest::newRow("unicode") << QString::fromUtf8("pässwörd ключ");
        // Valid Base64 that was never sealed. Save has to seal it like any other password and not
        // take it for one that is sealed already.
        QTest::newRow("looks sealed") << QString::fromLatin1(QByteArray(40, 'k').toBase64());
    }
    void passwordIsSealedOnDisk()
    {
        QFETCH(QString, password);
        EmailSettings s = filled();
        s.PopPassword = password;
        EmailSettingsStore::Save(s);
        const QString stored = raw(QStringLiteral("POP"), QStringLiteral("Password"));
        QVERIFY(stored != password);
        // The comparison is between optionals, so a failed unsealing cannot pass for a password
        // that happens to be empty.
        QCOMPARE(UnsealForUser(stored), std::optional<QString>(password));
        const QByteArray onDisk = fileBytes();
        // Shows that the file was read and holds the password entry; without this, empty bytes
        // would satisfy the next check.
        QVERIFY(onDisk.contains("Password"));
        QVERIFY(!onDisk.contains(password.toUtf8()));
        QCOMPARE(EmailSettingsStore::Load().PopPassword, password);
    }

    void passwordNotInTheClearReadsAsPlainAndIsSealedAtTheNextSave_data()
    {
        QTest::addColumn<QString>("stored");
        const QString sealed = SealForUser(QStringLiteral("original"));
        QByteArray altered = QByteArray::fromBase64(sealed.toLatin1());
        // Flipping the lowest bit of the last byte keeps the length and still gives valid Base64,
        // but the result can no longer be unsealed.
        altered[altered.size() - 1] = char(altered.back() ^ 1);
        QTest::newRow("plain word") << "hunter2";
        QTest::newRow("Base64 that is not sealed") << QString::fromLatin1(QByteArray("hunter2hunter2hunter2hunter2hunter2hunter2").toBase64());
        QTest::newRow("sealed, then altered") << QString::fromLatin1(altered.toBase64());
    }
    void passwordNotInTheClearReadsAsPlainAndIsSealedAtTheNextSave()
    {
        QFETCH(QString, stored);
        putRaw(QStringLiteral("POP"), QStringLiteral("Password"), stored);
        const EmailSettings s = EmailSettingsStore::Load();
        // Text that cannot be unsealed is taken as the password itself. For the altered row that
        // means the altered Base64 text, not "original".
        QCOMPARE(s.PopPassword, stored);
        EmailSettingsStore::Save(s);
        const QString now = raw(QStringLiteral("POP"), QStringLiteral("Password"));
        // The next Save seals the text, and unsealing it gives back exactly what was stored
        // before, so a password in clear text lasts only until then.
        QVERIFY(now != stored);
        QCOMPARE(UnsealForUser(now), std::optional<QString>(stored));
        QVERIFY(!fileBytes().contains(stored.toUtf8()));
        QCOMPARE(EmailSettingsStore::Load().PopPassword, stored);
    }

    void passwordIsDroppedRatherThanWrittenInClear()
    {
        EmailSettings s = filled();
        // Puts an older, properly sealed password in the store. Without it, the empty password at
        // the end could not show that a stored one was removed.
        EmailSettingsStore::Save(s);
        // A key file that others could read is refused, so nothing can be sealed.
        const QByteArray key = QFile::encodeName(UserKeyFile());
        QVERIFY(::chmod(key.constData(), 0644) == 0);
        s.PopPassword = QStringLiteral("never in clear");
        // Has to be announced before the Save that triggers it. Qt Test fails the test if the
        // warning does not come, so this also checks that the user's loss is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^The POP password is not saved")));
        EmailSettingsStore::Save(s);
        // The mode is put back before Load, so that the results below reflect what is stored and
        // not a refused key, and so that later tests can seal again.
        QVERIFY(::chmod(key.constData(), 0600) == 0);
        QVERIFY(!fileBytes().contains("never in clear"));
        // Not the older password either: what is stored is not what the user asked for.
        QCOMPARE(EmailSettingsStore::Load().PopPassword, QString());
        // Only the password is dropped; the other POP settings still read back.
        QCOMPARE(EmailSettingsStore::Load().PopHost, s.PopHost);
    }

    void senderIsSavedOnlyWhenGiven_data()
    {
        QTest::addColumn<bool>("giveName");
        QTest::addColumn<bool>("giveEmail");
        QTest::newRow("both") << true << true;
        QTest::newRow("name only") << true << false;
        QTest::newRow("address only") << false << true;
        QTest::newRow("neither") << false << false;
    }
    // A null pointer means "leave the stored value alone", while a pointer to an empty string
    // means "store it empty".
    void senderIsSavedOnlyWhenGiven()
    {
        QFETCH(bool, giveName);
        QFETCH(bool, giveEmail);
        const QString oldName = QStringLiteral("Old Name");
        const QString oldEmail = QStringLiteral("old@example.org");
        // Both old values are stored first, so a field that is not given can be seen to keep its
        // value instead of merely being absent.
        EmailSettingsStore::SaveSender(&oldName, &oldEmail);
        const QString name = QString::fromUtf8("Zoë \"Z\" Adams");
        const QString email = QStringLiteral("zoe@example.org");
        EmailSettingsStore::SaveSender(giveName ? &name : nullptr, giveEmail ? &email : nullptr);
        QCOMPARE(EmailSettingsStore::SenderName(), giveName ? name : oldName);
        QCOMPARE(EmailSettingsStore::SenderEmail(), giveEmail ? email : oldEmail);
        QCOMPARE(raw(QStringLiteral("Sender"), QStringLiteral("SenderName")), giveName ? name : oldName);
        // An empty field that is given is saved empty.
        const QString empty;
        EmailSettingsStore::SaveSender(&empty, nullptr);
        QCOMPARE(EmailSettingsStore::SenderName(), QString());
        QCOMPARE(EmailSettingsStore::SenderEmail(), giveEmail ? email : oldEmail);
    }

    void addressHistory()
    {
        EmailSettingsStore::AddAddress(QStringLiteral("bob@example.org"));
        // The outer spaces stay in the stored value name, but the history returns the address
        // trimmed.
        EmailSettingsStore::AddAddress(QStringLiteral("  ann@example.org "));
        // A slash or backslash could be taken for a separator between keys; the address must still
        // come back whole, as a single entry.
        EmailSettingsStore::AddAddress(QStringLiteral("dept/sales\\eu@example.org"));
        EmailSettingsStore::AddAddress(QStringLiteral("carl@example.org"));
        EmailSettingsStore::AddAddress(QStringLiteral("bob@example.org"));  // again: no second entry
        // The history comes back in alphabetical order, not in the order of adding, which was bob,
        // ann, dept, carl.
        const QStringList expected{QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org"),
                                   QStringLiteral("carl@example.org"), QStringLiteral("dept/sales\\eu@example.org")};
        QCOMPARE(EmailSettingsStore::AddressHistory(), expected);
        // The name is the address as typed; the data a single space.
        const QString addresses = QStringLiteral("addresses");
        QCOMPARE(raw(addresses, QStringLiteral("  ann@example.org ")), QStringLiteral(" "));
        QCOMPARE(raw(addresses, QStringLiteral("bob@example.org")), QStringLiteral(" "));
        // Five additions make four entries, because the second bob has the same value name as the
        // first.
        QCOMPARE(SettingsStore(kEmail).valueNames(addresses).size(), 4);
        // The history lives beside the settings; saving those keeps it.
        EmailSettingsStore::Save(filled());
        QCOMPARE(EmailSettingsStore::AddressHistory(), expected);
    }
};

// A core application without a GUI is enough: the tests use files and settings but no windows, so
// no display is needed.
QTEST_GUILESS_MAIN(TestEmailSettings)
#include "tst_emailsettings.moc"
