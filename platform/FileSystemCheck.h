#pragma once

#include <QString>

namespace qvzip {

// True when `folder` lies on a mounted file system whose details can be read
// (statvfs). Stands in for the drive check of platforms with drive letters.
bool FileSystemAvailable(const QString &folder);

}  // namespace qvzip
