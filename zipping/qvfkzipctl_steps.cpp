// The zipping wizard's step machine, the archive-name checks, the file list and the
// files dropped on the panel.

#include "qvfkzipctl.h"

#include "DialogService.h"
#include "LocalFileDrops.h"
#include "SharedRoutines.h"
#include "ZipPathParts.h"

#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace qvzip {

void TQVFKzip::SetDefaultZipFileName()
{
    const QString folder = WithTrailingBackslash(DefaultZipFolder());
    m_zipOpenFolder = folder;
    QString name = folder + QStringLiteral("MyZipFile.zip");
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = folder + QStringLiteral("MyZipFile%1.zip").arg(n);
    txtZipFileName->setText(name);
}

bool TQVFKzip::HasInvalidFileNameChars(const QString &fileName)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : fileName) {
        if (forbidden.contains(c))
            return true;
    }
    return false;
}

bool TQVFKzip::ValidateZipFileName(const QString &name)
{
    // Without a name there is no folder to ask about, and nothing to create.
    if (zippath::namePart(name).trimmed().isEmpty()) {
        dialogs().plainMessage(this, QStringLiteral("Please enter a name for the Zip file."));
        return false;
    }
    if (QFileInfo(name).isFile())
        return true;  // the run adds to the existing archive

    const QString folder = zippath::folderWithoutSeparator(name);
    if (!FolderExists(folder) && !EnsureFolderExists(this, folder))
        return false;

    const QString fileName = zippath::namePart(name);
    if (HasInvalidFileNameChars(fileName)) {
        const QString text = QStringLiteral("The file name ") + QLatin1Char('"') + fileName + QLatin1Char('"')
                           + QStringLiteral(" contains invalid characters.") + QStringLiteral("\r\n\r\n")
                           + QStringLiteral("Please ")
                           + QStringLiteral("ensure it does not contain invalid characters such as:")
                           + QStringLiteral("\r\n\r\n") + QStringLiteral("? ") + QStringLiteral(" * ")
                           + QLatin1Char('"') + QStringLiteral(" / \\ : > < |");
        dialogs().message(this, {QStringLiteral("Invalid File Name"), text, DialogIcon::Warning, DialogButton::Ok});
        return false;
    }
    return true;
}

void TQVFKzip::ShowStep()
{
    stepPages->setCurrentIndex(m_currentStep - 1);
    lblStepCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    btnNext->setText(QStringLiteral("&Next"));

    switch (m_currentStep) {
    case 1:
        lblStepCaption->setText(QStringLiteral("Step 1 - Select a File Name for Your Zip File"));
        break;
    case 2:
        lblStepCaption->setText(QStringLiteral("Step 2 - Select Files to Add to Your Zip File"));
        updateNextForFileList();
        break;
    case 3:
        lblStepCaption->setText(QStringLiteral("Step 3 - Select the Options for Your Zip File"));
        btnNext->setText(QStringLiteral("&Finish"));
        btnNext->setEnabled(true);
        offerEncryptionOfArchive(txtZipFileName->text());
        break;
    case 4:
        lblStepCaption->setText(QStringLiteral("Step 4 - Zipping files..."));
        btnNext->setEnabled(false);
        btnCancel->setEnabled(true);
        focusStepField();
        RunZipping();
        break;
    case 5:
        lblStepCaption->setText(QStringLiteral("Your Zip file has been created!"));
        lblStepCaption->setAlignment(Qt::AlignCenter);
        btnNext->setText(QStringLiteral("&Finish"));
        btnNext->setEnabled(false);
        break;
    default:
        break;
    }
    // Step 4 took its field before the run, and the run's end chose where the focus went.
    if (m_currentStep != 4)
        focusStepField();
}

void TQVFKzip::AdvanceStep()
{
    ++m_currentStep;
    ShowStep();
}

void TQVFKzip::StepBack()
{
    --m_currentStep;
    ShowStep();
    btnNext->setEnabled(true);
}

void TQVFKzip::btnNextClick()
{
    // The buttons are disabled during a run; a click queued before that must not
    // start a second one.
    if (m_running)
        return;
    switch (m_currentStep) {
    case 1:
        if (ValidateZipFileName(txtZipFileName->text()))
            AdvanceStep();
        else
            txtZipFileName->setFocus();
        break;
    case 2:
    case 3:
        AdvanceStep();
        break;
    default:
        break;
    }
}

void TQVFKzip::btnBackClick()
{
    if (m_running)
        return;
    switch (m_currentStep) {
    case 1:
        leaveWizard(false);
        break;
    case 5:
        m_currentStep = 3;
        ShowStep();
        break;
    default:
        StepBack();
        break;
    }
}

void TQVFKzip::btnCloseClick()
{
    if (m_running)
        return;
    leaveWizard(true);
}

void TQVFKzip::btnBrowseZipFileClick()
{
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.folder = m_zipOpenFolder;
    request.filter = QStringLiteral("Zip Files (*.zip)");
    request.defaultSuffix = QStringLiteral("zip");
    request.fileMustExist = false;  // a new archive in an existing folder is fine
    request.showHidden = true;
    const QString chosen = dialogs().openFile(this, request);
    if (!chosen.isEmpty())
        txtZipFileName->setText(chosen);
}

void TQVFKzip::AddFileEntry(const QString &path)
{
    QString entry = path;
    if (!entry.contains(QLatin1String("*.*"))) {
        const QString longForm = LongPathOf(entry);
        if (!longForm.isEmpty())
            entry = longForm;
        // A folder (given on the command line, dropped, or chosen) is listed the way a
        // whole folder is: its own row "*.*", which the run takes with its subfolders.
        if (!longForm.isEmpty() && QFileInfo(longForm).isDir())
            entry = WithTrailingBackslash(longForm) + QStringLiteral("*.*");
    }
    auto *row = new QTreeWidgetItem({zippath::namePart(entry), zippath::folderPart(entry)});
    lvFiles->addTopLevelItem(row);
}

void TQVFKzip::updateNextForFileList()
{
    btnNext->setEnabled(lvFiles->topLevelItemCount() > 0);
    updateDefaultButton();
}

void TQVFKzip::btnAddFilesClick()
{
    if (m_selectFilesFolder.isEmpty())
        m_selectFilesFolder = zippath::folderPart(txtZipFileName->text());
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.folder = m_selectFilesFolder;
    request.filter = QStringLiteral("All Files (*)");
    request.showHidden = true;
    const QStringList chosen = dialogs().openFiles(this, request);
    if (!chosen.isEmpty()) {
        m_selectFilesFolder = zippath::folderPart(chosen.first());
        for (const QString &file : chosen)
            AddFileEntry(file);
    }
    updateNextForFileList();
}

void TQVFKzip::btnAddFolderClick()
{
    if (m_selectFilesFolder.isEmpty())
        m_selectFilesFolder = zippath::folderPart(txtZipFileName->text());
    const QString chosen = dialogs().chooseFolder(this, QStringLiteral("Add Folder"), m_selectFilesFolder);
    if (!chosen.isEmpty() && FolderExists(chosen)) {
        // The next choice starts beside this folder, where its siblings are.
        m_selectFilesFolder = zippath::folderPart(QDir::cleanPath(chosen));
        AddFileEntry(chosen);
    }
    updateNextForFileList();
}

void TQVFKzip::btnRemoveSelectedFilesClick()
{
    for (int i = 0; i < lvFiles->topLevelItemCount();) {
        QTreeWidgetItem *row = lvFiles->topLevelItem(i);
        if (row->isSelected())
            delete lvFiles->takeTopLevelItem(i);
        else
            ++i;
    }
    updateNextForFileList();
}

void TQVFKzip::addDroppedFiles(const QMimeData *mime)
{
    for (const QString &file : LocalFilePaths(mime)) {
        const QString path = QDir::toNativeSeparators(file);
        if (!path.isEmpty())
            AddFileEntry(path);
    }
    if (m_currentStep == 2)
        updateNextForFileList();
}

void TQVFKzip::dragEnterEvent(QDragEnterEvent *event)
{
    AcceptLocalFileDrag(event);
}

void TQVFKzip::dragMoveEvent(QDragMoveEvent *event)
{
    AcceptLocalFileDrag(event);
}

void TQVFKzip::dropEvent(QDropEvent *event)
{
    if (AcceptLocalFileDrag(event))
        addDroppedFiles(event->mimeData());
}

bool TQVFKzip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvFiles && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        btnRemoveSelectedFilesClick();
        return true;
    }
    // The text boxes take text drops of their own; files dropped on them belong to
    // the panel like files dropped anywhere else.
    if ((watched == txtZipFileName || watched == txtPassword) && AcceptLocalFileDrag(event)) {
        if (event->type() == QEvent::Drop)
            addDroppedFiles(static_cast<QDropEvent *>(event)->mimeData());
        return true;
    }
    return TBox::eventFilter(watched, event);
}

}  // namespace qvzip
