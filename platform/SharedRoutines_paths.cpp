#include "SharedRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// The shared routines that need no window: paths and folders.

namespace qvzip {

namespace {

const QChar kSep = QDir::separator();

}  // namespace

QString ProgramFolder()
{
    // An installed qvzip keeps its libraries, stub and data in a private folder found
    // from its own place, never from a search path or the current folder; in the build
    // tree they sit beside it.
    const QString beside = QCoreApplication::applicationDirPath();
#ifdef QVZIP_PRIVATE_FOLDER_FROM_PROGRAM
    if (!beside.isEmpty() && !QFileInfo::exists(beside + QStringLiteral("/ZipSFX.bin"))) {
        const QString installed =
            QDir::cleanPath(beside + QLatin1Char('/') + QStringLiteral(QVZIP_PRIVATE_FOLDER_FROM_PROGRAM));
        if (QFileInfo(installed).isDir())
            return WithTrailingBackslash(QDir::toNativeSeparators(installed));
    }
#endif
    return WithTrailingBackslash(beside);
}

QString WithTrailingBackslash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(kSep) || path.endsWith(QLatin1Char('/')))
        return path;
    return path + kSep;
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

bool CreateFolderPath(const QString &path, QString *error)
{
    QString folder = path;
    while (folder.size() > 1 && (folder.endsWith(kSep) || folder.endsWith(QLatin1Char('/'))))
        folder.chop(1);
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        if (error)
            *error = QStringLiteral("Unable to create directory");
        return false;
    }
    // A bare root is the counterpart of a bare drive ("C:"): nothing to make.
    if (QDir(folder).isRoot())
        return true;
    QDir().mkpath(folder);
    return true;
}

QString DesktopFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    return QDir::toNativeSeparators(desktop);
}

QString MyZipFilesFolder()
{
    return WithTrailingBackslash(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/My Zip Files")));
}

QString DefaultZipFolder()
{
    const QString mine = MyZipFilesFolder();
    return FolderExists(mine) ? mine : DesktopFolder();
}

QString LongPathOf(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
}

QString ExtractFileName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(kSep), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QString ExtractFileExt(const QString &path)
{
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QString PerUserTempFolder(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return WithTrailingBackslash(QString::fromLocal8Bit(runtime));

    const uid_t uid = ::getuid();
    const QString folder = QDir::tempPath() + QStringLiteral("/qvzip-%1").arg(uid);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("Cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    // lstat: a link planted under the shared temporary folder must not be followed.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return fail(QStringLiteral("Cannot read %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        return fail(QStringLiteral("%1 belongs to another user or can be entered by others").arg(folder));
    return WithTrailingBackslash(folder);
}

}  // namespace qvzip
