#include "HandOverFile.h"

#include <QFile>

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

}  // namespace qvzip
