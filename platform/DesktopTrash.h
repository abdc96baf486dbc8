#pragma once

#include <QString>

namespace qvzip {

// The desktop's trash, as the freedesktop.org trash specification lays it out.

// The user's home trash ($XDG_DATA_HOME/Trash, holding files/ and info/), created
// with mode 0700 where it is missing, together with a missing data folder. Empty when
// it cannot be had: there is then no trash to move a file into.
QString EnsureHomeTrash();

// Moves one file into the desktop's trash, where it can be restored from. Fails,
// leaving the file where it is, when there is no home trash or the move fails; it
// never puts anything anywhere else (Qt's own move falls back to the current folder
// when the home trash is missing). `pathInTrash` receives where the file went.
bool MoveFileToTrash(const QString &path, QString *pathInTrash = nullptr);

}  // namespace qvzip
