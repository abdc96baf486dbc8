/*
 * Tells whether statvfs succeeds for a path; the details it fills in are not used.
 */
#include "FileSystemCheck.h"

#include <QFile>

#include <sys/statvfs.h>

namespace qvzip {

bool FileSystemAvailable(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    struct statvfs info {};
    const QByteArray path = QFile::encodeName(folder);
    return ::statvfs(path.constData(), &info) == 0;
}

}  // namespace qvzip
