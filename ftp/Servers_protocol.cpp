// TServerFrm: the protocol choice and, for SFTP, the trusted host key.

#include "Servers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qvzip {

namespace {

// Positions of the items in cboProtocol, in the order buildProtocolControls adds them. SetProfile
// and CopyTo use the same numbers as literals.
constexpr int kFtp = 0;
constexpr int kFtps = 1;
constexpr int kSftp = 2;

// FTP and FTPS share a port, so switching between them leaves the field as it is.
QString DefaultPort(int protocol) { return protocol == kSftp ? QStringLiteral("22") : QStringLiteral("21"); }

}  // namespace

// The returned grid has no owner until the constructor adds it to its own layout.
QLayout *TServerFrm::buildProtocolControls(QWidget *panel)
{
    cboProtocol = new QComboBox(panel);
    cboProtocol->setObjectName(QStringLiteral("cboProtocol"));
    cboProtocol->addItems({QStringLiteral("FTP"), QStringLiteral("FTPS (FTP with TLS)"),
                           QStringLiteral("SFTP (file transfer over SSH)")});
    lblProtocol = new QLabel(QStringLiteral("Proto&col"), panel);
    lblProtocol->setObjectName(QStringLiteral("lblProtocol"));
    lblProtocol->setBuddy(cboProtocol);

    lblHostKey = new QLabel(panel);
    lblHostKey->setObjectName(QStringLiteral("lblHostKey"));
    lblHostKey->setTextFormat(Qt::PlainText);
    lblHostKey->setWordWrap(true);
    lblHostKey->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnForgetHostKey = new QPushButton(QStringLiteral("&Forget"), panel);
    btnForgetHostKey->setObjectName(QStringLiteral("btnForgetHostKey"));
    btnForgetHostKey->setAutoDefault(false);
    btnForgetHostKey->setToolTip(QStringLiteral("Forget the trusted host key: the next connection shows the server's "
                                                "key and asks again."));

    connect(cboProtocol, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The usual port follows the protocol unless another one was typed.
        const int before = m_protocolShown;
        // The box already has the new index, so the old one comes from m_protocolShown. From FTP
        // to SFTP "21" becomes "22", while a typed "2121" stays.
        if (before >= 0 && txtPort->text().trimmed() == DefaultPort(before))
            txtPort->setText(DefaultPort(index));
        // Box and tick set each other, and this ends because an unchanged value sends no signal.
        chkUseTLS->setChecked(index == kFtps);
        applyProtocolRule();
    });
    connect(chkUseTLS, &QCheckBox::toggled, this, [this](bool on) {
        // Going from FTPS to SFTP unticks TLS; without this test that would throw the box back to
        // FTP.
        if (cboProtocol->currentIndex() != kSftp)
            cboProtocol->setCurrentIndex(on ? kFtps : kFtp);
    });
    connect(btnForgetHostKey, &QPushButton::clicked, this, [this] {
        // Clears the dialog's copy; the profile loses its key when CopyTo runs after OK.
        m_trustedHostKey.clear();
        showHostKey();
        // showHostKey has just disabled the button, so the focus is given a definite place.
        txtHostDirName->setFocus();
    });

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(lblProtocol, 0, 0, 1, 2);
    grid->addWidget(cboProtocol, 1, 0, 1, 2);
    grid->addWidget(lblHostKey, 2, 0);
    grid->addWidget(btnForgetHostKey, 2, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    // The box chose its first item when the items were added, before the handler was connected.
    m_protocolShown = kFtp;
    return grid;
}

void TServerFrm::applyProtocolRule()
{
    const int protocol = cboProtocol->currentIndex();
    const bool sftp = protocol == kSftp;
    // Must follow the port comparison in the box's handler, which needs the previous value.
    m_protocolShown = protocol;
    // SSH has no passive mode, its own encryption, and no FTP proxy.
    chkPassiveMode->setVisible(!sftp);
    // Hiding leaves the values alone: passive mode and proxy are there again after a change back
    // to FTP.
    chkUseTLS->setVisible(!sftp);
    lblTLSNote->setVisible(!sftp);
    grpProxy->setVisible(!sftp);
    lblHostKey->setVisible(sftp);
    btnForgetHostKey->setVisible(sftp);
    showHostKey();
}

void TServerFrm::showHostKey()
{
    lblHostKey->setText(m_trustedHostKey.isEmpty()
                            ? QStringLiteral("No host key trusted yet: the server's key is shown at the first "
                                             "connection, unless ~/.ssh/known_hosts names it.")
                            : QStringLiteral("Trusted host key: %1").arg(m_trustedHostKey));
    btnForgetHostKey->setEnabled(!m_trustedHostKey.isEmpty());
}

}  // namespace qvzip
