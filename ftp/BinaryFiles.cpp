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

bool listedExtension(const QString &path, const QStringList &extensions)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot).toUpper();
    return !extension.isEmpty() && extensions.contains(extension, Qt::CaseInsensitive);
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// Text unless the start of the file says otherwise; what cannot be read is not
// risked in ASCII mode.
bool readsAsText(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    QByteArray start(TextSniffLength, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < start.size()) {
        const qint64 got = file.read(start.data() + filled, start.size() - filled);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += got;
    }
    start.truncate(filled);
    char next = 0;
    const bool more = filled == TextSniffLength && file.getChar(&next);
    return LooksLikeText(start, more);
}

}  // namespace

bool LooksLikeText(QByteArrayView bytes, bool cutShort)
{
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead == 0)
            return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        unsigned char low = 0x80;  // the range the second byte must fall in
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;  // overlong
            else if (lead == 0xed)
                high = 0x9f;  // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;  // overlong
            else if (lead == 0xf4)
                high = 0x8f;  // past U+10FFFF
        } else {
            return false;
        }
        for (qsizetype k = 1; k < length; ++k) {
            if (i + k >= size)
                return cutShort;  // every byte so far was right
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            if (k == 1 ? (byte < low || byte > high) : !isContinuation(byte))
                return false;
        }
        i += length;
    }
    return true;
}

bool IsBinaryFile(const QString &path, QStringList &extensions, const QString &folder)
{
    if (extensions.isEmpty())
        loadExtensions(extensions, folder);
    if (listedExtension(path, extensions))
        return true;
    return !readsAsText(path);
}

}  // namespace qvzip
