/*
 * Hands files, programs and web addresses to the desktop and tells the user when that fails. Both
 * ShellOpen forms refuse overlong paths, sort the rest with handOverOf and pass them to the opener
 * that desktopOpener() returns: the built-in one, unless setDesktopOpener installed another. On
 * systems other than Windows and macOS the built-in opener's reporting methods lead to
 * startWatched, which tells its callback one outcome, an empty text standing for success.
 * TellOpenFailure builds such a callback. The installed opener and the outcome window are plain
 * globals without locking.
 */
#include "SharedRoutines.h"

#include "DesktopOpener.h"
#include "DialogService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace qvzip {

namespace {

using namespace std::chrono_literals;

// How long startWatched waits before a program that still runs counts as opened. It is read at
// each launch, so a change leaves launches already under way alone.
std::chrono::milliseconds g_outcomeWindow = 10s;

// The end of what a program wrote to its error output, when it is short enough to
// quote in a message: its last lines, at most a few hundred characters.
QString shortTail(QFile &file)
{
    constexpr int Longest = 300;
    // Reads at most the last 1200 bytes, four for each wanted character: a file of 5000 bytes is
    // read from offset 3800.
    if (!file.isOpen() || !file.seek(std::max<qint64>(0, file.size() - 4 * Longest)))
        return {};
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString tail;
    // Goes from the newest line backwards and puts each older one in front, so the text keeps its
    // order. With lines of 200, 150 and 100 characters the last two make 251 with their space, and
    // the first no longer fits. A last line over the limit gives an empty tail, and the message
    // then quotes nothing.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString piece = line->trimmed();
        if (piece.isEmpty())
            continue;
        const QString longer = tail.isEmpty() ? piece : piece + QLatin1Char(' ') + tail;
        if (longer.size() > Longest)
            break;
        tail = longer;
    }
    return tail;
}

// Says why the desktop's opener did not open something, after the conventions
// xdg-open documents for its exit statuses.
QString openerFailure(int status, const QString &said)
{
    switch (status) {
    case 2:
        return QStringLiteral("it does not exist");
    case 3:
        return QStringLiteral("no program to open it was found; choose one in the desktop's settings for default "
                              "applications");
    case 4:
        return QStringLiteral("the program chosen to open it reported a failure");
    default:
        break;
    }
    QString reason = QStringLiteral("the desktop's opener xdg-open stopped with status %1").arg(status);
    if (!said.isEmpty())
        reason += QStringLiteral(" and said: ") + said;
    return reason;
}

// Unlike the opener's, a program's own statuses have no agreed meaning, so the number is given as
// it is.
QString programFailure(int status, const QString &said)
{
    QString reason = QStringLiteral("it stopped with status %1").arg(status);
    if (!said.isEmpty())
        reason += QStringLiteral(" and said: ") + said;
    return reason;
}

// Starts a program and watches it for the outcome window. The QProcess is never
// deleted while its program runs, since that would kill it: one still running
// when qvzip ends is left running. Its error output goes to a temporary file rather
// than a pipe, so a long-lived program never dies writing to a reader that is gone;
// once the window has passed the file loses its name and the program writes on into
// nothing anyone reads.
void startWatched(const QString &program, const QStringList &arguments, const QString &workingFolder,
                  bool isOpener, OpenOutcome done)
{
    // The callback and whether it has been used. Failed start, exit and timer share one Watch, so
    // the first outcome wins: a program that crashes after the window was already told as opened
    // and is not reported again.
    struct Watch {
        OpenOutcome done;
        bool told = false;
        void tell(const QString &failure)
        {
            if (told)
                return;
            // Set before the call, so that a callback running its own event loop is not entered a
            // second time when another signal arrives meanwhile.
            told = true;
            if (done)
                done(failure);
        }
    };
    auto watch = std::make_shared<Watch>();
    watch->done = std::move(done);

    auto *process = new QProcess;
    // A child of the process object, so it is destroyed along with it. The process has no parent
    // and is deleted only by the two handlers below.
    auto *errors = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/qvzip-open-XXXXXX"), process);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!workingFolder.isEmpty())
        process->setWorkingDirectory(workingFolder);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // Without a temporary file the error output is discarded; shortTail then finds the file closed
    // and the message merely lacks the quote.
    process->setStandardErrorFile(errors->open() ? errors->fileName() : QProcess::nullDevice());

    const auto startFailed = [process, watch, isOpener](QProcess::ProcessError error) {
        // A crash arrives here too, but it also emits finished, which handles it. Only a failed
        // start has no finished signal to follow.
        if (error != QProcess::FailedToStart)
            return;
        const QString why = process->errorString();
        watch->tell(isOpener ? QStringLiteral("the desktop's opener xdg-open could not be started (%1)").arg(why)
                             : QStringLiteral("it could not be started (%1)").arg(why));
        process->deleteLater();
    };
    const auto ended = [process, errors, watch, isOpener](int status, QProcess::ExitStatus how) {
        // Tested first because the exit status means nothing after a crash.
        if (how == QProcess::CrashExit)
            watch->tell(isOpener ? QStringLiteral("the desktop's opener xdg-open stopped unexpectedly")
                                 : QStringLiteral("it stopped unexpectedly"));
        else if (status != 0)
            watch->tell(isOpener ? openerFailure(status, shortTail(*errors))
                                 : programFailure(status, shortTail(*errors)));
        else
            watch->tell({});
        // The program has ended, so deleting the object kills nothing; it is deferred because this
        // runs inside one of the object's own signals.
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, startFailed);
    QObject::connect(process, &QProcess::finished, process, ended);
    // The process is the timer's context: once it is deleted the timer no longer fires, so
    // `errors` is never used after its parent is gone.
    QTimer::singleShot(g_outcomeWindow, process, [errors, watch] {
        watch->tell({});
        errors->remove();  // closes our side as well
    });
    // Comes after the connections, since a start that fails may signal at once.
    process->start();
}

// The opener in use when none is installed. On Windows and macOS it keeps the inherited reporting
// methods, which know only whether the hand-over was accepted.
class SystemDesktopOpener final : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    bool startProgram(const QString &program, const QString &workingFolder) override
    {
        return QProcess::startDetached(program, {}, workingFolder);
    }

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    void openUrlAndReport(const QUrl &url, OpenOutcome done) override
    {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty()) {
            if (done)
                done(QStringLiteral("no program to open it was found (the desktop's opener xdg-open is missing; "
                                    "the package xdg-utils provides it)"));
            return;
        }
        startWatched(opener, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)}, {}, true,
                     std::move(done));
    }
    void startProgramAndReport(const QString &program, const QString &workingFolder, OpenOutcome done) override
    {
        startWatched(program, {}, workingFolder, false, std::move(done));
    }
#endif
};

// Not owned: whoever sets it must keep the object alive while it is installed. Null selects the
// built-in opener.
DesktopOpener *g_opener = nullptr;

bool refusedAsTooLong(QWidget *parent, const QString &path)
{
    // 255 characters pass and 256 are refused, counted in QString's UTF-16 units.
    if (path.size() < 256)
        return false;
    dialogs().message(parent, {QStringLiteral("Information"),
                               QStringLiteral("The path to the file is too long, please ensure the path is "
                                              "less than 255 characters."),
                               DialogIcon::Information, DialogButton::Ok});
    return true;
}

// How the desktop is asked to take a path: a web address and any other file or
// folder through its opener, a program by starting it in its own folder.
enum class HandOver { Address, Program, Document };

HandOver handOverOf(const QString &path)
{
    const QUrl asUrl(path);
    // A one-letter scheme, as in "C:/a.zip", is taken for a drive. An existing file wins over an
    // address, so a file named "notes:1.txt" is not mistaken for scheme "notes".
    if (asUrl.isValid() && asUrl.scheme().size() > 1 && !QFileInfo::exists(path))
        return HandOver::Address;
    const QFileInfo info(path);
    // Folders usually carry the execute permission as well, so isFile() is needed to keep them
    // from being started as programs.
    return info.isFile() && info.isExecutable() ? HandOver::Program : HandOver::Document;
}

}  // namespace

// The fallback for openers that can only say yes or no: the callback runs before this returns.
void DesktopOpener::openUrlAndReport(const QUrl &url, OpenOutcome done)
{
    const bool ok = openUrl(url);
    if (done)
        done(ok ? QString() : QStringLiteral("the desktop did not take it"));
}

void DesktopOpener::startProgramAndReport(const QString &program, const QString &workingFolder, OpenOutcome done)
{
    const bool ok = startProgram(program, workingFolder);
    if (done)
        done(ok ? QString() : QStringLiteral("it could not be started"));
}

DesktopOpener &desktopOpener()
{
    static SystemDesktopOpener system;
    return g_opener ? *g_opener : system;
}

void setDesktopOpener(DesktopOpener *opener)
{
    g_opener = opener;
}

std::chrono::milliseconds desktopOutcomeWindow()
{
    return g_outcomeWindow;
}

void setDesktopOutcomeWindow(std::chrono::milliseconds window)
{
    g_outcomeWindow = window;
}

// The outcome can come seconds later, when the parent window may be gone; QPointer then yields
// null instead of a dangling pointer. Success stays silent.
OpenOutcome TellOpenFailure(QWidget *parent, const QString &whatFailed)
{
    return [owner = QPointer<QWidget>(parent), whatFailed](const QString &failure) {
        if (failure.isEmpty())
            return;
        QString text = whatFailed + QStringLiteral(": ") + failure;
        // A reason that quotes a program's output may already end in a mark, so "failed!" gets no
        // extra full stop.
        if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) && !text.endsWith(QLatin1Char('?')))
            text += QLatin1Char('.');
        dialogs().plainMessage(owner, text);
    };
}

bool EnsureFolderExists(QWidget *parent, const QString &folder)
{
    if (FolderExists(folder))
        return true;
    const QString text = QStringLiteral("The following directory does not exist:\r\n\r\n") + folder
                       + QStringLiteral("\r\n\r\n") + QStringLiteral("Would ")
                       + QStringLiteral("you like to create this directory?");
    const DialogButton answer =
        dialogs().message(parent, {QStringLiteral("Directory Not Found"), text, DialogIcon::Question,
                                   DialogButton::Yes | DialogButton::No | DialogButton::Cancel});
    if (answer != DialogButton::Yes)
        return false;
    QString error;
    // A failure without a text falls through to the check below, which decides by whether the
    // folder is really there.
    if (!CreateFolderPath(folder, &error) && !error.isEmpty()) {
        reportError(parent, error);
        return false;
    }
    if (FolderExists(folder))
        return true;
    dialogs().message(parent, {QStringLiteral("Cannot Create Directory"),
                               QStringLiteral("The directory was not created. Please check the directory name "
                                              "for invalid characters."),
                               DialogIcon::Warning, DialogButton::Ok});
    return false;
}

int ShellOpen(QWidget *parent, const QString &path, const QString &parameters, const QString &workingFolder,
              ShowMode mode)
{
    Q_UNUSED(parameters);
    Q_UNUSED(mode);
    if (refusedAsTooLong(parent, path))
        return 2;
    bool ok = false;
    switch (handOverOf(path)) {
    case HandOver::Address:
        ok = desktopOpener().openUrl(QUrl(path));
        break;
    case HandOver::Program: {
        const QFileInfo info(path);
        // Made absolute because the program starts in another folder, and because a bare name such
        // as "tool" would be looked up in PATH.
        ok = desktopOpener().startProgram(info.absoluteFilePath(),
                                          workingFolder.isEmpty() ? info.absolutePath() : workingFolder);
        break;
    }
    case HandOver::Document:
        ok = desktopOpener().openUrl(QUrl::fromLocalFile(path));
        break;
    }
    return ok ? 42 : 2;
}

// Here 42 only means that the path was handed on; the outcome goes to `done`, which may run before
// this returns. For an overlong path `done` is not called, as the user has already seen the
// message.
int ShellOpen(QWidget *parent, const QString &path, ShowMode mode, OpenOutcome done)
{
    Q_UNUSED(mode);
    if (refusedAsTooLong(parent, path))
        return 2;
    switch (handOverOf(path)) {
    case HandOver::Address:
        desktopOpener().openUrlAndReport(QUrl(path), std::move(done));
        break;
    case HandOver::Program: {
        const QFileInfo info(path);
        desktopOpener().startProgramAndReport(info.absoluteFilePath(), info.absolutePath(), std::move(done));
        break;
    }
    case HandOver::Document:
        desktopOpener().openUrlAndReport(QUrl::fromLocalFile(path), std::move(done));
        break;
    }
    return 42;
}

}  // namespace qvzip
