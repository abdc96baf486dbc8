#include "SharedRoutines.h"

#include "DesktopOpener.h"
#include "DialogService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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

const QChar kSep = QDir::separator();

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

QString ProgramFolder()
{
    return WithTrailingBackslash(QCoreApplication::applicationDirPath());
}

QString WithTrailingBackslash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(kSep) || path.endsWith(QLatin1Char('/')))
        return path;
    return path + kSep;
}

bool FolderExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

bool CreateFolderPath(const QString &path, QString *error)
{
    QString folder = path;
    while (folder.size() > 1 && (folder.endsWith(kSep) || folder.endsWith(QLatin1Char('/'))))
        folder.chop(1);
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
        if (error)
            *error = QStringLiteral("Unable to create directory");
        return false;
    }
    // A bare root is the counterpart of a bare drive ("C:"): nothing to make.
    if (QDir(folder).isRoot())
        return true;
    QDir().mkpath(folder);
    return true;
}

QString DesktopFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        desktop = QDir::homePath();
    return QDir::toNativeSeparators(desktop);
}

QString MyZipFilesFolder()
{
    return WithTrailingBackslash(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/My Zip Files")));
}

QString DefaultZipFolder()
{
    const QString mine = MyZipFilesFolder();
    return FolderExists(mine) ? mine : DesktopFolder();
}

QString LongPathOf(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return QDir::toNativeSeparators(QDir::cleanPath(info.absoluteFilePath()));
}

QString ExtractFileName(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(kSep), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QString ExtractFileExt(const QString &path)
{
    const QString name = ExtractFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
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

QString PerUserTempFolder(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        return WithTrailingBackslash(QString::fromLocal8Bit(runtime));

    const uid_t uid = ::getuid();
    const QString folder = QDir::tempPath() + QStringLiteral("/qvzip-%1").arg(uid);
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QStringLiteral("Cannot create %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    // lstat: a link planted under the shared temporary folder must not be followed.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return fail(QStringLiteral("Cannot read %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        return fail(QStringLiteral("%1 belongs to another user or can be entered by others").arg(folder));
    return WithTrailingBackslash(folder);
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
