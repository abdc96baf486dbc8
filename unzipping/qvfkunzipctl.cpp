// The unzipping wizard's panel: its four step pages, built once when the panel is
// created, and the archive component. The page machine and the contents list are in
// qvfkunzipctl_steps.cpp, the runs and the closing page in qvfkunzipctl_run.cpp.

#include "qvfkunzipctl.h"

#include "ContentsModel.h"
#include "DialogService.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

namespace qvzip {

namespace {

// Draws an SVG resource into a transparent pixmap as large as fits in size with the drawing's own
// proportions. A resource that does not load gives a null pixmap, so the label or button using it
// simply shows no picture.
QPixmap svgPixmap(const QString &resource, const QSize &size)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return {};
    QSize target = renderer.defaultSize();
    // The result can be smaller than the box in one direction: a 200 by 100 drawing asked for at
    // 20 by 20 becomes 20 by 10.
    target.scale(size, Qt::KeepAspectRatio);
    QPixmap pixmap(target);
    // A new QPixmap holds undefined pixels, which would show wherever the drawing leaves gaps.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

}  // namespace

// Builds the whole panel once, in an order the steps depend on: the pages go into stepPages in the
// order of the step numbers 1 to 4, the extra buttons follow, and only then come the keyboard and
// the connections, which need the widgets to exist. NextStep() is last because it shows a page.
TQVFKunzip::TQVFKunzip(QWidget *owner) : TBox(owner)
{
    setObjectName(QStringLiteral("QVFKunzip"));
    buildWizardSkeleton(QStringLiteral(":/images/unzipwizard.svg"));
    buildStepSelectAction();
    buildStepUnzip();
    buildStepUnzipProgress();
    buildStepDone();

    btnInstall = new QPushButton(QStringLiteral("&Install"), pnlButtonHost);
    btnInstall->setObjectName(QStringLiteral("btnInstall"));
    btnUnzipToFolder = new QPushButton(QStringLiteral("&Un-Zip"), pnlButtonHost);
    btnUnzipToFolder->setObjectName(QStringLiteral("btnUnzipToFolder"));
    for (QPushButton *b : {btnInstall, btnUnzipToFolder}) {
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setMinimumSize(75, 25);
        // Both stay off until LoadContents() has an archive to act on.
        b->setEnabled(false);
    }
    if (auto *strip = qobject_cast<QBoxLayout *>(pnlButtonHost->layout())) {
        // Inserting at the place of Back pushes Back to the right, so the strip reads Install,
        // Un-Zip, Back. With Back at index 2, Install takes 2, Un-Zip 3 and Back ends at 4.
        // setUpKeyboard() uses the same order for Tab.
        const int at = strip->indexOf(btnBack);
        strip->insertWidget(at, btnInstall);
        strip->insertWidget(at + 1, btnUnzipToFolder);
    }

    // The same two-line link as the main menu's; five buttons share the strip here.
    lblMoreLink->setText(
        QStringLiteral("<a href=\"%1\">Click Here to get more<br>really Cool Software</a>&nbsp;&nbsp;\u00AB")
            .arg(siteSettings().MakerSiteUrl.toHtmlEscaped()));

    setUpArchiveComponent();
    // The Tab order names controls of all four pages and both new buttons; one created after this
    // call would be passed as a null pointer.
    setUpKeyboard();

    connect(btnUnzipToFolder, &QPushButton::clicked, this, [this] { btnUnzipToFolderClick(); });
    connect(btnInstall, &QPushButton::clicked, this, [this] { btnInstallClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    connect(btnBrowseDestFolder, &QToolButton::clicked, this, [this] { btnBrowseDestFolderClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnOpenZipFolder, &QToolButton::clicked, this, [this] { btnOpenZipFolderClick(); });

    // Steps count from 1, so 0 stands for no page yet, and the first page is reached by the same
    // NextStep() that leads to the closing page.
    m_currentStep = 0;
    NextStep();
}

// zmUnZip is a child object, so QObject deletes it only after the members of this class are gone,
// while both callbacks hold this.
TQVFKunzip::~TQVFKunzip()
{
    // The component goes with the panel's children; no late report may reach a
    // half-destroyed panel.
    zmUnZip->OnProgress = nullptr;
    zmUnZip->OnMessage = nullptr;
}

void TQVFKunzip::buildStepSelectAction()
{
    // Has no parent at first; stepPages takes ownership in addWidget() at the end. The other three
    // pages are made the same way.
    pnlSelectAction = new QWidget;
    pnlSelectAction->setObjectName(QStringLiteral("pnlSelectAction"));
    Label2 = new QLabel(QStringLiteral("Zip File Contents:"), pnlSelectAction);
    Label2->setObjectName(QStringLiteral("Label2"));

    contents = new ContentsModel(this);
    lvContents = new QTreeView(pnlSelectAction);
    lvContents->setObjectName(QStringLiteral("lvContents"));
    // No sorting or filtering proxy sits in between, so a row number in the view is also the index
    // into contents that rowsToExtract() returns.
    lvContents->setModel(contents);
    lvContents->setRootIsDecorated(false);
    lvContents->setItemsExpandable(false);
    lvContents->setUniformRowHeights(true);  // keeps very long listings cheap to lay out
    lvContents->setAllColumnsShowFocus(true);
    lvContents->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // rowsToExtract() asks for selectedRows(), which reports only rows selected in every column;
    // selecting single cells would make it miss them.
    lvContents->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvContents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvContents->setSortingEnabled(false);     // list order is the archive's order
    QPalette palette = lvContents->palette();  // the selection stays visible without focus
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    lvContents->setPalette(palette);
    // A long name keeps its extension in sight; the whole name is in the tooltip.
    lvContents->setTextElideMode(Qt::ElideMiddle);
    // Design widths, with "Modified" grown to the user's date and time formats in this
    // font; File and the sizes grow with each listing (fitColumns).
    const QString widestDate = ContentsModel::modifiedText(QDateTime(QDate(2000, 12, 28), QTime(23, 58), Qt::UTC));
    // The text width plus 16 pixels of margin, but never under 105: a date 80 pixels wide gives 96
    // and so 105, one of 120 gives 136.
    const int modifiedWidth = qMax(105, lvContents->fontMetrics().horizontalAdvance(widestDate) + 16);
    const int methodWidth = lvContents->fontMetrics().horizontalAdvance(QStringLiteral("Deflate64")) + 16;
    // Indexed by the model's column numbers, not by position on screen, and resizeSection() takes
    // the same numbers, so moving the path column afterwards does not mix up the widths.
    const int widths[ContentsModel::ColumnCount] = {100, 60, 60, methodWidth, modifiedWidth, 250};
    for (int column = 0; column < ContentsModel::ColumnCount; ++column)
        lvContents->header()->resizeSection(column, widths[column]);
    // The folder right after the name, so that "../x" or "/etc/" stays in sight
    // beside "x" however narrow the list is.
    lvContents->header()->moveSection(lvContents->header()->visualIndex(ContentsModel::ColPath), 1);
    lvContents->header()->setStretchLastSection(true);
    lvContents->viewport()->installEventFilter(this);  // its width changes: fitNameAndPath

    auto *layout = new QVBoxLayout(pnlSelectAction);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label2);
    layout->addWidget(lvContents, 1);
    stepPages->addWidget(pnlSelectAction);
}

// Page 2 only collects choices. RunExtraction() copies the folder and the two check boxes into
// zmUnZip, and rowsToExtract() reads the radio buttons, both before the extraction starts, so a
// later change does not affect that run.
void TQVFKunzip::buildStepUnzip()
{
    pnlUnzip = new QWidget;
    pnlUnzip->setObjectName(QStringLiteral("pnlUnzip"));
    Label1 = new QLabel(QStringLiteral("Un-zip To:"), pnlUnzip);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtDestFolder = new QLineEdit(pnlUnzip);
    txtDestFolder->setObjectName(QStringLiteral("txtDestFolder"));
    Label1->setBuddy(txtDestFolder);
    btnBrowseDestFolder = new QToolButton(pnlUnzip);
    btnBrowseDestFolder->setObjectName(QStringLiteral("btnBrowseDestFolder"));
    btnBrowseDestFolder->setToolTip(QStringLiteral("Browse For Destination Folder"));
    btnBrowseDestFolder->setAutoRaise(true);
    btnBrowseDestFolder->setIcon(QIcon(svgPixmap(QStringLiteral(":/images/browse.svg"), QSize(20, 20))));

    GroupBox1 = new QGroupBox(QStringLiteral("F&iles to Un-zip:"), pnlUnzip);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    optAllFiles = new QRadioButton(QStringLiteral("&All Files"), GroupBox1);
    optAllFiles->setObjectName(QStringLiteral("optAllFiles"));
    // The two radio buttons exclude each other because they share GroupBox1 as parent. With this
    // one checked, rowsToExtract() ignores the selection on page 1.
    optAllFiles->setChecked(true);
    optSelectedFiles = new QRadioButton(QStringLiteral("&Selected Files"), GroupBox1);
    optSelectedFiles->setObjectName(QStringLiteral("optSelectedFiles"));
    auto *group = new QVBoxLayout(GroupBox1);
    group->addWidget(optAllFiles);
    group->addWidget(optSelectedFiles);

    chkOverwrite = new QCheckBox(QStringLiteral("&Overwrite Existing Files"), pnlUnzip);
    chkOverwrite->setObjectName(QStringLiteral("chkOverwrite"));
    chkUseFolderNames = new QCheckBox(QStringLiteral("Use Folder Na&mes"), pnlUnzip);
    chkUseFolderNames->setObjectName(QStringLiteral("chkUseFolderNames"));

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(txtDestFolder, 1);
    folderRow->addWidget(btnBrowseDestFolder);
    auto *layout = new QVBoxLayout(pnlUnzip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label1);
    layout->addLayout(folderRow);
    layout->addWidget(GroupBox1);
    layout->addWidget(chkOverwrite);
    layout->addWidget(chkUseFolderNames);
    layout->addStretch(1);
    stepPages->addWidget(pnlUnzip);
}

void TQVFKunzip::buildStepUnzipProgress()
{
    pnlUnzipProgress = new QWidget;
    pnlUnzipProgress->setObjectName(QStringLiteral("pnlUnzipProgress"));
    auto makeBar = [this](const char *name) {
        auto *bar = new QProgressBar(pnlUnzipProgress);
        bar->setObjectName(QLatin1String(name));
        // A starting range only: each FileStart report gives pbCurrent a new one, and
        // RunExtraction() and the FileTotal report set the maximum of pbTotal.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    };
    Label8 = new QLabel(QStringLiteral("File Progress:"), pnlUnzipProgress);
    Label8->setObjectName(QStringLiteral("Label8"));
    pbCurrent = makeBar("pbCurrent");
    Label3 = new QLabel(QStringLiteral("Total Progress:"), pnlUnzipProgress);
    Label3->setObjectName(QStringLiteral("Label3"));
    pbTotal = makeBar("pbTotal");
    lblZippedFilename = new QLabel(QStringLiteral("Preparing File..."), pnlUnzipProgress);
    lblZippedFilename->setObjectName(QStringLiteral("lblZippedFilename"));
    lblZippedFilename->setAlignment(Qt::AlignCenter);
    lblZippedFilename->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblZippedFilename->setMinimumHeight(24);
    // Left out of the controls that setRunning() disables, since it has to work while a run lasts.
    btnCancel = new QPushButton(QStringLiteral("Cancel Unzipping"), pnlUnzipProgress);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto *layout = new QVBoxLayout(pnlUnzipProgress);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label8);
    layout->addWidget(pbCurrent);
    layout->addWidget(Label3);
    layout->addWidget(pbTotal);
    layout->addSpacing(8);
    layout->addWidget(lblZippedFilename);
    layout->addStretch(1);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    stepPages->addWidget(pnlUnzipProgress);
}

void TQVFKunzip::buildStepDone()
{
    pnlDone = new QWidget;
    pnlDone->setObjectName(QStringLiteral("pnlDone"));
    lblOutcome = new QLabel(pnlDone);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    lblOutcome->setWordWrap(true);
    // The text contains a folder name, and a name with angle brackets or an ampersand must appear
    // as it is instead of being taken for rich text.
    lblOutcome->setTextFormat(Qt::PlainText);
    lblOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    imgAd = new QLabel(pnlDone);
    imgAd->setObjectName(QStringLiteral("imgAd"));
    imgAd->setPixmap(svgPixmap(QStringLiteral(":/unzipping/hostingad.svg"), QSize(360, 100)));
    imgAd->setAlignment(Qt::AlignCenter);
    imgAd->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter() watches for the mouse release and calls
    // imgAdClick().
    imgAd->installEventFilter(this);

    btnOpenZipFolder = new QToolButton(pnlDone);
    btnOpenZipFolder->setObjectName(QStringLiteral("btnOpenZipFolder"));
    btnOpenZipFolder->setText(QStringLiteral("Open Destination Folder"));
    // Drawn and sized like the other large action buttons of the program.
    btnOpenZipFolder->setIcon(QIcon(svgPixmap(QStringLiteral(":/unzipping/openfolder.svg"), QSize(40, 40))));
    // Matches the size the picture was drawn for; without it the style's default icon size would
    // apply.
    btnOpenZipFolder->setIconSize(QSize(40, 40));
    btnOpenZipFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnOpenZipFolder->setAutoRaise(true);
    btnOpenZipFolder->setFixedSize(286, 53);
    btnOpenZipFolder->setCursor(Qt::PointingHandCursor);
    QFont actionFont = btnOpenZipFolder->font();
    actionFont.setBold(true);
    actionFont.setPixelSize(13);
    btnOpenZipFolder->setFont(actionFont);

    auto *layout = new QVBoxLayout(pnlDone);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblOutcome);
    layout->addSpacing(4);
    layout->addWidget(btnOpenZipFolder, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(imgAd);
    layout->addStretch(1);
    stepPages->addWidget(pnlDone);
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
        // An ordinary exception is shown to the user and anything else is dropped; either way
        // control returns normally to the library. The message handler below drops both kinds
        // without a dialog.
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

// During a run the name is only remembered, and extractGuarded() passes it here again afterwards;
// of several names given in one run, the last wins.
void TQVFKunzip::setZipFileName(const QString &name)
{
    if (m_running) {
        // Listing now would replace the directory under the running extraction.
        m_pendingZipFileName = name;
        // A flag of its own, so that an empty name can be waiting too.
        m_hasPendingZipFileName = true;
        return;
    }
    const QString longName = LongPathOf(name);
    // Keeps the name as given when LongPathOf() finds no long form, so LoadContents() still works
    // on what the caller asked for.
    m_zipFileName = longName.isEmpty() ? name : longName;
    LoadContents();
}

}  // namespace qvzip
