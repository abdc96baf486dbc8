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
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace qvzip {

// Proposes the first free name in the default folder. The plain name is tried first, then numbered
// ones: if MyZipFile.zip and MyZipFile1.zip both exist, n = 1 yields a taken name, n = 2 yields
// MyZipFile2.zip and the loop ends. The folder is also kept as the starting point for the Browse
// dialog.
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
    // Only what the file system itself refuses: "?", "*", "<" and the like are
    // ordinary characters in a Linux file name. The separator cannot reach here, as
    // it splits the name from its folder.
    if (fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return true;
    if (fileName.contains(QChar(0)) || fileName.contains(QLatin1Char('/')))
        return true;
    return QFile::encodeName(fileName).size() > kLongestFileName;
}

QString TQVFKzip::resolvedZipFileName(const QString &typed) const
{
    // A bare or relative name is meant in the folder the wizard proposed, not in
    // whatever folder the program happens to be started from.
    if (typed.trimmed().isEmpty() || QDir::isAbsolutePath(typed) || typed.startsWith(QLatin1Char('~')))
        return typed;
    const QString folder = m_zipOpenFolder.isEmpty() ? WithTrailingBackslash(DefaultZipFolder()) : m_zipOpenFolder;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder).absoluteFilePath(typed)));
}

bool TQVFKzip::ValidateZipFileName(const QString &typed)
{
    // Without a name there is no folder to ask about, and nothing to create.
    if (zippath::namePart(typed).trimmed().isEmpty()) {
        dialogs().plainMessage(this, QStringLiteral("Please enter a name for the Zip file."));
        return false;
    }
    const QString name = resolvedZipFileName(typed);
    if (name != typed)
        txtZipFileName->setText(name);  // the user sees where the Zip file will be
    if (QFileInfo(name).isFile())
        return true;  // the run adds to the existing archive

    const QString fileName = zippath::namePart(name);
    if (HasInvalidFileNameChars(fileName)) {
        const QString text = QStringLiteral("The file name ") + QLatin1Char('"') + fileName + QLatin1Char('"')
                           + QStringLiteral(" cannot be used.") + QStringLiteral("\r\n\r\n")
                           + QStringLiteral("A file name may not be \".\" or \"..\", and may be at most %1 bytes "
                                            "long.")
                                 .arg(kLongestFileName);
        dialogs().message(this, {QStringLiteral("Invalid File Name"), text, DialogIcon::Warning, DialogButton::Ok});
        return false;
    }

    const QString folder = zippath::folderWithoutSeparator(name);
    if (!FolderExists(folder) && !EnsureFolderExists(this, folder))
        return false;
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
        lblStepCaption->setText(m_addedToExisting ? QStringLiteral("Your files have been added to the Zip file!")
                                                  : QStringLiteral("Your Zip file has been created!"));
        lblStepCaption->setAlignment(Qt::AlignCenter);
        // Finish leaves the wizard for the main menu, as the step's text says.
        btnNext->setText(QStringLiteral("&Finish"));
        btnNext->setEnabled(true);
        break;
    default:
        break;
    }
    // Step 4 took its field before the run, and the run's end chose where the focus went.
    if (m_currentStep != 4)
        focusStepField();
}

// Going from step 3 to step 4 runs RunZipping inside ShowStep, so this call returns only after
// RunZipping does.
void TQVFKzip::AdvanceStep()
{
    ++m_currentStep;
    ShowStep();
}

void TQVFKzip::StepBack()
{
    --m_currentStep;
    ShowStep();
    // Must follow ShowStep. Step 1 does not set the state of Next itself, so leaving step 2 with
    // an empty list would otherwise keep the button disabled there.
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
    case 5:
        leaveWizard(false);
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
        // Step 4 is skipped on the way back, because showing it would start another run. Step 3
        // enables Next itself, so StepBack is not needed.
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
    // An empty result means nothing was chosen, and the name already in the box stays.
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
    focusDefaultAfterChoosing(!chosen.isEmpty());
}

void TQVFKzip::focusDefaultAfterChoosing(bool chose)
{
    // With files in the list, the next Enter goes on to Next rather than opening the
    // dialog again.
    if (chose && btnNext->isEnabled())
        btnNext->setFocus(Qt::OtherFocusReason);
    updateDefaultButton();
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
    focusDefaultAfterChoosing(!chosen.isEmpty());
}

void TQVFKzip::btnRemoveSelectedFilesClick()
{
    // The index moves on only past a kept row, since removing row i shifts the next one into its
    // place. With A, B, C and the first two selected, A and then B are removed at index 0, and C
    // is kept.
    for (int i = 0; i < lvFiles->topLevelItemCount();) {
        QTreeWidgetItem *row = lvFiles->topLevelItem(i);
        // takeTopLevelItem hands ownership to the caller, so the row has to be deleted here.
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
