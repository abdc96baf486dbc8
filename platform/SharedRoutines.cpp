#include "SharedRoutines.h"

#include "DesktopOpener.h"
#include "DialogService.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <algorithm>

namespace qvzip {

namespace {

class SystemDesktopOpener final : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
    bool startProgram(const QString &program, const QString &workingFolder) override
    {
        return QProcess::startDetached(program, {}, workingFolder);
    }
};

DesktopOpener *g_opener = nullptr;

}  // namespace

DesktopOpener &desktopOpener()
{
    static SystemDesktopOpener system;
    return g_opener ? *g_opener : system;
}

void setDesktopOpener(DesktopOpener *opener)
{
    g_opener = opener;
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
    if (path.size() >= 256) {
        dialogs().message(parent, {QStringLiteral("Information"),
                                   QStringLiteral("The path to the file is too long, please ensure the path is "
                                                  "less than 255 characters."),
                                   DialogIcon::Information, DialogButton::Ok});
        return 2;
    }
    const QUrl asUrl(path);
    bool ok = false;
    if (asUrl.isValid() && asUrl.scheme().size() > 1 && !QFileInfo::exists(path)) {
        ok = desktopOpener().openUrl(asUrl);  // a web address
    } else {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable()) {
            const QString folder = workingFolder.isEmpty() ? info.absolutePath() : workingFolder;
            ok = desktopOpener().startProgram(info.absoluteFilePath(), folder);
        } else {
            ok = desktopOpener().openUrl(QUrl::fromLocalFile(path));
        }
    }
    return ok ? 42 : 2;
}

}  // namespace qvzip
