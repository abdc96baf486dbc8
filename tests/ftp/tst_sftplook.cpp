// The windows an SFTP profile brings, as the user sees them: the profile editor, and the
// real message boxes of the upload dialog (the Qt dialog service, not the scripted one)
// for an unknown and a changed host key and for a key's passphrase, against sshd. Each
// box must show its whole text and offer what it should; with QVZIP_SCREENSHOT_DIR set
// every one is also saved as a picture (QT_SCALE_FACTOR as wanted).

#include "DialogService.h"
#include "FtpTestServer.h"
#include "FTPUploadForm.h"
#include "Profile.h"
#include "Servers.h"
#include "SettingsStore.h"
#include "SshTestServer.h"
#include "StatusLabel.h"
#include "UploadSession.h"
#include "WidgetTestKit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;
using namespace qvzip::testing;

namespace {

// Returns true when no folder is set, so a QVERIFY around it passes in runs that want no pictures;
// with a folder set it reports whether the save worked. The name "editor-sftp" at scale 1 gives
// sftp-editor-sftp-x1.png.
bool Screenshot(QWidget &window, const QString &name)
{
    const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    return window.grab().save(QStringLiteral("%1/sftp-%2-x%3.png").arg(folder, name, scale));
}

// Whether every line of a label's text fits its width (a word-wrapped label may wrap).
bool TextFits(const QLabel *label)
{
    // A wrapped label fits if the height it needs at its present width is there, with one pixel to
    // spare for rounding: at a height of 40, a need of 41 passes and 42 does not.
    if (label->wordWrap())
        return label->heightForWidth(label->width()) <= label->height() + 1;
    // Without the word-wrap flag the text is measured as written in an area far larger than any
    // label, so the result is the width of its widest line.
    return label->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, label->text()).width() <= label->width() + 1;
}

// Shown and drawn; under a bare X server no window manager makes it active.
bool Show(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowExposed(&window);
}

}  // namespace

// Uploads to one sshd that serves the whole class. A test that uploads builds its dialog with
// uploadDialog, arms whenModal, clicks Publish, waits with waitEnded and then checks what
// whenModal noted in a Seen. The arming has to come before the click, since the box appears while
// the upload runs. Uploaded files stay on the server until a test removes them.
class TestSftpLook : public QObject {
    Q_OBJECT

    SshTestServer server;
    // Becomes HOME in initTestCase, so the key that passphrasePrompt creates lands here and not in
    // the real home folder.
    QTemporaryDir home;
    QTemporaryDir files;

    // What the next modal box showed, looked at from inside it before `press` closes it.
    struct Seen {
        QString text;
        QStringList buttons;
        QString defaultButton;
        // Stays true when the window is not a message box or has no text label to measure, so it
        // counts only together with a check of `text` or `buttons`.
        bool fits = true;
    };

    // Looks at the next modal window as soon as it is up, then presses `press` in it.
    void whenModal(Seen &seen, const QString &name, const std::function<void(QWidget &)> &press)
    {
        // A timer does the looking because a modal box can hold the test in an event loop of its
        // own, where timers still fire. `seen` is captured by reference and must live until the
        // box has been handled; `name` and `press` are copied.
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, &seen, name, press] {
            QWidget *modal = QApplication::activeModalWidget();
            // The upload dialog may itself be the active modal window. It is passed over and the
            // polling goes on until a box stands above it.
            if (!modal || qobject_cast<TfrmFTPUpload *>(modal))
                return;
            // Stopped before the wait below, which runs the event loop: a timer still running
            // would enter this function again every 20 ms.
            poll->stop();
            poll->deleteLater();
            // Gives the box time to be laid out and painted before it is measured and
            // photographed.
            QTest::qWait(100);
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen.text = box->text();
                for (QAbstractButton *b : box->buttons())
                    seen.buttons << b->text().remove(u'&');
                if (box->defaultButton())
                    seen.defaultButton = box->defaultButton()->text().remove(u'&');
                // This is the object name Qt gives the text label inside a QMessageBox.
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
                    seen.fits = TextFits(label);
            }
            Screenshot(*modal, name);
            // Comes last because it usually closes the box, and nothing could be read or grabbed
            // from it after that.
            press(*modal);
        });
        poll->start(20);
    }

    static void pressButton(QWidget &box, const QString &text)
    {
        // Clicks the first button with this text and stops there, as the click may take the box
        // away. If none matches, the box stays up.
        for (QAbstractButton *b : box.findChildren<QAbstractButton *>())
            if (b->text().remove(u'&') == text) {
                b->click();
                return;
            }
    }

    std::unique_ptr<TfrmFTPUpload> uploadDialog(const QString &trustedKey, const QString &password)
    {
        // CurrentProfile() is shared by the whole program, so it is cleared first to keep fields
        // of an earlier test out. It is filled and saved before the dialog is made.
        TProfile &p = CurrentProfile();
        p.Clear();
        p.HostName = QStringLiteral("127.0.0.1");
        p.Port = QString::number(server.port());
        p.UserName = server.user();
        p.Password = password;
        p.UseSftp = true;
        p.TrustedHostKey = trustedKey;
        p.Save(QStringLiteral("Shell account"));
        auto dialog = std::make_unique<TfrmFTPUpload>();
        dialog->AddPublishEntry(files.filePath(QStringLiteral("site.zip")));
        dialog->show();
        return dialog;
    }

    static bool waitEnded(TfrmFTPUpload &dialog)
    {
        // Two signs are needed: Cancel is off and the label has moved on from "Preparing". Cancel
        // being off while the label still says "Preparing" does not count as the end. Gives up
        // after 20 seconds.
        return QTest::qWaitFor([&] { return !dialog.btnCancel->isEnabled() && !dialog.lblProgress->text().startsWith(QStringLiteral("Preparing")); },
                               20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        // A running ssh-agent could offer keys of its own, and the login would then not depend on
        // the password or key file under test.
        qunsetenv("SSH_AUTH_SOCK");
        setDialogService(nullptr);   // the real boxes
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY(WriteWholeFile(files.filePath(QStringLiteral("site.zip")), RandomBytes(300 * 1024)));
    }

    void init()
    {
        SettingsStore store(QStringLiteral("FTP"));
        store.deleteKey(QString());
        // QtTest runs init before each test and each data row, so the settings are dealt with
        // before uploadDialog saves its profile.
        QVERIFY(store.sync());
    }

    void editor_data()
    {
        QTest::addColumn<bool>("sftp");
        QTest::newRow("ftp") << false;
        QTest::newRow("sftp") << true;
    }
    void editor()
    {
        QFETCH(bool, sftp);
        TProfile p;
        p.Name = QStringLiteral("Shell account");
        p.HostName = QStringLiteral("ssh.example.net");
        p.UserName = QStringLiteral("me");
        p.UseSftp = sftp;
        p.Port = sftp ? QStringLiteral("22") : QStringLiteral("21");
        p.TrustedHostKey = sftp ? QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU") : QString();
        TServerFrm f;
        f.SetProfile(p);
        QVERIFY(Show(f));
        // The host key label has to fit only for SFTP; the FTP row passes whatever its size.
        QVERIFY(TextFits(f.lblHostKey) || !sftp);
        // A box narrower than its size hint could cut off the name of a protocol.
        QVERIFY(f.cboProtocol->width() >= f.cboProtocol->sizeHint().width());
        QVERIFY(Screenshot(f, QStringLiteral("editor-") + QTest::currentDataTag()));
    }

    void unknownHostKeyBox()
    {
        // With no trusted key in the profile, the server's key is unknown and has to be asked
        // about.
        auto dialog = uploadDialog(QString(), server.password());
        QVERIFY(Show(*dialog));
        Seen seen;
        // "Yes" is pressed by name because the default button is expected to be "No": a bare Enter
        // must not trust a key.
        whenModal(seen, QStringLiteral("hostkey-unknown"), [](QWidget &box) { pressButton(box, QStringLiteral("Yes")); });
        dialog->btnPublishNow->click();
        QVERIFY(waitEnded(*dialog));
        QVERIFY2(seen.text.contains(server.hostKeyFingerprint()), qPrintable(seen.text));
        QCOMPARE(seen.buttons.size(), 2);
        QCOMPARE(seen.defaultButton, QStringLiteral("No"));
        QVERIFY(seen.fits);
        QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Publish to 127.0.0.1 successful!"));
        QVERIFY(Screenshot(*dialog, QStringLiteral("upload-done")));
        // changedHostKeyBox checks that site.zip is not on the server, so a copy left here would
        // make it fail.
        QFile::remove(server.path(QStringLiteral("site.zip")));
    }

    void changedHostKeyBox()
    {
        auto dialog = uploadDialog(QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU"), server.password());
        QVERIFY(Show(*dialog));
        Seen seen;
        // "OK" is expected to be the one button: a changed key is reported and the upload refused,
        // with no way to accept the key from this box.
        whenModal(seen, QStringLiteral("hostkey-changed"), [](QWidget &box) { pressButton(box, QStringLiteral("OK")); });
        dialog->btnPublishNow->click();
        QVERIFY(waitEnded(*dialog));
        QVERIFY(seen.text.contains(server.hostKeyFingerprint()));
        QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(seen.fits);
        QVERIFY(dialog->lblProgress->text().startsWith(QStringLiteral("Upload refused")));
        QVERIFY(Screenshot(*dialog, QStringLiteral("upload-refused")));
        QVERIFY(!QFile::exists(server.path(QStringLiteral("site.zip"))));
    }

    void passphrasePrompt()
    {
        // HOME points to the temporary folder, so this is its .ssh folder, and id_ed25519 is one
        // of the names OpenSSH uses for a key by default.
        const QString keys = home.filePath(QStringLiteral(".ssh"));
        QVERIFY(QDir().mkpath(keys));
        QCOMPARE(RunProgram(QStringLiteral("ssh-keygen"),
                            {"-q", "-t", "ed25519", "-N", "secret words", "-f", keys + QStringLiteral("/id_ed25519")}),
                 0);
        QVERIFY(server.authorize(keys + QStringLiteral("/id_ed25519.pub")));
        // The right fingerprint keeps a host key box from coming first, which matters because
        // whenModal handles just one window. The empty password leaves the key file as the way in.
        auto dialog = uploadDialog(server.hostKeyFingerprint(), QString());
        QVERIFY(Show(*dialog));
        Seen seen;
        QString label;
        whenModal(seen, QStringLiteral("passphrase"), [&label](QWidget &modal) {
            // Any other window is left open and `label` stays empty, so the check of the label
            // below fails and prints it.
            auto *input = qobject_cast<QInputDialog *>(&modal);
            if (!input)
                return;
            label = input->labelText();
            input->setTextValue(QStringLiteral("secret words"));
            input->accept();
        });
        dialog->btnPublishNow->click();
        QVERIFY(waitEnded(*dialog));
        // The prompt has to name the key file, so that the user knows which passphrase is wanted.
        QVERIFY2(label.contains(keys + QStringLiteral("/id_ed25519")), qPrintable(label));
        QCOMPARE(dialog->lblProgress->text(), QStringLiteral("Publish to 127.0.0.1 successful!"));
        QFile::remove(server.path(QStringLiteral("site.zip")));
    }
};

QVZIP_WIDGET_TEST_MAIN(TestSftpLook)
#include "tst_sftplook.moc"
