// The Install action of the unzipping wizard: choose the archive's installation
// program, extract the whole archive into "qvfkinst" in the user's own temporary
// folder and start the program from there.
#include "qvfkunzipctl.h"

#include "ContentsModel.h"
#include "DialogService.h"
#include "ExePromptForm.h"
#include "SharedRoutines.h"

#include <QDir>
#include <QPushButton>

namespace qvzip {

namespace {

bool isProgramRow(const TContentsRow &row)
{
    return row.File.toLower().endsWith(QLatin1String(".exe")) || row.UnixProgram;
}

// The program path comes from names stored in the archive; one that climbs out of
// the extraction folder ("../") must not start whatever lies there.
bool liesInside(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    return cleanPath.startsWith(cleanFolder + QLatin1Char('/')) && cleanPath.size() > cleanFolder.size() + 1;
}

}  // namespace

QString TQVFKunzip::FindExeEntry(const QString &name) const
{
    const QString wanted = name.toLower();
    for (int i = 0; i < contents->size(); ++i) {
        const TContentsRow &row = contents->row(i);
        if (!isProgramRow(row))
            continue;
        if (!wanted.isEmpty() && row.File.toLower() != wanted)
            continue;
        return contents->storedName(i);
    }
    return {};
}

QString TQVFKunzip::chooseInstallProgram()
{
    // Only one program in the archive: that one.
    if (ExeCount + UnixProgramCount == 1)
        return FindExeEntry();
    if (HasSetupExe)
        return FindExeEntry(QStringLiteral("setup.exe"));

    QStringList candidates;
    for (int i = 0; i < contents->size(); ++i) {
        if (isProgramRow(contents->row(i)))
            candidates << contents->storedName(i);
    }
    TfrmExePrompt prompt;
    prompt.setCandidates(candidates);
    dialogs().runModal(prompt);
    return prompt.SelectedExe;
}

void TQVFKunzip::btnInstallClick()
{
    if (m_running)
        return;
    const QString program = chooseInstallProgram();
    if (program.isEmpty())
        return;

    // A fixed folder in a temporary folder that every user can write to would let
    // another user plant the program that is started here: only the user's own
    // temporary folder will do, and without one nothing is extracted.
    QString reason;
    const QString temp = PerUserTempFolder(&reason);
    if (temp.isEmpty()) {
        dialogs().plainMessage(this, reason);
        return;
    }
    const QString installFolder = temp + QStringLiteral("qvfkinst") + QDir::separator();
    if (!FolderExists(installFolder))
        QDir().mkdir(installFolder);
    const QString base = FolderExists(installFolder) ? installFolder : temp;

    zmUnZip->setExtrBaseDir(base);
    zmUnZip->setExtrOptions(ExtrOverWrite | ExtrDirNames);
    const QString programPath = base + program;

    HasErrors = false;
    ErrorLines.clear();
    QStringList specs;
    for (int i = 0; i < contents->size(); ++i)
        specs << contents->storedName(i);
    zmUnZip->setFSpecArgs(specs);

    extractGuarded();

    if (HasErrors) {
        dialogs().plainMessage(this, ErrorLines.join(QLatin1Char('\n')));
        return;
    }
    if (!liesInside(programPath, base)) {
        dialogs().plainMessage(this, QStringLiteral("The program %1 lies outside the folder %2 and was not started.")
                                         .arg(program, base));
        return;
    }
    ShellOpen(this, programPath, {}, {}, ShowMode::Normal);
}

}  // namespace qvzip
