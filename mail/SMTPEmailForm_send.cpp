// The send-mail dialog's run: the checks of Send, the optional mail check, the hand-over
// to the mail component, each recipient's result and the finishing step.

#include "SMTPEmailForm.h"

#include "AddressList.h"
#include "DialogService.h"
#include "EmailSettingsStore.h"
#include "NetErrorText.h"
#include "NetResult.h"
#include "PopCheck.h"
#include "RecipientResult.h"
#include "SiteSettings.h"
#include "StatusLabel.h"
#include "USmtpRelayServer.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

#include <cmath>

namespace qvzip {

namespace {

// What the status line says for a recipient's result code.
QString ResultText(int err)
{
    switch (err) {
    case code(RecipientResult::Delivered): return QStringLiteral("Delivered and available to the recipient!");
    case code(RecipientResult::NoMailHost): return QStringLiteral("Failed: Invalid DNS");
    case code(RecipientResult::TimedOut): return QStringLiteral("Failed: Time Out - Recipient's SMTP Server didn't respond");
    case code(RecipientResult::OpenRefused): return QStringLiteral("Failed: Could not perform the OPEN command");
    case code(RecipientResult::RcptToRefused): return QStringLiteral("Failed: Could not perform the RCPT command");
    case code(RecipientResult::MailFromRefused): return QStringLiteral("Failed: Could not perform the MAILFROM command");
    case code(RecipientResult::QuitRefused): return QStringLiteral("Failed: Could not perform the QUIT command");
    case code(RecipientResult::DataRefused): return QStringLiteral("Failed: Could not perform the DATA command");
    case code(RecipientResult::Aborted): return QStringLiteral("Failed: Aborted by user");
    case code(RecipientResult::DnsSilent): return QStringLiteral("Failed: DNS Server not responding");
    case 550: return QStringLiteral("Failed: Mailbox unavailable");
    case 551: return QStringLiteral("Failed: User not local");
    case 552: return QStringLiteral("Failed: Exceeded storage allocation");
    case 554: return QStringLiteral("Failed: Transaction failed");
    // Only the outgoing mail server gives these.
    case 535: return QStringLiteral("Failed: Your mail server refused the user name or password");
    case net::code(net::NetError::TlsHandshakeFailed):
        return QStringLiteral("Failed: No secure connection to your mail server could be made");
    case net::code(net::NetError::CertificateUntrusted):
        return QStringLiteral("Failed: Your mail server's certificate is not trusted or names another server");
    case net::code(net::NetError::TlsUnavailable):
        return QStringLiteral("Failed: Your mail server offers no secure connection (STARTTLS)");
    case net::code(net::NetError::AuthUnavailable):
        return QStringLiteral("Failed: Your mail server offers no way to log in safely");
    default: break;
    }
    if (err < kLowestRecipientResult)
        return QStringLiteral("Failed: Error %1").arg(err);
    return QStringLiteral("Failed: Recipient's  SMTP server returned error %1").arg(err);
}

// Through the user's own mail server, the server that failed is that one.
QString SpokenOfYourServer(QString text)
{
    text.replace(QStringLiteral("Recipient's  SMTP server"), QStringLiteral("Your provider's mail server"));
    text.replace(QStringLiteral("Recipient's SMTP Server"), QStringLiteral("your provider's mail server"));
    return text;
}

// Lines as a text is read line by line: CR LF, CR and LF each end a line, and a break
// at the very end closes the last line without opening another.
QStringList SplitLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The user's text, a note of the attached files on a line of its own, and the signature.
QStringList AssembleBody(const QString &text, qsizetype attachmentCount, const QString &signature)
{
    QString note;
    if (attachmentCount == 1)
        note = QStringLiteral("\n[ 1 File Attached ]");
    else if (attachmentCount > 1)
        note = QStringLiteral("\n[ ") + QString::number(attachmentCount) + QStringLiteral(" Files Attached ]");
    return SplitLines(text + note + QLatin1Char('\n') + signature);
}

void Inform(QWidget *parent, const QString &text)
{
    dialogs().message(parent, {QApplication::applicationDisplayName(), text, DialogIcon::Information, DialogButton::Ok});
}

}  // namespace

void TfrmSMTPEmail::setStatus(const QString &text)
{
    statStatus->setStatus(text);
    btnStatusDetails->setEnabled(!text.trimmed().isEmpty());
}

void TfrmSMTPEmail::btnStatusDetailsClick()
{
    // After a run with failures the box lists every recipient; otherwise the line is all.
    const bool listed = !Sending() && m_outgoing.recipients.size() > 1 && m_goodCount < m_reported;
    const QString text = listed ? partialFailureText() : statStatus->text().trimmed();
    if (!text.isEmpty())
        dialogs().message(this, {QApplication::applicationDisplayName(), text, DialogIcon::Information, DialogButton::Ok});
}

QString TfrmSMTPEmail::resultText(int err) const
{
    QString text;
    const QString plain = net::PlainNetError(err, m_settings.Relay.Use ? m_settings.Relay.Host.trimmed() : QString(),
                                             m_settings.Relay.Use ? m_settings.Relay.Port : SmtpRelayServer1->SmtpPort());
    // A socket's number says nothing of a server's answer: it is told in plain words.
    if (!plain.isEmpty() && err >= net::code(net::NetError::Interrupted)
        && err != net::code(net::NetError::TlsHandshakeFailed) && err != net::code(net::NetError::CertificateUntrusted)
        && err != net::code(net::NetError::TlsUnavailable) && err != net::code(net::NetError::AuthUnavailable))
        text = QStringLiteral("Failed: Error ") + plain;
    else
        text = ResultText(err);
    return m_settings.Relay.Use ? SpokenOfYourServer(text) : text;
}

QString TfrmSMTPEmail::recipientResultText(int recipientIndex, int err) const
{
    const QString note = m_notes.value(recipientIndex);
    const QString result = resultText(err);
    if (note.isEmpty())
        return result;
    // The note is sentences of its own: a result text without a stop gets one.
    return result + (result.endsWith(u'.') || result.endsWith(u'!') ? QStringLiteral(" ") : QStringLiteral(". ")) + note;
}

QString TfrmSMTPEmail::partialFailureText() const
{
    QStringList failed;
    QStringList delivered;
    for (qsizetype i = 0; i < m_outgoing.recipients.size(); ++i) {
        const std::optional<int> result = m_results.value(i);
        const QString who = m_outgoing.recipients.at(i);
        if (result && *result == 0)
            delivered << QStringLiteral("  ") + who
                             + (m_notes.value(i).isEmpty() ? QString() : QStringLiteral(" (") + m_notes.value(i) + u')');
        else
            failed << QStringLiteral("  ") + who + QStringLiteral(": ")
                          + (result ? recipientResultText(int(i), *result) : QStringLiteral("Failed: not sent"));
    }
    QString text = QStringLiteral("Your e-mail did not reach every recipient: %1 of %2 delivered.\n\nNot delivered:\n")
                       .arg(delivered.size())
                       .arg(m_outgoing.recipients.size())
        + failed.join(u'\n');
    if (!delivered.isEmpty())
        text += QStringLiteral("\n\nDelivered:\n") + delivered.join(u'\n');
    return text;
}

void TfrmSMTPEmail::btnSendClick()
{
    if (Sending())
        return;
    setStatus(QStringLiteral("Sending Mail..."));
    if (!checkFields())
        return;
    if (!confirmMessageSize()) {
        setStatus(QStringLiteral(" "));
        return;
    }

    const QString name = edFrom->text();
    const QString address = edSenderMail->text();
    m_outgoing.toText = cboTo->currentText();
    const QList<AddressList::Mailbox> mailboxes = AddressList::Parse(m_outgoing.toText);
    m_outgoing.recipients.clear();
    for (const AddressList::Mailbox &mailbox : mailboxes)
        m_outgoing.recipients << mailbox.addrSpec;
    m_outgoing.headerTo = AddressList::HeaderText(mailboxes);
    m_outgoing.from = address;
    m_outgoing.headerFrom = QStringLiteral("\"") + name + QStringLiteral("\" <") + address + QStringLiteral(">");
    m_outgoing.subject = edSubject->text();
    m_outgoing.body = AssembleBody(memoBody->toPlainText(), m_attachments.size(), m_signature);
    m_outgoing.attachments = m_attachments;
    // The history keeps the text as typed, whatever becomes of the delivery; never the tip.
    if (!m_outgoing.toText.contains(kToTip))
        EmailSettingsStore::AddAddress(m_outgoing.toText);

    enterSending();
    if (m_settings.CheckMailBeforeSending) {
        m_phase = Phase::CheckingMail;
        MailCheck->Start(m_settings);
    } else {
        deliver();
    }
}

bool TfrmSMTPEmail::checkFields()
{
    const struct {
        QWidget *field;
        const char *message;
    } checks[] = {
        {cboTo, "Please enter the recipient in the \"To\" field."},
        {edFrom, "Please enter your name in the \"Sender Name\" field."},
        {edSenderMail, "Please enter your e-mail address in the \"Sender E-Mail\" field."},
        {edSubject, "Please enter a subject in the \"Subject\" field."},
    };
    for (const auto &check : checks) {
        const QString text = fieldText(check.field);
        // Separators alone name no recipient at all.
        const bool empty = text.isEmpty() || text == tipOf(check.field)
                        || (check.field == cboTo && AddressList::Parse(text).isEmpty());
        if (empty) {
            Inform(this, QString::fromLatin1(check.message));
            setStatus(QStringLiteral(" "));
            check.field->setFocus();
            return false;
        }
    }
    return true;
}

bool TfrmSMTPEmail::confirmMessageSize()
{
    qint64 total = 0;
    for (const QString &path : m_attachments) {
        const QFileInfo file(path.trimmed());
        if (file.isFile())
            total += file.size();
    }
    // Base64: four characters for every three bytes.
    const qint64 encoded = total / 3 * 4 + (total % 3 ? 4 : 0);
    const int limitMB = siteSettings().MailSizeWarningMB;
    if (encoded <= qint64(limitMB) * 1024 * 1024)
        return true;
    // Rounded up, so the figure is never one that would have passed.
    const qint64 megabytes = qint64(std::ceil(double(encoded) / (1024.0 * 1024.0)));
    const QString text = QStringLiteral("The attachments make this message about %1 MB. Many mail providers refuse "
                                        "messages larger than %2 MB. Send it anyway?")
                             .arg(megabytes)
                             .arg(limitMB);
    return dialogs().message(this, {QApplication::applicationDisplayName(), text, DialogIcon::Warning,
                                    DialogButton::Yes | DialogButton::No, DialogButton::No})
        == DialogButton::Yes;
}

void TfrmSMTPEmail::enterSending()
{
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursor = true;
    }
    janEverGauge1->setRange(0, 0);
    m_goodCount = 0;
    m_reported = 0;
    m_unreachedCount = 0;
    m_results = QList<std::optional<int>>(m_outgoing.recipients.size());
    m_notes = QList<QString>(m_outgoing.recipients.size());
    m_phase = Phase::Delivering;
    btnCancel->setEnabled(true);
    // A disabled button hands its focus down the chain, where it could enter a field
    // and clear it; Cancel takes it instead.
    if (btnSend->hasFocus() || btnClose->hasFocus())
        btnCancel->setFocus(Qt::OtherFocusReason);
    btnSend->setEnabled(false);
    btnClose->setEnabled(false);
}

void TfrmSMTPEmail::deliver()
{
    m_phase = Phase::Delivering;
    try {
        SmtpRelayServer1->setDns(m_settings.Dns1 + QLatin1Char(' ') + m_settings.Dns2);
        SmtpRelayServer1->setRecipients(m_outgoing.recipients);
        SmtpRelayServer1->setFrom(m_outgoing.from);
        SmtpRelayServer1->setHeaderFrom(m_outgoing.headerFrom);
        SmtpRelayServer1->setSubject(m_outgoing.subject);
        SmtpRelayServer1->setBody(m_outgoing.body);
        SmtpRelayServer1->setAttachments(m_outgoing.attachments);
        SmtpRelayServer1->setOutgoingServer(m_settings.Relay);
        SmtpRelayServer1->Send();
    } catch (const TSmtpRelayServerException &e) {
        dialogs().plainMessage(this, e.Message());
        finishRun();
    }
}

void TfrmSMTPEmail::btnCancelClick()
{
    switch (m_phase) {
    case Phase::CheckingMail:
        // Nothing has gone out yet, and nothing will.
        MailCheck->Abort();
        setStatus(resultText(code(RecipientResult::Aborted)));
        finishRun();
        break;
    case Phase::Delivering:
        // The recipients in progress report Aborted; the run's end follows by itself.
        SmtpRelayServer1->Abort();
        break;
    case Phase::Idle:
        break;
    }
}

void TfrmSMTPEmail::emailProcessed(int recipientIndex, int err)
{
    if (recipientIndex >= 0 && recipientIndex < m_results.size()) {
        m_results[recipientIndex] = err;
        m_notes[recipientIndex] = SmtpRelayServer1->RecipientNoteText(recipientIndex);
    }
    if (err == 0)
        ++m_goodCount;
    // No exchanger could be reached at all: what a blocked port 25 looks like.
    if (err == net::code(net::NetError::TimedOut) || err == net::code(net::NetError::ConnectionRefused)
        || err == code(RecipientResult::TimedOut))
        ++m_unreachedCount;
    ++m_reported;
    const qsizetype total = m_outgoing.recipients.size();
    if (total > 1)
        setStatus(QStringLiteral("%1 of %2 delivered; last: %3: %4")
                      .arg(m_goodCount)
                      .arg(total)
                      .arg(m_outgoing.recipients.value(recipientIndex), recipientResultText(recipientIndex, err)));
    else
        setStatus(recipientResultText(recipientIndex, err));
}

void TfrmSMTPEmail::finishRun()
{
    if (m_phase == Phase::Idle)
        return;
    m_phase = Phase::Idle;
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
    btnSend->setEnabled(true);
    btnClose->setEnabled(true);
    if (btnCancel->hasFocus())
        btnSend->setFocus(Qt::OtherFocusReason);
    btnCancel->setEnabled(false);
    janEverGauge1->setRange(0, 1);
    janEverGauge1->setValue(0);

    if (m_closeRequested) {
        // The window was closed during the run: it goes now, without a word.
        m_closeRequested = false;
        done(m_closeResult);
        return;
    }
    if (!m_settings.Relay.Use && m_reported > 0 && m_unreachedCount == m_reported) {
        offerOutgoingServer();  // in place of "Finished!"
        return;
    }
    if (m_outgoing.recipients.size() > 1 && m_reported > 0 && m_goodCount < m_reported) {
        const int failed = m_reported - m_goodCount;
        setStatus(QStringLiteral("%1 of %2 delivered, %3 failed (see Details...)")
                      .arg(m_goodCount)
                      .arg(m_outgoing.recipients.size())
                      .arg(failed));
        // Ctrl+C copies a message box's whole text.
        dialogs().message(this, {QApplication::applicationDisplayName(), partialFailureText(), DialogIcon::Warning,
                                 DialogButton::Ok});
        return;
    }
    Inform(this, m_goodCount > 0 ? QStringLiteral("Your e-mail was successfully sent!") : QStringLiteral("Finished!"));
}

void TfrmSMTPEmail::offerOutgoingServer()
{
    const QString text = QStringLiteral(
        "No recipient's mail server could be reached. Your Internet connection may block direct delivery of "
        "e-mail (port 25), as many providers do.\r\n\r\nYou can send through your provider's own mail server "
        "instead. Do you want to enter its settings now?");
    const DialogButton answer = dialogs().message(
        this, {QApplication::applicationDisplayName(), text, DialogIcon::Question,
               DialogButtons(DialogButton::Yes) | DialogButton::No, DialogButton::Yes});
    if (answer == DialogButton::Yes)
        openSettings(true);
}

}  // namespace qvzip
