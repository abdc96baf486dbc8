#include "SystemServices.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "SharedRoutines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qvzip {

void TuneProcessHeap()
{
#if defined(__GLIBC__)
    // Setting one threshold stops the library from adapting the other, so both are set:
    // blocks of a few MiB come from the heap, not from a mapping each.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TOP_PAD, 1024 * 1024);
#endif
}

quint64 TickCount()
{
    using namespace std::chrono;
    return quint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool VolumeReadable(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(folder);
    struct statvfs fs {};
    if (::statvfs(native.constData(), &fs) != 0)
        return false;
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return ::access(native.constData(), R_OK | X_OK) == 0;
}

QString CurrentFolder()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

bool SetCurrentFolder(const QString &folder)
{
    return !folder.isEmpty() && QDir::setCurrent(folder);
}

QString PerUserDataFolder(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    // Named after the program, not after the application's name (which is its title,
    // and may change): the user's key lives here, and a moved folder would lose it.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return fail(QStringLiteral("The system names no folder for the user's data"));
    const QString organization = QCoreApplication::organizationName();
    const QString folder = base + u'/' + (organization.isEmpty() ? QString() : organization + u'/')
                         + QStringLiteral("qvzip");
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            return fail(QStringLiteral("Cannot read %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        // The parents are ordinary per-user folders; only the last level holds secrets.
        const QString parent = QFileInfo(folder).absolutePath();
        QDir().mkpath(parent);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return fail(QStringLiteral("Cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        if (::lstat(native.constData(), &st) != 0)
            return fail(QStringLiteral("Cannot read %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return fail(QStringLiteral("%1 is not a folder of this user").arg(folder));
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(QStringLiteral("Cannot protect %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    return WithTrailingBackslash(folder);
}

}  // namespace qvzip
