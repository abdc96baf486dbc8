#pragma once

#include "Profile.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qvzip {

// "Server Profile": the modal dialog in which the user types one FTP server profile,
// and, cut down to its two login fields, the re-login prompt of a refused login.
// Mode 0 (the editor) closes with OK only while the profile name is not empty; when
// ExistingNames is given (a profile is being added) leaving the name field checks the
// name against the refused characters and the stored names, tells the user through the
// dialog service and empties the field. OK on a name that OtherNames holds asks before
// that profile is replaced (No is the default, and keeps the dialog open). Mode 1 (the
// re-login prompt) shows only the user name and password, under the server's reason
// for asking. Nothing is stored here: the opener copies the fields.
class TServerFrm : public QDialog {
    Q_OBJECT
public:
    explicit TServerFrm(QWidget *parent = nullptr);
    TServerFrm(const TServerFrm &) = delete;
    TServerFrm &operator=(const TServerFrm &) = delete;

    // 0: profile editor, 1: re-login prompt.
    int Tag() const { return m_tag; }

    // Editor: fills every field from `profile` (the name field from its Name).
    void SetProfile(const TProfile &profile);
    // Editor: copies the fields into `profile`, all but the name (see ProfileName). A
    // trusted certificate is forgotten when the server (host, port or proxy) changed.
    void CopyTo(TProfile &profile) const;
    QString ProfileName() const;

    // Turns the dialog into the re-login prompt (mode 1) showing `user` and `password`,
    // and above them `reason` (the server's reply, shown as plain text) unless empty.
    void SetReLogin(const QString &user, const QString &password, const QString &reason = {});

    // The names already stored when a profile is being added, else null. Not owned.
    const QStringList *ExistingNames = nullptr;
    // The stored profiles that OK would replace when the name typed is one of them
    // (all of them when adding, all but the edited one when editing), else null. Not owned.
    const QStringList *OtherNames = nullptr;

    void done(int result) override;

    // Controls, by their names, for the tests.
    QWidget *pnlProfiles = nullptr;
    QLabel *imgServer = nullptr;
    QLineEdit *txtProfileName = nullptr;
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtHostName = nullptr;
    QLineEdit *txtPort = nullptr;
    QLineEdit *txtHostDirName = nullptr;
    QCheckBox *chkPassiveMode = nullptr;
    // "FTP", "FTPS (FTP with TLS)", "SFTP (SSH)": FTPS is FTP with chkUseTLS ticked,
    // and the two follow each other; SFTP hides passive mode, TLS and the proxy and
    // shows the trusted host key, which btnForgetHostKey forgets.
    QLabel *lblProtocol = nullptr;
    QComboBox *cboProtocol = nullptr;
    QLabel *lblHostKey = nullptr;
    QPushButton *btnForgetHostKey = nullptr;
    QCheckBox *chkUseTLS = nullptr;
    QLabel *lblTLSNote = nullptr;
    QWidget *grpProxy = nullptr;
    QCheckBox *chkUseProxyServer = nullptr;
    QLabel *lblProxy = nullptr;
    QLineEdit *txtProxyServer = nullptr;
    QLabel *lblProfileName = nullptr;
    QLabel *lblUserName = nullptr;
    QLabel *lblPassword = nullptr;
    QLabel *lblHostName = nullptr;
    QLabel *lblPort = nullptr;
    QLabel *lblHostDirName = nullptr;
    QWidget *pnlLogIn = nullptr;
    QLabel *lblReason = nullptr;
    QLabel *lblUserLogIn = nullptr;
    QLineEdit *txtUserLogIn = nullptr;
    QLabel *lblPassLogIn = nullptr;
    QLineEdit *txtPassLogIn = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyProxyRule();
    // Servers_protocol.cpp: the protocol choice and the trusted host key.
    QLayout *buildProtocolControls(QWidget *panel);
    void applyProtocolRule();
    void showHostKey();
    void checkProfileName();
    bool replaceConfirmed(const QString &name);

    int m_tag = 0;
    int m_protocolShown = -1;
    QString m_trustedHostKey;
    bool m_checkingName = false;
};

// The upload dialog's add (`adding`) and edit buttons: shows the editor for
// CurrentProfile (cleared first when adding, with the box's names as ExistingNames),
// and on OK copies the fields into it, saves it under the typed name and puts that
// name in `profileBox` (appended when adding a new name; the selected item renamed
// when editing), selected; a stored profile the new name replaced keeps no item of its
// own. Cancel after adding loads the selected profile again. A save that fails is
// reported. True when the dialog was closed with OK.
bool EditServerProfile(QWidget *parent, QComboBox &profileBox, bool adding);

// The re-login prompt after a refused login, filled with what was sent, with `reason`
// (the server's reply) above the fields. On OK `user` and `password` hold what the user
// typed; false (and both unchanged) on Cancel.
bool AskReLogin(QWidget *parent, QString &user, QString &password, const QString &reason = {});

}  // namespace qvzip
