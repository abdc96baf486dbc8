/*
 * Moves FTP profiles between memory and the settings store, every value as text. Load and Save
 * both record the name as the current server, find the sub-key through profileKey, then handle the
 * fields one by one and sync. Passwords are sealed on the way out; on the way in they are unsealed
 * or, failing that, run through ScramblePassword. Edits to the shared CurrentProfile object reach
 * the store only through Save. LoadProfileNames supplies the sorted names and the current one's
 * position.
 */
#include "Profile.h"

#include "DataProtection.h"
#include "SettingsStore.h"
#include "SiteSettings.h"

#include <memory>

namespace qvzip {

namespace {

const QString kApplication = QStringLiteral("FTP");
const QString kProfiles = QStringLiteral("Profiles");
const QString kCurrentServer = QStringLiteral("CurrentServer");

// A registry string ends at its first NUL; the stored texts keep that rule.
QString upToNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

QString readText(const SettingsStore &store, const QString &key, const char *name, const QString &fallback = {})
{
    return upToNul(store.readString(key, QLatin1String(name), fallback));
}

// A whole number whose low byte is not zero; anything else (or nothing) is off.
bool readFlag(const SettingsStore &store, const QString &key, const char *name)
{
    bool ok = false;
    // "1" and "-1" are on; "256" is off because its low byte is zero; "yes" or a missing value
    // does not parse and is off too.
    const qlonglong number = readText(store, key, name).toLongLong(&ok, 10);
    return ok && (number & 0xff) != 0;
}

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

char16_t asciiLower(char16_t c)
{
    // Only A to Z change, so names that differ in the case of an accented letter are different
    // profiles.
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

bool equalAsciiCaseless(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a.at(i).unicode()) != asciiLower(b.at(i).unicode()))
            return false;
    }
    return true;
}

// The sub-key holding the profile `name`: a stored one spelt in another letter case
// is the same profile.
QString profileKey(const SettingsStore &store, const QString &name)
{
    const QStringList stored = store.subKeys(kProfiles);
    const int at = IndexOfText(stored, name);
    // With "My Site" stored, "my site" gives "Profiles\My Site", so saving keeps the first
    // spelling. A name not found is used as it is and makes a new sub-key.
    return kProfiles + QLatin1Char('\\') + (at < 0 ? name : stored.at(at));
}

QString passwordFromStored(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    if (const std::optional<QString> unsealed = UnsealForUser(stored))
        return *unsealed;
    // The older form: one character per byte of the scrambled text.
    const QByteArray key = siteSettings().PasswordScrambleKey.toLatin1();
    // Latin-1 maps each byte to one character and back, so the scrambled bytes survive being
    // stored as text.
    return QString::fromLatin1(ScramblePassword(stored.toLatin1(), key));
}

}  // namespace

QString TProfile::ProtocolName() const
{
    // SFTP is tested first and so wins even when UseTLS is still set.
    return UseSftp ? QStringLiteral("SFTP") : UseTLS ? QStringLiteral("FTPS") : QStringLiteral("FTP");
}

void TProfile::Clear()
{
    *this = TProfile();
}

void TProfile::Load(const QString &name)
{
    Name = name;
    SettingsStore store(kApplication);
    // Loading also writes: the name becomes the current server before any field is read.
    store.writeString(kProfiles, kCurrentServer, name);
    const QString key = profileKey(store, name);
    UserName = readText(store, key, "Username");
    Password = passwordFromStored(readText(store, key, "Password"));
    HostName = readText(store, key, "HostName");
    HostDirName = readText(store, key, "HostDirName");
    Port = readText(store, key, "Port", QStringLiteral("21"));
    PassiveMode = readFlag(store, key, "PassiveMode");
    ProxyServer = readText(store, key, "ProxyServer");
    UseProxyServer = readFlag(store, key, "UseProxyServer");
    UseTLS = readFlag(store, key, "UseTLS");
    TrustedCertificate = readText(store, key, "TrustedCertificate");
    // Profiles stored before SFTP have no "Protocol": "UseTLS" alone tells FTP from FTPS.
    const QString protocol = readText(store, key, "Protocol").trimmed();
    // A stored protocol overrules the "UseTLS" flag read above: "FTPS" turns it on and "FTP" off,
    // while "SFTP" or a missing value leaves it as read.
    UseSftp = protocol.compare(QLatin1String("SFTP"), Qt::CaseInsensitive) == 0;
    if (protocol.compare(QLatin1String("FTPS"), Qt::CaseInsensitive) == 0)
        UseTLS = true;
    else if (protocol.compare(QLatin1String("FTP"), Qt::CaseInsensitive) == 0)
        UseTLS = false;
    // Port may already hold the fallback "21", so the value is read again without one. Only a
    // missing or empty port becomes "22"; a stored "21" stays, even for SFTP.
    if (UseSftp && readText(store, key, "Port").isEmpty())
        Port = QStringLiteral("22");
    TrustedHostKey = readText(store, key, "TrustedHostKey");
    store.sync();
}

bool TProfile::Save(const QString &name, QString *error)
{
    Name = name;
    QString sealed;
    // Stays true for an empty password, which needs no sealing: the empty text is then written and
    // replaces the stored password.
    bool sealedOk = true;
    if (!Password.isEmpty()) {
        sealed = SealForUser(Password, error);
        // An empty result means sealing failed, with the reason already in `error`.
        sealedOk = !sealed.isEmpty();
    }
    SettingsStore store(kApplication);
    store.writeString(kProfiles, kCurrentServer, name);
    const QString key = profileKey(store, name);
    store.writeString(key, QStringLiteral("Username"), UserName);
    if (sealedOk)
        store.writeString(key, QStringLiteral("Password"), sealed);
    store.writeString(key, QStringLiteral("HostName"), HostName);
    store.writeString(key, QStringLiteral("HostDirName"), HostDirName);
    store.writeString(key, QStringLiteral("Port"), Port);
    store.writeString(key, QStringLiteral("PassiveMode"), flagText(PassiveMode));
    store.writeString(key, QStringLiteral("ProxyServer"), ProxyServer);
    store.writeString(key, QStringLiteral("UseProxyServer"), flagText(UseProxyServer));
    store.writeString(key, QStringLiteral("UseTLS"), flagText(UseTLS));
    store.writeString(key, QStringLiteral("TrustedCertificate"), TrustedCertificate);
    store.writeString(key, QStringLiteral("Protocol"), ProtocolName());
    store.writeString(key, QStringLiteral("TrustedHostKey"), TrustedHostKey);
    if (!store.sync()) {
        // If sealing failed as well, its reason is kept rather than overwritten by this one.
        if (error && sealedOk)
            *error = QStringLiteral("The FTP settings could not be written to %1.").arg(store.fileName());
        return false;
    }
    return sealedOk;
}

void TProfile::Delete(const QString &name)
{
    {
        SettingsStore store(kApplication);
        store.deleteKey(profileKey(store, name));
        store.sync();
    }
    // Comes last because `name` may refer to this profile's own Name, which Clear resets to
    // "Untitled".
    Clear();
}

TProfile &CurrentProfile()
{
    // Created at the first call and kept until the program ends, so the reference stays valid and
    // all callers share one object.
    static const std::unique_ptr<TProfile> profile = std::make_unique<TProfile>();
    return *profile;
}

int LoadProfileNames(QStringList &names)
{
    SettingsStore store(kApplication);
    names = store.subKeys(kProfiles);
    // Sorted before the lookup, so that the returned position fits the list the caller gets.
    names.sort(Qt::CaseInsensitive);
    // Gives -1 when the current server is no longer stored, as after Delete.
    return IndexOfText(names, readText(store, kProfiles, "CurrentServer"));
}

bool IsValidName(const QString &text)
{
    // An empty text passes, as it holds no refused character.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
            return false;
        default:
            break;
        }
    }
    return true;
}

int IndexOfText(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i) {
        // If two entries differ only in case, the first one wins.
        if (equalAsciiCaseless(list.at(i), text))
            return i;
    }
    return -1;
}

QByteArray ScramblePassword(const QByteArray &text, const QByteArray &key)
{
    // An empty key would start `j` at -1, outside the key, so the text is returned unchanged.
    if (text.isEmpty() || key.isEmpty())
        return text;
    QByteArray out = text;
    const qsizetype m = key.size();
    // The running byte `r` depends only on the key's length and the position, never on the text;
    // that is why a second pass with the same key restores the input.
    quint8 r = quint8((m - 1) & 0xff);
    qsizetype j = m - 1;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if ((r & 0x08) == 0)
            r ^= 0x01;
        r = quint8(~r);
        // Rotates right by one bit. With a 3-byte key `r` starts at 2, becomes 3, is inverted to
        // 0xFC and rotated to 0x7E; the next round gives 0xC0.
        r = quint8((r >> 1) | (r << 7));
        out[i] = char(quint8(out.at(i)) ^ r ^ quint8(key.at(j)));
        // The key is used from its last byte to its first and then again from the last: 2, 1, 0, 2
        // for three bytes.
        if (--j < 0)
            j = m - 1;
    }
    return out;
}

QString RefusedNameMessage(const QString &what)
{
    return QStringLiteral("Sorry, a %1 name cannot contain any of the following characters:\r\n\\, /, :, *, ?, \", <, >")
        .arg(what);
}

}  // namespace qvzip
