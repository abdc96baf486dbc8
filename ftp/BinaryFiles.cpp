/*
 * Tests a file's extension against a list the caller owns, which is filled in place when empty so
 * that later calls with it need not read the disk.
 */
#include "BinaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qvzip {

namespace {

void loadExtensions(QStringList &extensions, const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("binext.txt")));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!file.atEnd()) {
            // Trimming drops the line end and outer blanks, so a blank line adds nothing.
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.isEmpty())
                extensions << line.toUpper();
        }
    }
    if (extensions.isEmpty()) {
        extensions = {".GIF", ".JPG", ".JPEG", ".EXE", ".ZIP", ".BMP", ".MOV",
                      ".MPG", ".MP2", ".MP3", ".CAB", ".MPEG", ".AVI"};
    }
}

}  // namespace

bool IsBinaryFile(const QString &path, QStringList &extensions, const QString &folder)
{
    if (extensions.isEmpty())
        loadExtensions(extensions, folder);
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // "a.tar.gz" gives ".GZ"; a name without a dot gives an empty extension and counts as not
    // binary.
    const QString extension = dot < 0 ? QString() : name.mid(dot).toUpper();
    return !extension.isEmpty() && extensions.contains(extension, Qt::CaseInsensitive);
}

}  // namespace qvzip
