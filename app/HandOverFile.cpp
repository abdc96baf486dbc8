#include "HandOverFile.h"

#include "SharedRoutines.h"
#include "SystemServices.h"

#include <QFile>
#include <QFileInfo>

namespace qvzip {

QStringList HandOverLines(const QByteArray &content)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = content.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = content[i];
        if (c != '\r' && c != '\n')
            continue;
        lines << QFile::decodeName(content.mid(start, i - start));
        if (c == '\r' && i + 1 < size && content[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines << QFile::decodeName(content.mid(start));
    return lines;
}

QString HandOverFilePath()
{
    const QString programFolder = ProgramFolder();
    if (QFileInfo(programFolder).isWritable())
        return programFolder + QLatin1String(kHandOverFileName);
    // Without a data folder of its own the user has nowhere to hand over from: the
    // program folder is named, and reading there tells the usual "not found".
    const QString perUser = PerUserDataFolder();
    return (perUser.isEmpty() ? programFolder : perUser) + QLatin1String(kHandOverFileName);
}

}  // namespace qvzip
