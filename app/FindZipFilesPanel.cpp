/*
 * Takes a name pattern and a start folder from two boxes, runs TFindFile over them inside the
 * button's click, and lists the matches as rows of name and folder. The search's callbacks add the
 * rows and let waiting events through, which is how the same button can act as Stop meanwhile. The
 * button's caption is the state: SetFindControlsEnabled writes it and FindNowClick reads it to
 * choose between starting and stopping. Opening a row joins its two columns into a path and passes
 * a ".zip" one to OnOpenZipFile, which the owner sets.
 */
#include "FindZipFilesPanel.h"

#include "DialogService.h"
#include "SharedRoutines.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvzip {

namespace {
// Compared as well as shown: FindNowClick takes a caption equal to kStop as the sign of a running
// search.
const QString kFind = QStringLiteral("&Find");
const QString kStop = QStringLiteral("Stop");
}  // namespace

FindZipFilesPanel::FindZipFilesPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlFindZipFiles"));
    setMinimumSize(kWidth, kHeight);

    lblNamed = new QLabel(QStringLiteral("&Named:"), this);
    lblNamed->setObjectName(QStringLiteral("lblNamed"));
    txtFindFileNamed = new QLineEdit(QStringLiteral("*.zip"), this);
    txtFindFileNamed->setObjectName(QStringLiteral("txtFindFileNamed"));
    txtFindFileNamed->setFixedWidth(123);
    lblNamed->setBuddy(txtFindFileNamed);

    chkSubFolders = new QCheckBox(QStringLiteral("&Search Sub-Folders"), this);
    chkSubFolders->setObjectName(QStringLiteral("chkSubFolders"));
    chkSubFolders->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);  // never cut its caption

    btnFindNow = new QPushButton(kFind, this);
    btnFindNow->setObjectName(QStringLiteral("btnFindNow"));
    // Wide enough for either caption, so the button keeps its width when they change: a text 52
    // pixels wide gives 60, one of 71 gives 71.
    btnFindNow->setFixedWidth(std::max(60, btnFindNow->fontMetrics().horizontalAdvance(QStringLiteral("Find Stop"))));

    lblLookIn = new QLabel(QStringLiteral("&Look In:"), this);
    lblLookIn->setObjectName(QStringLiteral("lblLookIn"));
    txtLookIn = new QLineEdit(this);
    txtLookIn->setObjectName(QStringLiteral("txtLookIn"));
    lblLookIn->setBuddy(txtLookIn);

    btnBrowseFolder = new QToolButton(this);
    btnBrowseFolder->setObjectName(QStringLiteral("btnBrowseFolder"));
    btnBrowseFolder->setAutoRaise(true);
    btnBrowseFolder->setIcon(QIcon(QStringLiteral(":/images/browse.svg")));
    btnBrowseFolder->setToolTip(QStringLiteral("Browse For Folder"));

    lvFiles = new QTreeWidget(this);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setColumnCount(2);
    lvFiles->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Path")});
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setUniformRowHeights(true);
    lvFiles->header()->setStretchLastSection(true);
    lvFiles->setColumnWidth(0, 100);
    // The selection stays visible when the list loses the focus.
    QPalette pal = lvFiles->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    lvFiles->setPalette(pal);

    Label3 = new QLabel(QStringLiteral("Double-Click a File to Open It"), this);
    Label3->setObjectName(QStringLiteral("Label3"));

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(lblNamed, 0, 0);
    grid->addWidget(txtFindFileNamed, 0, 1);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(chkSubFolders);
    findRow->addStretch(1);
    findRow->addWidget(btnFindNow);
    grid->addLayout(findRow, 0, 2, 1, 2);
    grid->addWidget(lblLookIn, 1, 0);
    grid->addWidget(txtLookIn, 1, 1, 1, 2);
    grid->addWidget(btnBrowseFolder, 1, 3);
    // Column 2 takes the spare width. The Look In box spans it, so that box grows with the panel
    // while the Named box stays fixed.
    grid->setColumnStretch(2, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->addLayout(grid);
    layout->addWidget(lvFiles, 1);
    layout->addWidget(Label3);

    connect(btnFindNow, &QPushButton::clicked, this, &FindZipFilesPanel::FindNowClick);
    connect(txtFindFileNamed, &QLineEdit::returnPressed, this, &FindZipFilesPanel::FindNowClick);
    connect(txtLookIn, &QLineEdit::returnPressed, this, &FindZipFilesPanel::FindNowClick);
    connect(btnBrowseFolder, &QToolButton::clicked, this, &FindZipFilesPanel::browseFolder);
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelectedFile(); });
    lvFiles->installEventFilter(this);  // Enter on a found file opens it too

    QWidget::setTabOrder(txtFindFileNamed, chkSubFolders);
    QWidget::setTabOrder(chkSubFolders, btnFindNow);
    QWidget::setTabOrder(btnFindNow, txtLookIn);
    QWidget::setTabOrder(txtLookIn, btnBrowseFolder);
    QWidget::setTabOrder(btnBrowseFolder, lvFiles);

    // Shows the progress of the search in the Look In box, over the user's own text; FindNowClick
    // puts that back afterwards. The last argument is left alone, so the panel asks for no folder
    // to be skipped.
    FindFile1.OnNewFolder = [this](TFindFile *, const QString &folder, bool &) { txtLookIn->setText(folder); };
    FindFile1.OnFound = [this](TFindFile *, const QString &folder, const QFileInfo &entry) {
        addFoundRow(folder, entry.fileName());
        // The search runs inside the click on "&Find"; this is where Stop, Back and
        // repainting get their turn.
        QApplication::processEvents();
    };
}

FindZipFilesPanel::~FindZipFilesPanel()
{
    FindFile1.Stop();
}

// The main window ties its own Tab chain to this field and to lastField(), so both must match the
// ends of the order set in the constructor.
QWidget *FindZipFilesPanel::firstField() const
{
    return txtFindFileNamed;
}

QWidget *FindZipFilesPanel::lastField() const
{
    return lvFiles;
}

bool FindZipFilesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvFiles && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && lvFiles->currentItem()) {
            // The current row need not be a selected one, and OpenSelectedFile goes by the
            // selection.
            if (!lvFiles->currentItem()->isSelected())
                lvFiles->currentItem()->setSelected(true);
            OpenSelectedFile();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The panel does not own these buttons, so they must live as long as it may enable or disable
// them. Either may be null and is then passed over.
void FindZipFilesPanel::setOuterButtons(QPushButton *back, QPushButton *exit)
{
    m_back = back;
    m_exit = exit;
}

void FindZipFilesPanel::prepareToShow()
{
    SetFindControlsEnabled(true);
    txtLookIn->setText(DefaultZipFolder());
}

void FindZipFilesPanel::SetFindControlsEnabled(bool enabled)
{
    // The casts give the list one element type. The Find button is not in it, since it has to stay
    // usable as Stop; the check box can stay enabled because its state is copied before the search
    // starts.
    for (QWidget *w : {static_cast<QWidget *>(lblNamed), static_cast<QWidget *>(lblLookIn),
                       static_cast<QWidget *>(txtFindFileNamed), static_cast<QWidget *>(txtLookIn),
                       static_cast<QWidget *>(btnBrowseFolder), static_cast<QWidget *>(m_exit),
                       static_cast<QWidget *>(m_back)}) {
        if (w)
            w->setEnabled(enabled);
    }
    btnFindNow->setText(enabled ? kFind : kStop);
}

void FindZipFilesPanel::StopSearch()
{
    FindFile1.Stop();
}

void FindZipFilesPanel::FindNowClick()
{
    // This click comes in through processEvents() while an outer FindNowClick is still inside
    // Execute(). It only leaves the request; the outer call does its own tidying once the search
    // has returned.
    if (btnFindNow->text() == kStop) {
        FindFile1.Stop();
        SetFindControlsEnabled(true);
        return;
    }
    lvFiles->clear();
    FindFile1.Subfolders = chkSubFolders->isChecked();
    QString error;
    // The folder is tested first, so with both boxes wrong only the folder is reported. Leaving
    // here is before the controls are disabled, so nothing has to be undone.
    if (!FindFile1.setLocation(txtLookIn->text(), &error) || !FindFile1.setFilename(txtFindFileNamed->text(), &error)) {
        reportError(window(), error);
        return;
    }
    // OnNewFolder overwrites the box: with "/data" typed it may show "/data/a/b" at the end, and
    // "/data" is put back.
    const QString typedFolder = txtLookIn->text();
    SetFindControlsEnabled(false);
    FindFile1.Execute();
    SetFindControlsEnabled(true);
    txtLookIn->setText(typedFolder);
}

void FindZipFilesPanel::addFoundRow(const QString &folder, const QString &name)
{
    auto *row = new QTreeWidgetItem(lvFiles, {name, folder});
    row->setToolTip(1, folder);
}

void FindZipFilesPanel::OpenSelectedFile()
{
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem *row = selected.constFirst();
    const QString path = WithTrailingBackslash(row->text(1)) + row->text(0);
    // Needed because the pattern is free: a search for "*.txt" lists files that are no archives.
    // Letter case does not count, so "A.ZIP" passes.
    if (ExtractFileExt(path).toLower() != QLatin1String(".zip")) {
        dialogs().message(window(), {QStringLiteral("Not a Zip File"),
                                     QStringLiteral("The following file is not a * .ZIP file:\r\n\r\n") + path
                                         + QStringLiteral("\r\n\r\n") + QStringLiteral("Only ")
                                         + QStringLiteral(" * .ZIP files can be Un-zipped."),
                                     DialogIcon::Warning, DialogButton::Ok});
        return;
    }
    if (OnOpenZipFile)
        OnOpenZipFile(path);
}

void FindZipFilesPanel::browseFolder()
{
    const QString current = txtLookIn->text();
    // A folder that does not exist is not offered as the start; the dialog gets an empty one
    // instead.
    const QString start = FolderExists(current) ? current : QString();
    // An empty answer leaves the box as it was.
    const QString chosen = dialogs().chooseFolder(window(), QStringLiteral("Select a Folder to Look In"), start);
    if (!chosen.isEmpty())
        txtLookIn->setText(QDir::toNativeSeparators(chosen));
}

}  // namespace qvzip
