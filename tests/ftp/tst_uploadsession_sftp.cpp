// The upload session with an SFTP profile, against OpenSSH's sshd, with the recording
// view and the real host folder browser.

#include "FTPDir.h"
#include "ScriptedDialogService.h"
#include "Servers.h"
#include "SettingsStore.h"
#include "SftpClient.h"
#include "SshTestServer.h"
#include "UploadSessionFixture.h"
#include "WidgetTestKit.h"

#include <QLineEdit>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// Runs uploads over SFTP to a local sshd and checks the status line, the dialogs shown, the stored
// profile and the files on the server's disk. A test saves a profile, scripts its dialog answers,
// starts the session and then waits, because the upload goes on after StartUpload returns. One
// server serves the whole run, while the settings, the profile in memory and the .ssh folder are
// reset before each test. What a test uploads therefore stays on the server until that test
// removes it.
void useSftpProfile(const SshTestServer &server, const QString &password, const QString &folder,
                    const QString &trustedKey)
{
    useProfile(QStringLiteral("127.0.0.1"), server.port(), server.user(), password, folder);
    // The reference is needed: the SFTP fields go into the current profile itself, and Save then
    // stores it under "Test", the name the changed-key warning must quote.
    TProfile &p = CurrentProfile();
    p.UseSftp = true;
    p.TrustedHostKey = trustedKey;
    p.Save(QStringLiteral("Test"));
}

// A folder under the server's root that its user may write in.
bool MakeFolder(const SshTestServer &server, const QString &relative)
{
    // mkpath creates missing parents too, and they belong to whoever runs the test. The chown
    // therefore starts at the server's root, so that for "web/Grüße" both "web" and "Grüße" end up
    // with the login user.
    return QDir(server.root()).mkpath(relative)
           && RunProgram(QStringLiteral("chown"), {QStringLiteral("-R"), server.user(), server.root()}) == 0;
}

QStringList HiddenFiles(const QString &folder)
{
    // QDir leaves dot files out unless QDir::Hidden is given. QDir::Files keeps "." and ".." from
    // matching the pattern, so an empty list means that no hidden file is there.
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestUploadSessionSftp : public QObject {
    Q_OBJECT

    SshTestServer server;
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        // The user's ~/.ssh is an empty one of the test's, and no agent answers.
        QVERIFY(home.isValid());
        // HOME must point to the temporary folder before any session starts, or the developer's
        // own keys and known hosts could decide the result.
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("SSH_AUTH_SOCK");
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY2(!server.password().isEmpty(), "the password login needs root (a system user is made for it)");
    }

    // Qt Test calls this before each test function and each data row. Removing .ssh matters as
    // much as clearing the profile: a revoked entry in known_hosts or a key file left by one test
    // would change the logins of the next.
    void init()
    {
        SettingsStore store(QStringLiteral("FTP"));
        store.deleteKey(QString());
        QVERIFY(store.sync());
        CurrentProfile().Clear();
        QDir(home.filePath(QStringLiteral(".ssh"))).removeRecursively();
    }

    void unknownHostKeyIsAskedAbout_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::newRow("trusted") << true;
        QTest::newRow("refused") << false;
    }

    void unknownHostKeyIsAskedAbout()
    {
        QFETCH(bool, trust);
        LocalFiles local;
        QVERIFY(local.make());
        QVERIFY(MakeFolder(server, QStringLiteral("site")));
        // No trusted key is stored in the profile, which is what makes the session ask about the
        // server's key.
        useSftpProfile(server, server.password(), QStringLiteral("site"), QString());
        ScriptedDialogService dialogs;
        // The answer is queued before StartUpload, since the question comes up while waitStatus is
        // waiting.
        dialogs.answerButton(trust ? DialogButton::Yes : DialogButton::No);
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        const QString expected = trust ? QStringLiteral("Publish to 127.0.0.1 successful!") : kCancelled;
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        QCOMPARE(dialogs.shown().size(), size_t(1));
        const auto &box = dialogs.shown().front();
        QCOMPARE(box.icon, DialogIcon::Warning);
        // No is the default, so pressing Enter without reading does not accept an unknown key.
        QCOMPARE(box.defaultButton, DialogButton::No);
        QVERIFY2(box.text.contains(QStringLiteral("Key type: ssh-ed25519")), qPrintable(box.text));
        QVERIFY2(box.text.contains(server.hostKeyFingerprint()), qPrintable(box.text));
        // Yes stores the fingerprint that was shown; No must leave the profile without one, so
        // that the next upload asks again.
        QCOMPARE(stored().TrustedHostKey, trust ? server.hostKeyFingerprint() : QString());
        if (trust) {
            QVERIFY(d.statuses.contains(QStringLiteral("Connected to 127.0.0.1 by SFTP, logged in with the password")));
            // Every file byte for byte, text files too: SFTP has no text mode.
            QCOMPARE(ReadWholeFile(server.path(QStringLiteral("site/logo.jpg"))), local.picture);
            QCOMPARE(ReadWholeFile(server.path(QStringLiteral("site/clip.Mpg"))), local.movie);
            QCOMPARE(ReadWholeFile(server.path(QStringLiteral("site/index.htm"))), local.page);
            QCOMPARE(ReadWholeFile(server.path(QStringLiteral("site/README"))), local.readme);
            QCOMPARE(HiddenFiles(server.path(QStringLiteral("site"))), QStringList());
        } else {
            QVERIFY(!QFile::exists(server.path(QStringLiteral("site/logo.jpg"))));
        }
        verifyEnded(d);
        // The rows share the server. Without this the "refused" row would find the logo.jpg that
        // the "trusted" row uploaded and fail its check that nothing arrived.
        QDir(server.path(QStringLiteral("site"))).removeRecursively();
    }

    void changedHostKeyIsRefusedWithoutAWayToAccept()
    {
        LocalFiles local;
        QVERIFY(local.make());
        const QString old = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
        useSftpProfile(server, server.password(), QString(), old);
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        // The message names the key the server presented first and the one from the profile
        // second.
        QVERIFY2(d.waitStatus(QStringLiteral("Upload refused: the host key of 127.0.0.1 is not the one expected (%1 "
                                             "instead of %2).")
                                  .arg(server.hostKeyFingerprint(), old)),
                 qPrintable(d.status()));
        QCOMPARE(dialogs.shown().size(), size_t(1));
        const auto &box = dialogs.shown().front();
        QCOMPARE(box.icon, DialogIcon::Warning);
        // OK as the only button is the point of the test: the warning itself offers no way to go
        // on with the new key.
        QCOMPARE(box.buttons, DialogButtons(DialogButton::Ok));
        QVERIFY(box.text.startsWith(QStringLiteral("WARNING: the host key of 127.0.0.1 has CHANGED.")));
        QVERIFY(box.text.contains(old));
        QVERIFY(box.text.contains(server.hostKeyFingerprint()));
        QVERIFY(box.text.contains(QStringLiteral("forget the trusted host key in the server profile \"Test\"")));
        // The old fingerprint must survive the refusal; if the new one replaced it, the next
        // upload would go through without a warning.
        QCOMPARE(stored().TrustedHostKey, old);
        QVERIFY(!QFile::exists(server.path(QStringLiteral("logo.jpg"))));
        verifyEnded(d);
    }

    void revokedHostKeyIsRefused()
    {
        LocalFiles local;
        QVERIFY(local.make());
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral(".ssh"))));
        // section(u' ', 1) drops the host field and keeps the rest, so "host ssh-ed25519 KEY"
        // becomes "@revoked * ssh-ed25519 KEY". The "*" makes the entry match whatever host and
        // port the session looks up.
        QVERIFY(WriteWholeFile(home.filePath(QStringLiteral(".ssh/known_hosts")),
                               "@revoked * " + server.knownHostsLine().section(u' ', 1).toLatin1() + '\n'));
        // The profile trusts this very key, so the test also shows that a revocation outranks the
        // profile's trust.
        useSftpProfile(server, server.password(), QString(), server.hostKeyFingerprint());
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(QStringLiteral("Upload refused: the host key of 127.0.0.1 is revoked.")),
                 qPrintable(d.status()));
        QCOMPARE(dialogs.shown().size(), size_t(1));
        QCOMPARE(dialogs.shown().front().buttons, DialogButtons(DialogButton::Ok));
        QVERIFY(dialogs.shown().front().text.contains(QStringLiteral("is marked revoked in")));
        QVERIFY(!QFile::exists(server.path(QStringLiteral("logo.jpg"))));
        verifyEnded(d);
    }

    // The folder is missing: the browser lists the server's folder, moves into one, and
    // "&Open" there uploads into it and keeps it in the profile.
    void missingFolderLeadsThroughTheBrowser()
    {
        QVERIFY(MakeFolder(server, QStringLiteral("web/Grüße")));
        QVERIFY(MakeFolder(server, QStringLiteral("web/my docs")));
        LocalFiles local;
        QVERIFY(local.make());
        useSftpProfile(server, server.password(), QStringLiteral("web/nothere"), server.hostKeyFingerprint());
        ScriptedDialogService dialogs;
        // This is the name for the new folder, used only when btnMkDir is clicked further down.
        dialogs.answerText(QStringLiteral("neu"));
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        // The form at hand is kept and passed to the next waitBrowser call, and d.Browser is read
        // again afterwards, so that the checks look at the new listing and not at the old one.
        TFTPDirFrm *first = d.Browser;
        QVERIFY2(d.status().startsWith(QStringLiteral("Select a host folder to publish files. The server refused the "
                                                      "folder \"web/nothere\"")),
                 qPrintable(d.status()));
        // The canonical path has symbolic links resolved and no slash at its end, hence the slash
        // added in the comparisons.
        const QString start = QDir(server.root()).canonicalPath();
        QCOMPARE(first->txtHostDir->text(), start + u'/');
        QCOMPARE(first->lvFolders->findItems(QStringLiteral("web"), Qt::MatchExactly).size(), 1);

        QVERIFY(activate(first));
        QVERIFY(doubleClickFolder(first, QStringLiteral("web")));
        QVERIFY(d.waitBrowser(first));
        TFTPDirFrm *second = d.Browser;
        QCOMPARE(second->txtHostDir->text(), start + QStringLiteral("/web/"));
        // A name with non-ASCII letters and one with a space must come through the listing
        // unchanged.
        QCOMPARE(second->lvFolders->findItems(QStringLiteral("Grüße"), Qt::MatchExactly).size(), 1);
        QCOMPARE(second->lvFolders->findItems(QStringLiteral("my docs"), Qt::MatchExactly).size(), 1);

        // A folder made from the browser appears in the next listing.
        QVERIFY(activate(second));
        second->btnMkDir->click();
        QVERIFY(d.waitBrowser(second));
        TFTPDirFrm *third = d.Browser;
        QVERIFY(QFileInfo(server.path(QStringLiteral("web/neu"))).isDir());
        QCOMPARE(third->lvFolders->findItems(QStringLiteral("neu"), Qt::MatchExactly).size(), 1);

        QVERIFY(activate(third));
        QVERIFY(doubleClickFolder(third, QStringLiteral("Grüße")));
        QVERIFY(d.waitBrowser(third));
        TFTPDirFrm *fourth = d.Browser;
        QVERIFY(activate(fourth));
        fourth->btnOk->click();
        QVERIFY2(d.waitStatus(QStringLiteral("Publish to 127.0.0.1 successful!")), qPrintable(d.status()));
        QCOMPARE(ReadWholeFile(server.path(QStringLiteral("web/Grüße/logo.jpg"))), local.picture);
        // The chosen folder replaces "web/nothere" in the profile, as an absolute path ending in a
        // slash.
        QCOMPARE(stored().HostDirName, start + QStringLiteral("/web/Grüße/"));
        verifyEnded(d);
        QDir(server.path(QStringLiteral("web"))).removeRecursively();
    }

    void refusedPasswordAsksAgain()
    {
        LocalFiles local;
        QVERIFY(local.make());
        useSftpProfile(server, QStringLiteral("guess"), QString(), server.hostKeyFingerprint());
        ScriptedDialogService dialogs;
        QString shownPassword;
        // The callback stands in for the user at the login form: it notes the password the form
        // came up with, then types the right one. The cast is unchecked, so the login form must be
        // the first modal dialog of this test.
        dialogs.answerModal([&](QDialog &dialog) {
            auto &form = static_cast<TServerFrm &>(dialog);
            shownPassword = form.txtPassLogIn->text();
            form.txtPassLogIn->setText(server.password());
            return QDialog::Accepted;
        });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(QStringLiteral("Publish to 127.0.0.1 successful!")), qPrintable(d.status()));
        QCOMPARE(shownPassword, QStringLiteral("guess"));
        QCOMPARE(d.loginReasons.size(), 1);
        QVERIFY2(d.loginReasons.at(0).contains(QStringLiteral("refused every login")), qPrintable(d.loginReasons.at(0)));
        // The corrected password is kept, so the next upload does not ask.
        QCOMPARE(stored().Password, server.password());
        QVERIFY(QFile::exists(server.path(QStringLiteral("logo.jpg"))));
        verifyEnded(d);
        // The profile names no folder, so the files landed directly in the server's root, which
        // init does not clean.
        for (const QString &name : {"index.htm", "logo.jpg", "README", "clip.Mpg"})
            QFile::remove(server.path(name));
    }

    // No password and no key the server takes: the status says what was tried.
    void everyLoginRefused()
    {
        LocalFiles local;
        QVERIFY(local.make());
        useSftpProfile(server, QString(), QString(), server.hostKeyFingerprint());
        ScriptedDialogService dialogs;
        dialogs.answerModal([](QDialog &) { return QDialog::Rejected; });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        // "Nothing we have" holds because the profile has no password, init removed .ssh and
        // initTestCase unset the agent's socket.
        const QString expected = QStringLiteral("The server refused every login for \"%1\" (tried: nothing we have; the "
                                                "server takes: keys, a password). Upload cancelled by the user.")
                                     .arg(server.user());
        QVERIFY2(d.waitStatus(expected), qPrintable(d.statuses.join(u'\n')));
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
        verifyEnded(d);
    }

    void encryptedKeyAsksForItsPassphrase()
    {
        const QString keys = home.filePath(QStringLiteral(".ssh"));
        QVERIFY(QDir().mkpath(keys));
        const QString key = keys + QStringLiteral("/id_ed25519");
        QCOMPARE(RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "pass phrase", "-f", key}), 0);
        QVERIFY(server.authorize(key + QStringLiteral(".pub")));
        LocalFiles local;
        QVERIFY(local.make());
        // With no password in the profile, the key file is the only way in.
        useSftpProfile(server, QString(), QString(), server.hostKeyFingerprint());
        ScriptedDialogService dialogs;
        dialogs.answerText(QStringLiteral("pass phrase"));
        Dialog d;
        d.publish = {local.paths.at(0)};
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(QStringLiteral("Publish to 127.0.0.1 successful!")),
                 qPrintable(d.statuses.join(u'\n') + server.output()));
        // Exactly one question: the passphrase is neither asked for twice nor skipped.
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::InputText), 1);
        QVERIFY(d.statuses.contains(QStringLiteral("Connected to 127.0.0.1 by SFTP, logged in with the key file %1").arg(key)));
        QFile::remove(server.path(QStringLiteral("index.htm")));
    }

    void cancelDuringTransferLeavesNoFile()
    {
        QTemporaryDir dir;
        // The file has 24 * 1024 * 1024 = 25165824 bytes, so that the transfer is still running
        // when Cancel is called.
        QVERIFY(WriteWholeFile(dir.filePath(QStringLiteral("big.zip")), RandomBytes(24 * 1024 * 1024, 3)));
        useSftpProfile(server, server.password(), QString(), server.hostKeyFingerprint());
        ScriptedDialogService dialogs;
        dialogs.answerButton(DialogButton::Yes);
        Dialog d;
        d.publish = {dir.filePath(QStringLiteral("big.zip"))};
        d.session->StartUpload();
        // Both conditions are needed: a cancel before the "Processing " status would test an
        // interrupted login instead of an interrupted transfer.
        QVERIFY(QTest::qWaitFor([&] { return d.session->Sftp() && d.status().startsWith("Processing "); }, kWaitMs));
        QVERIFY(d.session->Cancel());
        QCOMPARE(d.status(), QStringLiteral("Cancelling the upload of \"big.zip\"..."));
        QVERIFY2(d.waitStatus(kCancelled), qPrintable(d.status()));
        // The cancelled status can appear before the session has ended. The status is compared
        // again afterwards, to catch a late message overwriting it.
        QVERIFY(QTest::qWaitFor([&] { return !d.running; }, kWaitMs));
        QCOMPARE(d.status(), kCancelled);
        verifyEnded(d);
        QVERIFY(!QFile::exists(server.path(QStringLiteral("big.zip"))));
        // Checking for big.zip alone would miss a partial file left under a hidden name.
        QCOMPARE(HiddenFiles(server.root()), QStringList());
    }
};

QVZIP_WIDGET_TEST_MAIN(TestUploadSessionSftp)
#include "tst_uploadsession_sftp.moc"
