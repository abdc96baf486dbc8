#pragma once

#include <QString>

#include <algorithm>

namespace qvzip::zippath {

// Where a path splits into its folder and its name: the last separator, and on
// systems with drive letters also the drive's colon. A colon is an ordinary file-name
// character elsewhere, so it must not split a name there.
inline qsizetype lastSeparator(const QString &path)
{
#ifdef Q_OS_WIN
    return std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                     path.lastIndexOf(QLatin1Char(':'))});
#else
    return path.lastIndexOf(QLatin1Char('/'));
#endif
}

// The folder part with its trailing separator; empty for a bare name.
inline QString folderPart(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

inline QString namePart(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

// The folder part without its trailing separator, except that a root keeps it
// ("/" here, "C:\" with drive letters).
inline QString folderWithoutSeparator(const QString &path)
{
    QString folder = folderPart(path);
    if (folder.isEmpty())
        return folder;
#ifdef Q_OS_WIN
    const bool isRoot = folder.size() <= 3 && folder.size() >= 2 && folder.at(1) == QLatin1Char(':');
#else
    const bool isRoot = folder == QLatin1String("/");
#endif
    if (!isRoot && folder.size() > 1)
        folder.chop(1);
    return folder;
}

}  // namespace qvzip::zippath
