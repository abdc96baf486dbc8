#pragma once

#include "EmailSettings.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvzip {

// "Email Settings": the DNS servers, the POP account for checking mail before sending
// and its proxy. The opener puts the ten values and the two built-in DNS servers in,
// runs it modally, and on Accepted takes Values() back; Cancel changes nothing.
class TfrmEmailSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEmailSettings(QWidget *parent = nullptr);
    TfrmEmailSettings(const TfrmEmailSettings &) = delete;
    TfrmEmailSettings &operator=(const TfrmEmailSettings &) = delete;

    void SetValues(const TEmailSettings &values, const QString &defaultDns1, const QString &defaultDns2);
    TEmailSettings Values() const { return m_values; }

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

private:
    void applyEnablingRule();
    void okClicked();
    // The port in `field`, or nullopt after telling the user why it is not one.
    std::optional<int> portOf(QLineEdit *field);
    void fitMemoToText();

    TEmailSettings m_values;
    QString m_defaultDns1;
    QString m_defaultDns2;
};

}  // namespace qvzip
