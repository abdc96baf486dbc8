#include "FTPDir.h"

#include "DialogService.h"
#include "FtpIcons.h"
#include "FtpListing.h"
#include "Profile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace qvzip {

namespace {

// Design size of the client area at 96 dpi; the layout may grow with the font.
constexpr QSize kClientSize(425, 278);
constexpr int kItemHeight = 15;

const QString kTryAnother = QStringLiteral(" Please select another folder name.");

// Shows the chain in the drop-down list as a staircase, each folder under its parent.
class ChainDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted(option);
        shifted.rect.setLeft(option.rect.left() + indent(option, index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(option, index);
        size.setHeight(qMax(size.height(), kItemHeight));
        return size;
    }

private:
    static int indent(const QStyleOptionViewItem &option, const QModelIndex &index)
    {
        return index.data(TFTPDirFrm::IndentRole).toInt() * option.fontMetrics.height() * 2 / 3;
    }
};

// The hourglass for as long as it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}  // namespace

TFTPDirFrm::TFTPDirFrm(FtpSession &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TFTPDirFrm"));
    setWindowTitle(QStringLiteral("Select the Host Folder"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(false);
    createControls();
    layOut();
    connectControls();
}

void TFTPDirFrm::createControls()
{
    cbFolders = new QComboBox(this);
    cbFolders->setObjectName(QStringLiteral("cbFolders"));
    cbFolders->setItemDelegate(new ChainDelegate(cbFolders));
    cbFolders->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbFolders->setMinimumContentsLength(12);

    Label1 = new QLabel(QStringLiteral("Look &in:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setBuddy(cbFolders);

    btnUpLevel = new QToolButton(this);
    btnUpLevel->setObjectName(QStringLiteral("btnUpLevel"));
    btnUpLevel->setAutoRaise(true);
    btnUpLevel->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    btnUpLevel->setToolTip(QStringLiteral("Up One Level"));
    btnUpLevel->setAccessibleName(QStringLiteral("Up One Level"));

    btnMkDir = new QToolButton(this);
    btnMkDir->setObjectName(QStringLiteral("btnMkDir"));
    btnMkDir->setAutoRaise(true);
    btnMkDir->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    btnMkDir->setText(QStringLiteral("Create Folder"));
    btnMkDir->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnMkDir->setToolTip(QStringLiteral("Create New Folder"));

    lvFolders = new QListWidget(this);
    lvFolders->setObjectName(QStringLiteral("lvFolders"));
    lvFolders->setViewMode(QListView::ListMode);
    lvFolders->setFlow(QListView::TopToBottom);
    lvFolders->setWrapping(true);
    lvFolders->setResizeMode(QListView::Adjust);
    lvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvFolders->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The chosen folder stays marked while the buttons have the focus.
    QPalette keepSelection = lvFolders->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        keepSelection.setColor(QPalette::Inactive, role, keepSelection.color(QPalette::Active, role));
    lvFolders->setPalette(keepSelection);
    lvFolders->installEventFilter(this);

    txtHostDir = new QLineEdit(this);
    txtHostDir->setObjectName(QStringLiteral("txtHostDir"));
    txtHostDir->setReadOnly(true);
    txtHostDir->setToolTip(QStringLiteral("Displays the current selected host folder path"));

    Label2 = new QLabel(QStringLiteral("&Selected Host Folder Path"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setBuddy(txtHostDir);

    lblListCut = new QLabel(QStringLiteral("Only the first %1 folders are listed.")
                                .arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(MaxListingFolders)),
                            this);
    lblListCut->setObjectName(QStringLiteral("lblListCut"));
    lblListCut->setWordWrap(true);
    lblListCut->hide();

    btnOk = new QPushButton(QStringLiteral("&Open"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);
}

void TFTPDirFrm::layOut()
{
    auto *chain = new QHBoxLayout;
    chain->addWidget(Label1);
    chain->addWidget(cbFolders, 1);
    chain->addWidget(btnUpLevel);
    chain->addWidget(btnMkDir);

    // The note about a cut listing takes the room left of the buttons, so showing it
    // does not change the window's size.
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblListCut, 1);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *main = new QVBoxLayout(this);
    main->addLayout(chain);
    main->addWidget(lvFolders, 1);
    main->addSpacing(4);
    main->addWidget(Label2);
    main->addWidget(txtHostDir);
    main->addSpacing(4);
    main->addLayout(buttons);

    setTabOrder(cbFolders, btnUpLevel);
    setTabOrder(btnUpLevel, btnMkDir);
    setTabOrder(btnMkDir, lvFolders);
    setTabOrder(lvFolders, txtHostDir);
    setTabOrder(txtHostDir, btnOk);
    setTabOrder(btnOk, btnCancel);

    ensurePolished();
    main->activate();
    setFixedSize(minimumSizeHint().expandedTo(kClientSize));
    // Centred on the screen, also when the upload dialog, its parent, sits elsewhere.
    if (const QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());
}

void TFTPDirFrm::connectControls()
{
    connect(cbFolders, &QComboBox::activated, this, &TFTPDirFrm::cbFoldersChosen);
    connect(btnUpLevel, &QToolButton::clicked, this, &TFTPDirFrm::btnUpLevelClick);
    connect(btnMkDir, &QToolButton::clicked, this, &TFTPDirFrm::btnMkDirClick);
    connect(lvFolders, &QListWidget::itemDoubleClicked, this, &TFTPDirFrm::enterSelectedFolder);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkCancelClick(true); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnOkCancelClick(false); });
}

void TFTPDirFrm::SetPath(const QString &path)
{
    CurrentPath = path;
    if (!CurrentPath.isEmpty() && !CurrentPath.endsWith(QLatin1Char('/')))
        CurrentPath += QLatin1Char('/');
    txtHostDir->setText(CurrentPath);

    cbFolders->clear();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QIcon closed = FtpIcon(FtpImage::ClosedFolder);
    const QIcon open = FtpIcon(FtpImage::OpenFolder);
    for (int i = 0; i < parts.size(); ++i) {
        cbFolders->addItem(i == parts.size() - 1 ? open : closed, parts.at(i));
        cbFolders->setItemData(i, i, IndentRole);
    }
    CurrentLevel = int(parts.size()) - 1;
    cbFolders->setCurrentIndex(CurrentLevel);
}

void TFTPDirFrm::LoadListing(const QString &listingFile, bool mlsd)
{
    WaitCursor wait;
    QFile file(listingFile);
    if (!file.open(QIODevice::ReadOnly)) {
        dialogs().message(this, {windowTitle(), QStringLiteral("Could not load directory list."), DialogIcon::Warning,
                                 DialogButton::Ok, DialogButton::Ok});
        return;
    }
    if (file.atEnd())
        return;
    // Read as it streams in: only the names shown are kept, however long the listing.
    const FolderListing listing = ReadListingFolders(file, mlsd ? ListingFormat::Mlsd : ListingFormat::List);
    lvFolders->clear();
    const QIcon closed = FtpIcon(FtpImage::ClosedFolder);
    for (const QString &name : listing.names)
        lvFolders->addItem(new QListWidgetItem(closed, name));
    lblListCut->setVisible(listing.cut);
}

void TFTPDirFrm::cbFoldersChosen(int position)
{
    btnUpLevel->setEnabled(position > 0);
    moveTo(position);
}

// Each move is a CWD relative to where the session last went: parent steps up the
// chain, the absolute path of the item down it.
void TFTPDirFrm::moveTo(int position)
{
    if (position < 0 || position == CurrentLevel)
        return;
    QString path;
    if (position < CurrentLevel) {
        path = QStringLiteral("../").repeated(CurrentLevel - position);
    } else {
        path = QStringLiteral("/");
        for (int i = 0; i <= position; ++i)
            path += cbFolders->itemText(i) + QLatin1Char('/');
    }
    CurrentLevel = position;
    m_session.ChangeFolder(path);
}

void TFTPDirFrm::btnUpLevelClick()
{
    const int chosen = cbFolders->currentIndex();
    if (chosen > 0) {
        cbFolders->setCurrentIndex(chosen - 1);
        moveTo(chosen - 1);
    }
    btnUpLevel->setEnabled(cbFolders->currentIndex() > 0);
}

void TFTPDirFrm::btnMkDirClick()
{
    const std::optional<QString> typed = dialogs().inputText(this, QStringLiteral("New Folder"),
                                                             QStringLiteral("Select a new folder name"),
                                                             QStringLiteral("new"));
    if (!typed || typed->isEmpty())
        return;
    QString name = *typed;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (folderNameRefused(name))
        return;
    m_session.SetPendingFolderName(name);
    m_session.SetSessionMode(FtpSessionMode::CreatingFolder);
    m_session.CreateFolder(name);
}

// Shows why a new folder cannot have the name, if it cannot.
bool TFTPDirFrm::folderNameRefused(const QString &name)
{
    QString problem;
    if (name.contains(QRegularExpression(QStringLiteral("[\"*/:<>?\\\\]")))) {
        problem = RefusedNameMessage(QStringLiteral("folder"));
    } else {
        for (int i = 0; i < lvFolders->count() && problem.isEmpty(); ++i) {
            if (lvFolders->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
                problem = QStringLiteral("The folder \"%1\" already exists.").arg(name);
        }
    }
    if (problem.isEmpty())
        return false;
    dialogs().message(this, {windowTitle(), problem + kTryAnother, DialogIcon::Information, DialogButton::Ok,
                             DialogButton::Ok});
    return true;
}

void TFTPDirFrm::enterSelectedFolder()
{
    const QList<QListWidgetItem *> selected = lvFolders->selectedItems();
    if (!selected.isEmpty())
        m_session.ChangeFolder(selected.first()->text());
}

void TFTPDirFrm::btnOkCancelClick(bool open)
{
    // The session may drop this window while it handles the hand-back.
    const QPointer<TFTPDirFrm> self(this);
    if (!open) {
        m_session.SetSessionMode(FtpSessionMode::Ending);
        m_session.Disconnect();
    } else if (m_session.ControlConnected()) {
        m_session.SetBrowserActive(false);
        TProfile &profile = CurrentProfile();
        profile.HostDirName = CurrentPath;
        // The server is in the folder already: the upload goes on, but the user learns
        // that the next one will not start there.
        if (QString error; !profile.Save(profile.Name, &error))
            reportError(this, error);
        m_session.ContinueUpload();
    }
    if (self)
        close();
}

void TFTPDirFrm::reject()
{
    close();
}

void TFTPDirFrm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_session.SetBrowserActive(isVisible());
}

// The title bar's button only hides the window: the connection stays open and idle.
void TFTPDirFrm::closeEvent(QCloseEvent *event)
{
    m_session.SetBrowserActive(false);
    event->accept();
}

void TFTPDirFrm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Enter on a folder goes into it, as a double-click does, instead of pressing "&Open".
bool TFTPDirFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvFolders && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !lvFolders->selectedItems().isEmpty()) {
            enterSelectedFolder();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qvzip

#include "moc_FTPDir.cpp"
