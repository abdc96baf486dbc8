#pragma once

#include <QString>

namespace qvzip {

// The component's numbered messages. Texts are compiled in; an id without a text
// gives a null QString.
QString ZipMessageText(int id);

// The text reported for an id that has no text.
QString MissingZipMessageText(int id);

// The text of `id` with its "%s" or "%d" filled from `arg`, or the missing-text notice.
QString FormatZipMessage(int id, const QString &arg = {});

}  // namespace qvzip
