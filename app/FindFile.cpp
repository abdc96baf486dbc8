/*
 * Searches a folder, and on request its subfolders, for names that fit a wildcard pattern,
 * reporting through callbacks. setLocation() and setFilename() check and store the input, then
 * Execute() runs the recursion synchronously on the caller's thread. Callbacks may call Stop(),
 * which sets a flag the recursion reads between entries and on entering a folder.
 */
#include "FindFile.h"

#include "SharedRoutines.h"
#include "SystemServices.h"

#include <QDir>
#include <QDirIterator>

namespace qvzip {

namespace {

// "report" becomes "report.*" and "*" becomes "*.*", while "a.zip" stays as it is.
QString effectivePattern(const QString &pattern)
{
    if (pattern.isEmpty())
        return QStringLiteral("*.*");
    if (!pattern.contains(QLatin1Char('.')))
        return pattern + QStringLiteral(".*");
    return pattern;
}

// "*" any run of characters, "?" any one; every other character stands for itself,
// without regard to letter case. Linear in practice: on a mismatch only the last "*"
// is widened, so no pattern can make the search crawl.
bool wildcardMatch(const QString &pattern, const QString &name)
{
    const QString p = pattern.toCaseFolded();
    const QString n = name.toCaseFolded();
    qsizetype pi = 0;
    qsizetype ni = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            // Remembers the star and the name position where its run began, with the run empty at
            // first. For "*.zip" against "a.zip.zip", the first ".zip" fits but leaves text over,
            // so the run is widened one character at a time until it covers "a.zip".
            star = pi++;
            resume = ni;
        } else if (pi < p.size() && (p[pi] == QLatin1Char('?') || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (star >= 0) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over may stand for nothing, but any other character left
    // means no match.
    while (pi < p.size() && p[pi] == QLatin1Char('*'))
        ++pi;
    return pi == p.size();
}

// Folders are handed to the events without a trailing separator, except a root.
QString withoutTrailingSeparator(const QString &folder)
{
    QString f = QDir::toNativeSeparators(folder);
    // The length test keeps a lone "/" from being cut to nothing.
    while (f.size() > 1 && f.endsWith(QDir::separator()))
        f.chop(1);
    return f;
}

}  // namespace

bool TFindFile::Matches(const QString &pattern, const QString &name)
{
    const QString effective = effectivePattern(pattern);
    if (wildcardMatch(effective, name))
        return true;
    // "report.*" also finds "report", and "*.*" finds everything.
    return effective.endsWith(QStringLiteral(".*")) && !name.contains(QLatin1Char('.'))
        && wildcardMatch(effective.chopped(2), name);
}

bool TFindFile::setFilename(const QString &pattern, QString *error)
{
    // On refusal the previous pattern stays in force.
    if (pattern.contains(QLatin1Char('/')) || pattern.contains(QDir::separator())) {
        if (error)
            *error = pattern + QStringLiteral("\n\rInvalid filename specified");
        return false;
    }
    m_pattern = pattern;
    return true;
}

bool TFindFile::setLocation(const QString &folder, QString *error)
{
    if (!folder.isEmpty() && !FolderExists(folder)) {
        if (error)
            *error = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())
                   + QStringLiteral("\n\rdirectory does not exists");
        return false;
    }
    m_location = folder;
    return true;
}

void TFindFile::Execute()
{
    // A callback that processes events can lead back here during a search; the nested call does
    // nothing.
    if (m_busy)
        return;
    m_busy = true;
    // A Stop() made while no search was running is dropped here.
    m_stopRequested = false;
    const QString start = m_location.isEmpty() ? CurrentFolder() : QFileInfo(m_location).absoluteFilePath();
    searchFolder(withoutTrailingSeparator(start));
    m_busy = false;
    m_stopRequested = false;
}

void TFindFile::searchFolder(const QString &folder)
{
    if (m_stopRequested)
        return;
    bool ignore = false;
    if (OnNewFolder)
        OnNewFolder(this, folder, ignore);
    if (ignore)
        return;

    // Subfolders are collected first and entered after the loop, so a folder's own matches are all
    // reported before those of its subfolders.
    QStringList subfolders;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        if (m_stopRequested)
            return;
        it.next();
        const QFileInfo entry = it.fileInfo();
        // The iterator is asked for hidden entries too, so dot names have to be dropped by hand.
        if (entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (entry.isDir()) {
            if (Subfolders && !entry.isSymLink())
                subfolders << entry.fileName();
            continue;
        }
        if (Matches(m_pattern, entry.fileName()) && OnFound)
            OnFound(this, folder, entry);
    }
    for (const QString &name : std::as_const(subfolders)) {
        if (m_stopRequested)
            return;
        searchFolder(WithTrailingBackslash(folder) + name);
    }
}

}  // namespace qvzip
