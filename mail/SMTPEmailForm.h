#pragma once

#include "EmailSettings.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace qvzip {

class PopCheck;
class TSmtpRelayServer;
class TStatusLabel;

// "Send E-mail": writes one message with the given files attached and delivers it
// straight to each recipient's mail exchanger through the mail component, optionally
// logging in to the user's POP3 server first. It keeps the recipient history, the
// sender's name and address and the e-mail settings in the user's "email" store:
// loaded when the dialog is made, saved whenever it closes.
//
// The dialog is Idle or Sending. Send passes the field checks and enters Sending;
// every run ends in one finishing step that returns to Idle and says "Your e-mail was
// successfully sent!" or "Finished!", or, when some of several recipients failed, names
// each of them with its reason. Escape cancels a run, or closes when idle. Closing the
// window during a run asks first, then aborts the run and closes once it has ended, so
// no server is spoken to after the dialog is gone. Every message box and the settings
// dialog go through dialogs(). Everything happens on the event loop; nothing nests.
//
// The split: SMTPEmailForm.cpp builds the window and keeps fields, tips and settings;
// SMTPEmailForm_files.cpp keeps the attachment list; SMTPEmailForm_send.cpp runs a
// delivery and shows its results.
class TfrmSMTPEmail : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSMTPEmail(QWidget *parent = nullptr);
    ~TfrmSMTPEmail() override;
    TfrmSMTPEmail(const TfrmSMTPEmail &) = delete;
    TfrmSMTPEmail &operator=(const TfrmSMTPEmail &) = delete;

    // Given by the opener before the dialog is shown.
    QStringList &AttachmentList() { return m_attachments; }  // in order, duplicates allowed
    void setSignature(const QString &text) { m_signature = text; }
    const QString &Signature() const { return m_signature; }
    void setAdvertisementURL(const QString &url) { m_advertisementUrl = url; }
    const QString &AdvertisementURL() const { return m_advertisementUrl; }

    const EmailSettings &Settings() const { return m_settings; }
    bool Sending() const { return m_phase != Phase::Idle; }
    int GoodCount() const { return m_goodCount; }
    void RefreshCaption();

    // Base64 makes an attachment a third larger; many providers refuse messages over
    // 25 MB, so a run whose files would pass that asks first.

    static const QString kToTip;
    static const QString kFromTip;
    static const QString kSenderMailTip;
    static const QString kSubjectTip;

    // Controls and components, by their names.
    QComboBox *cboTo = nullptr;
    QLineEdit *edFrom = nullptr;
    QLineEdit *edSenderMail = nullptr;
    QLineEdit *edSubject = nullptr;
    QPlainTextEdit *memoBody = nullptr;
    QLabel *lblTo = nullptr;
    QLabel *lblFrom = nullptr;
    QLabel *lblSenderMail = nullptr;
    QLabel *lblSubject = nullptr;
    QFrame *pnlInfo = nullptr;
    QFrame *pnlLabels = nullptr;
    QLabel *imgAdv = nullptr;
    QToolButton *btnFiles = nullptr;
    QPushButton *btnConfigureSettings = nullptr;
    QPushButton *btnSend = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnClose = nullptr;
    TStatusLabel *statStatus = nullptr;
    QPushButton *btnStatusDetails = nullptr;
    QProgressBar *janEverGauge1 = nullptr;
    QMenu *pumAttachments = nullptr;
    TSmtpRelayServer *SmtpRelayServer1 = nullptr;
    PopCheck *MailCheck = nullptr;

public slots:
    void done(int result) override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Phase { Idle, CheckingMail, Delivering };

    // What one press of Send delivers, taken when the checks pass.
    struct Outgoing {
        QString toText;
        QStringList recipients;  // the bare addresses, for RCPT TO
        QString headerTo;        // the mailboxes with their names, as typed
        QString from;
        QString headerFrom;
        QString subject;
        QStringList body;
        QStringList attachments;
    };

    // SMTPEmailForm.cpp
    void buildTopArea();
    void buildButtons();
    void buildBody();
    void buildStatusLine();
    void setUpComponents();
    void loadSettings();
    void saveSettings();
    QString fieldText(QWidget *field) const;
    void setFieldText(QWidget *field, const QString &text);
    QString tipOf(QWidget *field) const;
    bool showingTip(QWidget *field) const;
    void setFieldColour(QWidget *field, bool grey);
    void ShowFieldTip(QWidget *field);
    void ClearFieldTip(QWidget *field);
    void imgAdvClick();
    void btnConfigureSettingsClick();
    void openSettings(bool atOutgoingServer);
    void escapePressed();

    // SMTPEmailForm_files.cpp
    void btnFilesMouseUp();
    void addFilesClick();
    void removeAllClick();
    void removeEntryClick(const QString &path);
    static bool hasLocalFiles(const QMimeData *mime);
    void addDroppedFiles(const QMimeData *mime);

    // SMTPEmailForm_send.cpp
    void btnSendClick();
    bool checkFields();
    bool confirmMessageSize();
    void enterSending();
    void deliver();
    void btnCancelClick();
    void emailProcessed(int recipientIndex, int err);
    void finishRun();
    // The result of one recipient in words, with what its code means.
    QString resultText(int err) const;
    // resultText, and after it what the component noted of that recipient's delivery.
    QString recipientResultText(int recipientIndex, int err) const;
    // Several recipients and not all delivered: who failed and why, who got it.
    QString partialFailureText() const;
    void btnStatusDetailsClick();
    // After a run in which no exchanger could be reached: offers the outgoing server.
    void offerOutgoingServer();
    void setStatus(const QString &text);

    QStringList m_attachments;
    QString m_signature;
    QString m_advertisementUrl;
    EmailSettings m_settings;
    int m_goodCount = 0;
    int m_unreachedCount = 0;  // recipients whose exchangers could not be reached
    int m_reported = 0;
    QList<std::optional<int>> m_results;  // per recipient, once reported
    // What the component adds to a recipient's result (sent in clear, the port's kind).
    QList<QString> m_notes;
    Phase m_phase = Phase::Idle;
    Outgoing m_outgoing;
    QList<QWidget *> m_armed;  // fields whose entering clears their tip
    bool m_closeRequested = false;
    int m_closeResult = QDialog::Rejected;
    bool m_busyCursor = false;
    bool m_centred = false;
};

}  // namespace qvzip
