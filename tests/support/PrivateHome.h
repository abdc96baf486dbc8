#pragma once

// A private home for the settings and data a test writes, so that no test reads or
// changes the user's own.

#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace qvzip::test {

// Points the user's settings and data folders into `home`; before the first settings
// object or data folder look-up of the process.
inline void UsePrivateHome(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
}

// A fresh temporary folder that holds the user's settings ("config") and data ("data")
// for as long as it lives; made before the first settings object or data folder look-up
// of the process (a test object's member, or the test's main).
class PrivateHome {
public:
    PrivateHome()
    {
        UsePrivateHome(m_dir);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configPath());
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString configPath() const { return m_dir.filePath(QStringLiteral("config")); }

private:
    QTemporaryDir m_dir;
};

}  // namespace qvzip::test
