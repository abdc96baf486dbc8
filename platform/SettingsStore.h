#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace qvzip {

// The per-user settings of one subsystem ("email" or "FTP"), kept where the
// platform keeps a user's settings (on Linux "$XDG_CONFIG_HOME/Quorvane Software/
// <application>.conf"). Modelled on a registry key: sub-keys named by a path whose
// levels are separated by a backslash ("Profiles\\My Server"), holding named string
// values. Key and value names round-trip exactly whatever characters they hold
// (slashes, backslashes, spaces, "General", non-Latin letters, the empty name).
//
// The files hold host names, user names and addresses, so they are the user's alone:
// every write leaves the file 0600 in a 0700 folder, tightening what an older version
// left readable to others. Changes not written by sync() are written when the store
// goes, under the same rule.
class SettingsStore {
public:
    explicit SettingsStore(const QString &application);
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    static constexpr const char *kOrganisation = "Quorvane Software";

    QString readString(const QString &key, const QString &name, const QString &fallback = {}) const;
    void writeString(const QString &key, const QString &name, const QString &value);
    bool valueExists(const QString &key, const QString &name) const;
    void deleteValue(const QString &key, const QString &name);
    QStringList valueNames(const QString &key) const;  // in sorted order
    QStringList subKeys(const QString &key) const;     // direct sub-keys, sorted
    bool keyExists(const QString &key) const;          // has values or sub-keys
    void deleteKey(const QString &key);                // with everything below it

    // Writes pending changes to disk; false when the store cannot be written or its
    // file and folder cannot be made the user's alone.
    bool sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
    bool m_changed = false;  // written to since the last sync()
};

}  // namespace qvzip
