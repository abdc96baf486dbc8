#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace qvzip {

// "ShellEx.dat": the paths the desktop's context menu hands over, one per line. A line
// ends at CR LF, at a lone CR or at a lone LF; an end of line at the very end of the
// file closes the last line and starts no new one, so an empty file has no lines and
// "a\n" has one. Each line is decoded the way the system decodes file names; bytes
// that are not valid text become replacement characters rather than stopping the
// reading, and every line is kept whole, however long.
QStringList HandOverLines(const QByteArray &content);

// The name of the hand-over file in the program folder.
inline constexpr const char *kHandOverFileName = "ShellEx.dat";

// Where the hand-over file is read: the program folder when this user may write there
// (a program run from its build or unpacked into a folder of its own), else the
// per-user data folder, since an installed program's folder belongs to no single user
// and a caller could not put the file there. File-manager actions write to the same
// place by the same rule.
QString HandOverFilePath();

}  // namespace qvzip
