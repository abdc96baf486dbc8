#pragma once

#include "EmailSettings.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvzip {

// "Email Settings": the DNS servers, the POP account for checking mail before sending
// and its proxy, and the outgoing mail server to send through instead of delivering
// directly. The opener puts the values and the two built-in DNS servers in,
// runs it modally, and on Accepted takes Values() back; Cancel changes nothing.
class TfrmEmailSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEmailSettings(QWidget *parent = nullptr);
    TfrmEmailSettings(const TfrmEmailSettings &) = delete;
    TfrmEmailSettings &operator=(const TfrmEmailSettings &) = delete;

    void SetValues(const EmailSettings &values, const QString &defaultDns1, const QString &defaultDns2);
    EmailSettings Values() const { return m_values; }
    // Opens with the focus on the outgoing mail server group, for a user sent here
    // because direct delivery could not connect.
    void FocusOutgoingServer();

    // Controls, by their names, for the tests.
    QPlainTextEdit *Memo1 = nullptr;
    QLineEdit *txtDNS1 = nullptr;
    QLineEdit *txtDNS2 = nullptr;
    QPushButton *btnResetDNS = nullptr;
    QCheckBox *chkUsePopSettings = nullptr;
    QLineEdit *txtPopHost = nullptr;
    QLineEdit *txtPopUserName = nullptr;
    QLineEdit *txtPopPassword = nullptr;
    QLineEdit *txtPopPort = nullptr;
    QCheckBox *chkUseProxy = nullptr;
    QLineEdit *txtProxyHost = nullptr;
    QLineEdit *txtProxyPort = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    // Their labels and the grey examples beside the POP fields, and the two groups.
    QLabel *lblDNS1 = nullptr;
    QLabel *lblDNS2 = nullptr;
    QGroupBox *grpPopSettings = nullptr;
    QLabel *lblPopHost = nullptr;
    QLabel *lblPopHostExample = nullptr;
    QLabel *lblPopUserName = nullptr;
    QLabel *lblPopUserNameExample = nullptr;
    QLabel *lblPopPassword = nullptr;
    QLabel *lblPopPort = nullptr;
    QLabel *lblPopPortExample = nullptr;
    QGroupBox *grpProxy = nullptr;
    QLabel *lblProxyHost = nullptr;
    QLabel *lblProxyPort = nullptr;
    // The outgoing mail server group.
    QGroupBox *grpOutgoing = nullptr;
    QCheckBox *chkUseRelay = nullptr;
    QLabel *lblRelayHost = nullptr;
    QLineEdit *txtRelayHost = nullptr;
    QLabel *lblRelayHostExample = nullptr;
    QLabel *lblRelaySecurity = nullptr;
    QComboBox *cboRelaySecurity = nullptr;
    QLabel *lblRelayPort = nullptr;
    QLineEdit *txtRelayPort = nullptr;
    QLabel *lblRelayPortExample = nullptr;
    QLabel *lblRelayUserName = nullptr;
    QLineEdit *txtRelayUserName = nullptr;
    QLabel *lblRelayUserNameExample = nullptr;
    QLabel *lblRelayPassword = nullptr;
    QLineEdit *txtRelayPassword = nullptr;

private:
    void buildOutgoingGroup();
    void securityChosen();
    // The outgoing server as the fields say, or nullopt after telling the user why not.
    std::optional<OutgoingMailServer> outgoingFromFields();
    // Whether a security that does not fit its port is kept, asked when it does not fit.
    bool keepUnusualPort(const OutgoingMailServer &relay);
    void applyEnablingRule();
    void okClicked();
    // The port in `field`, or nullopt after telling the user why it is not one.
    std::optional<int> portOf(QLineEdit *field);
    void fitMemoToText();

    EmailSettings m_values;
    QString m_defaultDns1;
    QString m_defaultDns2;
};

}  // namespace qvzip
