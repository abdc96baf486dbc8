#include "qvfkunzipctl.h"

#include "ContentsModel.h"
#include "DialogService.h"
#include "FKErrorsForm.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace qvzip {

namespace {

constexpr int kFileBarChunk = 32768;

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

// Unix permission bits as zip tools on Unix store them: the file mode in the high
// half of the external attributes.
bool storedAsUnixProgram(const ZipDirEntry &entry)
{
    constexpr quint8 kHostUnix = 3;
    constexpr quint32 kTypeMask = 0170000, kRegularFile = 0100000, kAnyExecute = 0111;
    if (entry.HostSystem != kHostUnix)
        return false;
    const quint32 mode = entry.ExternalAttributes >> 16;
    return (mode & kTypeMask) == kRegularFile && (mode & kAnyExecute) != 0;
}

}  // namespace

TQVFKunzip::TQVFKunzip(QWidget *owner) : TBox(owner)
{
    setObjectName(QStringLiteral("QVFKunzip"));
    buildWizardSkeleton(QStringLiteral(":/images/unzipwizard.svg"));
    buildPageContents();
    buildPageDestination();
    buildPageProgress();
    buildPageDone();

    btnInstall = new QPushButton(QStringLiteral("&Install"), pnlButtonHost);
    btnInstall->setObjectName(QStringLiteral("btnInstall"));
    btnUnzipToFolder = new QPushButton(QStringLiteral("&Un-Zip"), pnlButtonHost);
    btnUnzipToFolder->setObjectName(QStringLiteral("btnUnzipToFolder"));
    for (QPushButton *b : {btnInstall, btnUnzipToFolder}) {
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setMinimumSize(75, 25);
        b->setEnabled(false);
    }
    if (auto *strip = qobject_cast<QBoxLayout *>(pnlButtonHost->layout())) {
        const int at = strip->indexOf(btnBack);
        strip->insertWidget(at, btnInstall);
        strip->insertWidget(at + 1, btnUnzipToFolder);
    }

    // Five buttons share the strip on the contents page: the link takes two lines.
    lblMoreLink->setText(
        QStringLiteral("Click Here to get more<br><a href=\"%1\">really Cool Software</a>&nbsp;&nbsp;\u00AB")
            .arg(siteSettings().MakerSiteUrl.toHtmlEscaped()));

    setUpArchiveComponent();

    connect(btnUnzipToFolder, &QPushButton::clicked, this, [this] { btnUnzipToFolderClick(); });
    connect(btnInstall, &QPushButton::clicked, this, [this] { btnInstallClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnBrowseDestFolder, &QToolButton::clicked, this, [this] { btnBrowseDestFolderClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnOpenZipFolder, &QToolButton::clicked, this, [this] { btnOpenZipFolderClick(); });

    CurrentStep = 0;
    NextStep();
}

TQVFKunzip::~TQVFKunzip()
{
    // The component goes with the panel's children; no late report may reach a
    // half-destroyed panel.
    zmUnZip->OnProgress = nullptr;
    zmUnZip->OnMessage = nullptr;
}

void TQVFKunzip::setUpArchiveComponent()
{
    zmUnZip = new TZipMaster(this);
    zmUnZip->setObjectName(QStringLiteral("zmUnZip"));
    zmUnZip->setVerbose(true);
    zmUnZip->setTrace(false);
    zmUnZip->setAddCompLevel(9);
    zmUnZip->setAddOptions({});
    zmUnZip->setExtrOptions({});
    zmUnZip->setUnattended(false);
    zmUnZip->setSFXOverWriteMode(OvrConfirm);
    // Nothing thrown here may unwind through the library's callback.
    zmUnZip->OnProgress = [this](TZipMaster *, ProgressType kind, const QString &name, qint64 size) {
        try {
            zmUnZipProgress(kind, name, size);
        } catch (const std::exception &e) {
            reportError(this, QString::fromUtf8(e.what()));
        } catch (...) {
        }
    };
    zmUnZip->OnMessage = [this](TZipMaster *, int code, const QString &message) {
        try {
            zmUnZipMessage(code, message);
        } catch (...) {
        }
    };
}

void TQVFKunzip::setZipFileName(const QString &name)
{
    if (m_running) {
        // Listing now would replace the directory under the running extraction.
        m_pendingZipFileName = name;
        m_hasPendingZipFileName = true;
        return;
    }
    const QString longName = LongPathOf(name);
    m_zipFileName = longName.isEmpty() ? name : longName;
    LoadContents();
}

void TQVFKunzip::LoadContents()
{
    contents->clear();
    ExeCount = 0;
    UnixProgramCount = 0;
    HasFolders = false;
    HasSetupExe = false;

    const QString archive = m_zipFileName;
    const QFileInfo info(archive);
    if (archive.isEmpty() || !info.isFile()) {
        dialogs().message(this, {QStringLiteral("File Not Found"),
                                 QStringLiteral("The following file could not be found:\r\n\r\n") + archive,
                                 DialogIcon::Warning, DialogButton::Ok});
    } else {
        zmUnZip->setZipFilename(archive);
        txtDestFolder->setText(WithTrailingBackslash(QDir::toNativeSeparators(info.absolutePath()))
                               + info.completeBaseName() + QDir::separator());

        const QList<ZipDirEntry> &entries = zmUnZip->Entries();
        std::vector<TContentsRow> rows;
        rows.reserve(size_t(entries.size()));
        for (const ZipDirEntry &entry : entries) {
            TContentsRow row;
            TContentsModel::splitStoredName(entry.FileName, &row.Path, &row.File);
            row.Size = entry.Size64;
            row.Packed = entry.CompressedSize64;
            row.Modified = TContentsModel::decodeDosDateTime(entry.DosDateTime);
            const QString lower = row.File.toLower();
            if (!row.Path.isEmpty())
                HasFolders = true;
            if (lower.endsWith(QLatin1String(".exe")))
                ++ExeCount;
            else if (storedAsUnixProgram(entry)) {
                row.UnixProgram = true;
                ++UnixProgramCount;
            }
            if (lower == QLatin1String("setup.exe"))
                HasSetupExe = true;
            rows.push_back(std::move(row));
        }
        contents->setRows(std::move(rows));
    }
    btnUnzipToFolder->setEnabled(contents->size() > 0);
    btnInstall->setEnabled(ExeCount + UnixProgramCount > 0);
}

void TQVFKunzip::ShowStep()
{
    static QWidget *TQVFKunzip::*const pages[] = {&TQVFKunzip::pnlSelectAction, &TQVFKunzip::pnlUnzip,
                                                  &TQVFKunzip::pnlUnzipProgress, &TQVFKunzip::pnlDone};
    if (CurrentStep < 1 || CurrentStep > 4)
        return;
    stepPages->setCurrentWidget(this->*pages[CurrentStep - 1]);
    btnNext->setText(QStringLiteral("&Next"));
    btnUnzipToFolder->setVisible(CurrentStep == 1);
    btnInstall->setVisible(CurrentStep == 1);
    lblStepCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    switch (CurrentStep) {
    case 1:
        lblStepCaption->setText(QStringLiteral("Un-zip or Install Zip File"));
        btnNext->hide();
        break;
    case 2:
        lblStepCaption->setText(QStringLiteral("Select a Destination Folder"));
        btnNext->show();
        btnNext->setEnabled(true);
        btnNext->setText(QStringLiteral("Un-Zip It!"));
        if (hasSelection()) {
            optSelectedFiles->setEnabled(true);
            optSelectedFiles->setChecked(true);
        } else {
            optAllFiles->setChecked(true);
            optSelectedFiles->setEnabled(false);
        }
        chkUseFolderNames->setChecked(HasFolders);
        chkUseFolderNames->setEnabled(HasFolders);
        break;
    case 3:
        lblStepCaption->setText(QStringLiteral("Un-zipping Files, Please Wait..."));
        btnNext->setText(QStringLiteral("Un-zip It!"));
        RunExtraction();
        break;
    case 4:
        lblStepCaption->setText(QStringLiteral("Un-zip Complete!"));
        lblStepCaption->setAlignment(Qt::AlignCenter);
        btnNext->setEnabled(false);
        btnNext->hide();
        break;
    }
}

void TQVFKunzip::NextStep()
{
    if (CurrentStep == 2 && !EnsureFolderExists(this, txtDestFolder->text()))
        return;
    ++CurrentStep;
    ShowStep();
}

bool TQVFKunzip::hasSelection() const
{
    return lvContents->selectionModel() && lvContents->selectionModel()->hasSelection();
}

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

    FilesDone = 0;
    HasErrors = false;
    ErrorLines.clear();
    QStringList specs;
    const bool selectedOnly = optSelectedFiles->isChecked();
    std::vector<bool> selected;
    if (selectedOnly) {
        selected.assign(size_t(contents->size()), false);
        for (const QModelIndex &index : lvContents->selectionModel()->selectedRows())
            selected[size_t(index.row())] = true;
    }
    for (int row = 0; row < contents->size(); ++row) {
        if (!selectedOnly || selected[size_t(row)])
            specs << contents->storedName(row);
    }
    zmUnZip->setFSpecArgs(specs);

    extractGuarded();

    if (HasErrors) {
        setBarPosition(pbCurrent, 1);
        setBarPosition(pbTotal, 1);
        TfrmFKErrors::showErrors(this, ErrorLines);
        CurrentStep = 1;
        ShowStep();
    } else {
        NextStep();
    }
}

void TQVFKunzip::extractGuarded()
{
    setRunning(true);
    zmUnZip->Extract();
    setRunning(false);
    if (m_hasPendingZipFileName) {
        m_hasPendingZipFileName = false;
        setZipFileName(std::exchange(m_pendingZipFileName, QString()));
    }
}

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
}

void TQVFKunzip::zmUnZipProgress(ProgressType kind, const QString &fileName, qint64 fileSize)
{
    switch (kind) {
    case FileStart: {
        lblZippedFilename->setText(fileName);
        pbCurrent->setRange(1, 10);
        m_currentStepSize = 1;
        pbCurrent->setValue(1);
        const qint64 chunks = fileSize / kFileBarChunk;
        pbCurrent->setMaximum(chunks > 1 ? clampToInt(chunks) : 1);
        if (fileSize < kFileBarChunk)
            setBarPosition(pbCurrent, qint64(pbCurrent->value()) + m_currentStepSize);
        ++FilesDone;
        setBarPosition(pbTotal, FilesDone);
        break;
    }
    case BytesDone:
        BytesSoFar += fileSize;
        if (TotalBytes != 0) {
            // Rounded to the nearest, halves to even (the default rounding mode).
            const long double share = (long double)BytesSoFar * 10000.0L / (long double)TotalBytes;
            const long double rounded = std::nearbyint(share);
            const long double limit = (long double)std::numeric_limits<qint64>::max() / 2;
            setBarPosition(pbCurrent, qint64(qBound(-limit, rounded, limit)) + 1);
        } else {
            setBarPosition(pbCurrent, 10001);
        }
        break;
    case BatchEnd:
        lblZippedFilename->clear();
        setBarPosition(pbCurrent, 1);
        setBarPosition(pbTotal, 1);
        break;
    case FileTotal:
        pbTotal->setMaximum(clampToInt(fileSize));
        setBarPosition(pbTotal, 1);
        break;
    case ByteTotal:
        TotalBytes = fileSize;
        BytesSoFar = 0;
        break;
    }
    QCoreApplication::processEvents();
}

void TQVFKunzip::zmUnZipMessage(int errCode, const QString &message)
{
    if (errCode == 0)
        return;
    HasErrors = true;
    ErrorLines << message;
}

void TQVFKunzip::btnUnzipToFolderClick()
{
    if (m_running)
        return;
    CurrentStep = 2;
    ShowStep();
}

void TQVFKunzip::btnNextClick()
{
    if (m_running)
        return;
    NextStep();
}

void TQVFKunzip::btnBackClick()
{
    if (m_running)
        return;
    switch (CurrentStep) {
    case 1:
        leaveWizard(false);  // the owner may delete the panel now
        return;
    case 4:
        CurrentStep = 2;
        break;
    default:
        --CurrentStep;
        break;
    }
    ShowStep();
}

void TQVFKunzip::btnCloseClick()
{
    if (m_running)
        return;
    leaveWizard(true);  // the owner may delete the panel now
}

void TQVFKunzip::btnBrowseDestFolderClick()
{
    if (m_running)
        return;
    const QString typed = txtDestFolder->text();
    QString start = m_browseFolder;
    if (FolderExists(typed))
        start = typed;
    else if (FolderExists(MyZipFilesFolder()))
        start = MyZipFilesFolder();
    if (!start.isEmpty())
        m_browseFolder = start;
    const QString chosen = dialogs().chooseFolder(this, QStringLiteral("Browse For Destination Folder"), start);
    if (chosen.isEmpty())
        return;
    m_browseFolder = chosen;
    txtDestFolder->setText(QDir::toNativeSeparators(chosen));
}

void TQVFKunzip::btnCancelClick()
{
    zmUnZip->setCancelRequested(true);
}

void TQVFKunzip::btnOpenZipFolderClick()
{
    if (m_running)
        return;
    const QString folder = zmUnZip->ExtrBaseDir();
    if (FolderExists(folder))
        ShellOpen(this, folder, {}, {}, ShowMode::NoActivate);
    else
        dialogs().plainMessage(this, QStringLiteral("Error! Could not find folder!\n\n") + folder);
}

void TQVFKunzip::imgAdClick()
{
    ShellOpen(this, siteSettings().HostingSiteUrl, {}, {}, ShowMode::Normal);
}

bool TQVFKunzip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgAd && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && imgAd->rect().contains(mouse->position().toPoint())) {
            imgAdClick();
            return true;
        }
    }
    return TBox::eventFilter(watched, event);
}

}  // namespace qvzip
