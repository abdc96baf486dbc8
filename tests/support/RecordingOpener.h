#pragma once

#include "DesktopOpener.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qvzip::test {

// Records what ShellOpen would open or start instead of doing it. Installs itself.
class RecordingOpener final : public DesktopOpener {
public:
    RecordingOpener() { setDesktopOpener(this); }
    ~RecordingOpener() override { setDesktopOpener(nullptr); }

    bool openUrl(const QUrl &url) override
    {
        opened << url.toString();
        return succeed;
    }
    bool startProgram(const QString &program, const QString &workingFolder) override
    {
        started << program;
        startedIn << workingFolder;
        return succeed;
    }

    QStringList opened;     // URLs (file:// for local paths)
    QStringList started;    // programs
    QStringList startedIn;  // their working folders
    bool succeed = true;
};

}  // namespace qvzip::test
