// The desktop's trash: the home trash made ready before anything is moved into it.

#include "DesktopTrash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace qvzip {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A folder that is there, or made for the owner alone. Missing parents are made the
// same way: the data folder holds the user's private files, not only the trash.
bool ensureOwnFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink())
        return false;  // a file, or a link to nowhere, is in the way
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !ensureOwnFolder(parent))
        return false;
    return QDir().mkdir(path, kOwnerOnly) || QFileInfo(path).isDir();
}

}  // namespace

QString EnsureHomeTrash()
{
    // The same place Qt's move looks for it, so both always agree.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || QDir::isRelativePath(data))
        return {};
    const QString trash = QDir::cleanPath(data + QStringLiteral("/Trash"));
    for (const QString &folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (!ensureOwnFolder(folder))
            return {};
    }
    return trash;
}

bool MoveFileToTrash(const QString &path, QString *pathInTrash)
{
    const QString homeTrash = EnsureHomeTrash();
    if (homeTrash.isEmpty())
        return false;
    // With the home trash in place Qt's move has somewhere to go (or the trash of
    // the file's own volume) and never falls back on the current folder.
    return QFile::moveToTrash(path, pathInTrash);
}

}  // namespace qvzip
