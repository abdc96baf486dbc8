#pragma once

#include "SharedRoutines.h"

#include <QString>
#include <chrono>
#include <functional>

class QUrl;
class QWidget;

namespace qvzip {

// What became of a hand-over to the desktop, told once: an empty text when it went
// well (or nothing went wrong while it was watched), otherwise a short clause that
// says why not and can follow "Could not open <what>: ", e.g. "no program to open
// it was found".
using OpenOutcome = std::function<void(const QString &failure)>;

// How ShellOpen reaches the desktop. Tests install a recorder instead, so nothing is
// really opened or started.
//
// The first two forms only say whether the hand-over started. The "AndReport" forms
// also learn how it ended and call `done` exactly once: at once when the failure is
// known right away (no opener installed), otherwise later from the event loop. Their
// defaults fall back on the first two, so an opener that cannot learn more still
// works.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Folders, documents and web addresses, through the desktop's opener.
    virtual bool openUrl(const QUrl &url) = 0;
    // A program file with its execute permission, started detached in `workingFolder`.
    virtual bool startProgram(const QString &program, const QString &workingFolder) = 0;

    virtual void openUrlAndReport(const QUrl &url, OpenOutcome done);
    virtual void startProgramAndReport(const QString &program, const QString &workingFolder, OpenOutcome done);
};

DesktopOpener &desktopOpener();
void setDesktopOpener(DesktopOpener *opener);  // nullptr restores the real one

// How long the real opener watches what it started. The desktop's opener (and a
// started program) that ends within this time with a non-zero status has failed;
// one still running afterwards, as an opener waiting on its viewer may be for
// hours, is taken to have worked, and its later end is not reported.
std::chrono::milliseconds desktopOutcomeWindow();
void setDesktopOutcomeWindow(std::chrono::milliseconds window);

// ShellOpen (path rules and the long-path message included) that also hears how
// the hand-over ended. A refused long path gives 2 and no call of `done`.
int ShellOpen(QWidget *parent, const QString &path, ShowMode mode, OpenOutcome done);

// An outcome that tells a failure in a plain message: `whatFailed`, a colon and the
// reason, e.g. "Could not open the folder /x: no program to open it was found.".
// The message's owner is `parent` while it exists.
OpenOutcome TellOpenFailure(QWidget *parent, const QString &whatFailed);

}  // namespace qvzip
