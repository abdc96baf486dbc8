#include "emailsettingsform.h"

#include "DialogService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qvzip {

namespace {

// The first three lines end with a space: they are one paragraph, wrapped to the memo.
const char *const kNoteLines[] = {
    "This program uses its own Outgoing Mail (SMTP) Server to send email. Some Internet Service ",
    "Providers (ISP's) do not allow mail forwarding from our software. If you are having problems sending mail ",
    "with this program, please enter the server info from your ISP in the boxes below. If you do not know this ",
    "information, contact your ISP.",
    "",
    "Note If you can send mail without any problems, do not change this info.",
};

// The highest TCP port, 65535, has five digits. This limits typing and sizes the field; it is no
// range check, since 99999 fits as well.
constexpr int kPortDigits = 5;

// The object name is set apart from the visible text, so code that looks a widget up by name does
// not depend on the wording.
QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

// Examples are grey while they apply and fade like any label when they do not.
QLabel *exampleLabel(QWidget *parent, const char *name, const QString &text)
{
    QLabel *l = label(parent, name, text);
    QPalette pal = l->palette();
    // The Disabled colour group is left as the style set it, which is what lets setEnabled(false)
    // change the look of the example.
    pal.setColor(QPalette::Active, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    pal.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    l->setPalette(pal);
    return l;
}

// A width of zero or less sets no minimum, for callers that size the field themselves. The width
// is counted in average characters, so it grows with the font.
QLineEdit *lineEdit(QWidget *parent, const char *name, int widthInChars)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (widthInChars > 0)
        e->setMinimumWidth(e->fontMetrics().averageCharWidth() * widthInChars);
    return e;
}

// The 24 characters match the host and user name fields, so the column lines up. Echo mode hides
// the text on screen; text() still returns what was typed.
QLineEdit *passwordEdit(QWidget *parent, const char *name)
{
    QLineEdit *e = lineEdit(parent, name, 24);
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    return e;
}

// The security choices in the order of RelaySecurity, with the port each one uses.
// "None" is offered only to a store that already holds it, so that it is kept as it
// is; nobody is led to send a password in the clear.
constexpr struct {
    // The text shown in the combo box. The position in this array is also the combo index, and the
    // code that loads and reads the choice relies on 0 being STARTTLS and 1 being SSL/TLS, so
    // entries must not be reordered alone.
    const char *name;
    quint16 port;
} kSecurityChoices[] = {{"STARTTLS", 587}, {"SSL/TLS", 465}, {"None (not encrypted)", 25}};
constexpr int kOfferedChoices = 2;

RelaySecurity SecurityAt(int index)
{
    switch (index) {
    case 1: return RelaySecurity::SslTls;
    case 2: return RelaySecurity::None;
    default: return RelaySecurity::StartTls;
    }
}

// Passes 0 as the width because the fixed width set below replaces a minimum. The maximum length
// also cuts text set from code, so a longer number would lose its last digits.
QLineEdit *portEdit(QWidget *parent, const char *name)
{
    QLineEdit *e = lineEdit(parent, name, 0);
    e->setMaxLength(kPortDigits);
    // Room for the digits, the frame and the text margins, whatever the font.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(kPortDigits + 2, QLatin1Char('0'))) + 12);
    return e;
}

}  // namespace

TfrmEmailSettings::TfrmEmailSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmEmailSettings"));
    setWindowTitle(QStringLiteral("Email Settings"));
    // The flags are listed in full because setWindowFlags replaces the whole set. The fixed-size
    // hint gives Windows a frame that cannot be dragged, in line with setFixedSize at the end of
    // the constructor.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The entries are joined with line breaks, so each becomes a text block of its own and the
    // empty one shows as a blank row.
    QStringList note;
    for (const char *line : kNoteLines)
        note << QLatin1String(line);
    Memo1->setPlainText(note.join(QLatin1Char('\n')));
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    // Out of the tab order, but a click may still select text to copy.
    Memo1->setFocusPolicy(Qt::ClickFocus);
    // Both bars can be off because fitMemoToText makes the memo large enough for its whole text.
    // If that sizing is changed, text could be cut off with no way to scroll to it.
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    {
        QPalette pal = Memo1->palette();
        // Base is the background of a text field. Giving it the window colour of the same group
        // makes the note look like part of the dialog instead of an input field.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Base, pal.color(group, QPalette::Window));
        Memo1->setPalette(pal);
    }

    lblDNS1 = label(this, "lblDNS1", QStringLiteral("DNS 1:"));
    txtDNS1 = lineEdit(this, "txtDNS1", 18);
    lblDNS2 = label(this, "lblDNS2", QStringLiteral("DNS 2:"));
    txtDNS2 = lineEdit(this, "txtDNS2", 18);
    btnResetDNS = new QPushButton(QStringLiteral("Restore Default"), this);
    btnResetDNS->setObjectName(QStringLiteral("btnResetDNS"));
    // In a dialog a push button is auto-default unless told otherwise, and would take over the
    // default role from OK while it has the focus.
    btnResetDNS->setAutoDefault(false);

    grpPopSettings = new QGroupBox(QStringLiteral("POP Settings"), this);
    grpPopSettings->setObjectName(QStringLiteral("grpPopSettings"));
    chkUsePopSettings = new QCheckBox(QStringLiteral("Check Mail Before Sending (Use POP Settings)"), grpPopSettings);
    chkUsePopSettings->setObjectName(QStringLiteral("chkUsePopSettings"));
    lblPopHost = label(grpPopSettings, "lblPopHost", QStringLiteral("POP Server:"));
    txtPopHost = lineEdit(grpPopSettings, "txtPopHost", 24);
    lblPopHostExample = exampleLabel(grpPopSettings, "lblPopHostExample", QStringLiteral("e.g.: mail.example.com"));
    lblPopUserName = label(grpPopSettings, "lblPopUserName", QStringLiteral("User Name:"));
    txtPopUserName = lineEdit(grpPopSettings, "txtPopUserName", 24);
    lblPopUserNameExample = exampleLabel(grpPopSettings, "lblPopUserNameExample", QStringLiteral("e.g.: jsmith"));
    lblPopPassword = label(grpPopSettings, "lblPopPassword", QStringLiteral("Password:"));
    txtPopPassword = passwordEdit(grpPopSettings, "txtPopPassword");
    lblPopPort = label(grpPopSettings, "lblPopPort", QStringLiteral("Port:"));
    txtPopPort = portEdit(grpPopSettings, "txtPopPort");
    lblPopPortExample = exampleLabel(grpPopSettings, "lblPopPortExample", QStringLiteral("e.g.: 110 (default)"));

    // The proxy box sits inside the POP box, in line with applyEnablingRule, where the proxy
    // fields also need the POP box to be ticked.
    grpProxy = new QGroupBox(grpPopSettings);
    grpProxy->setObjectName(QStringLiteral("grpProxy"));
    chkUseProxy = new QCheckBox(QStringLiteral("Use Proxy"), grpProxy);
    chkUseProxy->setObjectName(QStringLiteral("chkUseProxy"));
    lblProxyHost = label(grpProxy, "lblProxyHost", QStringLiteral("Proxy Host:"));
    txtProxyHost = lineEdit(grpProxy, "txtProxyHost", 24);
    lblProxyPort = label(grpProxy, "lblProxyPort", QStringLiteral("Port:"));
    txtProxyPort = portEdit(grpProxy, "txtProxyPort");

    // This has to run before the layouts below, which use grpOutgoing. Its place between the POP
    // group and the buttons matters too: Qt's default Tab order follows the order in which widgets
    // are created.
    buildOutgoingGroup();

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    lblDNS1->setBuddy(txtDNS1);
    lblDNS2->setBuddy(txtDNS2);
    lblPopHost->setBuddy(txtPopHost);
    lblPopUserName->setBuddy(txtPopUserName);
    lblPopPassword->setBuddy(txtPopPassword);
    lblPopPort->setBuddy(txtPopPort);
    lblProxyHost->setBuddy(txtProxyHost);
    lblProxyPort->setBuddy(txtProxyPort);

    // Changes the two fields and nothing else, so Cancel still discards it. The defaults are read
    // at the time of the click and are those last given to SetValues.
    connect(btnResetDNS, &QPushButton::clicked, this, [this] {
        txtDNS1->setText(m_defaultDns1);
        txtDNS2->setText(m_defaultDns2);
    });
    connect(chkUsePopSettings, &QCheckBox::toggled, this, [this] { applyEnablingRule(); });
    connect(chkUseProxy, &QCheckBox::toggled, this, [this] { applyEnablingRule(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { okClicked(); });
    // Cancel goes straight to reject, so m_values keeps what SetValues stored, whatever the fields
    // now hold.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *dns = new QGridLayout;
    dns->addWidget(lblDNS1, 0, 0);
    dns->addWidget(txtDNS1, 0, 1);
    dns->addWidget(btnResetDNS, 0, 2);
    dns->addWidget(lblDNS2, 1, 0);
    dns->addWidget(txtDNS2, 1, 1);
    // Column 3 holds no widget. It takes the spare width, so the fields and the button stay
    // together at the left.
    dns->setColumnStretch(3, 1);

    auto *proxyFields = new QGridLayout;
    proxyFields->addWidget(lblProxyHost, 0, 0);
    proxyFields->addWidget(txtProxyHost, 0, 1);
    proxyFields->addWidget(lblProxyPort, 1, 0);
    proxyFields->addWidget(txtProxyPort, 1, 1, Qt::AlignLeft);
    proxyFields->setColumnStretch(2, 1);
    auto *proxy = new QVBoxLayout(grpProxy);
    proxy->addWidget(chkUseProxy);
    proxy->addLayout(proxyFields);

    auto *popPort = new QHBoxLayout;
    popPort->addWidget(txtPopPort);
    popPort->addWidget(lblPopPortExample);
    popPort->addStretch(1);
    auto *popFields = new QGridLayout;
    popFields->addWidget(lblPopHost, 0, 0);
    popFields->addWidget(txtPopHost, 0, 1);
    popFields->addWidget(lblPopHostExample, 0, 2);
    popFields->addWidget(lblPopUserName, 1, 0);
    popFields->addWidget(txtPopUserName, 1, 1);
    popFields->addWidget(lblPopUserNameExample, 1, 2);
    popFields->addWidget(lblPopPassword, 2, 0);
    popFields->addWidget(txtPopPassword, 2, 1);
    popFields->addWidget(lblPopPort, 3, 0);
    // The port field is much narrower than its column. Putting it and its example in one row
    // layout across columns 1 and 2 keeps the example next to the field instead of far to its
    // right.
    popFields->addLayout(popPort, 3, 1, 1, 2);
    popFields->setColumnStretch(2, 1);
    auto *pop = new QVBoxLayout(grpPopSettings);
    pop->addWidget(chkUsePopSettings);
    pop->addLayout(popFields);
    pop->addWidget(grpProxy);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addLayout(dns);
    layout->addWidget(grpPopSettings);
    layout->addWidget(grpOutgoing);
    layout->addLayout(buttons);

    // The order of these three calls counts. fitMemoToText needs the finished layout to learn the
    // dialog's width, the size is frozen after the memo has its final height, and the enabled
    // states are set so the dialog is consistent even before SetValues is called.
    fitMemoToText();
    setFixedSize(sizeHint());
    applyEnablingRule();
}

void TfrmEmailSettings::buildOutgoingGroup()
{
    grpOutgoing = new QGroupBox(QStringLiteral("Outgoing Mail Server"), this);
    grpOutgoing->setObjectName(QStringLiteral("grpOutgoing"));
    chkUseRelay = new QCheckBox(QStringLiteral("Send through my provider's mail server"), grpOutgoing);
    chkUseRelay->setObjectName(QStringLiteral("chkUseRelay"));
    lblRelayHost = label(grpOutgoing, "lblRelayHost", QStringLiteral("Mail Server:"));
    txtRelayHost = lineEdit(grpOutgoing, "txtRelayHost", 24);
    lblRelayHostExample = exampleLabel(grpOutgoing, "lblRelayHostExample", QStringLiteral("e.g.: smtp.example.com"));
    lblRelaySecurity = label(grpOutgoing, "lblRelaySecurity", QStringLiteral("Security:"));
    cboRelaySecurity = new QComboBox(grpOutgoing);
    cboRelaySecurity->setObjectName(QStringLiteral("cboRelaySecurity"));
    for (int i = 0; i < kOfferedChoices; ++i)
        cboRelaySecurity->addItem(QLatin1String(kSecurityChoices[i].name));
    lblRelayPort = label(grpOutgoing, "lblRelayPort", QStringLiteral("Port:"));
    txtRelayPort = portEdit(grpOutgoing, "txtRelayPort");
    lblRelayPortExample =
        exampleLabel(grpOutgoing, "lblRelayPortExample", QStringLiteral("e.g.: 587 (STARTTLS) or 465 (SSL/TLS)"));
    lblRelayUserName = label(grpOutgoing, "lblRelayUserName", QStringLiteral("User Name:"));
    txtRelayUserName = lineEdit(grpOutgoing, "txtRelayUserName", 24);
    lblRelayUserNameExample =
        exampleLabel(grpOutgoing, "lblRelayUserNameExample", QStringLiteral("e.g.: jsmith@example.com"));
    lblRelayPassword = label(grpOutgoing, "lblRelayPassword", QStringLiteral("Password:"));
    txtRelayPassword = passwordEdit(grpOutgoing, "txtRelayPassword");
    lblRelayHost->setBuddy(txtRelayHost);
    lblRelaySecurity->setBuddy(cboRelaySecurity);
    lblRelayPort->setBuddy(txtRelayPort);
    lblRelayUserName->setBuddy(txtRelayUserName);
    lblRelayPassword->setBuddy(txtRelayPassword);
    connect(chkUseRelay, &QCheckBox::toggled, this, [this] { applyEnablingRule(); });
    connect(cboRelaySecurity, &QComboBox::activated, this, [this] { securityChosen(); });

    auto *port = new QHBoxLayout;
    port->addWidget(txtRelayPort);
    port->addWidget(lblRelayPortExample);
    port->addStretch(1);
    auto *fields = new QGridLayout;
    int row = 0;
    const auto addRow = [&](QLabel *name, QWidget *field, QWidget *example) {
        fields->addWidget(name, row, 0);
        fields->addWidget(field, row, 1);
        if (example)
            fields->addWidget(example, row, 2);
        ++row;
    };
    addRow(lblRelayHost, txtRelayHost, lblRelayHostExample);
    addRow(lblRelaySecurity, cboRelaySecurity, nullptr);
    fields->addWidget(lblRelayPort, row, 0);
    fields->addLayout(port, row++, 1, 1, 2);
    addRow(lblRelayUserName, txtRelayUserName, lblRelayUserNameExample);
    addRow(lblRelayPassword, txtRelayPassword, nullptr);
    fields->setColumnStretch(2, 1);
    auto *group = new QVBoxLayout(grpOutgoing);
    group->addWidget(chkUseRelay);
    group->addLayout(fields);
}

// A port still at the other choice's usual number follows the choice; one the user
// typed stays.
void TfrmEmailSettings::securityChosen()
{
    const std::optional<int> port = PortFromText(txtRelayPort->text());
    const bool usual = !port || txtRelayPort->text().trimmed().isEmpty()
        || std::any_of(std::begin(kSecurityChoices), std::end(kSecurityChoices),
                       [&](const auto &choice) { return *port == choice.port; });
    const int index = qBound(0, cboRelaySecurity->currentIndex(), cboRelaySecurity->count() - 1);
    if (usual)
        txtRelayPort->setText(QString::number(kSecurityChoices[index].port));
}

// The host field is disabled while the box is unticked and could not take the focus, so in that
// case the check box gets it. The cast gives both branches a common pointer type.
void TfrmEmailSettings::FocusOutgoingServer()
{
    (chkUseRelay->isChecked() ? static_cast<QWidget *>(txtRelayHost) : chkUseRelay)->setFocus();
}

std::optional<OutgoingMailServer> TfrmEmailSettings::outgoingFromFields()
{
    OutgoingMailServer relay = m_values.Relay;
    relay.Use = chkUseRelay->isChecked();
    relay.Host = txtRelayHost->text().trimmed();
    relay.Security = SecurityAt(cboRelaySecurity->currentIndex());
    relay.UserName = txtRelayUserName->text().trimmed();
    relay.Password = txtRelayPassword->text();
    if (relay.Use && relay.Host.isEmpty()) {
        reportError(this, QStringLiteral("Please enter the name of your provider's mail server."));
        txtRelayHost->setFocus();
        return std::nullopt;
    }
    if (txtRelayPort->text().trimmed().isEmpty())
        securityChosen();
    const std::optional<int> port = portOf(txtRelayPort);
    if (!port)
        return std::nullopt;
    if (relay.Use && *port == 0) {
        reportError(this, QStringLiteral("Please enter the port of your provider's mail server (587 or 465)."));
        txtRelayPort->setFocus();
        return std::nullopt;
    }
    relay.Port = quint16(*port);
    if (relay.Use && !keepUnusualPort(relay))
        return std::nullopt;
    return relay;
}

// STARTTLS on 465 or TLS from the start on 587 makes both sides wait for the other
// until the connection times out; the user is asked before such a pair is kept.
bool TfrmEmailSettings::keepUnusualPort(const OutgoingMailServer &relay)
{
    const bool crossed = (relay.Security == RelaySecurity::StartTls && relay.Port == 465)
                      || (relay.Security == RelaySecurity::SslTls && relay.Port == 587);
    if (!crossed)
        return true;
    const int chosen = int(relay.Security);
    const int other = chosen == 0 ? 1 : 0;
    const QString text =
        QStringLiteral("Port %1 is meant for %2, not for %3. With this pair the connection to your provider's mail "
                       "server will most likely wait until it times out.\r\n\r\nKeep %3 on port %1?")
            .arg(QString::number(relay.Port), QLatin1String(kSecurityChoices[other].name),
                 QLatin1String(kSecurityChoices[chosen].name));
    const DialogButton answer =
        dialogs().message(this, {QApplication::applicationDisplayName(), text, DialogIcon::Warning,
                                 DialogButtons(DialogButton::Yes) | DialogButton::No, DialogButton::No});
    if (answer == DialogButton::Yes)
        return true;
    txtRelayPort->setFocus();
    txtRelayPort->selectAll();
    return false;
}

// Each line of the note is meant to stand on a row of its own, so the memo is made as
// wide as its longest line (or as the rest of the dialog, whichever is more), and as
// high as its text then is: it never scrolls, whatever the font.
void TfrmEmailSettings::fitMemoToText()
{
    // Measured with the memo's own font, which need not be the dialog's.
    const QFontMetrics metrics(Memo1->font());
    const qreal margin = Memo1->document()->documentMargin();
    const int frame = 2 * Memo1->frameWidth();
    const QMargins inner = Memo1->contentsMargins();
    // Holds the longest line in pixels. With 600 pixels, a document margin of 4, no frame and no
    // contents margins, the minimum width set below is 600 + 8 + 4 = 612.
    int widest = 0;
    for (const char *line : kNoteLines)
        widest = qMax(widest, metrics.horizontalAdvance(QLatin1String(line)));
    // The slack covers the cursor's width, which the text layout keeps free.
    Memo1->setMinimumWidth(widest + int(std::ceil(2 * margin)) + frame + inner.left() + inner.right() + 4);
    Memo1->setFixedHeight(0);
    const QMargins outer = layout()->contentsMargins();
    // The layout's hint already includes the minimum width just set, so this is the larger of what
    // the note and the other rows need, less the dialog's own margins.
    const int memoWidth = layout()->sizeHint().width() - outer.left() - outer.right();
    // A separate document is used because the one inside a QPlainTextEdit reports its height in
    // lines, not pixels. It gets the same font, margin and text so that it wraps at the same
    // places.
    QTextDocument measure;
    measure.setDefaultFont(Memo1->font());
    measure.setDocumentMargin(margin);
    measure.setPlainText(Memo1->toPlainText());
    measure.setTextWidth(memoWidth - frame - inner.left() - inner.right());
    // Rounded up, as a fraction of a pixel lost here could clip the last row. The font's descent
    // is added below as extra room.
    const int textHeight = int(std::ceil(measure.size().height()));
    Memo1->setFixedHeight(textHeight + frame + inner.top() + inner.bottom() + metrics.descent());
}

void TfrmEmailSettings::SetValues(const EmailSettings &values, const QString &defaultDns1,
                                  const QString &defaultDns2)
{
    m_values = values;
    m_defaultDns1 = defaultDns1;
    m_defaultDns2 = defaultDns2;
    txtDNS1->setText(values.Dns1);
    txtDNS2->setText(values.Dns2);
    txtPopHost->setText(values.PopHost);
    txtPopUserName->setText(values.PopUserName);
    txtPopPassword->setText(values.PopPassword);
    txtPopPort->setText(QString::number(values.PopPort));
    chkUsePopSettings->setChecked(values.CheckMailBeforeSending);
    txtProxyHost->setText(values.ProxyHost);
    txtProxyPort->setText(QString::number(values.ProxyPort));
    chkUseProxy->setChecked(values.UseProxy);
    chkUseRelay->setChecked(values.Relay.Use);
    txtRelayHost->setText(values.Relay.Host);
    // A stored "None" is shown as it is, never turned into another choice unasked.
    while (cboRelaySecurity->count() > kOfferedChoices)
        cboRelaySecurity->removeItem(cboRelaySecurity->count() - 1);
    if (values.Relay.Security == RelaySecurity::None)
        cboRelaySecurity->addItem(QLatin1String(kSecurityChoices[int(RelaySecurity::None)].name));
    cboRelaySecurity->setCurrentIndex(int(values.Relay.Security));
    txtRelayPort->setText(QString::number(values.Relay.Port));
    txtRelayUserName->setText(values.Relay.UserName);
    txtRelayPassword->setText(values.Relay.Password);
    applyEnablingRule();
}

// Derives the enabled states from the three check boxes alone, so it can be called at any time and
// in any order. The DNS fields are not part of it and stay enabled.
void TfrmEmailSettings::applyEnablingRule()
{
    const bool pop = chkUsePopSettings->isChecked();
    // Both boxes are needed. With the proxy box ticked and the POP box unticked, the proxy fields
    // are grey; the tick itself is kept, so ticking POP again brings them back.
    const bool proxy = pop && chkUseProxy->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{
             lblPopHost, txtPopHost, lblPopHostExample, lblPopUserName, txtPopUserName, lblPopUserNameExample,
             lblPopPassword, txtPopPassword, lblPopPort, txtPopPort, lblPopPortExample, chkUseProxy})
        w->setEnabled(pop);
    for (QWidget *w : std::initializer_list<QWidget *>{lblProxyHost, txtProxyHost, lblProxyPort, txtProxyPort})
        w->setEnabled(proxy);
    // The outgoing server does not depend on the POP settings.
    const bool relay = chkUseRelay->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{
             lblRelayHost, txtRelayHost, lblRelayHostExample, lblRelaySecurity, cboRelaySecurity, lblRelayPort,
             txtRelayPort, lblRelayPortExample, lblRelayUserName, txtRelayUserName, lblRelayUserNameExample,
             lblRelayPassword, txtRelayPassword})
        w->setEnabled(relay);
}

// Parses a port field and shows the message itself when that fails, so callers just stop on
// nullopt. The message quotes the text as typed, because the field may lie in a disabled group and
// the user has to find it.
std::optional<int> TfrmEmailSettings::portOf(QLineEdit *field)
{
    const std::optional<int> port = PortFromText(field->text());
    if (!port) {
        reportError(this, QStringLiteral("'%1' is not a valid integer value").arg(field->text()));
        // A disabled widget cannot take the focus, so it is left where it was.
        if (field->isEnabled())
            field->setFocus();
    }
    return port;
}

void TfrmEmailSettings::okClicked()
{
    // Disabled fields count as well: unticking a box must not lose what was typed.
    EmailSettings v;
    v.Dns1 = txtDNS1->text();
    v.Dns2 = txtDNS2->text();
    v.PopHost = txtPopHost->text();
    v.PopUserName = txtPopUserName->text();
    v.PopPassword = txtPopPassword->text();
    if (txtPopPort->text().trimmed().isEmpty())
        txtPopPort->setText(QStringLiteral("110"));
    const std::optional<int> popPort = portOf(txtPopPort);
    if (!popPort)
        return;
    v.PopPort = *popPort;
    v.CheckMailBeforeSending = chkUsePopSettings->isChecked();
    v.ProxyHost = txtProxyHost->text();
    if (txtProxyPort->text().trimmed().isEmpty())
        txtProxyPort->setText(QStringLiteral("0"));
    const std::optional<int> proxyPort = portOf(txtProxyPort);
    if (!proxyPort)
        return;
    v.ProxyPort = *proxyPort;
    v.UseProxy = chkUseProxy->isChecked();
    const std::optional<OutgoingMailServer> relay = outgoingFromFields();
    if (!relay)
        return;
    v.Relay = *relay;
    m_values = v;
    accept();
}

}  // namespace qvzip
