// The unzipping wizard's page machine, its buttons and the contents list.

#include "qvfkunzipctl.h"

#include "ContentsModel.h"
#include "DialogService.h"
#include "SharedRoutines.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyle>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace qvzip {

namespace {

// Unix permission bits as zip tools on Unix store them: the file mode in the high
// half of the external attributes.
bool storedAsUnixProgram(const ZipDirEntry &entry)
{
    constexpr quint8 kHostUnix = 3;
    constexpr quint32 kTypeMask = 0170000, kRegularFile = 0100000, kAnyExecute = 0111;
    if (entry.HostSystem != kHostUnix)
        return false;
    // For example 0x81ED0000 gives 0x81ED, octal 0100755: a regular file with execute bits. A
    // folder with mode 040755 has those bits as well, and the type test is what rules it out.
    const quint32 mode = entry.ExternalAttributes >> 16;
    return (mode & kTypeMask) == kRegularFile && (mode & kAnyExecute) != 0;
}

}  // namespace

void TQVFKunzip::LoadContents()
{
    contents->clear();
    m_exeCount = 0;
    m_unixProgramCount = 0;
    m_hasFolders = false;
    m_hasSetupExe = false;
    forgetPassword();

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
        std::vector<ContentsRow> rows;
        rows.reserve(size_t(entries.size()));
        for (const ZipDirEntry &entry : entries) {
            ContentsRow row;
            QString folderPart, namePart;
            ContentsModel::splitStoredName(entry.FileName, &folderPart, &namePart);
            if (!folderPart.isEmpty())
                m_hasFolders = true;
            ContentsModel::splitForRow(entry.FileName, &row.Path, &row.File);
            row.Size = entry.Size64;
            row.Packed = entry.CompressedSize64;
            row.Modified = ContentsModel::decodeDosDateTime(entry.DosDateTime);
            row.Encrypted = entry.isEncrypted();
            row.Aes = entry.isAesEncrypted();
            row.Method = entry.DataMethod;
            const QString lower = row.File.toLower();
            if (lower.endsWith(QLatin1String(".exe")))
                ++m_exeCount;
            else if (storedAsUnixProgram(entry)) {
                row.UnixProgram = true;
                ++m_unixProgramCount;
            }
            if (lower == QLatin1String("setup.exe"))
                m_hasSetupExe = true;
            rows.push_back(std::move(row));
        }
        contents->setRows(std::move(rows));
    }
    fitColumns();
    btnUnzipToFolder->setEnabled(contents->size() > 0);
    btnInstall->setEnabled(m_exeCount + m_unixProgramCount > 0);
    updateDefaultButton();
}

namespace {

// The widest of the longest texts among `count` rows: the longest few by length
// stand for all, so a hundred thousand rows cost no more than a pass over them.
int widestOfLongest(int count, const std::function<const QString &(int)> &text, const QFontMetrics &metrics)
{
    constexpr int kMeasured = 64;
    std::vector<std::pair<qsizetype, int>> lengths;
    lengths.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        lengths.emplace_back(text(i).size(), i);
    const size_t measured = std::min<size_t>(kMeasured, lengths.size());
    std::partial_sort(lengths.begin(), lengths.begin() + qsizetype(measured), lengths.end(),
                      [](const auto &a, const auto &b) { return a.first > b.first; });
    int widest = 0;
    for (size_t i = 0; i < measured; ++i)
        widest = std::max(widest, metrics.horizontalAdvance(text(lengths[i].second)));
    return widest;
}

}  // namespace

void TQVFKunzip::fitColumns()
{
    // Grouped sizes are wider than the design's 60 pixels, and an elided number would
    // be misread. The largest size is the widest text, found without asking the view
    // to measure every row.
    qint64 largestSize = 0, largestPacked = 0;
    bool locks = false;
    for (int i = 0; i < contents->size(); ++i) {
        largestSize = qMax(largestSize, contents->row(i).Size);
        largestPacked = qMax(largestPacked, contents->row(i).Packed);
        locks = locks || contents->row(i).Encrypted;
    }
    const QFontMetrics metrics = lvContents->fontMetrics();
    const int padding = 2 * lvContents->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvContents) + 12;
    // Name and folder as wide as their texts, within bounds (fitNameAndPath).
    m_lockRoom = locks ? lvContents->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, lvContents) + 6 : 0;
    m_fileTextWidth = widestOfLongest(
                          contents->size(), [this](int i) -> const QString & { return contents->row(i).File; }, metrics)
                    + padding;
    m_pathTextWidth = widestOfLongest(
                          contents->size(), [this](int i) -> const QString & { return contents->row(i).Path; }, metrics)
                    + padding;
    fitNameAndPath();
    const auto width = [&](qint64 largest) {
        return qMax(60, metrics.horizontalAdvance(ContentsModel::sizeText(largest)) + padding);
    };
    lvContents->header()->resizeSection(ContentsModel::ColSize, width(largestSize));
    lvContents->header()->resizeSection(ContentsModel::ColPacked, width(largestPacked));
}

void TQVFKunzip::fitNameAndPath()
{
    // As wide as their texts, but a very long name is elided in the middle (its
    // tooltip has it whole) rather than pushing the folder out of sight: when both do
    // not fit the list, the folder keeps at least a third of it.
    constexpr int kWidestText = 320;
    int file = std::clamp(m_fileTextWidth, 100, kWidestText);
    const int path = std::clamp(m_pathTextWidth, 60, kWidestText);
    const int room = lvContents->viewport()->width() - m_lockRoom;
    if (room > 0 && file + path > room)
        file = std::max(100, std::min(file, room - std::min(path, room / 3)));
    lvContents->header()->resizeSection(ContentsModel::ColFile, file + m_lockRoom);
    lvContents->header()->resizeSection(ContentsModel::ColPath, path);
}

void TQVFKunzip::ShowStep()
{
    static QWidget *TQVFKunzip::*const pages[] = {&TQVFKunzip::pnlSelectAction, &TQVFKunzip::pnlUnzip,
                                                  &TQVFKunzip::pnlUnzipProgress, &TQVFKunzip::pnlDone};
    if (m_currentStep < 1 || m_currentStep > 4)
        return;
    stepPages->setCurrentWidget(this->*pages[m_currentStep - 1]);
    btnNext->setText(QStringLiteral("&Next"));
    btnUnzipToFolder->setVisible(m_currentStep == 1);
    btnInstall->setVisible(m_currentStep == 1);
    lblStepCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    switch (m_currentStep) {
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
        chkUseFolderNames->setChecked(m_hasFolders);
        chkUseFolderNames->setEnabled(m_hasFolders);
        break;
    case 3:
        lblStepCaption->setText(QStringLiteral("Un-zipping Files, Please Wait..."));
        btnNext->setText(QStringLiteral("Un-zip It!"));
        focusStepField();
        RunExtraction();
        break;
    case 4:
        lblStepCaption->setText(m_cancelled ? QStringLiteral("Un-zipping Cancelled") : QStringLiteral("Un-zip Complete!"));
        lblStepCaption->setAlignment(Qt::AlignCenter);
        btnNext->setEnabled(false);
        btnNext->hide();
        break;
    }
    // Page 3 took its control before the run, and the run's end has shown another page.
    if (m_currentStep != 3)
        focusStepField();
}

namespace {

// The folder itself or its nearest ancestor that does not exist yet: what creating
// the folder would add. Empty when the folder exists.
QString firstMissingFolder(const QString &folder)
{
    QString missing;
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath()); !at.isEmpty() && !QFileInfo::exists(at);) {
        missing = at;
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    return missing;
}

// Removes `folder` and its parents up to `top`, as long as each is empty.
void removeEmptyFolders(const QString &folder, const QString &top)
{
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath());; at = QFileInfo(at).absolutePath()) {
        if (!QDir().rmdir(at) || at == top || !at.startsWith(top))
            break;
    }
}

}  // namespace

void TQVFKunzip::NextStep()
{
    if (m_currentStep == 2) {
        // Where to, then the password: the questions in the order of the page. A
        // folder made for this run goes again when the password is not given.
        const QString destination = txtDestFolder->text();
        const QString created = firstMissingFolder(destination);
        if (!EnsureFolderExists(this, destination))
            return;
        if (!ensurePassword(rowsToExtract())) {
            if (!created.isEmpty())
                removeEmptyFolders(destination, created);
            return;
        }
    }
    ++m_currentStep;
    ShowStep();
}

bool TQVFKunzip::hasSelection() const
{
    // A view has no selection model until it is given a model.
    return lvContents->selectionModel() && lvContents->selectionModel()->hasSelection();
}

void TQVFKunzip::btnUnzipToFolderClick()
{
    if (m_running)
        return;
    m_currentStep = 2;
    ShowStep();
}

void TQVFKunzip::btnNextClick()
{
    // m_running is also true during a password check, when page 2 is still showing, and not only
    // during the extraction on page 3.
    if (m_running)
        return;
    NextStep();
}

void TQVFKunzip::btnBackClick()
{
    if (m_running)
        return;
    switch (m_currentStep) {
    case 1:
        leaveWizard(false);  // the owner may delete the panel now
        return;
    case 4:
        // Skips page 3, since showing it would start the extraction over again.
        m_currentStep = 2;
        break;
    default:
        --m_currentStep;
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
    // The typed folder comes first, then MyZipFilesFolder, and the folder remembered from the last
    // browse only if neither exists. The destination proposed by LoadContents often does not exist
    // yet.
    if (FolderExists(typed))
        start = typed;
    else if (FolderExists(MyZipFilesFolder()))
        start = MyZipFilesFolder();
    if (!start.isEmpty())
        m_browseFolder = start;
    const QString chosen = dialogs().chooseFolder(this, QStringLiteral("Browse For Destination Folder"), start);
    // An empty answer leaves the destination as typed.
    if (chosen.isEmpty())
        return;
    m_browseFolder = chosen;
    txtDestFolder->setText(QDir::toNativeSeparators(chosen));
}

}  // namespace qvzip
