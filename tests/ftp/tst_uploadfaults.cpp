// The upload session when things go wrong: a connection dropped or a window closed
// while a box is up, logins, folders and files the server refuses, a profile that
// cannot be saved, a file that cannot be sent, a certificate nobody vouches for, and
// what the socket numbers mean.

#include "DataProtection.h"
#include "FtpClient.h"
#include "FTPDir.h"
#include "NetErrorText.h"
#include "ScriptedDialogService.h"
#include "Servers.h"
#include "SettingsStore.h"
#include "UploadSessionFixture.h"
#include "UploadSessionPeer.h"
#include "WidgetTestKit.h"

#include <QLineEdit>

#include <cerrno>

using namespace qvzip;
using namespace qvzip::test;

// Most tests run a session against UploadSessionPeer, whose `override` sees a command line first:
// a returned value is the reply to send, and nullopt leaves the line to the peer. Two tests use an
// FtpServer, and the table of socket numbers needs no server. ScriptedDialogService answers the
// boxes. Overrides and answers are set before the upload starts, and results are awaited with the
// event loop running, because the session works asynchronously.
class TestUploadFaults : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SettingsStore store(QStringLiteral("FTP"));
        store.deleteKey(QString());
        QVERIFY(store.sync());
        // The current profile lives in memory beside the stored settings, so it is cleared
        // separately; otherwise a password or trusted certificate could pass from one test to the
        // next.
        CurrentProfile().Clear();
    }

    // The server gives up on the connection while the re-login prompt is up: OK there
    // logs in on a new connection and the upload goes on.
    void reLoginSurvivesADroppedConnection()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        int passes = 0;
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            // The count rises only for PASS lines, since && stops at the first false operand.
            // "PASS guess" makes it 1 and is refused; "PASS right" makes it 2 and goes to the
            // peer's own handling.
            if (line.startsWith("PASS") && ++passes == 1)
                return QByteArray("530 Login incorrect.\r\n");
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "guess"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        // Runs while the prompt is up. It waits until the session has noticed the loss, so the OK
        // that follows surely meets a closed connection rather than one about to close.
        d.insideBox = [&] {
            peer.dropControl();
            QVERIFY(QTest::qWaitFor([&] { return !d.session->ControlConnected(); }, kWaitMs));
        };
        // The cast relies on the re-login prompt being a TServerFrm; another kind of modal dialog
        // here would make it invalid.
        dialogs.answerModal([](QDialog &dialog) {
            static_cast<TServerFrm &>(dialog).txtPassLogIn->setText("right");
            return int(QDialog::Accepted);
        });
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(d.loginReasons, QStringList({"The server refused the login: \"530 Login incorrect.\""}));
        // One connection for the refused password and a second for the accepted one: the new
        // password must not be tried on the dropped connection.
        QCOMPARE(peer.connections, 2);
        QCOMPARE(peer.linesStartingWith({"PASS"}), QList<QByteArray>({"PASS guess", "PASS right"}));
        QCOMPARE(peer.stored.value("logo.jpg"), local.picture);
        // The lost connection is repaired without a message box; the login prompt is the one thing
        // the user sees.
        QCOMPARE(dialogs.messageTexts(), QStringList());
        verifyEnded(d);
    }

    void closingTheDialogInsideABox_data()
    {
        QTest::addColumn<bool>("reLogin");
        // The rows reach a box by different ways: a refused PASS brings the login prompt, and a
        // refused MKD brings the message about the folder.
        QTest::newRow("re-login prompt") << true;
        QTest::newRow("folder not created") << false;
    }

    // The window goes (and the session with it) while one of the session's boxes is
    // up: nothing of the session is touched afterwards, and the connection goes too.
    void closingTheDialogInsideABox()
    {
        QFETCH(bool, reLogin);
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (reLogin && line.startsWith("PASS"))
                return QByteArray("530 Login incorrect.\r\n");
            // A refused start folder is what opens the browser, and the second row needs the
            // browser to ask for a new folder.
            if (line == "CWD nothere")
                return QByteArray("550 no such folder\r\n");
            if (line.startsWith("MKD"))
                return QByteArray("550 Permission denied.\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "nothere");
        ScriptedDialogService dialogs;
        // The prompt is answered with OK although the session is gone by then, so code that went
        // on to log in again would touch a destroyed session.
        dialogs.answerModal([](QDialog &) { return int(QDialog::Accepted); });
        auto d = std::make_unique<Dialog>();
        d->publish = local.paths;
        d->session->StartUpload();
        if (!reLogin) {
            QVERIFY(d->waitBrowser());
            // Does by hand what leads up to a new folder in the browser: it is marked active, the
            // name and the mode are set, and only then is the folder asked for. The refusal is
            // handled with this state in place.
            d->session->SetBrowserActive(true);
            d->session->SetPendingFolderName("new");
            d->session->SetSessionMode(FtpSessionMode::CreatingFolder);
            d->session->CreateFolder("new");
        }
        bool inside = false;
        // What the dialog's destruction does: the browser goes, then the session.
        d->insideBox = [&] {
            inside = true;
            // Deleting a null pointer does nothing, so the same hook serves a row in which no
            // browser is open.
            delete d->Browser.data();
            // The session is destroyed while its own call that opened the box has yet to return.
            // What runs after the box closes must therefore not use its members.
            d->session.reset();
        };
        QVERIFY(QTest::qWaitFor([&] { return inside; }, kWaitMs));
        // No MKD is sent in the login row, which never gets that far, and exactly one in the
        // folder row: the refused request is not repeated.
        QCOMPARE(peer.linesStartingWith({"MKD"}).size(), reLogin ? 0 : 1);
        // The connection goes with the session, and nothing more is sent.
        QTest::qWait(200);
        // The first wait lets lines already on their way arrive. The count taken then must be the
        // same after the second wait, which shows that the peer has gone quiet.
        const qsizetype sent = peer.lines.size();
        QTest::qWait(200);
        QCOMPARE(peer.lines.size(), sent);
        QVERIFY(peer.linesStartingWith({"STOR"}).isEmpty());
    }

    // Closing the dialog mid-transfer drops the connection, telling the server to
    // break the transfer off, remove the cut-off file and log out.
    void closingTheDialogMidTransfer()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        QTemporaryDir dir;
        // 64 MiB keeps the transfer going long enough to be interrupted; a small file could be
        // stored whole before the dialog is destroyed.
        QVERIFY(WriteWholeFile(dir.filePath("big.zip"), RandomBytes(64 * 1024 * 1024, 5)));
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        auto d = std::make_unique<Dialog>();
        d->publish = {dir.filePath("big.zip")};
        d->session->StartUpload();
        // Waits for the first stored bytes, so the close happens inside the transfer and not
        // before STOR.
        QVERIFY(QTest::qWaitFor([&] { return !peer.stored.value("big.zip").isEmpty(); }, kWaitMs));
        d.reset();
        QVERIFY(QTest::qWaitFor([&] { return !peer.linesStartingWith({"ABOR"}).isEmpty(); }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !peer.linesStartingWith({"QUIT"}).isEmpty(); }, kWaitMs));
        // The order matters as well: the transfer is broken off first, then the cut-off file is
        // deleted, and QUIT comes last because no command could follow it.
        QCOMPARE(peer.linesStartingWith({"ABOR", "DELE", "QUIT"}),
                 QList<QByteArray>({"ABOR", "DELE big.zip", "QUIT"}));
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    // A server that wants encryption refuses the user name itself: no password was
    // asked for, so no new one is asked of the user.
    void loginRefusedBeforeThePassword()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        // The refusal answers USER, so the session never reaches the point of sending PASS. The
        // advice about TLS belongs to this case, and a prompt for another password would not help.
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("USER"))
                return QByteArray("530 Non-anonymous sessions must use encryption.\r\n");
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("The server would not log in \"someone\" and did not ask for a password: it answered "
                              "\"530 Non-anonymous sessions must use encryption.\". If the server wants encryption, "
                              "tick \"Use TLS\" in the server profile and try again."),
                 qPrintable(d.status()));
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 0);
        QVERIFY(d.loginReasons.isEmpty());
        QVERIFY(peer.linesStartingWith({"PASS"}).isEmpty());
        // The stored password was not what the server refused, so it must be left as it was.
        QCOMPARE(stored().Password, QStringLiteral("pw"));
        verifyEnded(d);
    }

    // The folder did not change: the listing is a plain one of the folder the session
    // is in, and the browser says why it came.
    void refusedFolderListsTheCurrentFolder()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            // The folder is the part between the quotation marks. The browser is expected to show
            // it with a slash added, as "/home/someone/".
            if (line == "PWD")
                return QByteArray("257 \"/home/someone\" is the current directory\r\n");
            if (line == "CWD nothere")
                return QByteArray("550 nothere: No such file or directory\r\n");
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw", "nothere"));
        LocalFiles &local = rig.local;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        QCOMPARE(d.status(), QStringLiteral("Select a host folder to publish files. The server refused the folder "
                                            "\"nothere\": \"550 nothere: No such file or directory\""));
        // One LIST and no other kind of listing: the refused folder must not lead to a second
        // request or to a different command.
        QCOMPARE(peer.linesStartingWith({"LIST", "MLSD", "NLST"}), QList<QByteArray>({"LIST"}));
        QCOMPARE(d.Browser->txtHostDir->text(), QStringLiteral("/home/someone/"));
        QCOMPARE(d.Browser->lvFolders->findItems("sub", Qt::MatchExactly).size(), 1);
        // The listing passes through a file, which has to be gone once the browser shows its
        // contents.
        QVERIFY(!QFile::exists(UploadSession::ListingFileName()));
        QVERIFY(d.beeps > 0);
        // The session is still waiting for the user to pick a folder, so it has to be cancelled
        // before its end can be checked.
        QVERIFY(d.session->Cancel());
        verifyEnded(d);
    }

    void refusedFolderCreationKeepsTheSession_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Both replies must give the same message. The second also has the folder name in
        // quotation marks, which must not be taken for a sign that the folder was made.
        QTest::newRow("550, as servers answer") << QByteArray("550 Permission denied.");
        QTest::newRow("521") << QByteArray("521 \"new\" exists");
    }

    void refusedFolderCreationKeepsTheSession()
    {
        QFETCH(QByteArray, reply);
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "CWD nothere")
                return QByteArray("550 no such folder\r\n");
            if (line.startsWith("MKD"))
                return reply + "\r\n";
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw", "nothere"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        // Remembered to show later that the same browser is still open, and not a new one put in
        // its place.
        TFTPDirFrm *browser = d.Browser;
        d.session->SetBrowserActive(true);
        d.session->SetPendingFolderName("new");
        d.session->SetSessionMode(FtpSessionMode::CreatingFolder);
        d.session->CreateFolder("new");
        QVERIFY(QTest::qWaitFor([&] { return dialogs.shown().size() == 1; }, kWaitMs));
        QCOMPARE(dialogs.messageTexts(), QStringList({"The folder \"new\" could not be created. Please try again."}));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Information);
        // A disconnect or a closing browser could come a little after the box, so the state is
        // looked at only after a pause.
        QTest::qWait(100);
        QVERIFY(d.session->ControlConnected());
        QCOMPARE(d.Browser.data(), browser);
        QVERIFY(d.running);
        // The user is to choose again, so the busy pointer must be gone although the session is
        // still running.
        QVERIFY(!d.hourglass);
        QVERIFY(d.session->Cancel());
        verifyEnded(d);
    }

    void failedStoreRemovesThePartialFile_data()
    {
        QTest::addColumn<QByteArray>("deleReply");
        QTest::addColumn<QString>("after");
        // The reply to DELE decides the last sentence of the status: a 250 says that the partial
        // file was removed, while a refusal says that it remains and quotes the server.
        QTest::newRow("removed") << QByteArray("250 DELE command successful.")
                                 << "The partial file \"logo.jpg\" was removed from the server.";
        QTest::newRow("refused") << QByteArray("550 Permission denied.")
                                 << "The partial file \"logo.jpg\" remains on the server (the server answered "
                                    "\"550 Permission denied.\").";
    }

    void failedStoreRemovesThePartialFile()
    {
        QFETCH(QByteArray, deleReply);
        QFETCH(QString, after);
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        // This reply comes at the end of STOR, after the server has taken data, so there is a
        // partial file to clean up.
        peer.storEnd = "452 Insufficient storage space.\r\n";
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("DELE"))
                return deleReply + "\r\n";
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();
        // The number in the message is the server's reply code, here 452, and the full reply is
        // quoted after the advice.
        const QString expected = QStringLiteral("Upload Failed (Error: 452 in Request: PutAsync). Check your server "
                                                "profile settings and try again. The server answered \"452 "
                                                "Insufficient storage space.\". ")
                                 + after;
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        // The status text can be there before the session has finished, so the commands are
        // compared only once it is no longer running.
        QVERIFY(QTest::qWaitFor([&] { return !d.running; }, kWaitMs));
        QCOMPARE(peer.linesStartingWith({"STOR", "DELE", "QUIT"}),
                 QList<QByteArray>({"STOR logo.jpg", "DELE logo.jpg", "QUIT"}));
        QCOMPARE(dialogs.shown().size(), size_t(0));
        verifyEnded(d);
    }

    // The password typed at the re-login prompt cannot be sealed: the user is told,
    // and the upload goes on with it.
    void failedProfileSaveIsShown()
    {
        // This server accepts "secret" for the user "writer". The profile starts with "guess",
        // which makes the login prompt appear.
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "guess");
        const QString key = UserKeyFile();
        // QFile::rename does not replace an existing file, so a copy left behind by a broken-off
        // run would block the move below.
        QFile::remove(key + ".away");
        // A missing key file is fine, as there is then nothing to move away; an existing one must
        // be moved successfully.
        QVERIFY(!QFile::exists(key) || QFile::rename(key, key + ".away"));
        QVERIFY(QDir().mkpath(key));  // where the key would be, a folder: no key can be had
        // Also runs when a later QVERIFY returns early. The folder is removed first because the
        // rename needs its name to be free. If there was no key file before, the rename fails and
        // changes nothing.
        const auto restore = qScopeGuard([&] {
            QDir(key).removeRecursively();
            QFile::rename(key + ".away", key);
        });
        ScriptedDialogService dialogs;
        dialogs.answerModal([](QDialog &dialog) {
            static_cast<TServerFrm &>(dialog).txtPassLogIn->setText("secret");
            return int(QDialog::Accepted);
        });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        // The upload uses the password typed at the prompt, so it succeeds even though that
        // password could not be stored.
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        const QStringList texts = dialogs.messageTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.at(0).startsWith("The server profile \"Test\" could not be saved completely: "),
                 qPrintable(texts.at(0)));
        QCOMPARE(dialogs.shown().back().icon, DialogIcon::Warning);
        verifyEnded(d);
    }

    void untrustedCertificateIsAskedAbout_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<bool>("trust");
        // `pinned` says what the profile trusts beforehand: nothing, the server's own certificate
        // or a different one. `trust` is both the answer given to the box and the expected
        // outcome.
        QTest::newRow("trusted when asked") << "" << true;
        QTest::newRow("refused when asked") << "" << false;
        // No box is expected here, so the scripted answer goes unused and `trust` states just that
        // the upload goes through.
        QTest::newRow("trusted before") << "same" << true;
        QTest::newRow("changed since trusted, kept out") << "other" << false;
        QTest::newRow("changed since trusted, replaced") << "other" << true;
    }

    void untrustedCertificateIsAskedAbout()
    {
        QFETCH(QString, pinned);
        QFETCH(bool, trust);
        FtpServer server;
        QVERIFY2(server.start(true), qPrintable(server.output()));
        const QString fingerprint = server.fingerprint();
        // A SHA-256 value has 32 bytes, written as two hex digits each with 31 colons between
        // them: 64 + 31 = 95 characters.
        QCOMPARE(fingerprint.size(), 32 * 3 - 1);
        // Has the same shape, 31 times 3 plus 2 = 95 characters, so it differs from the real
        // fingerprint in value and not in form.
        const QString other = QStringLiteral("AB:").repeated(31) + QStringLiteral("CD");
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret");
        CurrentProfile().UseTLS = true;
        if (pinned == "same")
            CurrentProfile().TrustedCertificate = fingerprint;
        else if (pinned == "other")
            CurrentProfile().TrustedCertificate = other;
        // Saved again because TLS and the trusted certificate were set after useProfile. The
        // stored profile has to hold them, since the test ends by reading it back.
        QVERIFY(CurrentProfile().Save(CurrentProfile().Name));
        ScriptedDialogService dialogs;
        dialogs.answerButton(trust ? DialogButton::Yes : DialogButton::No);
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(trust ? QStringLiteral("Publish to 127.0.0.1 successful!") : kCancelled),
                 qPrintable(d.status()));
        const QStringList texts = dialogs.messageTexts();
        // A certificate that is already trusted brings no question; the other rows bring exactly
        // one.
        QCOMPARE(texts.size(), pinned == "same" ? 0 : 1);
        if (!texts.isEmpty()) {
            const QString &text = texts.at(0);
            if (pinned == "other") {
                QVERIFY2(text.startsWith("The certificate of 127.0.0.1 has CHANGED since it was trusted for the profile "
                                         "\"Test\"."),
                         qPrintable(text));
                // Both fingerprints have to be shown, the old one first, so that the user can
                // compare them before replacing anything.
                QVERIFY(text.contains("Trusted before (SHA-256):\n" + other + "\n\nShown now (SHA-256):\n" + fingerprint
                                      + "\n"));
                QVERIFY(text.endsWith("\n\nTrust the new certificate instead?"));
            } else {
                QVERIFY2(text.startsWith("The server's certificate could not be verified: "), qPrintable(text));
                QVERIFY(text.contains("\n\nSHA-256 fingerprint:\n" + fingerprint + "\n"));
                QVERIFY(text.endsWith("\n\nTrust this certificate for the profile \"Test\"?"));
            }
            // Who it names, who vouches for it and when it is good, beside the fingerprint.
            QVERIFY2(text.contains("\nIssued to: ") && text.contains("\nIssued by: ") && text.contains("\nValid from "),
                     qPrintable(text));
            QCOMPARE(dialogs.shown().front().buttons, DialogButton::Yes | DialogButton::No);
            // Enter never trusts a certificate, nor replaces a trusted one.
            QCOMPARE(dialogs.shown().front().enterButton(), DialogButton::No);
        }
        // A refusal must come before anything is sent: the file is on the server exactly when the
        // certificate was trusted.
        QCOMPARE(QFile::exists(server.path("logo.jpg")), trust);
        // Yes stores the server's fingerprint. No keeps what was there: the "other" value if one
        // was pinned, else nothing. So "other" refused still holds "AB:…CD", and "other" accepted
        // now holds the new fingerprint.
        const QString kept = trust ? fingerprint : pinned == "other" ? other : QString();
        QCOMPARE(test::stored().TrustedCertificate, kept);
        verifyEnded(d);
    }

    // A file gone from the disk cannot be sent: the user is told, and the session ends
    // at once instead of waiting for an answer that never comes.
    void vanishedLocalFileEndsTheSession()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        QTemporaryDir dir;
        // Just a path in the temporary folder; the file is never created, so it cannot be opened
        // when its turn comes.
        const QString gone = dir.filePath("gone.zip");
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = {gone};
        d.session->StartUpload();
        // 10910 is shown twice: as the error number, and again before its meaning in plain words,
        // the same wording the table in socketNumbersInPlainWords checks.
        const QString expected = QStringLiteral("Upload Failed (Error: 10910 in Request: PutAsync). Check your server "
                                                "profile settings and try again. 10910: a file on this computer could "
                                                "not be read whole.");
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        QCOMPARE(dialogs.messageTexts().size(), 1);
        QVERIFY2(dialogs.messageTexts().at(0).startsWith(
                     QStringLiteral("PutAsync could not start: the local file \"%1\" cannot be used.\n").arg(gone)),
                 qPrintable(dialogs.messageTexts().at(0)));
        // Nothing was started on the server, so there must be neither a STOR nor an attempt to
        // delete a partial file.
        QVERIFY(peer.linesStartingWith({"STOR", "DELE"}).isEmpty());
        verifyEnded(d);
    }

    void socketNumbersInPlainWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("words");
        QTest::newRow("success") << 0 << "";
        // Zero is no error, and 550 is a reply code of the server whose text is shown elsewhere;
        // both give an empty string and not an invented explanation.
        QTest::newRow("a server's reply speaks for itself") << 550 << "";
        // Of these messages only this one names the port, as it is the one about nothing listening
        // there.
        QTest::newRow("refused") << 10061 << "10061: nothing answers on port 21 of ftp.example.net";
        QTest::newRow("not found") << 11001 << "11001: no computer named \"ftp.example.net\" was found";
        QTest::newRow("timed out") << 10060 << "10060: ftp.example.net did not answer in time";
        QTest::newRow("reset") << 10054 << "10054: the server broke off the connection";
        QTest::newRow("interrupted") << 10004 << "10004: the connection closed before the step was done";
        QTest::newRow("unreadable file") << 10910 << "10910: a file on this computer could not be read whole";
        QTest::newRow("listing too large") << 10911 << "10911: the folder listing was too large to show";
        // Other numbers above 10000 are read as 10000 plus an errno. EACCES is 13 on Linux, which
        // gives 10013, and the words are the system's own text in lower case; they are taken from
        // Qt here so that the row holds in any system language.
        QTest::newRow("an errno") << 10000 + EACCES << "10013: " + qt_error_string(EACCES).toLower();
    }

    void socketNumbersInPlainWords()
    {
        QFETCH(int, code);
        QFETCH(QString, words);
        // The host and port are the same for every row, so a row differs only in its code and in
        // which of the two its sentence mentions.
        QCOMPARE(net::PlainNetError(code, QStringLiteral("ftp.example.net"), 21), words);
    }
};

QVZIP_WIDGET_TEST_MAIN(TestUploadFaults)

#include "tst_uploadfaults.moc"
