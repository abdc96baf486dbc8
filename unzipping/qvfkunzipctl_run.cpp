// The unzipping wizard's runs and its closing page: the extraction (page 3) with its
// progress, the closing page's folder and advertisement, and the Install action,
// which extracts the whole archive into "qvfkinst" in the user's own temporary
// folder and starts the archive's installation program from there.

#include "qvfkunzipctl.h"

#include "ContentsModel.h"
#include "DesktopOpener.h"
#include "DialogService.h"
#include "ExePromptForm.h"
#include "FKErrorsForm.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace qvzip {

namespace {

constexpr int kFileBarChunk = 32768;

// Saturates instead of wrapping: a plain conversion would turn 3,000,000,000 into -1,294,967,296,
// and the progress bars take only int.
int clampToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

// A progress bar keeps a position inside its own range, as the native control does;
// QProgressBar would ignore a value outside it instead.
void setBarPosition(QProgressBar *bar, qint64 position)
{
    bar->setValue(clampToInt(qBound(qint64(bar->minimum()), position, qint64(bar->maximum()))));
}

bool isProgramRow(const ContentsRow &row)
{
    return row.File.toLower().endsWith(QLatin1String(".exe")) || row.UnixProgram;
}

// The program path comes from names stored in the archive; one that climbs out of
// the extraction folder ("../") must not start whatever lies there.
bool liesInside(const QString &path, const QString &folder)
{
    // cleanPath() resolves .. by text alone and drops the closing slash, hence the slash added
    // back below. With the folder /t/qvfkinst, the name ../run.sh becomes /t/run.sh and is
    // refused; the added slash also refuses /t/qvfkinst2/run.sh. The folder itself does not count
    // as inside.
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    return cleanPath.startsWith(cleanFolder + QLatin1Char('/')) && cleanPath.size() > cleanFolder.size() + 1;
}

}  // namespace

// Carries out what page 2 asked for. Options, counters and names must be in place before
// extractGuarded(), because the library's reports change the counters and error lines during that
// call, and the code after it reads them. A run with errors ends back on page 1; one without,
// cancelled or not, goes on to the closing page.
void TQVFKunzip::RunExtraction()
{
    ExtrOpts options;
    if (chkOverwrite->isChecked())
        options |= ExtrOverWrite;
    if (chkUseFolderNames->isChecked())
        options |= ExtrDirNames;
    zmUnZip->setExtrOptions(options);
    zmUnZip->setExtrBaseDir(txtDestFolder->text());
    pbTotal->setMaximum(clampToInt(zmUnZip->BatchTotalSize()));

    m_filesDone = 0;
    m_filesStarted = 0;
    m_filesKept = 0;
    m_cancelled = false;
    m_hasErrors = false;
    m_errorLines.clear();
    QStringList specs;
    for (int row : rowsToExtract())
        specs << contents->storedName(row);
    zmUnZip->setFSpecArgs(specs);

    extractGuarded();

    if (m_hasErrors) {
        setBarPosition(pbCurrent, 1);
        setBarPosition(pbTotal, 1);
        TfrmFKErrors::showErrors(this, m_errorLines);
        m_currentStep = 1;
        ShowStep();
    } else {
        showOutcome();
        NextStep();
    }
}

void TQVFKunzip::showOutcome()
{
    const QString folder = QDir::toNativeSeparators(zmUnZip->ExtrBaseDir());
    // Worked out from the reports: 5 files started, 1 kept and a cancel give 5 - 1 - 1 = 3.
    const int extracted = FilesExtracted();
    QString text = extracted == 0   ? QStringLiteral("No file was extracted into %1.").arg(folder)
                   : extracted == 1 ? QStringLiteral("1 file was extracted into %1.").arg(folder)
                                    : QStringLiteral("%L1 files were extracted into %2.").arg(extracted).arg(folder);
    if (m_cancelled)
        text = QStringLiteral("Un-zipping was cancelled. ") + text;
    if (m_filesKept > 0) {
        text += QLatin1Char(' ')
              + (m_filesKept == 1 ? QStringLiteral("1 file was there already and was left as it was")
                                  : QStringLiteral("%L1 files were there already and were left as they were")
                                        .arg(m_filesKept))
              + QStringLiteral(", as \"Overwrite Existing Files\" was off.");
    }
    lblOutcome->setText(text);
}

// Marks the selected rows first and then walks the list once, so rows clicked as 7, then 2 come
// out as 2, 7. With Selected Files chosen and nothing selected, the result is empty.
std::vector<int> TQVFKunzip::rowsToExtract() const
{
    const bool selectedOnly = optSelectedFiles->isChecked();
    std::vector<bool> selected;
    if (selectedOnly) {
        selected.assign(size_t(contents->size()), false);
        for (const QModelIndex &index : lvContents->selectionModel()->selectedRows())
            selected[size_t(index.row())] = true;
    }
    std::vector<int> rows;
    for (int row = 0; row < contents->size(); ++row) {
        if (!selectedOnly || selected[size_t(row)])
            rows.push_back(row);
    }
    return rows;
}

void TQVFKunzip::extractGuarded()
{
    setRunning(true);
    zmUnZip->Extract();
    setRunning(false);
    // Only after setRunning(false): while m_running is set, setZipFileName() would just put the
    // name aside again. Flag and name are cleared as it is handed over, so it is not loaded twice.
    if (m_hasPendingZipFileName) {
        m_hasPendingZipFileName = false;
        setZipFileName(std::exchange(m_pendingZipFileName, QString()));
    }
}

// Calls come in pairs and must not nest. A second call with true would record the controls as
// disabled, and they would stay so after the run; checkPassword() looks at m_running first for
// this reason.
void TQVFKunzip::setRunning(bool running)
{
    // Everything that could leave the wizard or start another operation on zmUnZip;
    // Cancel stays live. Each control gets back the state it had before the run.
    QWidget *const controls[] = {btnBack,          btnNext,          btnClose,
                                 btnInstall,       btnUnzipToFolder, btnBrowseDestFolder,
                                 btnOpenZipFolder, txtDestFolder};
    if (running) {
        m_enabledBeforeRun.clear();
        for (QWidget *w : controls) {
            m_enabledBeforeRun.push_back(w->isEnabled());
            w->setEnabled(false);
        }
    } else {
        for (size_t i = 0; i < std::size(controls) && i < m_enabledBeforeRun.size(); ++i)
            controls[i]->setEnabled(m_enabledBeforeRun[i]);
    }
    m_running = running;
    // Turned off so that value changes during the run do not paint by themselves; showProgress()
    // turns painting on for a moment. Turning it back on at the end brings up the final state.
    for (QWidget *w : {static_cast<QWidget *>(lblZippedFilename), static_cast<QWidget *>(pbCurrent),
                       static_cast<QWidget *>(pbTotal)})
        w->setUpdatesEnabled(!running);
    m_sincePaint.start();
}

// Lets the progress widgets paint what they hold when it is time, or now.
void TQVFKunzip::showProgress(bool now)
{
    constexpr qint64 kPaintIntervalMs = 40;
    // Outside a run the widgets paint themselves, so there is nothing to do. Inside one, 1,000
    // reports in a second lead to about 25 paints, one per 40 ms.
    if (!m_running || (!now && !m_sincePaint.hasExpired(kPaintIntervalMs)))
        return;
    m_sincePaint.start();
    // A label's new text costs a layout of it, so it is set only when shown.
    lblZippedFilename->setText(m_currentName);
    for (QWidget *w : {static_cast<QWidget *>(lblZippedFilename), static_cast<QWidget *>(pbCurrent),
                       static_cast<QWidget *>(pbTotal)}) {
        // repaint() draws at once while updates are on; a queued update() would come too late,
        // after they are off again.
        w->setUpdatesEnabled(true);
        w->repaint();
        w->setUpdatesEnabled(false);
    }
}

// The meaning of fileSize depends on kind: the file's size for FileStart, bytes just handled for
// BytesDone, the number of files for FileTotal and the sum of bytes for ByteTotal.
void TQVFKunzip::zmUnZipProgress(ProgressType kind, const QString &fileName, qint64 fileSize)
{
    // Any report shows that the library was reached, which checkPassword() needs to tell a tested
    // password from a library that could not run. The bars stay untouched by a test.
    if (m_checkingPassword) {
        m_checkReachedLibrary = true;
        return;
    }
    switch (kind) {
    case FileStart: {
        m_currentName = fileName;
        if (!m_running)
            lblZippedFilename->setText(fileName);
        // The range opens first, because a value outside the old range would be ignored. A file of
        // 100,000 bytes then gets 100,000 / 32,768 = 3 as its maximum, and one of 40,000 gets 1.
        pbCurrent->setRange(1, 10);
        m_currentStepSize = 1;
        pbCurrent->setValue(1);
        const qint64 chunks = fileSize / kFileBarChunk;
        pbCurrent->setMaximum(chunks > 1 ? clampToInt(chunks) : 1);
        if (fileSize < kFileBarChunk)
            setBarPosition(pbCurrent, qint64(pbCurrent->value()) + m_currentStepSize);
        ++m_filesDone;
        if (!fileName.endsWith(QLatin1Char('/')) && !fileName.endsWith(QLatin1Char('\\')))
            ++m_filesStarted;
        setBarPosition(pbTotal, m_filesDone);
        break;
    }
    case BytesDone:
        m_bytesSoFar += fileSize;
        if (m_totalBytes != 0) {
            // Rounded to the nearest, halves to even (the default rounding mode).
            const long double share = (long double)m_bytesSoFar * 10000.0L / (long double)m_totalBytes;
            const long double rounded = std::nearbyint(share);
            const long double limit = (long double)std::numeric_limits<qint64>::max() / 2;
            setBarPosition(pbCurrent, qint64(qBound(-limit, rounded, limit)) + 1);
        } else {
            setBarPosition(pbCurrent, 10001);
        }
        break;
    case BatchEnd:
        // Cleared as well as the label, or showProgress() below would put the old name back.
        m_currentName.clear();
        lblZippedFilename->clear();
        setBarPosition(pbCurrent, 1);
        setBarPosition(pbTotal, 1);
        break;
    case FileTotal:
        pbTotal->setMaximum(clampToInt(fileSize));
        setBarPosition(pbTotal, 1);
        break;
    case ByteTotal:
        m_totalBytes = fileSize;
        m_bytesSoFar = 0;
        break;
    }
    showProgress(kind == BatchEnd);
    // Lets a click on Cancel arrive while Extract() is still busy. Other clicks get in the same
    // way, which is why setRunning() disables the buttons that could start something.
    QCoreApplication::processEvents();
}

void TQVFKunzip::zmUnZipMessage(int errCode, const QString &message)
{
    if (m_checkingPassword) {
        notePasswordCheckMessage(errCode, message);
        return;
    }
    // Code 0 is a note, not an error. Kept files are recognised by the wording alone; if the text
    // differed, such a file would count as extracted.
    if (errCode == 0) {
        // The library's note on a file it did not overwrite.
        if (message.endsWith(QLatin1String(": exists; not overwritten")))
            ++m_filesKept;
        return;
    }
    noteRunRefusedPassword(errCode);
    m_hasErrors = true;
    m_errorLines << message;
}

void TQVFKunzip::btnCancelClick()
{
    // Only a click during a run counts as a cancel. The component is merely asked to stop here;
    // Extract() returns later.
    m_cancelled = m_running;
    zmUnZip->setCancelRequested(true);
}

void TQVFKunzip::btnOpenZipFolderClick()
{
    if (m_running)
        return;
    const QString folder = zmUnZip->ExtrBaseDir();
    if (FolderExists(folder))
        ShellOpen(this, folder, ShowMode::NoActivate,
                  TellOpenFailure(this, QStringLiteral("Could not open the folder ") + folder));
    else
        dialogs().plainMessage(this, QStringLiteral("Error! Could not find folder!\n\n") + folder);
}

void TQVFKunzip::imgAdClick()
{
    ShellOpen(this, siteSettings().HostingSiteUrl, {}, {}, ShowMode::Normal);
}

bool TQVFKunzip::eventFilter(QObject *watched, QEvent *event)
{
    // The null test covers events from before page 1 is built. A change of height alone is
    // ignored: new column widths can show or hide the horizontal scroll bar, which changes the
    // height and would call this again.
    if (lvContents && watched == lvContents->viewport() && event->type() == QEvent::Resize
        && static_cast<QResizeEvent *>(event)->size().width() != static_cast<QResizeEvent *>(event)->oldSize().width())
        fitNameAndPath();
    if (watched == imgAd && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && imgAd->rect().contains(mouse->position().toPoint())) {
            imgAdClick();
            return true;
        }
    }
    return TBox::eventFilter(watched, event);
}

QString TQVFKunzip::FindExeEntry(const QString &name) const
{
    const QString wanted = name.toLower();
    for (int i = 0; i < contents->size(); ++i) {
        const ContentsRow &row = contents->row(i);
        if (!isProgramRow(row))
            continue;
        // An empty name matches any program. The comparison ignores the folder, so with
        // a/setup.exe and b/setup.exe the one listed first is returned.
        if (!wanted.isEmpty() && row.File.toLower() != wanted)
            continue;
        return contents->storedName(i);
    }
    return {};
}

// Tries three rules in turn: a lone program, then setup.exe, then the user's choice. An archive
// with tool.exe and an executable install.sh reaches the third, and install.sh is offered first.
QString TQVFKunzip::chooseInstallProgram()
{
    // Only one program in the archive: that one.
    if (m_exeCount + m_unixProgramCount == 1)
        return FindExeEntry();
    if (m_hasSetupExe)
        return FindExeEntry(QStringLiteral("setup.exe"));

    // Installation scripts as Linux packages name them come first, then the other
    // programs in list order.
    QStringList scripts, others;
    for (int i = 0; i < contents->size(); ++i) {
        const ContentsRow &row = contents->row(i);
        if (!isProgramRow(row))
            continue;
        const QString lower = row.File.toLower();
        const bool script = lower == QLatin1String("setup.sh") || lower == QLatin1String("install.sh");
        (script ? scripts : others) << contents->storedName(i);
    }
    const QStringList candidates = scripts + others;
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
    std::vector<int> everyRow(size_t(contents->size()));
    for (int i = 0; i < contents->size(); ++i)
        everyRow[size_t(i)] = i;
    if (!ensurePassword(everyRow))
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
    // Relies on temp ending in a separator, since names are joined to it directly, here and in
    // programPath.
    const QString installFolder = temp + QStringLiteral("qvfkinst") + QDir::separator();
    if (!FolderExists(installFolder))
        QDir().mkdir(installFolder);
    const QString base = FolderExists(installFolder) ? installFolder : temp;

    zmUnZip->setExtrBaseDir(base);
    // Folder names must be on, or the program would not lie at base plus its stored name.
    // Overwriting replaces files of the same name left by an earlier install.
    zmUnZip->setExtrOptions(ExtrOverWrite | ExtrDirNames);
    // Worked out before the run, because extractGuarded() may load another archive at its end and
    // replace contents.
    const QString programPath = base + program;

    m_hasErrors = false;
    m_errorLines.clear();
    QStringList specs;
    for (int i = 0; i < contents->size(); ++i)
        specs << contents->storedName(i);
    zmUnZip->setFSpecArgs(specs);

    extractGuarded();

    // Any error keeps the program from starting, as files it needs may be missing.
    if (m_hasErrors) {
        dialogs().plainMessage(this, m_errorLines.join(QLatin1Char('\n')));
        return;
    }
    if (!liesInside(programPath, base)) {
        dialogs().plainMessage(this, QStringLiteral("The program %1 lies outside the folder %2 and was not started.")
                                         .arg(program, base));
        return;
    }
    ShellOpen(this, programPath, ShowMode::Normal,
              TellOpenFailure(this, QStringLiteral("Could not start ") + programPath));
}

}  // namespace qvzip
