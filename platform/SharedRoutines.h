#pragma once

#include <QString>

class QWidget;

namespace qvzip {

// Small routines on paths, folders and the desktop that the main window and both
// wizards share. They keep no state. Paths use the platform's own separator.

// The folder of the program's own files (libraries, stub, scripts, read-only data):
// the program's folder, or the private folder an installation puts them in. Ends in a
// separator.
QString ProgramFolder();
QString WithTrailingBackslash(const QString &path);   // appends the native separator; "" stays ""
bool FolderExists(const QString &path);               // a trailing separator is allowed
// Creates the folder and its missing parents. An empty or relative path fails with
// "Unable to create directory" in `error`; failures to create a level are not
// reported (callers test with FolderExists).
bool CreateFolderPath(const QString &path, QString *error = nullptr);
QString DesktopFolder();                              // no trailing separator
QString MyZipFilesFolder();                           // "My Zip Files" in the home folder, with separator
QString DefaultZipFolder();                           // MyZipFilesFolder() when it exists, else DesktopFolder()
QString LongPathOf(const QString &path);              // absolute form of an existing path, else ""
// The name part of a path (after the last separator) and its extension (from the last
// "." of the name part, dot included; "" when the name has none). Pure string work.
QString ExtractFileName(const QString &path);
QString ExtractFileExt(const QString &path);
// Asks to create a missing folder; true when it exists afterwards.
bool EnsureFolderExists(QWidget *parent, const QString &folder);

// A folder for temporary files that only the current user can enter:
// $XDG_RUNTIME_DIR when set, else "qvzip-<uid>" of mode 0700 under the system's
// temporary folder, whose owner and mode are checked before use. Empty (with a reason
// in `error`) when no such folder can be had. Ends in a separator.
QString PerUserTempFolder(QString *error = nullptr);

enum class ShowMode { Normal, NoActivate };
// Opens a path (folder, document, program, web address) through the desktop. Paths of
// 256 characters or more are refused with a message and give 2; otherwise the result
// is above 32 on success.
int ShellOpen(QWidget *parent, const QString &path, const QString &parameters = {},
              const QString &workingFolder = {}, ShowMode mode = ShowMode::Normal);

}  // namespace qvzip
