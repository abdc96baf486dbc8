#include "EmailSettingsStore.h"

#include "DataProtection.h"
#include "SettingsStore.h"

#include <QDebug>

namespace qvzip {

namespace {

const QString kStore = QStringLiteral("email");
const QString kSender = QStringLiteral("Sender");
const QString kDns = QStringLiteral("DNS");
const QString kPop = QStringLiteral("POP");
const QString kProxy = QStringLiteral("Proxy");
const QString kRelay = QStringLiteral("Relay");
const QString kAddresses = QStringLiteral("addresses");

// Values written by other programs may carry a NUL and whatever follows it; the
// settings were always read as C strings, so the text ends there.
QString readText(const SettingsStore &store, const QString &key, const QString &name, const QString &fallback = {})
{
    QString text = store.readString(key, name, fallback);
    const auto nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

bool readFlag(const SettingsStore &store, const QString &key, const QString &name)
{
    return readText(store, key, name) == QLatin1String("1");
}

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// A damaged port must not keep the send-mail dialog from opening: the default stands
// in and the next save writes a number over it.
int readPort(const SettingsStore &store, const QString &key, int fallback)
{
    return PortFromText(readText(store, key, QStringLiteral("Port"))).value_or(fallback);
}

QString readPassword(const SettingsStore &store, const QString &section)
{
    const QString stored = readText(store, section, QStringLiteral("Password"));
    if (stored.isEmpty())
        return {};
    // A password kept in clear by an older version (or typed into the file by hand)
    // is still good; it is sealed when the settings are saved next.
    return UnsealForUser(stored).value_or(stored);
}

void writePassword(SettingsStore &store, const QString &section, const QString &password)
{
    const QString name = QStringLiteral("Password");
    // Nothing to hide in an empty password, and no reason to create the user's key.
    if (password.isEmpty()) {
        store.writeString(section, name, QString());
        return;
    }
    QString error;
    const QString sealed = SealForUser(password, &error);
    if (sealed.isEmpty()) {
        // Better to lose the password than to leave it, or an older one, readable.
        qWarning().noquote() << "The" << section << "password is not saved:" << error;
        store.deleteValue(section, name);
        return;
    }
    store.writeString(section, name, sealed);
}

const QString kSecurityNames[] = {QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS"), QStringLiteral("None")};

RelaySecurity readSecurity(const SettingsStore &store)
{
    const QString text = readText(store, kRelay, QStringLiteral("Security")).trimmed();
    if (text.compare(kSecurityNames[1], Qt::CaseInsensitive) == 0)
        return RelaySecurity::SslTls;
    if (text.compare(kSecurityNames[2], Qt::CaseInsensitive) == 0)
        return RelaySecurity::None;
    return RelaySecurity::StartTls;  // the safe one for anything unknown
}

OutgoingMailServer readRelay(const SettingsStore &store)
{
    OutgoingMailServer relay;
    relay.Use = readFlag(store, kRelay, QStringLiteral("Use"));
    relay.Host = readText(store, kRelay, QStringLiteral("Host"));
    relay.Security = readSecurity(store);
    const quint16 fallback = relay.Security == RelaySecurity::SslTls ? 465 : OutgoingMailServer().Port;
    relay.Port = quint16(readPort(store, kRelay, fallback));
    relay.UserName = readText(store, kRelay, QStringLiteral("UserName"));
    relay.Password = readPassword(store, kRelay);
    return relay;
}

void writeRelay(SettingsStore &store, const OutgoingMailServer &relay)
{
    store.writeString(kRelay, QStringLiteral("Use"), flagText(relay.Use));
    store.writeString(kRelay, QStringLiteral("Host"), relay.Host);
    store.writeString(kRelay, QStringLiteral("Port"), QString::number(relay.Port));
    store.writeString(kRelay, QStringLiteral("Security"), kSecurityNames[int(relay.Security)]);
    store.writeString(kRelay, QStringLiteral("UserName"), relay.UserName);
    writePassword(store, kRelay, relay.Password);
}

}  // namespace

EmailSettings EmailSettingsStore::Load()
{
    const SettingsStore store(kStore);
    EmailSettings s;
    s.Dns1 = readText(store, kDns, QStringLiteral("DNS1"), DefaultDns1());
    s.Dns2 = readText(store, kDns, QStringLiteral("DNS2"), DefaultDns2());
    s.PopHost = readText(store, kPop, QStringLiteral("Host"));
    s.PopUserName = readText(store, kPop, QStringLiteral("UserName"));
    s.PopPassword = readPassword(store, kPop);
    s.PopPort = readPort(store, kPop, EmailSettings().PopPort);
    s.CheckMailBeforeSending = readFlag(store, kPop, QStringLiteral("Use"));
    s.ProxyHost = readText(store, kProxy, QStringLiteral("Host"));
    s.ProxyPort = readPort(store, kProxy, EmailSettings().ProxyPort);
    s.UseProxy = readFlag(store, kProxy, QStringLiteral("Use"));
    s.Relay = readRelay(store);
    return s;
}

void EmailSettingsStore::Save(const EmailSettings &s)
{
    SettingsStore store(kStore);
    store.writeString(kDns, QStringLiteral("DNS1"), s.Dns1);
    store.writeString(kDns, QStringLiteral("DNS2"), s.Dns2);
    store.writeString(kPop, QStringLiteral("Host"), s.PopHost);
    store.writeString(kPop, QStringLiteral("UserName"), s.PopUserName);
    writePassword(store, kPop, s.PopPassword);
    store.writeString(kPop, QStringLiteral("Port"), QString::number(s.PopPort));
    store.writeString(kPop, QStringLiteral("Use"), flagText(s.CheckMailBeforeSending));
    store.writeString(kProxy, QStringLiteral("Host"), s.ProxyHost);
    store.writeString(kProxy, QStringLiteral("Port"), QString::number(s.ProxyPort));
    store.writeString(kProxy, QStringLiteral("Use"), flagText(s.UseProxy));
    writeRelay(store, s.Relay);
    if (!store.sync())
        qWarning().noquote() << "The e-mail settings cannot be written to" << store.fileName();
}

QString EmailSettingsStore::SenderName()
{
    return readText(SettingsStore(kStore), kSender, QStringLiteral("SenderName"));
}

QString EmailSettingsStore::SenderEmail()
{
    return readText(SettingsStore(kStore), kSender, QStringLiteral("SenderEmail"));
}

void EmailSettingsStore::SaveSender(const QString *name, const QString *email)
{
    if (!name && !email)
        return;
    SettingsStore store(kStore);
    if (name)
        store.writeString(kSender, QStringLiteral("SenderName"), *name);
    if (email)
        store.writeString(kSender, QStringLiteral("SenderEmail"), *email);
    store.sync();
}

QStringList EmailSettingsStore::AddressHistory()
{
    QStringList addresses = SettingsStore(kStore).valueNames(kAddresses);
    for (QString &address : addresses)
        address = address.trimmed();
    return addresses;
}

void EmailSettingsStore::AddAddress(const QString &address)
{
    SettingsStore store(kStore);
    store.writeString(kAddresses, address, QStringLiteral(" "));
    store.sync();
}

}  // namespace qvzip
