// "FTP this Zip File" to an SFTP server: the wizard makes an archive, the upload dialog
// gets a new SFTP profile through its editor, and the archive arrives on OpenSSH's
// sshd byte for byte once the user trusted the server's host key.

#include "FtpTestServer.h"
#include "FTPUploadForm.h"
#include "Profile.h"
#include "ScriptedDialogService.h"
#include "Servers.h"
#include "SshTestServer.h"
#include "StatusLabel.h"
#include "WidgetTestKit.h"
#include "WizardTestKit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>

#include <memory>

using namespace qvzip;
using namespace qvzip::test;
using namespace qvzip::testing;

// Follows a new archive from the zipping wizard to a real SFTP server on this machine. The
// scripted dialog service acts as the user: a handler queued before a click runs when that click
// opens a dialog, and the handler for the upload form queues a second one for the profile editor.
// What the forms show is copied into local variables and compared after the wizard's click has
// returned. The test has a home of its own, which also holds the settings.
class TestSftpHandOver : public QObject {
    Q_OBJECT

    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    TQVFKzip *wizard = nullptr;

private slots:
    void init()
    {
        home = std::make_unique<WizardHome>();
        // With this variable gone no SSH agent is found through it, so an agent's keys cannot log
        // in instead of the typed password.
        qunsetenv("SSH_AUTH_SOCK");
        // This needs the home to exist already, and comes before the wizard is made because
        // QSettings::setPath does not affect QSettings objects that exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path() + QStringLiteral("/.config"));
        dlg = std::make_unique<ScriptedDialogService>();
    }
    void cleanup()
    {
        delete wizard;
        wizard = nullptr;
        dlg.reset();
        home.reset();
    }

    void uploadsTheArchiveToANewSftpProfile()
    {
        SshTestServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY2(!server.password().isEmpty(), "the password login needs root (a system user is made for it)");
        const QString archive = home->work() + QStringLiteral("/Shell.zip");
        RunWizard(wizard, archive, {makeFile(home->work() + QStringLiteral("/in/page.html"), 50000)}, false);
        QVERIFY(wizard->btnDoFTP->isEnabled());

        QString status;
        QString chosen;
        dlg->answerModal([&](QDialog &dialog) {
            auto &form = static_cast<TfrmFTPUpload &>(dialog);
            // The new profile, typed into the editor.
            dlg->answerModal([&](QDialog &editor) {
                auto &f = static_cast<TServerFrm &>(editor);
                TypeInto(f.txtProfileName, QStringLiteral("Shell account"));
                TypeInto(f.txtUserName, server.user());
                TypeInto(f.txtPassword, server.password());
                f.cboProtocol->setFocus(Qt::TabFocusReason);
                // End picks the last protocol in the box; the stored UseSftp checked below shows
                // that this is SFTP.
                QTest::keyClick(f.cboProtocol, Qt::Key_End);
                TypeInto(f.txtHostName, QStringLiteral("127.0.0.1"));
                TypeInto(f.txtPort, QString::number(server.port()));
                f.btnOk->click();
                return f.result();
            });
            form.btnProfileAdd->click();
            chosen = form.cbProfiles->currentText();
            // The host key is not known: the user trusts it.
            dlg->answerButton(DialogButton::Yes);
            form.btnPublishNow->click();
            // The upload goes on after the click, so the event loop runs here for up to 20
            // seconds, until Cancel is disabled and the label shows something other than the
            // preparing text.
            QTest::qWaitFor([&] { return !form.btnCancel->isEnabled() && !form.lblProgress->text().isEmpty()
                                         && !form.lblProgress->text().startsWith(QStringLiteral("Preparing")); },
                            20000);
            status = form.lblProgress->text();
            form.btnClose->click();
            return form.result();
        });
        wizard->btnDoFTP->click();
        QCOMPARE(chosen, QStringLiteral("Shell account"));
        QCOMPARE(status, QStringLiteral("Publish to 127.0.0.1 successful!"));
        QCOMPARE(dlg->count(ScriptedDialogService::Kind::Modal), 2);
        // The host key question is the last dialog recorded, after the form and the editor, and
        // has to show the very fingerprint the server reports.
        QVERIFY(dlg->shown().back().text.contains(server.hostKeyFingerprint()));
        QFile sent(archive);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QCOMPARE(ReadWholeFile(server.path(QStringLiteral("Shell.zip"))), sent.readAll());
        TProfile stored;
        stored.Load(QStringLiteral("Shell account"));
        QVERIFY(stored.UseSftp);
        QCOMPARE(stored.Port, QString::number(server.port()));
        QCOMPARE(stored.TrustedHostKey, server.hostKeyFingerprint());
    }
};

QTEST_MAIN(TestSftpHandOver)
#include "tst_sftphandover.moc"
