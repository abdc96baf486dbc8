// The profile editor's protocol choice and trusted host key, through its controls.

#include "Profile.h"
#include "Servers.h"
#include "SettingsStore.h"
#include "WidgetTestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// Used both as the key stored in a profile and as the text looked for afterwards, so label and
// saved value are compared with the same literal.
const QString kKey = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");

// Chooses the protocol by keyboard: focus on the box, Home, then Down `steps` times.
void ChooseByKeys(TServerFrm &f, int steps)
{
    f.cboProtocol->setFocus(Qt::TabFocusReason);
    // Home returns to the first entry whatever was chosen before, so `steps` is the index reached:
    // 2 ends on entry 2, and 0 in a later call goes back to the top.
    QTest::keyClick(f.cboProtocol, Qt::Key_Home);
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(f.cboProtocol, Qt::Key_Down);
}

// A complete SFTP profile with a trusted key. The tests that need a key to show, keep or forget
// start from it.
TProfile Sftp()
{
    TProfile p;
    p.Name = QStringLiteral("Shell host");
    p.HostName = QStringLiteral("ssh.example.net");
    p.Port = QStringLiteral("22");
    p.UserName = QStringLiteral("me");
    p.UseSftp = true;
    p.TrustedHostKey = kKey;
    return p;
}

}  // namespace

// The tests here need no server. A fresh TServerFrm is filled by SetProfile, shown, worked by
// keyboard or mouse, and then judged by its widgets or by what CopyTo writes into a profile. No
// state is kept between the tests, so their order does not matter.
class TestServerFrmProtocol : public QObject {
    Q_OBJECT
private slots:
    void choiceShowsWhatTheProtocolUses_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("sftp");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("port");
        // The row names are compared with ProtocolName() at the end of the test, so they are
        // expected values too. Steps 0, 1 and 2 stand for the entries in the order of the box.
        QTest::newRow("FTP") << 0 << false << false << "21";
        QTest::newRow("FTPS") << 1 << false << true << "21";
        QTest::newRow("SFTP") << 2 << true << false << "22";
    }
    void choiceShowsWhatTheProtocolUses()
    {
        QFETCH(int, steps);
        QFETCH(bool, sftp);
        QFETCH(bool, tls);
        QFETCH(QString, port);
        TServerFrm f;
        f.SetProfile(TProfile());
        // A child widget reports isVisible() as false until its window is shown, so the visibility
        // checks below mean something only after this.
        QVERIFY(ShowActive(f));
        QCOMPARE(f.lblProtocol->text(), QStringLiteral("Proto&col"));
        QCOMPARE(f.lblProtocol->buddy(), f.cboProtocol);
        ChooseByKeys(f, steps);
        QCOMPARE(f.chkPassiveMode->isVisible(), !sftp);
        QCOMPARE(f.chkUseTLS->isVisible(), !sftp);
        QCOMPARE(f.grpProxy->isVisible(), !sftp);
        QCOMPARE(f.lblHostKey->isVisible(), sftp);
        // Checked for SFTP as well, where the box is hidden: it has to be off there, not merely
        // out of sight.
        QCOMPARE(f.chkUseTLS->isChecked(), tls);
        QCOMPARE(f.txtPort->text(), port);
        // Starts from a blank profile, so the values compared below were not put there by the
        // test.
        TProfile p;
        f.CopyTo(p);
        QCOMPARE(p.UseSftp, sftp);
        QCOMPARE(p.UseTLS, tls);
        QCOMPARE(p.Port, port);
        QCOMPARE(p.ProtocolName(), QString::fromLatin1(QTest::currentDataTag()));
    }

    void tlsBoxAndChoiceFollowEachOther()
    {
        TServerFrm f;
        f.SetProfile(TProfile());
        QVERIFY(ShowActive(f));
        // The box drives the choice here: ticking it moves from entry 0 to entry 1, and unticking
        // it moves back.
        ClickBox(f.chkUseTLS);
        QCOMPARE(f.cboProtocol->currentIndex(), 1);
        ClickBox(f.chkUseTLS);
        QCOMPARE(f.cboProtocol->currentIndex(), 0);
    }

    void typedPortStays()
    {
        TServerFrm f;
        f.SetProfile(TProfile());
        QVERIFY(ShowActive(f));
        // 2222 is the standard port of neither protocol. Unlike the 21 that becomes 22 when SFTP
        // is chosen, it has to survive the switch to SFTP and the switch back to FTP.
        TypeInto(f.txtPort, QStringLiteral("2222"));
        ChooseByKeys(f, 2);
        QCOMPARE(f.txtPort->text(), QStringLiteral("2222"));
        ChooseByKeys(f, 0);
        QCOMPARE(f.txtPort->text(), QStringLiteral("2222"));
    }

    void storedSftpProfileIsShownAsItIs()
    {
        TProfile stored = Sftp();
        // Loading a profile must not act like choosing a protocol: 21 has to stay although the
        // choice shown is SFTP.
        stored.Port = QStringLiteral("21");   // whatever the user stored
        TServerFrm f;
        f.SetProfile(stored);
        QVERIFY(ShowActive(f));
        QCOMPARE(f.cboProtocol->currentIndex(), 2);
        QCOMPARE(f.txtPort->text(), QStringLiteral("21"));
        QVERIFY(f.lblHostKey->text().contains(kKey));
        QVERIFY(f.btnForgetHostKey->isEnabled());
        // The copy starts equal to the stored profile, so a difference after CopyTo means that the
        // editor altered something the user did not touch.
        TProfile copy = stored;
        f.CopyTo(copy);
        QCOMPARE(copy, stored);
    }

    void hostKeyIsForgottenOnPurposeOrWithTheServer_data()
    {
        QTest::addColumn<QString>("change");
        // The string picks the branch in the test. "nothing" matches none of them, so that row
        // saves the untouched editor.
        QTest::newRow("kept") << "nothing";
        QTest::newRow("Forget pressed") << "forget";
        QTest::newRow("other host") << "host";
        QTest::newRow("other port") << "port";
        QTest::newRow("FTP chosen") << "ftp";
    }
    void hostKeyIsForgottenOnPurposeOrWithTheServer()
    {
        QFETCH(QString, change);
        TProfile p = Sftp();
        TServerFrm f;
        f.SetProfile(p);
        QVERIFY(ShowActive(f));
        if (change == QLatin1String("forget")) {
            f.btnForgetHostKey->setFocus(Qt::TabFocusReason);
            // Space presses the button. The button and the label must change at once, before
            // CopyTo is called.
            QTest::keyClick(f.btnForgetHostKey, Qt::Key_Space);
            QVERIFY(!f.btnForgetHostKey->isEnabled());
            QVERIFY(!f.lblHostKey->text().contains(kKey));
        } else if (change == QLatin1String("host")) {
            TypeInto(f.txtHostName, QStringLiteral("other.example.net"));
        } else if (change == QLatin1String("port")) {
            TypeInto(f.txtPort, QStringLiteral("2222"));
        } else if (change == QLatin1String("ftp")) {
            ChooseByKeys(f, 0);
        }
        // Goes into the same profile, which still holds the key. A forgotten key must therefore be
        // written as empty; leaving the field alone would keep the old one and fail the
        // comparison.
        f.CopyTo(p);
        QCOMPARE(p.TrustedHostKey, change == QLatin1String("nothing") ? kKey : QString());
    }

    void tabOrderSkipsWhatSftpHides()
    {
        TServerFrm f;
        f.SetProfile(Sftp());
        QVERIFY(ShowActive(f));
        f.txtProfileName->setFocus(Qt::TabFocusReason);
        // The passive mode and TLS boxes and the proxy group are absent because SFTP hides them.
        // btnForgetHostKey is a stop because the profile has a key: Qt's Tab order passes over a
        // disabled button.
        QCOMPARE(TabStops(), QStringLiteral("txtProfileName,txtUserName,txtPassword,cboProtocol,txtHostName,txtPort,"
                                            "txtHostDirName,btnForgetHostKey,btnOk,Button2")
                                 .split(u','));
    }
};

QVZIP_WIDGET_TEST_MAIN(TestServerFrmProtocol)
#include "tst_serverfrm_protocol.moc"
