#pragma once

#include <QByteArray>
#include <QString>

namespace qvzip {

// The OEM code page of zip entry names and comments written without the UTF-8 flag.
QString oemToUnicode(const QByteArray &oem);
// The reverse, for names that are written without the UTF-8 flag. Characters that
// CP437 cannot hold become '_' and clear `*lossless` when given.
QByteArray unicodeToOem(const QString &text, bool *lossless = nullptr);

}  // namespace qvzip
