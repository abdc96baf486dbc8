#pragma once

#include "DesktopOpener.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace qvzip::test {

// Records what ShellOpen would open or start instead of doing it. Installs itself.
// The reporting forms tell their outcome from the event loop, as the real opener
// does: `failure` when it is set, else a refusal when `succeed` is false, else all
// well.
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
    void openUrlAndReport(const QUrl &url, OpenOutcome done) override
    {
        openUrl(url);
        report(std::move(done));
    }
    void startProgramAndReport(const QString &program, const QString &workingFolder, OpenOutcome done) override
    {
        startProgram(program, workingFolder);
        report(std::move(done));
    }

    QStringList opened;     // URLs (file:// for local paths)
    QStringList started;    // programs
    QStringList startedIn;  // their working folders
    bool succeed = true;
    QString failure;        // what the reporting forms tell, when set
    int reported = 0;       // outcomes told so far

private:
    void report(OpenOutcome done)
    {
        const QString told = !failure.isEmpty() ? failure
                           : succeed          ? QString()
                                              : QStringLiteral("the desktop did not take it");
        QTimer::singleShot(0, &m_context, [this, done = std::move(done), told] {
            ++reported;
            if (done)
                done(told);
        });
    }

    QObject m_context;  // outcomes still pending when the recorder goes are dropped
};

}  // namespace qvzip::test
