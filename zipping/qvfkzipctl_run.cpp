// The zipping run (step 4) and the last step's actions: "Open Zip File Folder" and
// "E-Mail this Zip File".

#include "qvfkzipctl.h"

#include "DesktopOpener.h"
#include "DialogService.h"
#include "FKErrorsForm.h"
#include "QVSMTPEmail.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"
#include "SystemServices.h"
#include "ZipPathParts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace qvzip {

namespace {

constexpr qint64 kBytesPerFileBarUnit = 32768;

// The name with its extension replaced by ".zip", or ".zip" appended when it has none.
QString withZipExtension(const QString &path)
{
    const QString folder = zippath::folderPart(path);
    const QString name = zippath::namePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot < 0 ? name : name.left(dot)) + QStringLiteral(".zip");
}

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control;
}

QString trimmedOfBlanksAndControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The nine lines every message sent from the wizard ends with, each closed by a line feed.
QString MailSignature()
{
    const SiteSettings &site = siteSettings();
    const QStringList lines = {
        QString(),
        QStringLiteral("This Email was sent using Quorvane FREE Fardelkit"),
        QString(),
        QStringLiteral(" >>> Download it Now and Get more Cool Software:"),
        QString(13, u' ') + site.MakerSiteUrl,
        QString(),
        QStringLiteral(" >>> Get all of our Software FREE when you"),
        QString(6, u' ') + QStringLiteral("Host your Website at ") + site.HostingSiteName + QStringLiteral(" !"),
        QString(12, u' ') + site.HostingSiteUrl,
    };
    QString text;
    for (const QString &line : lines)
        text += line + u'\n';
    return text;
}

// Enough of a file's state to tell whether a run replaced or wrote it.
struct ArchiveStamp {
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    QDateTime statusChanged;  // set anew when a new archive is renamed into place

    static ArchiveStamp of(const QString &path)
    {
        const QFileInfo info(path);
        if (!info.isFile())
            return {};
        return {true, info.size(), info.lastModified(), info.fileTime(QFileDevice::FileMetadataChangeTime)};
    }
    bool operator==(const ArchiveStamp &other) const = default;
};

int clampToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

// Puts a bar into its new state in one step. A report changes a bar's range and
// value several times over; each change of a shown bar costs a signal and an
// accessibility event, so only the final state is applied, and only where it differs.
void setBar(QProgressBar *bar, int minimum, int maximum, int value)
{
    if (bar->minimum() != minimum || bar->maximum() != maximum)
        bar->setRange(minimum, maximum);
    if (bar->value() != value)
        bar->setValue(value);
}

}  // namespace

void TQVFKzip::setRunning(bool running)
{
    // While the library works, the event loop runs inside the click on "&Finish":
    // leaving the wizard then would destroy the panel under its own run.
    m_running = running;
    btnBack->setEnabled(!running);
    btnClose->setEnabled(!running);
    setProgressPainting(!running);
    m_paintClock.invalidate();
}

void TQVFKzip::RunZipping()
{
    if (m_running || zmZip->isBusy())
        return;
    lblRunAdvice->hide();
    if (chkSelfExtract->isChecked())
        txtZipFileName->setText(withZipExtension(txtZipFileName->text()));
    const QString archive = txtZipFileName->text();
    const ArchiveStamp before = ArchiveStamp::of(archive);
    m_addedToExisting = before.exists;
    const bool anyFileFound = runLibrary();
    // From here on Back and Close work again, so Back can take the focus.

    if (m_cancelled) {
        btnNext->setEnabled(false);
        lblZippedFilename->setText(QStringLiteral("Operation Canceled!"));
        lblStepCaption->setText(QStringLiteral("Step 4 - Zipping canceled"));
        btnBack->setFocus();
        return;
    }
    const ArchiveStamp after = ArchiveStamp::of(archive);
    if (m_hasErrors) {
        // A problem with one file does not stop the batch, so errors alone do not
        // tell whether the archive was written: the file itself does.
        QString headline = QStringLiteral("The Zip file was written, but with errors.");
        QString caption = QStringLiteral("Step 4 - Zipping finished with errors");
        if (after == before) {
            headline = before.exists ? QStringLiteral("The Zip file was not changed.")
                                     : QStringLiteral("The Zip file was not created.");
            caption = QStringLiteral("Step 4 - Zipping stopped");
        }
        showRunOutcome(caption, headline,
                       QStringLiteral("The list of errors tells what went wrong. Go Back to change the options, the "
                                      "files or the name of the Zip file, then press Finish to try again."));
        TfrmFKErrors::showErrors(this, m_errorLines);
        btnBack->setFocus();
        return;
    }
    if (!after.exists) {
        showRunOutcome(QStringLiteral("Step 4 - Zipping stopped"), QStringLiteral("No Zip file was made."),
                       anyFileFound ? QStringLiteral("Nothing in the list could be zipped. Go Back to change the "
                                                     "files, then press Finish to try again.")
                                    : QStringLiteral("None of the files in the list exists any more. Go Back to "
                                                     "the list, add files that exist, then press Finish again."));
        btnBack->setFocus();
        return;
    }
    if (chkSelfExtract->isChecked()) {
        reportSelfExtractingResult(zmZip->MakeSelfExtracting());
    }
    showMadeFile();
    AdvanceStep();
}

bool TQVFKzip::runLibrary()
{
    setRunning(true);
    struct RunningGuard {
        TQVFKzip *panel;
        ~RunningGuard() { panel->setRunning(false); }
    } guard{this};

    zmZip->setZipFilename(txtZipFileName->text());
    zmZip->FSpecArgsRef().clear();

    m_hasErrors = false;
    m_cancelled = false;
    m_filesDone = 0;
    m_errorLines.clear();

    // A "*.*" row is a whole folder: the folder itself goes to the library, which
    // then takes it with its subfolders, and adds an empty one as an entry of its own.
    QStringList specs;
    QStringList wholeFolders;
    for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = lvFiles->topLevelItem(i);
        const QString path = WithTrailingBackslash(row->text(1)) + row->text(0);
        if (row->text(0) == QLatin1String("*.*")) {
            const QString folder = QDir::cleanPath(QFileInfo(row->text(1).isEmpty() ? QStringLiteral(".")
                                                                                       : row->text(1))
                                                       .absoluteFilePath());
            if (FolderExists(folder)) {
                specs << folder;
                wholeFolders << folder;
            }
        } else if (path.contains(QLatin1String("*.*")) || QFileInfo(path).isFile()) {
            specs << path;
        }
    }

    const bool withFolderPaths = chkIncludeFolderPaths->isChecked();
    AddOpts folderOptions;
    if (!wholeFolders.isEmpty()) {
        // Whole means whole: hidden files too, and with folder paths the (empty)
        // folders as entries.
        folderOptions = AddRecurseDirs | AddHiddenFiles;
        if (withFolderPaths)
            folderOptions |= AddSeparateDirs;
    }
    // With folder paths a folder's entries are named from the folder on ("photos/...",
    // not the path of its parent): the library names entries by the paths it is given,
    // so it runs in the (first) folder's parent and gets the folders there by name.
    // Every other path is made absolute first; the current folder is given back after.
    QString runFolder;
    if (withFolderPaths && !wholeFolders.isEmpty()) {
        for (QString &spec : specs) {
            if (QDir::isRelativePath(spec))
                spec = QFileInfo(spec).absoluteFilePath();
        }
        if (QDir::isRelativePath(zmZip->ZipFilename()))
            zmZip->setZipFilename(QFileInfo(zmZip->ZipFilename()).absoluteFilePath());
        runFolder = QFileInfo(wholeFolders.first()).absolutePath();
    }
    const QString startFolder = CurrentFolder();
    const bool moved = !runFolder.isEmpty() && SetCurrentFolder(runFolder);
    struct CurrentFolderGuard {
        bool moved;
        QString folder;
        ~CurrentFolderGuard()
        {
            if (moved)
                SetCurrentFolder(folder);
        }
    } backHome{moved, startFolder};
    if (moved) {
        for (QString &spec : specs) {
            const QFileInfo info(spec);
            if (wholeFolders.contains(spec) && info.absolutePath() == runFolder && !info.fileName().isEmpty())
                spec = info.fileName();
        }
    }
    zmZip->setFSpecArgs(specs);

    zmZip->setAddOptions(withFolderPaths ? AddOpts(AddUpdate | AddDirNames) : AddOpts(AddUpdate));
    zmZip->setAddCompLevel(trbCompression->value());

    const QString password = trimmedOfBlanksAndControls(txtPassword->text());
    txtPassword->setText(password);
    if (!password.isEmpty()) {
        zmZip->setPassword(password);
        zmZip->setAddEncryption(chosenEncryption());
        rememberEncryption();
        // Encrypted entries replace what is there rather than being compared by date.
        zmZip->setAddOptions(withFolderPaths ? AddOpts(AddDirNames | AddEncrypt) : AddOpts(AddEncrypt));
    }
    zmZip->setAddOptions(zmZip->AddOptions() | folderOptions);

    zmZip->Add();
    return !specs.isEmpty();
}

void TQVFKzip::showRunOutcome(const QString &caption, const QString &headline, const QString &advice)
{
    lblStepCaption->setText(caption);
    btnNext->setEnabled(false);
    btnCancel->setEnabled(false);  // a run the library never started sent no end of batch
    lblZippedFilename->setText(headline);
    lblRunAdvice->setText(advice);
    lblRunAdvice->show();
}

void TQVFKzip::showMadeFile()
{
    // After a conversion the component names the ".exe", and the ".zip" is gone:
    // the user has to know which of the two to look for.
    const QString made = QDir::toNativeSeparators(QFileInfo(zmZip->ZipFilename()).absoluteFilePath());
    const bool selfExtracting = QFileInfo(made).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0;
    lblMadeFile->setText((selfExtracting ? QStringLiteral("Your self-extracting file is:")
                                         : QStringLiteral("Your Zip file is:"))
                         + QLatin1Char('\n') + made);
}

void TQVFKzip::reportSelfExtractingResult(SfxResult result)
{
    QString text;
    switch (result) {
    case SfxRefused: text = QStringLiteral("General failure during copy."); break;
    case SfxReadFailed: text = QStringLiteral("Error in open of source."); break;
    case SfxCopyFailed:
        text = QStringLiteral("Read or write error during copy. (Could be: Not enough space on disk)");
        break;
    case SfxCreateFailed: text = QStringLiteral("Error in creation of destination"); break;
    case SfxOk: return;
    }
    if (!text.isEmpty())
        dialogs().plainMessage(this, text);
}

void TQVFKzip::resetFileBar()
{
    setBar(pbZippedFile, 1, 10, 1);
}

void TQVFKzip::zmZipProgress(ProgressType kind, const QString &fileName, qint64 fileSize)
{
    switch (kind) {
    case FileTotal:
        pbZipOverall->setMaximum(clampToInt(fileSize));
        break;
    case FileStart: {
        lblZippedFilename->setText(fileName);
        // The bar restarts at its minimum with one unit per whole 32 KiB (at least
        // one); a file under 32 KiB is shown as done at once.
        const qint64 units = fileSize / kBytesPerFileBarUnit;
        const int maximum = units > 1 ? clampToInt(units) : 1;
        const int value = fileSize < kBytesPerFileBarUnit ? std::min(2, maximum) : 1;
        setBar(pbZippedFile, 1, maximum, value);
        ++m_filesDone;
        pbZipOverall->setValue(m_filesDone);
        break;
    }
    case BytesDone:
        // One unit per report, whatever its byte count, never beyond the maximum.
        if (pbZippedFile->value() < pbZippedFile->maximum())
            pbZippedFile->setValue(pbZippedFile->value() + 1);
        break;
    case BatchEnd:
        resetFileBar();
        pbZipOverall->setValue(0);
        lblZippedFilename->setText(QStringLiteral("Finished"));
        btnCancel->setEnabled(false);
        break;
    case ByteTotal:
        break;
    }
    pumpEvents(kind == FileTotal || kind == BatchEnd);
}

void TQVFKzip::pumpEvents(bool paintNow)
{
    // The component itself lets the window work after every report, so a click on
    // "Cancel Zipping" is taken within one report whatever happens here. What costs
    // is painting: with thousands of small files, drawing every report would take
    // longer than the compression. So the bars and the label are drawn with the
    // values of the latest report at most every kPaintIntervalMs, and at the start
    // and the end of the batch; only then does the handler run the loop itself.
    if (!paintNow && m_paintClock.isValid() && m_paintClock.elapsed() < kPaintIntervalMs)
        return;
    setProgressPainting(true);
    QCoreApplication::processEvents();
    setProgressPainting(!m_running);
    m_paintClock.start();
}

void TQVFKzip::setProgressPainting(bool enabled)
{
    // Only what a report changes; the rest of the step paints as usual.
    for (QWidget *live : {static_cast<QWidget *>(pbZippedFile), static_cast<QWidget *>(pbZipOverall),
                          static_cast<QWidget *>(lblZippedFilename)})
        live->setUpdatesEnabled(enabled);
}

void TQVFKzip::zmZipMessage(int errCode, const QString &message)
{
    // The component shows its own messages (code 0) itself; only the library's
    // problems make a run fail.
    if (errCode == 0)
        return;
    m_hasErrors = true;
    m_errorLines << message;
}

void TQVFKzip::btnCancelClick()
{
    zmZip->setCancelRequested(true);
    m_cancelled = true;
}

void TQVFKzip::btnOpenZipFolderClick()
{
    const QString folder = zippath::folderPart(zmZip->ZipFilename());
    if (FolderExists(folder))
        ShellOpen(this, folder, ShowMode::NoActivate,
                  TellOpenFailure(this, QStringLiteral("Could not open the folder ") + folder));
    else
        dialogs().plainMessage(this, QStringLiteral("Error! Could not find folder!\n\n") + folder);
}

void TQVFKzip::btnDoEmailClick()
{
    // After a self-extracting conversion the component names the ".exe": that is sent.
    TQVSMTPEmail email(this);
    email.Signature = MailSignature();
    email.AdvertisementURL = siteSettings().HostingSiteUrl;
    email.Attachments << zmZip->ZipFilename();
    email.Execute();
}

}  // namespace qvzip
