// The zipping wizard's construction: the five step panels and the archive component.
// The step machine and the file list are in qvfkzipctl_steps.cpp, the run and the
// last step in qvfkzipctl_run.cpp.

#include "qvfkzipctl.h"

#include "QVFTPUpload.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"
#include "FileNameLabel.h"
#include "ZipMstr.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qvzip {

namespace {

// Wrapping makes the label's height depend on its width, so a long sentence takes another line in
// a narrow panel or a larger font instead of forcing the step wider.
QLabel *wrappedLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    return label;
}

// Without wrapping, the full width of the text is the least width the label asks for, so this
// suits short captions. An '&' in the text works as a shortcut only after the caller has set a
// buddy.
QLabel *plainLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Pages are appended to the stack, so the order of the buildStep calls in the constructor decides
// the order of the pages. The stack owns each panel, and the panel owns the widgets built on it.
QWidget *stepPanel(const char *name, QStackedWidget *pages)
{
    auto *panel = new QWidget(pages);
    panel->setObjectName(QLatin1String(name));
    panel->setMinimumSize(380, 226);
    pages->addWidget(panel);
    return panel;
}

// Drawn and sized like the main menu's action buttons, so the same kind of thing looks
// the same wherever it is.
QToolButton *bigFlatButton(const char *name, const QString &caption, const QString &picture, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(QIcon(picture));
    button->setIconSize(QSize(40, 40));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // The size is fixed, so a longer caption is cut off and does not widen the button. The
    // 40-pixel icon leaves 13 of the 53 pixels of height, about 6 above and below.
    button->setFixedSize(286, 53);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setBold(true);
    // A pixel size keeps the caption in proportion to the fixed button height; a point size would
    // grow with the screen's font resolution.
    font.setPixelSize(13);
    button->setFont(font);
    return button;
}

}  // namespace

// Builds all widgets first, then connects the buttons, brings up the first step and creates the
// archive component last. Until that last call zmZip is null, so whatever runs earlier must not
// rely on it.
TQVFKzip::TQVFKzip(QWidget *owner) : TBox(owner)
{
    setObjectName(QStringLiteral("QVFKzip"));
    // The step builders put their panels into stepPages, which belongs to the base class, so the
    // skeleton has to come before them.
    buildWizardSkeleton(QStringLiteral(":/images/zipwizard.svg"));
    buildStepSelectFileName();
    buildStepSelectFiles();
    buildStepOptions();
    buildStepZipping();
    buildStepDone();
    // The same two-line link as the main menu's.
    lblMoreLink->setText(
        QStringLiteral("<a href=\"%1\">Click Here to get more<br>really Cool Software</a>&nbsp;&nbsp;\u00AB")
            .arg(siteSettings().MakerSiteUrl.toHtmlEscaped()));
    // Needs the widgets of all five steps, so it follows the last builder.
    setUpKeyboard();

    // The panel is the context object of these connections, so they end with it. The lambdas also
    // drop the checked flag that clicked carries.
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    // Everything the panel's creation does once its children exist, in this order.
    m_errorLines.clear();
    SetDefaultZipFileName();
    // Zero means that no step is shown yet; AdvanceStep moves on from there to the first one.
    m_currentStep = 0;
    AdvanceStep();
    setAcceptDrops(true);
    // Installed only now, so eventFilter does not see the events sent to these two fields while
    // the name was proposed and the first step brought up. The file list got its filter earlier,
    // in its builder.
    txtZipFileName->installEventFilter(this);
    txtPassword->installEventFilter(this);
    setUpArchiveComponent();
}

// zmZip is a child object and is deleted only in the base class destructor, when the members of
// this class are already gone. Both callbacks capture this panel, so they are dropped here, while
// it is still whole.
TQVFKzip::~TQVFKzip()
{
    // The component must not call back into a half-destroyed panel.
    if (zmZip) {
        zmZip->OnProgress = nullptr;
        zmZip->OnMessage = nullptr;
    }
}

void TQVFKzip::buildStepSelectFileName()
{
    pnlSelectFileName = stepPanel("pnlSelectFileName", stepPages);
    auto *label2 = wrappedLabel(
        "Label2", QStringLiteral("This Wizard will guide you though the steps required to create a zip file."),
        pnlSelectFileName);
    auto *label3 = wrappedLabel("Label3",
                                QStringLiteral("When the Wizard is finished, the file specified below will "
                                               "contain the files specified in Step 2."),
                                pnlSelectFileName);
    auto *label1 = plainLabel("Label1", QStringLiteral("&File Name for New Zip File or an Existing Zip File:"),
                              pnlSelectFileName);

    txtZipFileName = new QLineEdit(pnlSelectFileName);
    txtZipFileName->setObjectName(QStringLiteral("txtZipFileName"));
    // The buddy gives the label's '&' its effect: Alt+F puts the cursor in the name field.
    label1->setBuddy(txtZipFileName);

    btnBrowseZipFile = new QToolButton(pnlSelectFileName);
    btnBrowseZipFile->setObjectName(QStringLiteral("btnBrowseZipFile"));
    btnBrowseZipFile->setToolTip(QStringLiteral("Browse For Zip File"));
    btnBrowseZipFile->setAutoRaise(true);
    const QString browsePicture = QStringLiteral(":/images/browse.svg");
    // An icon made from a missing picture would be blank, so the style's own folder icon stands in
    // when the resource does not exist.
    btnBrowseZipFile->setIcon(QFile::exists(browsePicture) ? QIcon(browsePicture)
                                                           : style()->standardIcon(QStyle::SP_DirOpenIcon));
    connect(btnBrowseZipFile, &QToolButton::clicked, this, [this] { btnBrowseZipFileClick(); });

    chkSelfExtract = new QCheckBox(QStringLiteral("&Convert to Self Extracting Exe when finished zipping"),
                                   pnlSelectFileName);
    chkSelfExtract->setObjectName(QStringLiteral("chkSelfExtract"));
    auto *label13 = wrappedLabel("Label13",
                                 QStringLiteral("When selected, the Zip file will be created and then it will be "
                                                "converted into an .exe file. Users will not need a Zip program to "
                                                "unzip the files. Despite its name, the .exe is a Linux program: run on "
                                                "Linux, it unpacks itself, and any Zip program opens it as well."),
                                 pnlSelectFileName);

    auto *nameRow = new QHBoxLayout;
    // The stretch factor gives the field all spare width, while the browse button keeps its
    // natural size.
    nameRow->addWidget(txtZipFileName, 1);
    nameRow->addWidget(btnBrowseZipFile);

    auto *layout = new QVBoxLayout(pnlSelectFileName);
    layout->setContentsMargins(0, 0, 0, 0);  // as on the unzipping pages: alike things sit alike
    layout->addWidget(label2);
    layout->addWidget(label3);
    layout->addSpacing(6);
    layout->addWidget(label1);
    layout->addLayout(nameRow);
    layout->addSpacing(6);
    layout->addWidget(chkSelfExtract);
    layout->addWidget(label13);
    // The stretch at the end takes the spare height, so the rows stay together at the top when the
    // panel grows.
    layout->addStretch(1);
}

void TQVFKzip::buildStepSelectFiles()
{
    pnlSelectFiles = stepPanel("pnlSelectFiles", stepPages);
    // Wrapped: in a larger font the sentence does not fit on one line of the step.
    auto *label4 = wrappedLabel(
        "Label4",
        QStringLiteral("Use the 'Add Files' or 'Add Folder' button to select the files and folders to be added "
                       "to the Zip file. A folder goes in whole, with its subfolders."),
        pnlSelectFiles);

    btnAddFiles = new QPushButton(QStringLiteral("&Add Files..."), pnlSelectFiles);
    btnAddFiles->setObjectName(QStringLiteral("btnAddFiles"));
    btnAddFolder = new QPushButton(QStringLiteral("Add F&older..."), pnlSelectFiles);
    btnAddFolder->setObjectName(QStringLiteral("btnAddFolder"));
    btnRemoveSelectedFiles = new QPushButton(QStringLiteral("&Remove Selected Files From List"), pnlSelectFiles);
    btnRemoveSelectedFiles->setObjectName(QStringLiteral("btnRemoveSelectedFiles"));
    // Nothing is selected in a new list; from here on the itemSelectionChanged handler below
    // decides.
    btnRemoveSelectedFiles->setEnabled(false);

    lvFiles = new QTreeWidget(pnlSelectFiles);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    lvFiles->setColumnCount(2);
    lvFiles->setHeaderLabels({QStringLiteral("File Name"), QStringLiteral("Path")});
    // The tree serves as a flat table of two columns, so the expanding arrows and their indent are
    // turned off.
    lvFiles->setRootIsDecorated(false);
    lvFiles->setItemsExpandable(false);
    // Lets the view measure one row and use that height for all, which matters with thousands of
    // files. In return, every row must have the same height.
    lvFiles->setUniformRowHeights(true);
    // Ctrl and Shift extend the selection, so several rows can be removed at once.
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->header()->setStretchLastSection(true);
    lvFiles->setColumnWidth(0, 100);
    // The panel takes the files dropped anywhere on it, the list included.
    lvFiles->setAcceptDrops(false);
    lvFiles->installEventFilter(this);

    connect(btnAddFiles, &QPushButton::clicked, this, [this] { btnAddFilesClick(); });
    connect(btnAddFolder, &QPushButton::clicked, this, [this] { btnAddFolderClick(); });
    connect(btnRemoveSelectedFiles, &QPushButton::clicked, this, [this] { btnRemoveSelectedFilesClick(); });
    // Asks the list for its current selection each time, so the button is right whether rows were
    // added to the selection or taken out of it.
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this,
            [this] { btnRemoveSelectedFiles->setEnabled(!lvFiles->selectedItems().isEmpty()); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAddFiles);
    buttons->addWidget(btnAddFolder);
    buttons->addWidget(btnRemoveSelectedFiles);
    buttons->addStretch(1);

    auto *layout = new QVBoxLayout(pnlSelectFiles);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label4);
    layout->addLayout(buttons);
    layout->addWidget(lvFiles, 1);
}

void TQVFKzip::buildStepOptions()
{
    pnlOptions = stepPanel("pnlOptions", stepPages);
    auto *lblCompressionLevel = plainLabel(
        "lblCompressionLevel", QStringLiteral("&Select the amount of compression for the file(s):"), pnlOptions);
    auto *label5 = plainLabel("Label5", QStringLiteral("None (Fastest)"), pnlOptions);
    auto *label6 = plainLabel("Label6", QStringLiteral("Maximum (slowest)"), pnlOptions);

    trbCompression = new QSlider(Qt::Horizontal, pnlOptions);
    trbCompression->setObjectName(QStringLiteral("trbCompression"));
    // The ten positions run from no compression at 0 to the maximum at 9. The starting value
    // agrees with the level that setUpArchiveComponent gives the component, so keep the two alike.
    trbCompression->setRange(0, 9);
    trbCompression->setValue(9);
    // A slider's usual page step is 10, more than this whole range: one Page key press or click
    // beside the handle would jump from 9 straight to 0.
    trbCompression->setPageStep(1);
    trbCompression->setSingleStep(1);
    trbCompression->setTickPosition(QSlider::TicksBelow);
    trbCompression->setTickInterval(1);
    lblCompressionLevel->setBuddy(trbCompression);

    chkIncludeFolderPaths = new QCheckBox(QStringLiteral("&Include Folder Paths"), pnlOptions);
    chkIncludeFolderPaths->setObjectName(QStringLiteral("chkIncludeFolderPaths"));
    auto *label7 = wrappedLabel("Label7",
                                QStringLiteral("When checked, this option will store the path of the file as well "
                                               "as the filename when the file is compressed."),
                                pnlOptions);

    auto *label10 = plainLabel("Label10", QStringLiteral("&Password:"), pnlOptions);
    txtPassword = new QLineEdit(pnlOptions);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    // The limit counts characters, not encoded bytes, and a longer pasted text is cut at 80.
    txtPassword->setMaxLength(80);
    // Readable while it is typed, so a typing slip can be seen, and masked as soon as
    // the box loses the focus, so it does not stay on screen through the run.
    txtPassword->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    label10->setBuddy(txtPassword);
    auto *label11 = wrappedLabel("Label11",
                                 QStringLiteral("A password is optional. When you specify a password, the person "
                                                "un-zipping the file will have to know the password."),
                                 pnlOptions);

    auto *bar = new QHBoxLayout;
    bar->addWidget(label5);
    bar->addWidget(trbCompression, 1);
    bar->addWidget(label6);

    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(label10);
    passwordRow->addWidget(txtPassword, 1);

    auto *layout = new QVBoxLayout(pnlOptions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblCompressionLevel);
    layout->addLayout(bar);
    layout->addSpacing(6);
    layout->addWidget(chkIncludeFolderPaths);
    layout->addWidget(label7);
    layout->addSpacing(6);
    layout->addLayout(passwordRow);
    layout->addWidget(label11);
    // Gets the layout at this point so that what it adds lies below the password hint and above
    // the closing stretch.
    buildEncryptionChoice(layout);
    layout->addStretch(1);
}

void TQVFKzip::buildStepZipping()
{
    pnlZipping = stepPanel("pnlZipping", stepPages);
    auto *fileLabel = plainLabel("Label8", QStringLiteral("File Progress:"), pnlZipping);
    auto *totalLabel = plainLabel("Label9", QStringLiteral("Total Progress:"), pnlZipping);

    pbZippedFile = new QProgressBar(pnlZipping);
    pbZippedFile->setObjectName(QStringLiteral("pbZippedFile"));
    // Both bars count in percent. A progress bar holds an int while file sizes are qint64, so a
    // byte count must be scaled first: 5,000,000,000 bytes would not fit, but 2,500,000,000 of
    // them done is simply 50.
    pbZippedFile->setRange(0, 100);
    pbZippedFile->setValue(0);
    pbZippedFile->setTextVisible(false);
    pbZipOverall = new QProgressBar(pnlZipping);
    pbZipOverall->setObjectName(QStringLiteral("pbZipOverall"));
    pbZipOverall->setRange(0, 100);
    pbZipOverall->setValue(0);
    pbZipOverall->setTextVisible(false);

    lblZippedFilename = new FileNameLabel(QStringLiteral("Preparing File..."), pnlZipping);
    lblZippedFilename->setObjectName(QStringLiteral("lblZippedFilename"));

    lblRunAdvice = wrappedLabel("lblRunAdvice", QString(), pnlZipping);
    lblRunAdvice->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A hidden widget takes no room in the layout, so there is no gap on the page until there is
    // advice to show.
    lblRunAdvice->hide();

    btnCancel = new QPushButton(QStringLiteral("Cancel Zipping"), pnlZipping);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // During a run this click arrives through the pumped event loop, so btnCancelClick runs nested
    // inside the run's own call and has to return before the run can end.
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // Laid out like the unzipping run's page, so both Cancel buttons sit in one place.
    auto *layout = new QVBoxLayout(pnlZipping);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fileLabel);
    layout->addWidget(pbZippedFile);
    layout->addWidget(totalLabel);
    layout->addWidget(pbZipOverall);
    layout->addSpacing(8);
    layout->addWidget(lblZippedFilename);
    layout->addWidget(lblRunAdvice);
    layout->addStretch(1);
    // Added after the stretch, the button stays at the bottom of the page whether or not the
    // advice above it is visible.
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
}

void TQVFKzip::buildStepDone()
{
    pnlDone = stepPanel("pnlDone", stepPages);
    auto *label12 = wrappedLabel("Label12",
                                 QStringLiteral("You may now choose one of the optional actions below or press the "
                                                "Finish button to return to the main menu."),
                                 pnlDone);
    lblMadeFile = wrappedLabel("lblMadeFile", QString(), pnlDone);
    // Lets the user mark the path with the mouse and copy it.
    lblMadeFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnDoEmail = bigFlatButton("btnDoEmail", QStringLiteral("E-Mail this Zip File"),
                               QStringLiteral(":/zipping/email.svg"), pnlDone);
    btnDoFTP = bigFlatButton("btnDoFTP", QStringLiteral("FTP this Zip File"), QStringLiteral(":/zipping/ftp.svg"),
                             pnlDone);
    btnOpenZipFolder = bigFlatButton("btnOpenZipFolder", QStringLiteral("Open Zip File Folder"),
                                     QStringLiteral(":/zipping/zipfolder.svg"), pnlDone);
    connect(btnDoEmail, &QToolButton::clicked, this, [this] { btnDoEmailClick(); });
    // zmZip is read when the button is clicked, not when it is connected: at this point of the
    // construction the component does not exist yet. The upload object lives only for this one
    // click.
    connect(btnDoFTP, &QToolButton::clicked, this, [this] {
        // After a self-extracting conversion the component names the ".exe": that is published.
        TQVFTPUpload upload(this);
        upload.Files << zmZip->ZipFilename();
        upload.Execute();
    });
    connect(btnOpenZipFolder, &QToolButton::clicked, this, [this] { btnOpenZipFolderClick(); });

    auto *layout = new QVBoxLayout(pnlDone);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblMadeFile);
    layout->addSpacing(4);
    layout->addWidget(label12);
    layout->addSpacing(4);
    for (QToolButton *action : {btnDoEmail, btnDoFTP, btnOpenZipFolder})
        layout->addWidget(action, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// Creates the component as a child of the panel, which therefore owns it, and gives it its
// starting settings. The callbacks are set last, once the settings are in place.
void TQVFKzip::setUpArchiveComponent()
{
    zmZip = new TZipMaster(this);
    zmZip->setObjectName(QStringLiteral("zmZip"));
    zmZip->setVerbose(true);
    zmZip->setTrace(false);
    zmZip->setAddCompLevel(9);
    zmZip->setAddOptions(AddUpdate);
    zmZip->setExtrOptions({});
    zmZip->setUnattended(false);
    zmZip->setSFXOverWriteMode(OvrConfirm);
    zmZip->setSFXCaption(QStringLiteral("Quorvane Self-extractor - ") + siteSettings().MakerSiteName);
    // The two parts are joined as they are, so ProgramFolder must end with a separator:
    // "/opt/app/" gives "/opt/app/ZipSFX.bin", while "/opt/app" would give "/opt/appZipSFX.bin".
    zmZip->setSFXPath(ProgramFolder() + QStringLiteral("ZipSFX.bin"));
    // The lambda forwards to a member function and leaves out the sender, since the panel has only
    // this one component. It holds a bare pointer to the panel, which is why the destructor clears
    // it.
    zmZip->OnProgress = [this](TZipMaster *, ProgressType kind, const QString &fileName, qint64 fileSize) {
        zmZipProgress(kind, fileName, fileSize);
    };
    zmZip->OnMessage = [this](TZipMaster *, int errCode, const QString &message) { zmZipMessage(errCode, message); };
}

// An empty name leaves the text field alone but still empties m_zipFileName. After "a.zip" both
// hold "a.zip"; after a following empty name the field still shows "a.zip" while m_zipFileName is
// empty, so the two are not interchangeable.
void TQVFKzip::setZipFileName(const QString &name)
{
    // The field is set before the member, so a handler of its textChanged signal would still find
    // the old m_zipFileName.
    if (!name.isEmpty())
        txtZipFileName->setText(name);
    m_zipFileName = name;
}

}  // namespace qvzip
