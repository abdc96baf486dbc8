// The send-mail dialog's window: its controls, the field tips, the settings and the
// advertisement. The attachment list is in SMTPEmailForm_files.cpp, running a delivery
// in SMTPEmailForm_send.cpp.

#include "SMTPEmailForm.h"

#include "DialogService.h"
#include "EmailSettingsStore.h"
#include "PopCheck.h"
#include "SharedRoutines.h"
#include "SiteSettings.h"
#include "StatusLabel.h"
#include "USmtpRelayServer.h"
#include "emailsettingsform.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qvzip {

// These texts are also markers: showingTip compares a field's text with them to tell an unfilled
// field from a filled one, so ShowFieldTip and that comparison must use the same strings.
const QString TfrmSMTPEmail::kToTip = QStringLiteral("< Click here to type the recipient's e-mail address >");
const QString TfrmSMTPEmail::kFromTip = QStringLiteral("< Click here to type your name >");
const QString TfrmSMTPEmail::kSenderMailTip = QStringLiteral("< Click here to type your email >");
const QString TfrmSMTPEmail::kSubjectTip = QStringLiteral("< Click here to type the subject >");

namespace {

constexpr int kMinimumWidth = 468;
constexpr int kMinimumBodyHeight = 108;
constexpr int kAdvertSide = 100;

// The advertisement: an envelope on the hosting service's colours, drawn at the
// screen's pixel density so it stays sharp when the desktop is scaled.
QPixmap AdvertPicture(qreal pixelRatio)
{
    // At a ratio of 1.5 the pixmap holds 150 x 150 pixels, but because the ratio is set on it
    // before the painter starts, all the drawing below still works in coordinates from 0 to 100.
    QPixmap picture(QSize(kAdvertSide, kAdvertSide) * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kAdvertSide);
    sky.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
    sky.setColorAt(1, QColor(0x1a, 0x36, 0x5d));
    p.setPen(QPen(QColor(0x0f, 0x25, 0x40), 1.5));
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(1, 1, kAdvertSide - 2, kAdvertSide - 2), 9, 9);

    const QRectF envelope(24, 14, 52, 34);
    p.setPen(QPen(QColor(0x1a, 0x36, 0x5d), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(envelope);
    QPainterPath flap;
    flap.moveTo(envelope.topLeft());
    flap.lineTo(envelope.center().x(), envelope.top() + 20);
    flap.lineTo(envelope.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);

    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 52, kAdvertSide - 4, 20), Qt::AlignCenter, QStringLiteral("Free Web"));
    p.drawText(QRectF(2, 68, kAdvertSide - 4, 20), Qt::AlignCenter, QStringLiteral("Hosting!"));
    return picture;
}

// By what is drawn: some monospaced fonts do not declare themselves fixed-pitch.
bool HasFixedPitch(const QFont &font)
{
    // Compares four narrow letters with four wide ones; a proportional font gives them clearly
    // different widths.
    const QFontMetricsF metrics(font);
    return qFuzzyCompare(metrics.horizontalAdvance(QStringLiteral("iiii")),
                         metrics.horizontalAdvance(QStringLiteral("MMMM")));
}

QLabel *FieldLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

QLineEdit *FieldEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QPushButton *Button(const char *name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // Enter in a field must not send or close anything.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The order matters. The builders add their rows to the layout made first, so they run from the
// top of the window to the bottom; buildBody arms the fields made by buildTopArea; and
// loadSettings needs the fields to exist. The tips come last because they go only into fields that
// are still empty, which is why a stored name or the body's greeting survives that loop.
TfrmSMTPEmail::TfrmSMTPEmail(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSMTPEmail"));
    setWindowTitle(QStringLiteral("Send E-mail - Files Attached:"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    buildTopArea();
    buildButtons();
    buildBody();
    buildStatusLine();
    setUpComponents();
    setMinimumWidth(kMinimumWidth);
    resize(560, 430);

    // Opening: the history, the stored values, then the tips where nothing was stored.
    loadSettings();
    for (QWidget *field : {static_cast<QWidget *>(cboTo), static_cast<QWidget *>(edFrom),
                           static_cast<QWidget *>(edSubject), static_cast<QWidget *>(edSenderMail),
                           static_cast<QWidget *>(memoBody)})
        ShowFieldTip(field);
}

TfrmSMTPEmail::~TfrmSMTPEmail()
{
    // A run cut short by destruction reports to nobody; the components end it as they go.
    SmtpRelayServer1->OnEMailProcessed = nullptr;
    SmtpRelayServer1->OnFinished = nullptr;
    SmtpRelayServer1->OnGetData = nullptr;
    MailCheck->OnStatus = nullptr;
    MailCheck->OnDone = nullptr;
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

void TfrmSMTPEmail::buildTopArea()
{
    imgAdv = new QLabel(this);
    imgAdv->setObjectName(QStringLiteral("imgAdv"));
    imgAdv->setFixedSize(kAdvertSide, kAdvertSide);
    imgAdv->setCursor(Qt::PointingHandCursor);
    imgAdv->setToolTip(siteSettings().HostingSiteName);
    imgAdv->installEventFilter(this);

    pnlInfo = new QFrame(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    pnlInfo->setFrameShape(QFrame::StyledPanel);
    pnlInfo->setFrameShadow(QFrame::Sunken);

    // The dark strip behind the labels is made first, so the labels lie on top of it.
    pnlLabels = new QFrame(pnlInfo);
    pnlLabels->setObjectName(QStringLiteral("pnlLabels"));
    pnlLabels->setAutoFillBackground(true);
    QPalette dark = pnlLabels->palette();
    dark.setColor(QPalette::Window, QColor(0x2f, 0x3b, 0x4c));
    pnlLabels->setPalette(dark);

    lblTo = FieldLabel("lblTo", QStringLiteral("&To:"), pnlInfo);
    lblFrom = FieldLabel("lblFrom", QStringLiteral("Sender &Name:"), pnlInfo);
    lblSenderMail = FieldLabel("lblSenderMail", QStringLiteral("Sender &E-Mail:"), pnlInfo);
    lblSubject = FieldLabel("lblSubject", QStringLiteral("&Subject:"), pnlInfo);

    cboTo = new QComboBox(pnlInfo);
    cboTo->setObjectName(QStringLiteral("cboTo"));
    cboTo->setEditable(true);
    cboTo->setInsertPolicy(QComboBox::NoInsert);
    cboTo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edFrom = FieldEdit("edFrom", pnlInfo);
    edSenderMail = FieldEdit("edSenderMail", pnlInfo);
    edSubject = FieldEdit("edSubject", pnlInfo);
    // An address taken from the list is the user's own text, never the grey tip.
    const auto picked = [this](int index) {
        if (index < 0)
            return;
        m_armed.removeAll(cboTo);
        setFieldColour(cboTo, false);
    };
    connect(cboTo, &QComboBox::currentIndexChanged, this, picked);
    connect(cboTo, &QComboBox::activated, this, picked);
    lblTo->setBuddy(cboTo);
    lblFrom->setBuddy(edFrom);
    lblSenderMail->setBuddy(edSenderMail);
    lblSubject->setBuddy(edSubject);

    auto *grid = new QGridLayout(pnlInfo);
    grid->setContentsMargins(0, 0, 4, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    grid->addWidget(pnlLabels, 0, 0, 4, 1);
    const QList<QPair<QLabel *, QWidget *>> rows = {
        {lblTo, cboTo}, {lblFrom, edFrom}, {lblSenderMail, edSenderMail}, {lblSubject, edSubject}};
    for (int row = 0; row < rows.size(); ++row) {
        rows[row].first->setContentsMargins(10, 0, 6, 0);
        grid->addWidget(rows[row].first, row, 0);
        grid->addWidget(rows[row].second, row, 1);
        rows[row].second->installEventFilter(this);
    }
    grid->setColumnStretch(1, 1);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(imgAdv, 0, Qt::AlignTop);
    top->addWidget(pnlInfo, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(top);
}

void TfrmSMTPEmail::buildButtons()
{
    btnFiles = new QToolButton(this);
    btnFiles->setObjectName(QStringLiteral("btnFiles"));
    btnFiles->setText(QStringLiteral("&Files"));
    btnFiles->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    btnFiles->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnFiles->setAutoRaise(true);
    connect(btnFiles, &QToolButton::clicked, this, [this] { btnFilesMouseUp(); });

    btnConfigureSettings = Button("btnConfigureSettings", QStringLiteral("S&ettings..."), this);
    btnConfigureSettings->setFocusPolicy(Qt::ClickFocus);
    connect(btnConfigureSettings, &QPushButton::clicked, this, [this] { btnConfigureSettingsClick(); });

    btnSend = Button("btnSend", QStringLiteral("&Send"), this);
    btnSend->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    connect(btnSend, &QPushButton::clicked, this, [this] { btnSendClick(); });
    btnCancel = Button("btnCancel", QStringLiteral("Cancel"), this);
    btnCancel->setEnabled(false);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    btnClose = Button("btnClose", QStringLiteral("Close"), this);
    // close() reaches done() through QDialog's close event and reject(), so this button, too,
    // saves the settings or ends a run first.
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });

    auto *row = new QHBoxLayout;
    row->addWidget(btnFiles);
    row->addWidget(btnConfigureSettings);
    row->addStretch(1);
    row->addWidget(btnSend);
    row->addWidget(btnCancel);
    row->addWidget(btnClose);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);

    pumAttachments = new QMenu(this);
    pumAttachments->setObjectName(QStringLiteral("pumAttachments"));
}

void TfrmSMTPEmail::buildBody()
{
    memoBody = new QPlainTextEdit(this);
    memoBody->setObjectName(QStringLiteral("memoBody"));
    memoBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    // Where no substitute for it is fixed-pitch, the desktop's fixed font is.
    if (!HasFixedPitch(fixed))
        fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    memoBody->setFont(fixed);
    memoBody->setMinimumHeight(kMinimumBodyHeight);
    // The greeting is ordinary text, not a tip: tipOf gives an empty string for the body, so
    // showingTip is false while the greeting stands there. It goes on first entry because the body
    // is armed and ClearFieldTip empties it whatever it holds.
    memoBody->setPlainText(QStringLiteral("Write your message here!"));
    memoBody->installEventFilter(this);
    // Drags over a scroll area are delivered to its viewport, so the filter on the editor alone
    // would miss them.
    memoBody->viewport()->installEventFilter(this);
    // Until it is first entered, the body shows its greeting in grey.
    m_armed << memoBody;
    setFieldColour(memoBody, true);
    static_cast<QVBoxLayout *>(layout())->addWidget(memoBody, 1);
    // An armed field is one that the next focus-in passes to ClearFieldTip. All four start armed,
    // even those that loadSettings fills, and ClearFieldTip sorts out what may be emptied.
    for (QWidget *field : {static_cast<QWidget *>(cboTo), static_cast<QWidget *>(edFrom),
                           static_cast<QWidget *>(edSenderMail), static_cast<QWidget *>(edSubject)})
        m_armed << field;
    // The line edit covers most of the combo box and gets the drags over it; the focus events come
    // through the combo box itself, which is the line edit's focus proxy.
    cboTo->lineEdit()->installEventFilter(this);
}

void TfrmSMTPEmail::buildStatusLine()
{
    // Results for several recipients, and a server's own words, are longer than any
    // line: the line shows what fits, its tooltip and "Details..." the whole text.
    statStatus = new StatusLabel(this);
    statStatus->setObjectName(QStringLiteral("statStatus"));
    statStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statStatus->setStatus(QStringLiteral(" "));

    btnStatusDetails = Button("btnStatusDetails", QStringLiteral("&Details..."), this);
    btnStatusDetails->setToolTip(QStringLiteral("Show the whole status text"));
    btnStatusDetails->setEnabled(false);
    connect(btnStatusDetails, &QPushButton::clicked, this, [this] { btnStatusDetailsClick(); });

    janEverGauge1 = new QProgressBar(this);
    janEverGauge1->setObjectName(QStringLiteral("janEverGauge1"));
    janEverGauge1->setTextVisible(false);
    janEverGauge1->setRange(0, 1);
    janEverGauge1->setValue(0);
    janEverGauge1->setFixedHeight(statStatus->sizeHint().height());

    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    row->addWidget(statStatus, 3);
    row->addWidget(btnStatusDetails);
    row->addWidget(janEverGauge1, 1);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

void TfrmSMTPEmail::setUpComponents()
{
    SmtpRelayServer1 = new TSmtpRelayServer(this);
    SmtpRelayServer1->setObjectName(QStringLiteral("SmtpRelayServer1"));
    SmtpRelayServer1->setConnections(2);
    SmtpRelayServer1->setTimeOut(60);
    SmtpRelayServer1->setcharSet(QStringLiteral("iso-8859-1"));
    SmtpRelayServer1->setContentType(TContentType::ctPlainText);
    SmtpRelayServer1->OnEMailProcessed = [this](TSmtpRelayServer *, int index, int err) {
        emailProcessed(index, err);
    };
    SmtpRelayServer1->OnFinished = [this](TSmtpRelayServer *, bool) { finishRun(); };
    // Every recipient gets the message as it was set up at Send, its To header naming
    // all recipients as they were typed, names included.
    SmtpRelayServer1->OnGetData = [this](TSmtpRelayServer *, int, QString &headerTo, QString &, QStringList &) {
        if (!m_outgoing.headerTo.isEmpty())
            headerTo = m_outgoing.headerTo;
    };

    MailCheck = new PopCheck(this);
    MailCheck->setObjectName(QStringLiteral("MailCheck"));
    MailCheck->OnStatus = [this](const QString &text) { setStatus(text); };
    MailCheck->OnDone = [this] { deliver(); };
}

// ---- settings ----

void TfrmSMTPEmail::loadSettings()
{
    for (const QString &address : EmailSettingsStore::AddressHistory()) {
        // An entry holding the tip was typed into it by mistake; it names nobody.
        if (!address.trimmed().isEmpty() && !address.contains(kToTip))
            cboTo->addItem(address.trimmed());
    }
    cboTo->setCurrentIndex(-1);
    cboTo->setEditText(QString());
    m_settings = EmailSettingsStore::Load();
    if (const QString name = EmailSettingsStore::SenderName(); !name.isEmpty())
        edFrom->setText(name);
    if (const QString email = EmailSettingsStore::SenderEmail(); !email.isEmpty())
        edSenderMail->setText(email);
}

void TfrmSMTPEmail::saveSettings()
{
    const QString name = edFrom->text();
    const QString email = edSenderMail->text();
    // A field showing its tip is passed as a null pointer, so the tip text is not handed over as a
    // name or address. The pointers refer to the two locals above and are good only for this call.
    EmailSettingsStore::SaveSender(showingTip(edFrom) ? nullptr : &name,
                                   showingTip(edSenderMail) ? nullptr : &email);
    EmailSettingsStore::Save(m_settings);
}

void TfrmSMTPEmail::btnConfigureSettingsClick()
{
    openSettings(false);
}

// m_settings is replaced only on acceptance, so leaving the settings dialog any other way changes
// nothing here. An accepted change is saved at once, together with the sender's name and address,
// rather than waiting for this window to close.
void TfrmSMTPEmail::openSettings(bool atOutgoingServer)
{
    TfrmEmailSettings settingsForm(this);
    settingsForm.SetValues(m_settings, DefaultDns1(), DefaultDns2());
    if (atOutgoingServer)
        settingsForm.FocusOutgoingServer();
    if (dialogs().runModal(settingsForm) == QDialog::Accepted) {
        m_settings = settingsForm.Values();
        saveSettings();
    }
}

// ---- field tips ----

QString TfrmSMTPEmail::fieldText(QWidget *field) const
{
    if (field == cboTo)
        return cboTo->currentText();
    if (field == memoBody)
        return memoBody->toPlainText();
    // What remains must be one of the three QLineEdit fields; the cast checks nothing, so any
    // other widget would be misread. setFieldText relies on the same.
    return static_cast<QLineEdit *>(field)->text();
}

void TfrmSMTPEmail::setFieldText(QWidget *field, const QString &text)
{
    if (field == cboTo)
        cboTo->setEditText(text);
    else if (field == memoBody)
        memoBody->setPlainText(text);
    else
        static_cast<QLineEdit *>(field)->setText(text);
}

QString TfrmSMTPEmail::tipOf(QWidget *field) const
{
    if (field == cboTo)
        return kToTip;
    if (field == edFrom)
        return kFromTip;
    if (field == edSenderMail)
        return kSenderMailTip;
    if (field == edSubject)
        return kSubjectTip;
    // The body ends up here: it has no tip, so when it is left empty ShowFieldTip only turns it
    // grey and arms it again.
    return {};
}

bool TfrmSMTPEmail::showingTip(QWidget *field) const
{
    // Both parts are needed. An armed field may hold a stored value, such as a name put in by
    // loadSettings, and text equal to the tip counts as a tip only while the field is armed.
    return m_armed.contains(field) && fieldText(field) == tipOf(field);
}

void TfrmSMTPEmail::setFieldColour(QWidget *field, bool grey)
{
    QWidget *painted = field == cboTo ? static_cast<QWidget *>(cboTo->lineEdit()) : field;
    QPalette palette = painted->palette();
    // Starting from the application's palette for this kind of widget, not from the field's
    // present one, lets the normal colour be found again after a grey one. setColor without a
    // group covers the active, inactive and disabled states alike.
    const QPalette standard = QApplication::palette(painted);
    palette.setColor(QPalette::Text,
                     grey ? standard.color(QPalette::Disabled, QPalette::Text) : standard.color(QPalette::Text));
    painted->setPalette(palette);
}

void TfrmSMTPEmail::ShowFieldTip(QWidget *field)
{
    if (!fieldText(field).isEmpty())
        return;
    setFieldColour(field, true);
    setFieldText(field, tipOf(field));
    // A tip wider than its field reads from its start, not from where typing would go on.
    if (QLineEdit *line = field == cboTo ? cboTo->lineEdit() : qobject_cast<QLineEdit *>(field))
        line->setCursorPosition(0);
    if (!m_armed.contains(field))
        m_armed << field;
}

void TfrmSMTPEmail::ClearFieldTip(QWidget *field)
{
    // The recipient box and the body are emptied whatever they hold, the line edits only when they
    // show their tip. So on first entry the body loses its greeting, while a stored sender name
    // stays and just takes the normal colour. Call this for an armed field only: on a body already
    // in use it would wipe the typed message.
    if (field == cboTo || field == memoBody || fieldText(field) == tipOf(field))
        setFieldText(field, QString());
    setFieldColour(field, false);
    m_armed.removeAll(field);
}

bool TfrmSMTPEmail::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgAdv) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && imgAdv->rect().contains(mouse->position().toPoint()))
                imgAdvClick();
        }
        return QDialog::eventFilter(watched, event);
    }

    // Files dropped on a field are attachments; text dropped there stays the field's.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (hasLocalFiles(drag->mimeData())) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (hasLocalFiles(drop->mimeData())) {
            addDroppedFiles(drop->mimeData());
            drop->acceptProposedAction();
            return true;
        }
    }

    QWidget *field = qobject_cast<QWidget *>(watched);
    if (field == cboTo->lineEdit() || field == memoBody->viewport())
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Whatever brings the focus in, a field that has it never shows its tip.
        if (m_armed.contains(field))
            ClearFieldTip(field);
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving for a pop-up, the field's own drop-down list included, or for another
        // window is not leaving: the focus comes back to the field as it was. The list
        // takes the focus with an ordinary reason, so it is known by being open.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        const bool ownList = field == cboTo && cboTo->view()->isVisible();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !ownList)
            ShowFieldTip(field);
    }
    return QDialog::eventFilter(watched, event);
}

// ---- window ----

void TfrmSMTPEmail::imgAdvClick()
{
    // The fallback is stored, so AdvertisementURL() returns it from the first click on.
    if (m_advertisementUrl.isEmpty())
        m_advertisementUrl = siteSettings().HostingSiteUrl;
    ShellOpen(this, m_advertisementUrl, {}, {}, ShowMode::NoActivate);
}

bool TfrmSMTPEmail::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        RefreshCaption();
    return QDialog::event(event);
}

void TfrmSMTPEmail::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    imgAdv->setPixmap(AdvertPicture(devicePixelRatioF()));
    setAcceptDrops(true);
    RefreshCaption();
    // Done on the first show only, so a later one leaves the window where the user has moved it.
    // For a 560 x 430 window on a screen centred at (960, 520), the top left corner goes to (680,
    // 305).
    if (!m_centred) {
        m_centred = true;
        if (QScreen *shownOn = screen())
            move(shownOn->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmSMTPEmail::keyPressEvent(QKeyEvent *event)
{
    // QDialog would answer Escape by calling reject(), which during a run asks for the dialog to
    // close as well; here it only cancels the run.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        escapePressed();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSMTPEmail::escapePressed()
{
    // click() does nothing on a disabled button, so Escape has no effect where the button itself
    // would have none.
    if (Sending())
        btnCancel->click();
    else
        btnClose->click();
}

void TfrmSMTPEmail::done(int result)
{
    if (Sending()) {
        if (m_closeRequested)
            return;
        const DialogButton answer = dialogs().message(
            this, {QApplication::applicationDisplayName(),
                   QStringLiteral("A message is being sent. Stop sending and close?"), DialogIcon::Question,
                   DialogButtons(DialogButton::Yes) | DialogButton::No, DialogButton::No});
        // The run may have ended while the question was open; then there is nothing to stop.
        if (answer != DialogButton::Yes)
            return;
        if (!Sending()) {
            saveSettings();
            QDialog::done(result);
            return;
        }
        // The run belongs to the dialog: it ends first, then the dialog closes.
        m_closeRequested = true;
        m_closeResult = result;
        btnCancelClick();
        return;
    }
    saveSettings();
    QDialog::done(result);
}

}  // namespace qvzip
