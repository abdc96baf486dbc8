#pragma once

#include <QString>

class QUrl;

namespace qvzip {

// How ShellOpen reaches the desktop. Tests install a recorder instead, so nothing is
// really opened or started.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Folders, documents and web addresses, through the desktop's opener.
    virtual bool openUrl(const QUrl &url) = 0;
    // A program file with its execute permission, started detached in `workingFolder`.
    virtual bool startProgram(const QString &program, const QString &workingFolder) = 0;
};

DesktopOpener &desktopOpener();
void setDesktopOpener(DesktopOpener *opener);  // nullptr restores the real one

}  // namespace qvzip
