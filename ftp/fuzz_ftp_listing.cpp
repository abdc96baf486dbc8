// Listing replies come from whatever server the user names: the reader must neither
// crash nor hang on them, must keep no more than it was asked to, and must never hand
// back a name the session could not send in a CWD command.

#include "FtpListing.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(u'/'))
        std::abort();
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            std::abort();
    }
}

void checkReader(QByteArray &bytes, qvzip::ListingFormat format, qsizetype maxFolders)
{
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const qvzip::FolderListing listing = qvzip::ReadListingFolders(file, format, maxFolders);
    if (listing.names.size() > maxFolders || (listing.cut && listing.names.size() != maxFolders))
        std::abort();
    if (listing.names.size() > bytes.count('\n') + 1)
        std::abort();
    for (const QString &name : listing.names)
        check(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto format : {qvzip::ListingFormat::List, qvzip::ListingFormat::Mlsd}) {
        checkReader(bytes, format, qvzip::MaxListingFolders);
        checkReader(bytes, format, 2);
        if (const std::optional<QString> name = qvzip::ListingFolderName(bytes, format))
            check(*name);
    }
    return 0;
}
