// Listing replies come from whatever server the user names: the reader must neither
// crash nor hang on them, and must never hand back a name the session could not send
// in a CWD command.

#include "FtpListing.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QStringList &folders)
{
    for (const QString &name : folders) {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            std::abort();
        for (QChar c : name) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = qvzip::ReadListingLines(file);
    for (const QByteArray &line : lines) {
        if (line.size() > qvzip::MaxListingLine + 2 || line.contains('\n'))
            std::abort();
    }
    const QStringList folders = qvzip::ListingFolders(lines);
    if (folders.size() > lines.size())
        std::abort();
    check(folders);
    check(qvzip::ListingFolders({bytes}));
    return 0;
}
