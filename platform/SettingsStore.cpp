#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace qvzip {

namespace {

// QSettings reads '/' and '\' in a key as group separators, collapses repeated ones
// and cannot hold an empty key, so each key level and value name is encoded before it
// reaches QSettings: those two characters and '%' become "%XX", and the empty name
// becomes a lone "%" (which no other name encodes to). Everything else QSettings
// escapes and restores itself.
QString encodeName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("%");
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        if (ch == QLatin1Char('%') || ch == QLatin1Char('/') || ch == QLatin1Char('\\'))
            out += QStringLiteral("%%1").arg(ch.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += ch;
    }
    return out;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

QString decodeName(const QString &stored)
{
    if (stored == QLatin1String("%"))
        return {};
    QString out;
    out.reserve(stored.size());
    for (int i = 0; i < stored.size(); ++i) {
        if (stored[i] == QLatin1Char('%') && i + 2 < stored.size() && isHexDigit(stored[i + 1])
            && isHexDigit(stored[i + 2])) {
            bool ok = false;
            const int code = stored.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}

// "Profiles\\My Server" -> "Profiles/My Server" with each level encoded. Empty levels
// (a leading, trailing or doubled backslash) are dropped, as the registry does.
QString groupPath(const QString &key)
{
    QStringList levels;
    for (const QString &level : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts))
        levels << encodeName(level);
    return levels.join(QLatin1Char('/'));
}

QStringList decodedSorted(const QStringList &stored)
{
    QStringList names;
    names.reserve(stored.size());
    for (const QString &s : stored)
        names << decodeName(s);
    names.sort();
    return names;
}

// Enters the group of `key` for the lifetime of the guard.
class GroupGuard {
public:
    GroupGuard(QSettings &settings, const QString &key) : m_settings(settings)
    {
        const QString group = groupPath(key);
        m_entered = !group.isEmpty();
        if (m_entered)
            m_settings.beginGroup(group);
    }
    ~GroupGuard()
    {
        if (m_entered)
            m_settings.endGroup();
    }
    GroupGuard(const GroupGuard &) = delete;
    GroupGuard &operator=(const GroupGuard &) = delete;

private:
    QSettings &m_settings;
    bool m_entered = false;
};

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;

// Before the write, so the file is never reachable by others, not even for the moment
// between its creation and its chmod.
bool makeFolderPrivate(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder, kOwnerOnlyFolder);
}

bool makeFilePrivate(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return true;
    return info.isFile() && QFile::setPermissions(file, kOwnerOnlyFile);
}

}  // namespace

SettingsStore::SettingsStore(const QString &application)
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(kOrganisation), application))
{
}

SettingsStore::~SettingsStore()
{
    if (m_changed)
        sync();
}

QString SettingsStore::readString(const QString &key, const QString &name, const QString &fallback) const
{
    GroupGuard group(*m_settings, key);
    return m_settings->value(encodeName(name), fallback).toString();
}

void SettingsStore::writeString(const QString &key, const QString &name, const QString &value)
{
    m_changed = true;
    GroupGuard group(*m_settings, key);
    m_settings->setValue(encodeName(name), value);
}

bool SettingsStore::valueExists(const QString &key, const QString &name) const
{
    GroupGuard group(*m_settings, key);
    return m_settings->childKeys().contains(encodeName(name));
}

void SettingsStore::deleteValue(const QString &key, const QString &name)
{
    m_changed = true;
    GroupGuard group(*m_settings, key);
    // remove() of a name would also take a sub-key of the same name with it.
    if (m_settings->childKeys().contains(encodeName(name))) {
        const QStringList below = m_settings->childGroups();
        if (!below.contains(encodeName(name))) {
            m_settings->remove(encodeName(name));
            return;
        }
        // A value and a sub-key share the name: keep the sub-key's content.
        QList<std::pair<QString, QVariant>> kept;
        m_settings->beginGroup(encodeName(name));
        for (const QString &k : m_settings->allKeys())
            kept.append({k, m_settings->value(k)});
        m_settings->endGroup();
        m_settings->remove(encodeName(name));
        m_settings->beginGroup(encodeName(name));
        for (const auto &[k, v] : kept)
            m_settings->setValue(k, v);
        m_settings->endGroup();
    }
}

QStringList SettingsStore::valueNames(const QString &key) const
{
    GroupGuard group(*m_settings, key);
    return decodedSorted(m_settings->childKeys());
}

QStringList SettingsStore::subKeys(const QString &key) const
{
    GroupGuard group(*m_settings, key);
    return decodedSorted(m_settings->childGroups());
}

bool SettingsStore::keyExists(const QString &key) const
{
    if (groupPath(key).isEmpty())
        return true;
    GroupGuard group(*m_settings, key);
    return !m_settings->allKeys().isEmpty();
}

void SettingsStore::deleteKey(const QString &key)
{
    m_changed = true;
    const QString group = groupPath(key);
    if (group.isEmpty()) {
        m_settings->clear();
        return;
    }
    // Only the group: a value of the same name one level up stays.
    const int cut = group.lastIndexOf(QLatin1Char('/'));
    const QString parent = cut < 0 ? QString() : group.left(cut);
    const QString leaf = cut < 0 ? group : group.mid(cut + 1);
    if (!parent.isEmpty())
        m_settings->beginGroup(parent);
    const bool hasValue = m_settings->childKeys().contains(leaf);
    const QVariant value = hasValue ? m_settings->value(leaf) : QVariant();
    m_settings->remove(leaf);
    if (hasValue)
        m_settings->setValue(leaf, value);
    if (!parent.isEmpty())
        m_settings->endGroup();
}

bool SettingsStore::sync()
{
    const QString file = m_settings->fileName();
    const bool folderPrivate = makeFolderPrivate(QFileInfo(file).absolutePath());
    m_settings->sync();
    m_changed = false;
    const bool filePrivate = makeFilePrivate(file);
    return folderPrivate && filePrivate && m_settings->status() == QSettings::NoError && m_settings->isWritable();
}

QString SettingsStore::fileName() const
{
    return m_settings->fileName();
}

}  // namespace qvzip
