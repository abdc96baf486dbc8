/*
 * Builds one dialog that serves both as profile editor and as re-login prompt, and wraps each use
 * in a function for the opener. EditServerProfile fills it from CurrentProfile through SetProfile,
 * runs it, and on OK takes the fields back with CopyTo, saves them and brings the combo box in
 * line. AskReLogin switches it over with SetReLogin and reads the two login fields itself. m_tag
 * tells done() which use it is, and so whether the name is checked. m_checkingName keeps a message
 * box about the name from setting off another check through the focus filter.
 */
#include "Servers.h"

#include "DialogService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace qvzip {

namespace {

// Design sizes at 96 dpi; the layouts may grow with the font.
constexpr int kClientWidth = 363;
// The least size of the login panel; SetReLogin widens it when the title needs more.
constexpr int kLogInWidth = 289;
constexpr int kLogInHeight = 113;
// Room a title bar takes besides the title: the window's icon, its buttons, margins.
constexpr int kTitleBarExtras = 130;
// The server's reason is a line or two; a longer reply is cut.
constexpr qsizetype kMaxReason = 240;

// A server's reply as a few lines of plain text: its line ends as line breaks, other
// control characters as spaces, and the end of a long one cut off.
QString reasonText(const QString &reply)
{
    QString text = reply.trimmed();
    // Line ends are joined before the loop below, which would otherwise turn each carriage return
    // into a blank at the end of its line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar &c : text) {
        // Format characters, such as direction marks, are invisible but can change how the text
        // around them is shown, so they become spaces too.
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    }
    // A cut text ends up 241 characters long: 240 of the reply and the ellipsis.
    if (text.size() > kMaxReason)
        text = text.left(kMaxReason) + QChar(0x2026);
    // A label wraps only between words: a long run without a blank may break anywhere.
    constexpr int kLongestRun = 16;
    // This pass has to follow the clean-up above: the zero width space it inserts is itself a
    // format character and would be turned into a visible blank.
    QString wrappable;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        // The mark goes in front of the 17th character of a run, and that character starts the
        // next count. A run of 40 characters gets marks before its 17th and its 33rd.
        if (run > kLongestRun) {
            wrappable += QChar(0x200b);
            run = 1;
        }
        wrappable += c;
    }
    return wrappable;
}

// The buddy gives the "&" letter in the text its effect: Alt with that letter moves the focus to
// the field. The field must therefore exist before its label is made.
QLabel *label(QWidget *parent, const char *name, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setBuddy(buddy);
    return l;
}

QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

void hideTyping(QLineEdit *e)
{
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
}

// Characters a profile name cannot hold and that typing can keep out at once; the
// vertical bar is left to the check when the field is left.
bool refusedKey(const QString &typed)
{
    // Keys that type nothing, such as the arrows, have an empty text and pass. Pasted text does
    // not arrive as key presses of its characters, so it is left to the check of the whole name.
    return typed.size() == 1 && QStringLiteral("\"*/:<>?\\").contains(typed.at(0));
}

}  // namespace

// Creates the controls of both uses, with the login panel hidden, and lays them out in one column,
// so that SetReLogin has just to swap the panels. The controls are children of the dialog or its
// panels and are deleted with it.
TServerFrm::TServerFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TServerFrm"));
    setWindowTitle(QStringLiteral("Server Profile"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);

    pnlProfiles = new QWidget(this);
    pnlProfiles->setObjectName(QStringLiteral("pnlProfiles"));
    imgServer = new QLabel(pnlProfiles);
    imgServer->setObjectName(QStringLiteral("imgServer"));
    imgServer->setFixedSize(32, 32);
    imgServer->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));

    txtProfileName = lineEdit(pnlProfiles, "txtProfileName");
    txtUserName = lineEdit(pnlProfiles, "txtUserName");
    txtPassword = lineEdit(pnlProfiles, "txtPassword");
    hideTyping(txtPassword);
    txtHostName = lineEdit(pnlProfiles, "txtHostName");
    txtPort = lineEdit(pnlProfiles, "txtPort");
    txtPort->setText(QStringLiteral("21"));
    // Wide enough for seven digits, while the highest port, 65535, has five.
    txtPort->setFixedWidth(txtPort->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    txtHostDirName = lineEdit(pnlProfiles, "txtHostDirName");
    lblProfileName = label(pnlProfiles, "lblProfileName", QStringLiteral("&Name of the Server Profile"), txtProfileName);
    lblUserName = label(pnlProfiles, "lblUserName", QStringLiteral("&Username (This is your login name)"), txtUserName);
    lblPassword = label(pnlProfiles, "lblPassword", QStringLiteral("&Password"), txtPassword);
    lblHostName = label(pnlProfiles, "lblHostName", QStringLiteral("Web &Server Address eg. ftp.example.com"), txtHostName);
    lblPort = label(pnlProfiles, "lblPort", QStringLiteral("P&ort"), txtPort);
    lblPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblHostDirName = label(pnlProfiles, "lblHostDirName", QStringLiteral("Initial Remote &Directory eg. public_html"),
                           txtHostDirName);

    chkPassiveMode = new QCheckBox(QStringLiteral("Passive &Mode"), pnlProfiles);
    chkPassiveMode->setObjectName(QStringLiteral("chkPassiveMode"));
    chkPassiveMode->setChecked(true);
    chkUseTLS = new QCheckBox(QStringLiteral("Use &TLS (FTPS)"), pnlProfiles);
    chkUseTLS->setObjectName(QStringLiteral("chkUseTLS"));
    lblTLSNote = new QLabel(QStringLiteral("Plain FTP sends the password in the clear."), pnlProfiles);
    lblTLSNote->setObjectName(QStringLiteral("lblTLSNote"));
    {
        QPalette pal = lblTLSNote->palette();
        // The disabled colour is left as the style has it.
        for (const auto group : {QPalette::Active, QPalette::Inactive})
            pal.setColor(group, QPalette::WindowText, QColor(0x60, 0x60, 0x60));
        lblTLSNote->setPalette(pal);
    }

    // A plain frame: a group box keeps room for a title it does not have.
    auto *proxyFrame = new QFrame(pnlProfiles);
    proxyFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    grpProxy = proxyFrame;
    grpProxy->setObjectName(QStringLiteral("grpProxy"));
    chkUseProxyServer = new QCheckBox(QStringLiteral("Use Pro&xy Server"), grpProxy);
    chkUseProxyServer->setObjectName(QStringLiteral("chkUseProxyServer"));
    txtProxyServer = lineEdit(grpProxy, "txtProxyServer");
    lblProxy = label(grpProxy, "lblProxy", QStringLiteral("Pro&xy Server:"), txtProxyServer);

    pnlLogIn = new QWidget(this);
    pnlLogIn->setObjectName(QStringLiteral("pnlLogIn"));
    pnlLogIn->setMinimumSize(kLogInWidth, kLogInHeight);
    lblReason = new QLabel(pnlLogIn);
    lblReason->setObjectName(QStringLiteral("lblReason"));
    lblReason->setTextFormat(Qt::PlainText);  // the server's words, never markup
    lblReason->setWordWrap(true);
    // Stays hidden unless SetReLogin has a reason to show, so that an empty line takes no room.
    lblReason->hide();
    txtUserLogIn = lineEdit(pnlLogIn, "txtUserLogIn");
    txtPassLogIn = lineEdit(pnlLogIn, "txtPassLogIn");
    hideTyping(txtPassLogIn);
    lblUserLogIn = label(pnlLogIn, "lblUserLogIn", QStringLiteral("&Username (This is your login name)"), txtUserLogIn);
    lblPassLogIn = label(pnlLogIn, "lblPassLogIn", QStringLiteral("&Password"), txtPassLogIn);
    pnlLogIn->hide();

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter in a field presses OK, and this happens without the focus leaving that field.
    btnOk->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // In a dialog, a button with autoDefault becomes the default while it has the focus; this
    // keeps that role with OK.
    Button2->setAutoDefault(false);

    // Layout
    auto *hostRow = new QGridLayout;
    hostRow->setHorizontalSpacing(6);
    hostRow->setVerticalSpacing(2);
    hostRow->addWidget(lblHostName, 0, 0);
    hostRow->addWidget(lblPort, 0, 1, Qt::AlignRight);
    hostRow->addWidget(txtHostName, 1, 0);
    hostRow->addWidget(txtPort, 1, 1);

    auto *proxy = new QVBoxLayout(grpProxy);
    proxy->setContentsMargins(8, 6, 8, 8);
    proxy->setSpacing(2);
    proxy->addWidget(chkUseProxyServer);
    proxy->addSpacing(4);
    proxy->addWidget(lblProxy);
    proxy->addWidget(txtProxyServer);

    auto *tls = new QHBoxLayout;
    tls->addWidget(chkUseTLS);
    tls->addSpacing(8);
    tls->addWidget(lblTLSNote, 1);

    auto *fields = new QVBoxLayout;
    fields->setSpacing(2);
    const auto addPair = [fields](QLabel *l, QWidget *w) {
        fields->addWidget(l);
        fields->addWidget(w);
        fields->addSpacing(6);
    };
    addPair(lblProfileName, txtProfileName);
    addPair(lblUserName, txtUserName);
    addPair(lblPassword, txtPassword);
    // Creates cboProtocol, lblHostKey and btnForgetHostKey, so it has to run before the tab order
    // and applyProtocolRule use them. It also connects to chkUseTLS, which must exist by now.
    fields->addLayout(buildProtocolControls(pnlProfiles));
    fields->addSpacing(6);
    fields->addLayout(hostRow);
    fields->addSpacing(6);
    addPair(lblHostDirName, txtHostDirName);
    fields->addWidget(chkPassiveMode);
    fields->addSpacing(2);
    fields->addLayout(tls);
    fields->addSpacing(6);
    fields->addWidget(grpProxy);

    auto *profiles = new QHBoxLayout(pnlProfiles);
    profiles->setContentsMargins(0, 0, 0, 0);
    profiles->setSpacing(10);
    profiles->addWidget(imgServer, 0, Qt::AlignTop);
    profiles->addLayout(fields, 1);

    auto *logIn = new QVBoxLayout(pnlLogIn);
    logIn->setContentsMargins(0, 0, 0, 0);
    logIn->setSpacing(2);
    logIn->addWidget(lblReason);
    logIn->addSpacing(6);
    logIn->addWidget(lblUserLogIn);
    logIn->addWidget(txtUserLogIn);
    logIn->addSpacing(8);
    logIn->addWidget(lblPassLogIn);
    logIn->addWidget(txtPassLogIn);
    logIn->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(Button2);

    auto *main = new QVBoxLayout(this);
    main->addWidget(pnlProfiles);
    main->addWidget(pnlLogIn);
    main->addSpacing(6);
    main->addLayout(buttons);
    // The dialog keeps to the size its layout asks for. It shrinks or grows by itself when
    // applyProtocolRule hides or shows rows, and the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    // 363 less 11 at either side makes 341.
    pnlProfiles->setMinimumWidth(kClientWidth - 2 * 11);

    // Each call places its second widget right after its first, so the pairs form one chain and a
    // new control has to be linked in on both sides. Hidden and disabled controls are passed over
    // by the Tab key.
    setTabOrder(txtProfileName, txtUserName);
    setTabOrder(txtUserName, txtPassword);
    setTabOrder(txtPassword, cboProtocol);
    setTabOrder(cboProtocol, txtHostName);
    setTabOrder(txtHostName, txtPort);
    setTabOrder(txtPort, txtHostDirName);
    setTabOrder(txtHostDirName, btnForgetHostKey);
    setTabOrder(btnForgetHostKey, chkPassiveMode);
    setTabOrder(chkPassiveMode, chkUseTLS);
    setTabOrder(chkUseTLS, chkUseProxyServer);
    setTabOrder(chkUseProxyServer, txtProxyServer);
    setTabOrder(txtProxyServer, btnOk);
    setTabOrder(btnOk, Button2);

    txtProfileName->installEventFilter(this);
    connect(chkUseProxyServer, &QCheckBox::toggled, this, [this] { applyProxyRule(); });
    // accept() and reject() both end in the virtual done(), where the override below can still
    // keep the dialog open.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // The signals fire on a change, and none has happened yet, so the first state is set by hand.
    applyProtocolRule();
    applyProxyRule();
}

// The order matters. Ticking chkUseTLS may already move the protocol box, so the box is set after
// it and has the last word. m_trustedHostKey must be in place before applyProtocolRule, which
// displays it. Both rules are applied at the end because setting a control to the value it already
// has sends no signal.
void TServerFrm::SetProfile(const TProfile &profile)
{
    txtProfileName->setText(profile.Name);
    txtUserName->setText(profile.UserName);
    txtPassword->setText(profile.Password);
    txtHostName->setText(profile.HostName);
    txtHostDirName->setText(profile.HostDirName);
    txtPort->setText(profile.Port);
    chkPassiveMode->setChecked(profile.PassiveMode);
    txtProxyServer->setText(profile.ProxyServer);
    chkUseProxyServer->setChecked(profile.UseProxyServer);
    chkUseTLS->setChecked(profile.UseTLS);
    m_trustedHostKey = profile.TrustedHostKey;
    // With -1 the box's handler has no earlier protocol to compare with. Otherwise an SFTP profile
    // stored with port 21 would have it taken for the untouched FTP default and changed to 22.
    m_protocolShown = -1;   // the stored port stands as it is
    // The numbers are the positions of the items in cboProtocol and must match kFtp, kFtps and
    // kSftp in Servers_protocol.cpp. SFTP wins when both flags are set; choosing it unticks
    // chkUseTLS.
    cboProtocol->setCurrentIndex(profile.UseSftp ? 2 : profile.UseTLS ? 1 : 0);
    applyProtocolRule();
    applyProxyRule();
}

// `profile` must still hold the values from before the edit: they are compared with the fields
// first and overwritten after that. The comparison is of exact text, so a change of case or an
// added blank counts as another server.
void TServerFrm::CopyTo(TProfile &profile) const
{
    // A certificate the user trusted belongs to the server it came from.
    if (profile.HostName != txtHostName->text() || profile.Port != txtPort->text()
        || profile.UseProxyServer != chkUseProxyServer->isChecked() || profile.ProxyServer != txtProxyServer->text())
        profile.TrustedCertificate.clear();
    // So does a host key.
    const bool sftp = cboProtocol->currentIndex() == 2;
    // The key survives when the profile is still SFTP with the same host and port. Moving from
    // port 22 to 2222 drops it, and so does saving the profile as FTP. The proxy plays no part
    // here.
    profile.TrustedHostKey = sftp && profile.HostName == txtHostName->text() && profile.Port == txtPort->text()
                                 ? m_trustedHostKey
                                 : QString();
    profile.UseSftp = sftp;
    profile.UserName = txtUserName->text();
    profile.Password = txtPassword->text();
    profile.HostName = txtHostName->text();
    profile.HostDirName = txtHostDirName->text();
    profile.Port = txtPort->text();
    profile.PassiveMode = chkPassiveMode->isChecked();
    profile.ProxyServer = txtProxyServer->text();
    profile.UseProxyServer = chkUseProxyServer->isChecked();
    profile.UseTLS = chkUseTLS->isChecked();
}

QString TServerFrm::ProfileName() const
{
    return txtProfileName->text();
}

// Meant to be called once, before the dialog is shown. The mode is not switched back afterwards.
void TServerFrm::SetReLogin(const QString &user, const QString &password, const QString &reason)
{
    // From here on done() lets OK pass without looking at the profile name, which is empty in this
    // mode.
    m_tag = 1;
    setWindowTitle(QStringLiteral("Re-enter Username and Password"));
    // As wide as the title bar needs to show the whole title, in the bold face most
    // window managers give it.
    QFont titleFont = font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarExtras;
    const QMargins margins = layout()->contentsMargins();
    // The margins lie outside the panel and are taken off. A title of 250 pixels needs 250 + 130 =
    // 380; with margins of 11 the panel gets 358, which beats the minimum of 289.
    pnlLogIn->setFixedWidth(qMax(kLogInWidth, titleWidth - margins.left() - margins.right()));
    lblReason->setText(reasonText(reason));
    // The text is tested after reasonText, so a reply of nothing but blanks counts as no reason.
    lblReason->setVisible(!lblReason->text().isEmpty());
    pnlProfiles->hide();
    pnlLogIn->show();
    txtUserLogIn->setText(user);
    txtPassLogIn->setText(password);
    txtUserLogIn->setFocus();
    adjustSize();
}

// OK, Cancel, Escape and the close button come through here. Returning without calling
// QDialog::done keeps the dialog open, which is done just for OK in the editor; Cancel and the
// re-login prompt pass straight through.
void TServerFrm::done(int result)
{
    if (result == QDialog::Accepted && m_tag == 0) {
        // An editor without a profile name stays open; the user sees the empty field.
        if (txtProfileName->text().isEmpty())
            return;
        if (!replaceConfirmed(txtProfileName->text())) {
            // After a No the whole name is selected, so that the next key typed replaces it.
            txtProfileName->setFocus(Qt::OtherFocusReason);
            txtProfileName->selectAll();
            return;
        }
    }
    QDialog::done(result);
}

// Another stored profile of the same name is replaced only when the user says so.
bool TServerFrm::replaceConfirmed(const QString &name)
{
    // Without a list there is nothing to replace. When a profile is being added this question is
    // still needed beside checkProfileName: Enter pressed in the name field triggers OK without
    // the field losing the focus, so that check has not run.
    if (!OtherNames || IndexOfText(*OtherNames, name) < 0)
        return true;
    m_checkingName = true;  // the box takes the focus from the name field for a while
    const DialogButton answer = dialogs().message(
        this, {windowTitle(),
               QStringLiteral("The server profile \"%1\" already exists. Do you want to replace it?").arg(name),
               DialogIcon::Question, DialogButton::Yes | DialogButton::No, DialogButton::No});
    m_checkingName = false;
    // Closing the box without a choice is not a Yes, so nothing is replaced by it.
    return answer == DialogButton::Yes;
}

// Sees the events of the name field before the field does. Returning true swallows a key press, so
// the character does not get into the text.
bool TServerFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtProfileName) {
        if (event->type() == QEvent::KeyPress && refusedKey(static_cast<QKeyEvent *>(event)->text()))
            return true;
        if (event->type() == QEvent::FocusOut) {
            // Only when the user moves on within the dialog: not when it closes, nor
            // when the message box about the name takes the focus for a while.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible())
                checkProfileName();
        }
    }
    // The focus event is passed on even after a check, as the field needs it for its own state.
    return QDialog::eventFilter(watched, event);
}

// Switching the proxy off keeps the typed address, and CopyTo stores it along with the flag, so it
// is there when the box is ticked again.
void TServerFrm::applyProxyRule()
{
    const bool on = chkUseProxyServer->isChecked();
    txtProxyServer->setEnabled(on);
    lblProxy->setEnabled(on);
    // Starts from the dialog's palette at each call, which is what brings the normal background
    // back when the proxy is switched on.
    QPalette pal = palette();
    if (!on) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Base, pal.color(group, QPalette::Window));
    }
    // Switched off, the field has the window's colour as its background and looks like part of the
    // panel.
    txtProxyServer->setPalette(pal);
}

// Runs when the focus leaves the name field, and does its work just while a profile is being
// added, since ExistingNames is null otherwise. The form of the name is tested first, so a refused
// name gets that message even if it is also stored.
void TServerFrm::checkProfileName()
{
    if (!ExistingNames || m_checkingName)
        return;
    const QString name = txtProfileName->text();
    QString problem;
    if (!IsValidName(name))
        problem = RefusedNameMessage(QStringLiteral("profile"));
    else if (IndexOfText(*ExistingNames, name) >= 0)
        problem = QStringLiteral("The server profile name \"%1\" already exists. Please select another name.").arg(name);
    if (problem.isEmpty())
        return;
    // The message box and the setFocus call below both move the focus; without the flag the filter
    // could call this function again before it is through.
    m_checkingName = true;
    dialogs().message(this, {windowTitle(), problem, DialogIcon::Information, DialogButton::Ok, DialogButton::Ok});
    // Once the field is empty, done() refuses OK until another name is typed.
    txtProfileName->clear();
    txtProfileName->setFocus(Qt::OtherFocusReason);
    m_checkingName = false;
}

// Works on the shared CurrentProfile. The lists are taken from the box before the dialog opens and
// describe it as it was then; the positions worked out from them hold until the box is changed
// below.
bool EditServerProfile(QWidget *parent, QComboBox &profileBox, bool adding)
{
    QStringList names;
    for (int i = 0; i < profileBox.count(); ++i)
        names << profileBox.itemText(i);
    // -1 stands for "no item is being renamed": when adding, and also when editing with nothing
    // selected. Both append the name further down.
    const int edited = adding ? -1 : profileBox.currentIndex();
    QStringList others = names;
    if (edited >= 0)
        others.removeAt(edited);
    TProfile &profile = CurrentProfile();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Declared after the two lists, so it is destroyed before them; it keeps plain pointers to
    // them.
    TServerFrm form(parent);
    if (adding) {
        // Empties the shared profile itself, not a copy. That is why Cancel has to load the
        // selected one again.
        profile.Clear();
        form.ExistingNames = &names;
    }
    form.OtherNames = &others;
    form.SetProfile(profile);
    (adding ? form.txtProfileName : form.txtUserName)->setFocus();
    QApplication::restoreOverrideCursor();

    // Cancelling an edit needs no repair, as the dialog worked on its own fields and `profile` was
    // not touched.
    if (dialogs().runModal(form) != QDialog::Accepted) {
        // The box still shows the profile chosen before; so should CurrentProfile.
        if (adding && profileBox.currentIndex() >= 0)
            profile.Load(profileBox.currentText());
        return false;
    }
    form.CopyTo(profile);
    const QString name = form.ProfileName();
    QString error;
    if (!profile.Save(name, &error))
        reportError(parent, error);
    if (edited < 0) {
        // A name the box holds already was saved over that profile; the box stays.
        if (IndexOfText(names, name) >= 0)
            return true;
        profileBox.addItem(name);
    } else {
        // `others` lacks the edited item, so positions from there on are one less than in the box.
        // With A, B, C, D and B renamed to D, `others` is A, C, D: D is found at 2 and item 3 is
        // removed. With B renamed to A, 0 lies before the edited item and is removed as it is.
        profileBox.setItemText(edited, name);
        // The profile the edited one replaced is gone from the box, not listed twice.
        if (const int replaced = IndexOfText(others, name); replaced >= 0)
            profileBox.removeItem(replaced < edited ? replaced : replaced + 1);
    }
    // The position is looked up afresh because a removal may have moved it: in the second example
    // the renamed item went from 1 to 0.
    QStringList now;
    for (int i = 0; i < profileBox.count(); ++i)
        now << profileBox.itemText(i);
    profileBox.setCurrentIndex(IndexOfText(now, name));
    return true;
}

// `user` and `password` are input and output: they fill the prompt, and are written to after OK
// alone.
bool AskReLogin(QWidget *parent, QString &user, QString &password, const QString &reason)
{
    TServerFrm form(parent);
    form.SetReLogin(user, password, reason);
    if (dialogs().runModal(form) != QDialog::Accepted)
        return false;
    // Read while the dialog still exists; its fields go with it at the end of this function.
    user = form.txtUserLogIn->text();
    password = form.txtPassLogIn->text();
    return true;
}

}  // namespace qvzip
