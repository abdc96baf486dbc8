/*
 * Runs the main window: a menu, a Find panel that takes the menu's place, and two wizards laid
 * over both. Start turns the program's arguments into a current archive, a filled zipping wizard
 * or a reading of the hand-over file. The menu then works on m_currentZipFile, and both wizards
 * are made in showWizard and left through wizardClosed. A wizard must not be taken away during its
 * run, so closing and leaving wait in whenIdle until a timer finds none running. fitToContent sets
 * the window's least size and placeContent spreads the panels over it.
 */
#include "ZipMainForm.h"

#include "AboutZipForm.h"
#include "Boxes.h"
#include "DialogService.h"
#include "FindZipFilesPanel.h"
#include "HandOverFile.h"
#include "SharedRoutines.h"
#include "SettingsStore.h"
#include "SiteSettings.h"
#include "SystemServices.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace qvzip {

namespace {

const QString kWindowCaption = QStringLiteral("Quorvane Free Fardelkit 2.0");

// A file name inside a caption: "&" is shown as itself, not taken as an accelerator.
QString captionText(const QString &text)
{
    // "a&b.zip" becomes "a&&b.zip", which a button draws as "a&b.zip". The copy is needed because
    // replace() changes the string it is called on.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QToolButton *actionButton(QWidget *parent, const char *name, const QString &caption, const QString &icon)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(40, 40));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    // The fixed size keeps the menu's buttons alike when SetCurrentZipFile later puts a long file
    // name into a caption.
    b->setFixedSize(286, 53);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setBold(true);
    f.setPixelSize(13);
    b->setFont(f);
    return b;
}

}  // namespace

TfrmZipMain::TfrmZipMain(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TfrmZipMain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(kWindowCaption);
    setWindowIcon(QIcon(QStringLiteral(":/images/qvzip.svg")));
    QFont fixed(QStringLiteral("Sans Serif"));
    fixed.setStyleHint(QFont::SansSerif);
    fixed.setPixelSize(11);
    // Comes before buildMainPanel, where labels and buttons copy the font they inherit and change
    // only some of its traits.
    setFont(fixed);

    HandOverFile = HandOverFilePath();
    buildMainPanel();
    // Start shows the panel, after the arguments have had their say.
    pnlMain->hide();

    // The timer is not started here. whenIdle starts it when an action has to wait, and
    // runIdleActions stops it.
    m_idleTimer.setInterval(100);
    connect(&m_idleTimer, &QTimer::timeout, this, &TfrmZipMain::runIdleActions);
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
}

TfrmZipMain::~TfrmZipMain()
{
    // Timer and search are stopped first, so that neither starts new work on a window that is
    // being taken down.
    m_idleTimer.stop();
    pnlFindZipFiles->StopSearch();
    // Through TBox::destroy, so each wizard's OnDestroy runs while it is still whole.
    TBox::destroy(ZippingWizard.data());
    TBox::destroy(UnzippingWizard.data());
}

void TfrmZipMain::buildMainPanel()
{
    pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setAutoFillBackground(true);

    lblStepCaption = new QLabel(QStringLiteral("Welcome to Quorvane Free Fardelkit"), pnlMain);
    lblStepCaption->setObjectName(QStringLiteral("lblStepCaption"));
    QFont bold = lblStepCaption->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    lblStepCaption->setFont(bold);

    lblAbout = new QLabel(QStringLiteral("About"), pnlMain);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    QFont link = lblAbout->font();
    link.setUnderline(true);
    lblAbout->setFont(link);
    QPalette blue = lblAbout->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblAbout->setPalette(blue);
    lblAbout->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter turns a left-button release on this label or on
    // the picture into the About box.
    lblAbout->installEventFilter(this);

    Image1 = new QLabel(pnlMain);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(115, 226);
    Image1->setPixmap(QIcon(QStringLiteral(":/images/program.svg")).pixmap(QSize(115, 226)));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->installEventFilter(this);

    HTMLabel1 = new QLabel(pnlMain);
    HTMLabel1->setObjectName(QStringLiteral("HTMLabel1"));
    HTMLabel1->setTextFormat(Qt::RichText);
    HTMLabel1->setText(QStringLiteral("<a href=\"%1\">Click Here to get more<br>really Cool Software</a>&nbsp;&nbsp;\u00AB")
                           .arg(siteSettings().MakerSiteUrl.toHtmlEscaped()));
    // A mouse target, as in both wizards: a label in the Tab order is a stop that shows nothing.
    HTMLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    HTMLabel1->setFocusPolicy(Qt::NoFocus);
    connect(HTMLabel1, &QLabel::linkActivated, this, [this] { ShellOpen(this, siteSettings().MakerSiteUrl); });

    pnlMainBtnHost = new QWidget(pnlMain);
    pnlMainBtnHost->setObjectName(QStringLiteral("pnlMainBtnHost"));
    Label12 = new QLabel(QStringLiteral("Please choose one of the following actions:"), pnlMainBtnHost);
    Label12->setObjectName(QStringLiteral("Label12"));
    Label12->setAlignment(Qt::AlignHCenter);
    btnOpenExisting = actionButton(pnlMainBtnHost, "btnOpenExisting", QStringLiteral("&Un-Zip an Existing File"),
                                   QStringLiteral(":/images/unzip.svg"));
    btnCreateZip = actionButton(pnlMainBtnHost, "btnCreateZip", QStringLiteral("Create or Add to &Zip File"),
                                QStringLiteral(":/images/createzip.svg"));
    btnFindZipFiles = actionButton(pnlMainBtnHost, "btnFindZipFiles", QStringLiteral("&Find Zip Files"),
                                   QStringLiteral(":/images/findzip.svg"));
    btnOpenAnother = new QToolButton(pnlMainBtnHost);
    btnOpenAnother->setObjectName(QStringLiteral("btnOpenAnother"));
    btnOpenAnother->setText(QStringLiteral("&Open Another Zip File..."));
    btnOpenAnother->setAutoRaise(true);
    btnOpenAnother->setCursor(Qt::PointingHandCursor);
    btnOpenAnother->setFocusPolicy(Qt::StrongFocus);
    // Has a use only once there is a current archive, so it is hidden until SetCurrentZipFile
    // shows it.
    btnOpenAnother->hide();
    // The filter lets these buttons answer to Enter. eventFilter names the same four again, so a
    // button added here must be added there too.
    for (QToolButton *b : {btnOpenExisting, btnCreateZip, btnFindZipFiles, btnOpenAnother})
        b->installEventFilter(this);
    auto *menu = new QVBoxLayout(pnlMainBtnHost);
    menu->setContentsMargins(0, 4, 0, 0);
    menu->setSpacing(8);
    menu->addWidget(Label12);
    menu->addSpacing(4);
    for (QToolButton *b : {btnOpenExisting, btnCreateZip, btnFindZipFiles})
        menu->addWidget(b, 0, Qt::AlignHCenter);
    menu->addWidget(btnOpenAnother, 0, Qt::AlignHCenter);
    menu->addStretch(1);

    pnlFindZipFiles = new FindZipFilesPanel(pnlMain);
    pnlFindZipFiles->hide();
    // The menu and the Find panel take turns in one place of one size, so the window
    // does not change its size between them.
    const QSize place = pnlFindZipFiles->minimumSizeHint()
                            .expandedTo(pnlMainBtnHost->minimumSizeHint())
                            .expandedTo(QSize(FindZipFilesPanel::kWidth, FindZipFilesPanel::kHeight));
    // Each dimension takes the largest of the three sizes: hints of 350 by 240 and 360 by 210
    // against 380 by 226 give 380 by 240 for both panels.
    pnlFindZipFiles->setMinimumSize(place);
    pnlMainBtnHost->setMinimumSize(place);

    btnBackToMain = new QPushButton(QStringLiteral("&Back"), pnlMain);
    btnBackToMain->setObjectName(QStringLiteral("btnBackToMain"));
    btnBackToMain->setMinimumSize(75, 25);
    btnBackToMain->hide();
    btnExit = new QPushButton(QStringLiteral("Close"), pnlMain);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setMinimumSize(75, 25);
    // The panel keeps these pointers and disables both buttons during a search, so they have to be
    // made before this call.
    pnlFindZipFiles->setOuterButtons(btnBackToMain, btnExit);
    pnlFindZipFiles->OnOpenZipFile = [this](const QString &zipFile) {
        // Null means that no wizard came up, and showWizard has already told the user or beeped.
        // m_currentZipFile is not set here, so the menu keeps its captions.
        if (TBox *box = ShowUnzippingWizard())
            box->setZipFileName(zipFile);
    };

    connect(btnOpenExisting, &QToolButton::clicked, this, &TfrmZipMain::btnOpenExistingClick);
    connect(btnCreateZip, &QToolButton::clicked, this, &TfrmZipMain::btnCreateZipClick);
    connect(btnFindZipFiles, &QToolButton::clicked, this, &TfrmZipMain::btnFindZipFilesClick);
    connect(btnOpenAnother, &QToolButton::clicked, this, &TfrmZipMain::btnOpenAnotherClick);
    connect(btnBackToMain, &QPushButton::clicked, this, &TfrmZipMain::btnBackToMainClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmZipMain::btnExitClick);

    auto *top = new QHBoxLayout;
    top->addWidget(lblStepCaption, 1);
    top->addWidget(lblAbout, 0, Qt::AlignTop);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(8);
    middle->addWidget(Image1, 0, Qt::AlignTop);
    middle->addWidget(pnlMainBtnHost, 1);
    // A box layout gives no room to hidden widgets, so the menu and the Find panel can share this
    // row as long as one of them is hidden.
    middle->addWidget(pnlFindZipFiles, 1);

    // The link sits under the picture, the buttons at the right of the same strip.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(HTMLabel1);
    bottom->addStretch(1);
    bottom->addWidget(btnBackToMain, 0, Qt::AlignBottom);
    bottom->addWidget(btnExit, 0, Qt::AlignBottom);

    auto *layout = new QVBoxLayout(pnlMain);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    // Tab goes as the eye does: the menu from the top, then the strip at the bottom.
    // (The Find panel keeps its own order between its fields.)
    QWidget::setTabOrder(btnOpenExisting, btnCreateZip);
    QWidget::setTabOrder(btnCreateZip, btnFindZipFiles);
    QWidget::setTabOrder(btnFindZipFiles, btnOpenAnother);
    // Tab passes over hidden and disabled widgets, so one chain serves the menu and the Find panel
    // alike.
    QWidget::setTabOrder(btnOpenAnother, pnlFindZipFiles->firstField());
    QWidget::setTabOrder(pnlFindZipFiles->lastField(), btnBackToMain);
    QWidget::setTabOrder(btnBackToMain, btnExit);
}

void TfrmZipMain::Start(const QStringList &arguments)
{
    setWindowTitle(kWindowCaption);
    if (!arguments.isEmpty()) {
        // Two or more arguments go straight to the zipping wizard. A single one is looked at
        // first: the "-shellex" switch, an archive to work on, another file to zip, or a name that
        // is not found.
        bool openZipping = arguments.size() > 1;
        if (arguments.size() == 1) {
            const QString &argument = arguments.constFirst();
            if (argument.toLower() == QLatin1String("-shellex")) {
                runHandOver();
            } else if (QFileInfo(argument).isFile()) {
                if (ExtractFileExt(argument).toLower() == QLatin1String(".zip")) {
                    const QString longPath = LongPathOf(argument);
                    // LongPathOf may come back empty; the argument is then used as it was given.
                    SetCurrentZipFile(longPath.isEmpty() ? argument : longPath);
                } else {
                    openZipping = true;
                }
            } else {
                dialogs().plainMessage(this, QStringLiteral("The following file could not be found:\n\n") + argument);
            }
        }
        if (openZipping && ShowZippingWizard()) {
            for (const QString &argument : arguments)
                AddFileToZippingWizard(argument);
        }
    }
    // A wizard opened above stays on top: it was raised when shown, and showing the menu does not
    // change the order.
    pnlMain->show();
    // fitToContent does nothing while this is off, so it has to be set before the call below.
    m_autoSize = true;
    fitToContent();
    if (m_remembersSize) {
        // The remembered size can only enlarge: 500 by 300 against a minimum of 520 by 280 gives
        // 520 by 300. With nothing stored it is 0 by 0 and the minimum stands.
        resize(rememberedSize().expandedTo(minimumSize()));
        placeContent();
    }
    // Centred last, when the size is settled.
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TfrmZipMain::runHandOver()
{
    const QString &path = HandOverFile;
    QFile file(path);
    // A missing file, a folder of that name and a file that cannot be opened all give the same
    // message.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        dialogs().message(this, {QStringLiteral("Error"), QStringLiteral("List of files to zip was not found!"),
                                 DialogIcon::Warning, DialogButton::Ok});
        return;
    }
    const QStringList lines = HandOverLines(file.readAll());
    // A single line may be an archive, which becomes the current one as with a single argument.
    // Several lines are a list to zip, even if archives are among them.
    if (lines.size() == 1) {
        const QString &line = lines.constFirst();
        if (ExtractFileExt(line).toLower() == QLatin1String(".zip")) {
            SetCurrentZipFile(line);
        } else if (ShowZippingWizard()) {
            AddFileToZippingWizard(line);
        }
        return;
    }
    // An empty file has no lines and comes here as well: the wizard opens with nothing added.
    if (!ShowZippingWizard())
        return;
    for (const QString &line : lines) {
        // A folder goes in as a mask, its path followed by "*.*". A line that names nothing
        // existing is passed over without a message.
        if (FolderExists(line))
            AddFileToZippingWizard(WithTrailingBackslash(line) + QStringLiteral("*.*"));
        else if (QFileInfo::exists(line))
            AddFileToZippingWizard(line);
    }
}

void TfrmZipMain::SetCurrentZipFile(const QString &path)
{
    // An empty path does not clear the current archive; btnOpenAnotherClick clears the member
    // directly for that.
    if (path.isEmpty())
        return;
    m_currentZipFile = path;
    const QString name = captionText(ExtractFileName(path));
    // The caption's own "&" marks the accelerator while those of the name are doubled: "a&b.zip"
    // gives "&Un-zip a&&b.zip".
    btnOpenExisting->setText(QStringLiteral("&Un-zip ") + name);
    btnCreateZip->setText(QStringLiteral("&Add Files to ") + name);
    btnOpenAnother->show();
    fitToContent();
}

TBox *TfrmZipMain::ShowZippingWizard()
{
    return showWizard(ZippingWizard, m_zippingFactory, &TfrmZipMain::ZippingWizardClosed,
                      QStringLiteral("The zipping wizard is not part of this build of the program."));
}

TBox *TfrmZipMain::ShowUnzippingWizard()
{
    return showWizard(UnzippingWizard, m_unzippingFactory, &TfrmZipMain::UnzippingWizardClosed,
                      QStringLiteral("The unzipping wizard is not part of this build of the program."));
}

// Puts a newly made wizard into `slot` and returns it, or returns null when the old one is still
// running, when there is no factory, or when the factory throws or gives nothing. Callers must
// test for null before they fill the wizard in. `closed` is the method called when the user leaves
// it.
TBox *TfrmZipMain::showWizard(QPointer<TBox> &slot, const WizardFactory &factory,
                              void (TfrmZipMain::*closed)(TBox *), const QString &missingText)
{
    if (slot && slot->isRunning()) {
        // Replacing it would pull the archive component out from under its run.
        Beep();
        return nullptr;
    }
    if (!factory) {
        dialogs().plainMessage(this, missingText);
        return nullptr;
    }
    // A wizard that was left is only hidden, so the previous one may still be here. It goes before
    // the new one is made; if the factory then fails, the slot stays empty.
    TBox::destroy(slot.data());
    slot.clear();

    TBox *box = nullptr;
    // Button clicks lead here, and an exception must not travel on through Qt's event handling. It
    // is reported, and `box` stays null.
    try {
        box = factory(this);
    } catch (const std::exception &e) {
        reportError(this, QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(this, QStringLiteral("Unknown error"));
    }
    if (!box)
        return nullptr;
    // setParent() hides the widget it moves, so this has to come before show().
    if (box->parentWidget() != this)
        box->setParent(this);
    box->OnCancelWizard = [this, closed](TBox *sender) { (this->*closed)(sender); };
    slot = box;

    // The menu underneath stays out of reach, keyboard accelerators included.
    pnlMain->setEnabled(false);
    box->move(0, 0);
    box->show();
    box->raise();
    // btnOpenAnotherClick and btnFindZipFilesClick test these two buttons to see whether a wizard
    // is up; wizardClosed enables them again.
    btnOpenExisting->setEnabled(false);
    btnFindZipFiles->setEnabled(false);
    // Must follow show(), because fitToContent counts only wizards that are visible.
    fitToContent();
    return box;
}

void TfrmZipMain::ZippingWizardClosed(TBox *sender)
{
    wizardClosed(sender);
}

void TfrmZipMain::UnzippingWizardClosed(TBox *sender)
{
    wizardClosed(sender);
}

void TfrmZipMain::wizardClosed(TBox *sender)
{
    if (!sender)
        return;
    if (sender->isRunning()) {
        // Left in the middle of its run: finish the leaving once the run has returned.
        QPointer<TBox> guard(sender);
        // The wizard may be destroyed before the action gets its turn. The guard is then null and
        // nothing is left to do.
        whenIdle([this, guard] {
            if (guard)
                wizardClosed(guard.data());
        });
        return;
    }
    // Sizing is held off while menu and wizard are both visible, since their needs would be added
    // up. The old value is put back rather than true, because Start may not have switched sizing
    // on yet.
    const bool autoSize = m_autoSize;
    m_autoSize = false;
    pnlMain->show();
    pnlMain->setEnabled(true);
    // Only hidden, not destroyed: this call comes from the wizard's own OnCancelWizard, so the
    // object is still in use. The next showWizard for its slot or the destructor removes it.
    sender->hide();
    m_autoSize = autoSize;
    fitToContent();
    btnOpenExisting->setEnabled(true);
    btnFindZipFiles->setEnabled(true);
    btnFindZipFiles->show();
    // Goes through closeEvent like any other close, so it still waits if the other wizard is
    // running.
    if (sender->WantsToClose)
        close();
}

void TfrmZipMain::AddFileToZippingWizard(const QString &path)
{
    // The pointer is null until a zipping wizard has been made, and the path is then dropped.
    if (ZippingWizard)
        ZippingWizard->AddFileEntry(path);
}

void TfrmZipMain::ShowAboutBox()
{
    // The box lives on the stack, so runModal must not return before it is closed.
    TfrmAboutZip about(this);
    dialogs().runModal(about);
}

void TfrmZipMain::btnCreateZipClick()
{
    TBox *box = ShowZippingWizard();
    if (!box)
        return;
    if (!m_currentZipFile.isEmpty())
        box->setZipFileName(m_currentZipFile);
    // Reached only with a wizard on show; otherwise the window would be left empty. wizardClosed
    // brings the menu back.
    pnlMain->hide();
}

void TfrmZipMain::btnOpenAnotherClick()
{
    if (!btnOpenExisting->isEnabled())
        return;  // a wizard is up
    const QString current = m_currentZipFile;
    if (FolderExists(QFileInfo(current).absolutePath()))
        m_openFolder = QFileInfo(current).absolutePath();  // its neighbours are the likely choice
    // With a current archive btnOpenExistingClick skips the file dialog, so the member is emptied
    // to make it ask. The captions need no repair after a cancel, as only SetCurrentZipFile
    // changes them.
    m_currentZipFile.clear();
    btnOpenExistingClick();
    if (m_currentZipFile.isEmpty())
        m_currentZipFile = current;  // cancelled: the current archive stays
}

void TfrmZipMain::btnOpenExistingClick()
{
    // The default folder is only the first start; later dialogs open in the folder of the last
    // choice.
    if (m_openFolder.isEmpty())
        m_openFolder = DefaultZipFolder();
    if (m_currentZipFile.isEmpty()) {
        FileDialogRequest request;
        request.caption = QStringLiteral("Open");
        request.folder = m_openFolder;
        request.filter = QStringLiteral("Zip Files (*.zip *.ZIP *.Zip)");
        request.defaultSuffix = QStringLiteral("zip");
        request.fileMustExist = false;
        request.showHidden = true;
        const QString chosen = dialogs().openFile(this, request);
        // The archive itself may be new; its folder must exist.
        if (!chosen.isEmpty() && FolderExists(QFileInfo(chosen).absolutePath())) {
            m_openFolder = QFileInfo(chosen).absolutePath();
            SetCurrentZipFile(QDir::toNativeSeparators(chosen));
        }
    }
    // Still empty after a cancelled dialog or a choice whose folder does not exist: no wizard is
    // opened.
    if (m_currentZipFile.isEmpty())
        return;
    if (TBox *box = ShowUnzippingWizard())
        box->setZipFileName(m_currentZipFile);
}

void TfrmZipMain::btnFindZipFilesClick()
{
    if (!btnFindZipFiles->isEnabled())
        return;
    pnlFindZipFiles->prepareToShow();
    pnlMainBtnHost->hide();
    pnlFindZipFiles->show();
    btnBackToMain->show();
    // Measured after the switch, when Back and the Find panel already count as visible.
    fitToContent();
    pnlFindZipFiles->txtFindFileNamed->setFocus();
}

void TfrmZipMain::btnBackToMainClick()
{
    pnlFindZipFiles->StopSearch();
    btnBackToMain->hide();
    pnlMainBtnHost->show();
    pnlFindZipFiles->hide();
    fitToContent();
}

void TfrmZipMain::btnExitClick()
{
    pnlFindZipFiles->StopSearch();
    close();
}

void TfrmZipMain::closeEvent(QCloseEvent *event)
{
    if (anyWizardRunning()) {
        event->ignore();
        // However often the user tries to close during a run, one close is queued: three clicks
        // give one waiting action.
        if (!m_closePending) {
            m_closePending = true;
            whenIdle([this] {
                // Cleared before close(), which comes back to this method and must be able to
                // queue again if another run has begun.
                m_closePending = false;
                close();
            });
        }
        return;
    }
    // A search in progress would otherwise go on behind a closed window.
    pnlFindZipFiles->StopSearch();
    // Written only when the close goes through, not for one that is put off.
    rememberSize();
    event->accept();
}

void TfrmZipMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Uses pnlMain, so the panel has to be built before the first resize event arrives.
    placeContent();
}

void TfrmZipMain::placeContent()
{
    // The menu and the wizards fill the window, whatever size the user gives it.
    pnlMain->setGeometry(rect());
    // Either pointer may be null: no wizard made yet, or the old one destroyed.
    for (TBox *box : {ZippingWizard.data(), UnzippingWizard.data()}) {
        if (box)
            box->setGeometry(rect());
    }
}

void TfrmZipMain::keyPressEvent(QKeyEvent *event)
{
    // Escape steps back, as in a dialog: it stops a search, goes from the Find panel
    // to the menu, and from the menu out of the program. A wizard takes its own.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && pnlMain->isVisible()
        && pnlMain->isEnabled()) {
        // The search is tested first because the panel is visible during it too, and Back is
        // disabled then, so a click on it would do nothing.
        if (pnlFindZipFiles->isSearching())
            pnlFindZipFiles->btnFindNow->click();  // "Stop"
        else if (pnlFindZipFiles->isVisible())
            btnBackToMain->click();
        else
            btnExit->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {
// rememberSize and rememberedSize must agree on these names, or the stored size is not found
// again.
const QString kSizeStore = QStringLiteral("window");
const QString kSizeKey = QStringLiteral("Main");
}  // namespace

void TfrmZipMain::rememberSize()
{
    if (!m_remembersSize)
        return;
    SettingsStore store(kSizeStore);
    store.writeString(kSizeKey, QStringLiteral("Width"), QString::number(width()));
    store.writeString(kSizeKey, QStringLiteral("Height"), QString::number(height()));
    store.sync();
}

QSize TfrmZipMain::rememberedSize() const
{
    const SettingsStore store(kSizeStore);
    // toInt() gives 0 for a missing or unreadable value, and a negative one is raised to 0 below;
    // Start then falls back on the minimum size.
    const int w = store.readString(kSizeKey, QStringLiteral("Width")).toInt();
    const int h = store.readString(kSizeKey, QStringLiteral("Height")).toInt();
    // A size from another screen must not put the window out of reach.
    QSize size(qMax(w, 0), qMax(h, 0));
    // A stored 3000 by 900 on a screen with 1920 by 1080 available becomes 1920 by 900.
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    return size;
}

bool TfrmZipMain::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == lblAbout || watched == Image1) && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        ShowAboutBox();
        return true;
    }
    // The menu's buttons take Enter as well as Space, as the buttons of a dialog do.
    if (event->type() == QEvent::KeyPress) {
        // Null for the labels, which share this filter, so their keys go on to the base class.
        auto *button = qobject_cast<QToolButton *>(watched);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)
            && (button == btnOpenExisting || button == btnCreateZip || button == btnFindZipFiles
                || button == btnOpenAnother)) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmZipMain::anyWizardRunning() const
{
    // The pointer tests come first because a QPointer turns null once its wizard is destroyed.
    return (ZippingWizard && ZippingWizard->isRunning()) || (UnzippingWizard && UnzippingWizard->isRunning());
}

// The action may run at once, inside this call, or later from the timer, so callers must be ready
// for both. Whatever it captures has to last until then or be guarded, as wizardClosed does with a
// QPointer.
void TfrmZipMain::whenIdle(std::function<void()> action)
{
    if (!anyWizardRunning()) {
        action();
        return;
    }
    m_idleActions.push_back(std::move(action));
    m_idleTimer.start();
}

void TfrmZipMain::runIdleActions()
{
    if (anyWizardRunning())
        return;
    // Stopped before the actions run: one of them may call whenIdle and start the timer again, and
    // a stop afterwards would strand its new action.
    m_idleTimer.stop();
    std::vector<std::function<void()>> actions;
    // The list is taken over whole, because an action may add to m_idleActions, and that would
    // upset a loop over the same vector.
    actions.swap(m_idleActions);
    for (auto &action : actions) {
        // A failing action is reported and the rest of the list still gets its turn.
        try {
            action();
        } catch (const std::exception &e) {
            reportError(this, QString::fromUtf8(e.what()));
        }
    }
}

void TfrmZipMain::fitToContent()
{
    if (!m_autoSize)
        return;
    QSize size(kWidth, kHeight);
    // isVisibleTo() is true for a shown panel even while the window itself is not yet on screen,
    // as during Start.
    if (pnlMain->isVisibleTo(this))
        size = size.expandedTo(pnlMain->minimumSizeHint());
    for (TBox *box : {ZippingWizard.data(), UnzippingWizard.data()}) {
        if (box && box->isVisibleTo(this))
            size = size.expandedTo(box->minimumSizeHint()).expandedTo(box->minimumSize());
    }
    // The content sets the least size; the user may make the window larger.
    setMinimumSize(size);
    // Grows but never shrinks the window: a least size of 500 by 350 turns 640 by 300 into 640 by
    // 350.
    resize(this->size().expandedTo(size));
    // Called directly, since a resize to the same size brings no resize event, and a new wizard
    // would keep its old geometry.
    placeContent();
}

}  // namespace qvzip
