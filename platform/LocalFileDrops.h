#pragma once

#include <QStringList>

class QEvent;
class QMimeData;

namespace qvzip {

// Files dragged onto a window from the desktop or a file manager. Only local files
// count; anything else dragged along (web addresses, text) is passed over. Paths are
// kept whole, however long: a path cut to a fixed length would name another file, or
// none.

// Whether the drag carries at least one local file.
bool HasLocalFiles(const QMimeData *mime);

// The local files' paths in the order they were dragged, as the URLs give them
// ("/" separators); empty when there are none.
QStringList LocalFilePaths(const QMimeData *mime);

// For a drag entering or moving over a window, or a drop on it, that carries local
// files: accepts the proposed action and returns true. Returns false, leaving the
// event alone, for any other event or a drag without local files. A window takes the
// files on a Drop for which this returned true.
bool AcceptLocalFileDrag(QEvent *event);

}  // namespace qvzip
