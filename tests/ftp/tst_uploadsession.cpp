#include "DataProtection.h"
#include "FtpClient.h"
#include "NetErrorText.h"
#include "FtpDir.h"
#include "ScriptedDialogService.h"
#include "Servers.h"
#include "SettingsStore.h"
#include "SiteSettings.h"
#include "UploadSessionFixture.h"
#include "UploadSessionPeer.h"
#include "WidgetTestKit.h"

#include <QLineEdit>
#include <QSignalSpy>

using namespace qvzip;
using namespace qvzip::test;

class TestUploadSession : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SettingsStore store(QStringLiteral("FTP"));
        store.deleteKey(QString());
        QVERIFY(store.sync());
        CurrentProfile().Clear();
    }

    void uploadsEveryFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("landsIn");
        QTest::newRow("initial folder") << "site" << "site/";
        QTest::newRow("no initial folder") << "" << "";
    }

    void uploadsEveryFile()
    {
        QFETCH(QString, folder);
        QFETCH(QString, landsIn);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY(QDir().mkpath(server.path("site")));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret", folder);
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        qint64 total = 0;
        for (const QString &path : local.paths)
            total += QFileInfo(path).size();

        d.session->StartUpload();
        QCOMPARE(d.lastProgress().fileCount, 4);
        QCOMPARE(d.lastProgress().bytesSent, 0);
        QCOMPARE(d.lastProgress().bytesTotal, total);
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));

        // Binary files as they are; text files went in ASCII, which this server stores
        // with its own line ends.
        QCOMPARE(ReadWholeFile(server.path(landsIn + "logo.jpg")), local.picture);
        QCOMPARE(ReadWholeFile(server.path(landsIn + "clip.Mpg")), local.movie);
        QCOMPARE(ReadWholeFile(server.path(landsIn + "index.htm")), QByteArray("<p>one</p>\n<p>two</p>\n"));
        QCOMPARE(ReadWholeFile(server.path(landsIn + "README")), local.readme);
        // The files by number, the bytes of the whole batch growing to its total.
        QList<int> numbers;
        qint64 sent = 0;
        for (qsizetype i = 0; i + 1 < d.progress.size(); ++i) {
            const TUploadProgress &p = d.progress.at(i);
            if (numbers.isEmpty() || numbers.last() != p.fileNumber)
                numbers << p.fileNumber;
            QVERIFY(p.bytesSent >= sent);
            sent = p.bytesSent;
        }
        QCOMPARE(numbers, QList<int>({0, 1, 2, 3, 4}));
        QCOMPARE(sent, total);
        verifyEnded(d);
        QCOMPARE(stored().HostDirName, folder);
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    void sendsBinaryGroupFirstInAsciiWithCrLf()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(peer.linesStartingWith({"TYPE", "STOR", "QUIT"}),
                 QList<QByteArray>({"TYPE I", "STOR logo.jpg", "STOR clip.Mpg", "TYPE A", "STOR index.htm",
                                    "STOR README", "QUIT"}));
        QCOMPARE(peer.stored.value("logo.jpg"), local.picture);
        QCOMPARE(peer.stored.value("index.htm"), local.page);
        QCOMPARE(peer.stored.value("README"), QByteArray("plain\r\nlines\r\n"));
    }

    void emptyPublishListStartsNothing()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.session->StartUpload();
        QTest::qWait(200);
        QCOMPARE(peer.connections, 0);
        QCOMPARE(d.status(), QString());
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    // The initial folder is missing: the browser opens on a listing, moves into a
    // folder, and "&Open" there uploads into it and keeps it in the profile.
    void missingFolderLeadsThroughTheBrowser()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY(QDir().mkpath(server.path("sub")));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret", "nothere");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();

        QVERIFY(d.waitBrowser());
        TFTPDirFrm *first = d.Browser;
        QVERIFY2(d.status().startsWith(QStringLiteral("Select a host folder to publish files. The server refused the "
                                                      "folder \"nothere\": \"550 ")),
                 qPrintable(d.status()));
        QVERIFY(first->isVisible());
        QVERIFY(!first->isModal());
        QCOMPARE(first->txtHostDir->text(), QStringLiteral("/"));
        QCOMPARE(first->lvFolders->findItems("sub", Qt::MatchExactly).size(), 1);
        // The browser has read the listing: it names the user's folders and is gone.
        QVERIFY(!QFile::exists(TUploadSession::ListingFileName()));
        QVERIFY(d.running);
        QVERIFY(!d.hourglass);

        QVERIFY(activate(first));
        QVERIFY(doubleClickFolder(first, "sub"));
        QCOMPARE(d.status(), QStringLiteral("Changing folder to sub..."));
        QVERIFY(d.waitBrowser(first));
        TFTPDirFrm *second = d.Browser;
        QCOMPARE(d.status(), QStringLiteral("Select a host folder to publish files"));
        QCOMPARE(second->txtHostDir->text(), QStringLiteral("/sub/"));
        QCOMPARE(second->lvFolders->count(), 0);

        QVERIFY(activate(second));
        second->btnOk->click();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(ReadWholeFile(server.path("sub/logo.jpg")), local.picture);
        QVERIFY(!QFile::exists(server.path("logo.jpg")));
        QCOMPARE(stored().HostDirName, QStringLiteral("/sub/"));
        verifyEnded(d);
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    void folderMadeFromTheBrowser()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret", "nothere");
        ScriptedDialogService dialogs;
        dialogs.answerText(QStringLiteral("made here"));
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        TFTPDirFrm *first = d.Browser;

        QVERIFY(activate(first));
        first->btnMkDir->click();
        QCOMPARE(d.status(), QStringLiteral("Creating new folder..."));
        QVERIFY(d.waitBrowser(first));
        TFTPDirFrm *second = d.Browser;
        QVERIFY(QFileInfo(server.path("made_here")).isDir());
        QVERIFY(!second->lvFolders->findItems("made_here", Qt::MatchExactly).isEmpty());
        QCOMPARE(d.session->SessionMode, TSessionMode::Normal);
        QVERIFY(d.session->PendingFolderName.isEmpty());
        QVERIFY(!d.hourglass);

        QVERIFY(activate(second));
        second->btnCancel->click();
        QCOMPARE(d.status(), QStringLiteral("Disconnecting from 127.0.0.1..."));
        QVERIFY2(d.waitStatus(kCancelled), qPrintable(d.status()));
        verifyEnded(d);
        QVERIFY(!QFile::exists(server.path("made_here/logo.jpg")));
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::InputText), 1);
        QCOMPARE(dialogs.shown().size(), size_t(1));
    }

    void refusedLoginAsksAgain_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("right password typed") << true;
        QTest::newRow("prompt cancelled") << false;
    }

    void refusedLoginAsksAgain()
    {
        QFETCH(bool, accept);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "guess");
        ScriptedDialogService dialogs;
        QString shownUser;
        QString shownPassword;
        dialogs.answerModal([&](QDialog &dialog) {
            auto &form = static_cast<TServerFrm &>(dialog);
            shownUser = form.txtUserLogIn->text();
            shownPassword = form.txtPassLogIn->text();
            form.txtPassLogIn->setText("secret");
            return accept ? QDialog::Accepted : QDialog::Rejected;
        });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        const QString expected = accept ? QStringLiteral("Publish to 127.0.0.1 successful!") : kCancelled;
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
        QCOMPARE(shownUser, QStringLiteral("writer"));
        QCOMPARE(shownPassword, QStringLiteral("guess"));
        // Why the prompt came is said beside it, in the server's words.
        QCOMPARE(d.loginReasons.size(), 1);
        QVERIFY2(d.loginReasons.at(0).startsWith(QStringLiteral("The server refused the login: \"530 ")),
                 qPrintable(d.loginReasons.at(0)));
        QCOMPARE(QFile::exists(server.path("logo.jpg")), accept);
        QCOMPARE(stored().Password, accept ? QStringLiteral("secret") : QStringLiteral("guess"));
        verifyEnded(d);
    }

    void failuresEndWithTheirText_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        QTest::newRow("host not found")
            << "nonexistent.invalid" << "writer"
            << "Upload Failed (Error: 11001 in Request: ConnectAsync). Please check your internet connection. 11001: "
               "no computer named \"nonexistent.invalid\" was found.";
        QTest::newRow("nobody listens")
            << "refused" << "writer"
            << "Upload Failed (Error: 10061 in Request: ConnectAsync). Check your server profile settings and try "
               "again. 10061: nothing answers on port %PORT of 127.0.0.1.";
        // Refused before a byte was stored: there is no partial file to remove.
        QTest::newRow("STOR refused")
            << "127.0.0.1" << "reader"
            << "Upload Failed (Error: 550 in Request: PutAsync). Check your server profile settings and try again. "
               "The server answered \"550 Not enough privileges.\".";
    }

    void failuresEndWithTheirText()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        const bool refused = host == "refused";
        const quint16 port = refused ? FreeTcpPort() : server.port();
        expected.replace("%PORT", QString::number(port));
        useProfile(refused ? "127.0.0.1" : host, port, user, "secret");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        verifyEnded(d);
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    void unexpectedReplyIsNoSuccess_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("CWD not 250") << QByteArray("CWD") << QByteArray("200 fine, I guess");
        QTest::newRow("USER not 331") << QByteArray("USER") << QByteArray("230 already in");
        QTest::newRow("PASS not 230") << QByteArray("PASS") << QByteArray("202 not needed");
    }

    // Odd replies come after a refused first login, so that USER and PASS go out as
    // requests of their own.
    void unexpectedReplyIsNoSuccess()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, reply);
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        int passes = 0;
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("PASS") && ++passes == 1)
                return QByteArray("530 try again\r\n");
            if (line.startsWith(verb) && (verb == "CWD" || passes == 1 || verb == "PASS"))
                return reply + "\r\n";
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "site");
        ScriptedDialogService dialogs;
        dialogs.answerModal([](QDialog &) { return QDialog::Accepted; });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        const QString expected = QStringLiteral("Upload did not complete: the server answered \"%1\".")
                                     .arg(QString::fromLatin1(reply));
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        QVERIFY(peer.linesStartingWith({"STOR"}).isEmpty());
        QCOMPARE(peer.lines.last(), QByteArray("QUIT"));
        verifyEnded(d);
    }

    void watchdogEndsAStalledListing()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.stallListing = true;
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("CWD"))
                return QByteArray("550 no such folder\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "nothere");
        ScriptedDialogService dialogs;
        Dialog d;
        d.session->FtpClient->Timeout = 1;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(QTest::qWaitFor([&] { return dialogs.shown().size() == 1; }, kWaitMs));
        QCOMPARE(dialogs.shown().front().text,
                 QStringLiteral("Upload terminated by application due to a network or server-side timeout. Please "
                                "try again."));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Information);
        QCOMPARE(d.status(), QStringLiteral("Building directory listing, one moment please..."));
        verifyEnded(d);
    }

    void cancelDuringTransfer_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }

    void cancelDuringTransfer()
    {
        QFETCH(bool, confirm);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir dir;
        const QByteArray big = RandomBytes(16 * 1024 * 1024, 3);
        QVERIFY(WriteWholeFile(dir.filePath("big.zip"), big));
        QVERIFY(WriteWholeFile(dir.filePath("after.htm"), "after\n"));
        useProfile("127.0.0.1", server.port(), "writer", "secret");
        ScriptedDialogService dialogs;
        dialogs.answerButton(confirm ? DialogButton::Yes : DialogButton::No);
        Dialog d;
        d.publish = {dir.filePath("big.zip"), dir.filePath("after.htm")};
        d.session->StartUpload();
        // The user presses Cancel while the first bytes are on their way.
        auto shown = d.session->FtpClient->OnProgress;
        bool pressed = false;
        bool graceful = false;
        d.session->FtpClient->OnProgress = [&](net::FtpClient *sender, qint64 sent, qint64 total) {
            shown(sender, sent, total);
            if (!std::exchange(pressed, true)) {
                QVERIFY(d.status().startsWith("Processing "));
                QVERIFY(d.status().endsWith(" bytes of big.zip... (file 1 of 2)"));
                QVERIFY(d.running);
                d.session->Cancel();
                graceful = d.status() == QStringLiteral("Cancelling the upload of \"big.zip\"...");
            }
        };
        const QString expected =
            !confirm   ? QStringLiteral("Publish to 127.0.0.1 successful!")
            : graceful ? kCancelled + QStringLiteral(" The partial file \"big.zip\" was removed from the server.")
                       : kCancelled;
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        if (confirm) {
            // Only the transfer is broken off; the cut-off file is removed before QUIT.
            if (!graceful)
                QEXPECT_FAIL("", "the client cannot break off a transfer alone yet (CancelTransfer)", Continue);
            QVERIFY(graceful);
            if (graceful)
                QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(server.path("big.zip")); }, kWaitMs));
            // The status comes before the logout.
            QVERIFY(QTest::qWaitFor([&] { return !d.running; }, kWaitMs));
        }
        QCOMPARE(dialogs.messageTexts(),
                 QStringList({"Do you really want to terminate the current upload session?"}));
        QCOMPARE(QFile::exists(server.path("after.htm")), !confirm);
        if (!confirm)
            QCOMPARE(ReadWholeFile(server.path("big.zip")), big);
        verifyEnded(d);
    }

    void abortedTransfersRelistThreeTimes()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("STOR") || line.startsWith("LIST"))
                return QByteArray("426 Connection closed; transfer aborted.\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Upload Failed (Error: 426 in Request: DirAsync). Check your server profile settings "
                              "and try again. The server answered \"426 Connection closed; transfer aborted.\"."),
                 qPrintable(d.status()));
        QCOMPARE(peer.linesStartingWith({"STOR", "LIST"}),
                 QList<QByteArray>({"STOR logo.jpg", "LIST", "LIST", "LIST"}));
        verifyEnded(d);
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    void missingLoginIsAskedFor_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QByteArray>("sentUser");
        QTest::addColumn<QByteArray>("sentPassword");
        QTest::newRow("no user: anonymous") << "" << "" << true << QByteArray("USER anonymous")
                                            << QByteArray("PASS guest@");
        QTest::newRow("no user: anonymous, own password")
            << "" << "me@example.org" << true << QByteArray("USER anonymous") << QByteArray("PASS me@example.org");
        QTest::newRow("no user: declined") << "" << "" << false << QByteArray() << QByteArray();
        QTest::newRow("no password: typed") << "someone" << "" << true << QByteArray("USER someone")
                                            << QByteArray("PASS typed");
        QTest::newRow("no password: cancelled") << "someone" << "" << false << QByteArray() << QByteArray();
    }

    void missingLoginIsAskedFor()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, yes);
        QFETCH(QByteArray, sentUser);
        QFETCH(QByteArray, sentPassword);
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), user, password);
        ScriptedDialogService dialogs;
        if (user.isEmpty())
            dialogs.answerButton(yes ? DialogButton::Yes : DialogButton::No);
        else
            dialogs.answerModal([&](QDialog &dialog) {
                static_cast<TServerFrm &>(dialog).txtPassLogIn->setText("typed");
                return yes ? QDialog::Accepted : QDialog::Rejected;
            });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        if (user.isEmpty())
            QCOMPARE(dialogs.messageTexts(), QStringList({"The profile has no user name. Log in anonymously?"}));
        else
            QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
        if (!yes) {
            QTest::qWait(200);
            QCOMPARE(peer.connections, 0);
            QVERIFY(d.session->BinaryFiles.isEmpty() && d.session->TextFiles.isEmpty());
            return;
        }
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(peer.linesStartingWith({"USER", "PASS"}), QList<QByteArray>({sentUser, sentPassword}));
        if (!user.isEmpty())
            QCOMPARE(stored().Password, QStringLiteral("typed"));
    }

    void busyUploadEndsTheRunningSession()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret", "nothere");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        QVERIFY(d.session->ControlConnected());

        CurrentProfile().HostDirName.clear();
        dialogs.answerButton(DialogButton::Yes);
        dialogs.answerButton(DialogButton::Yes);
        d.session->StartUpload();
        QCOMPARE(dialogs.messageTexts(),
                 QStringList({"The FTP upload client is currently busy. Would you like to terminate the current "
                              "session?",
                              "Do you really want to terminate the current upload session?"}));
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(ReadWholeFile(server.path("logo.jpg")), local.picture);
        verifyEnded(d);
    }

    void accountBranch_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("publish");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stored");
        QTest::newRow("account declined") << false << false << kCancelled << "";
        QTest::newRow("account made, publish declined") << true << false << kCancelled << "acct";
        QTest::newRow("account made and used") << true << true << "Publish to 127.0.0.1 successful!" << "acct";
    }

    // A folder the server would not make (521) leaves the session creating one; a move
    // to a missing folder then offers it as a hosting account.
    void accountBranch()
    {
        QFETCH(bool, create);
        QFETCH(bool, publish);
        QFETCH(QString, status);
        QFETCH(QString, stored);
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        bool made = false;
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "MKD taken")
                return QByteArray("521 \"taken\" exists\r\n");
            if (line == "MKD acct")
                made = true;
            if (line == "CWD nothere" || (line == "CWD acct" && !made))
                return QByteArray("550 no such folder\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "nothere");
        ScriptedDialogService dialogs;
        dialogs.answerButton(DialogButton::Ok);
        dialogs.answerButton(create ? DialogButton::Yes : DialogButton::No);
        dialogs.answerButton(publish ? DialogButton::Yes : DialogButton::No);
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());

        d.session->SetBrowserActive(true);
        d.session->SetPendingFolderName("taken");
        d.session->SetSessionMode(TSessionMode::CreatingFolder);
        d.session->CreateFolder("taken");
        QVERIFY(QTest::qWaitFor([&] { return dialogs.shown().size() == 1; }, kWaitMs));
        QCOMPARE(dialogs.messageTexts().at(0), QStringLiteral("The folder \"taken\" could not be created. Please try again."));
        QCOMPARE(d.session->SessionMode, TSessionMode::CreatingFolder);
        QVERIFY(!d.hourglass);
        QVERIFY(d.Browser);

        if (publish)  // the browser is closed with its title-bar button
            d.Browser->close();
        d.session->ChangeFolder("acct");
        QVERIFY2(d.waitStatus(status), qPrintable(d.status()));
        const QStringList texts = dialogs.messageTexts();
        QCOMPARE(texts.size(), create ? 3 : 2);
        QCOMPARE(texts.at(1), siteSettings().HostingWapSiteName
                                  + QStringLiteral(" account \"acct\" is available. Would you like to create it?"));
        if (create)
            QCOMPARE(texts.at(2), QStringLiteral("Congratulations, the WAP Account \"acct\" was successfully created. Your ")
                                      + siteSettings().HostingSiteName
                                      + QStringLiteral(" WAP address is: http://127.0.0.1/users/acct/\r\n\r\nWould you "
                                                       "like to continue to publish the current wireless site?"));
        QCOMPARE(peer.linesStartingWith({"CDUP", "MKD acct"}).size(), create ? 2 : 0);
        QCOMPARE(peer.stored.contains("logo.jpg"), publish);
        QCOMPARE(test::stored().HostDirName, stored);
        verifyEnded(d);
    }

    // A browser move while a request still runs cannot start: the user is told, and
    // the running request goes on.
    void requestThatCannotStartIsReported()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line == "CWD nothere")
                return QByteArray("550 no such folder\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "nothere");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        TFTPDirFrm *first = d.Browser;
        d.session->SetBrowserActive(true);
        d.session->ChangeFolder("one");
        d.session->ChangeFolder("two");
        QCOMPARE(dialogs.shown().size(), size_t(1));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Warning);
        QCOMPARE(dialogs.shown().front().text,
                 QStringLiteral("CwdAsync could not start: the client is busy with another request, or a name it "
                                "needs is empty.\nLastResponse=257 \"/\" is the current folder"));
        QVERIFY(d.waitBrowser(first));
        QCOMPARE(peer.linesStartingWith({"CWD"}), QList<QByteArray>({"CWD nothere", "CWD one"}));
        QVERIFY(d.session->Cancel());
        verifyEnded(d);
    }

    void untrustedCertificateIsAskedAbout_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<bool>("trust");
        QTest::newRow("trusted when asked") << "" << true;
        QTest::newRow("refused when asked") << "" << false;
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
        QCOMPARE(fingerprint.size(), 32 * 3 - 1);
        const QString other = QStringLiteral("AB:").repeated(31) + QStringLiteral("CD");
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret");
        CurrentProfile().UseTLS = true;
        if (pinned == "same")
            CurrentProfile().TrustedCertificate = fingerprint;
        else if (pinned == "other")
            CurrentProfile().TrustedCertificate = other;
        QVERIFY(CurrentProfile().Save(CurrentProfile().Name));
        ScriptedDialogService dialogs;
        dialogs.answerButton(trust ? DialogButton::Yes : DialogButton::No);
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(trust ? QStringLiteral("Publish to 127.0.0.1 successful!") : kCancelled),
                 qPrintable(d.status()));
        const QStringList texts = dialogs.messageTexts();
        QCOMPARE(texts.size(), pinned == "same" ? 0 : 1);
        if (!texts.isEmpty()) {
            const QString &text = texts.at(0);
            if (pinned == "other") {
                QVERIFY2(text.startsWith("The certificate of 127.0.0.1 has CHANGED since it was trusted for the profile "
                                         "\"Test\"."),
                         qPrintable(text));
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
        QCOMPARE(QFile::exists(server.path("logo.jpg")), trust);
        const QString kept = trust ? fingerprint : pinned == "other" ? other : QString();
        QCOMPARE(test::stored().TrustedCertificate, kept);
        verifyEnded(d);
    }

    // The server gives up on the connection while the re-login prompt is up: OK there
    // logs in on a new connection and the upload goes on.
    void reLoginSurvivesADroppedConnection()
    {
#if !__has_include("ClientConnection.h")
        // The prompt runs inside the client's completion; a client that completes from
        // inside its socket's signal cannot survive that socket closing meanwhile.
        QSKIP("needs the FTP client that completes through the event loop");
#endif
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        int passes = 0;
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("PASS") && ++passes == 1)
                return QByteArray("530 Login incorrect.\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "guess");
        ScriptedDialogService dialogs;
        Dialog d;
        d.insideBox = [&] {
            peer.dropControl();
            QVERIFY(QTest::qWaitFor([&] { return !d.session->ControlConnected(); }, kWaitMs));
        };
        dialogs.answerModal([](QDialog &dialog) {
            static_cast<TServerFrm &>(dialog).txtPassLogIn->setText("right");
            return int(QDialog::Accepted);
        });
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(d.loginReasons, QStringList({"The server refused the login: \"530 Login incorrect.\""}));
        QCOMPARE(peer.connections, 2);
        QCOMPARE(peer.linesStartingWith({"PASS"}), QList<QByteArray>({"PASS guess", "PASS right"}));
        QCOMPARE(peer.stored.value("logo.jpg"), local.picture);
        QCOMPARE(dialogs.messageTexts(), QStringList());
        verifyEnded(d);
    }

    void closingTheDialogInsideABox_data()
    {
        QTest::addColumn<bool>("reLogin");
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
        dialogs.answerModal([](QDialog &) { return int(QDialog::Accepted); });
        auto d = std::make_unique<Dialog>();
        d->publish = local.paths;
        d->session->StartUpload();
        if (!reLogin) {
            QVERIFY(d->waitBrowser());
            d->session->SetBrowserActive(true);
            d->session->SetPendingFolderName("new");
            d->session->SetSessionMode(TSessionMode::CreatingFolder);
            d->session->CreateFolder("new");
        }
        bool inside = false;
        // What the dialog's destruction does: the browser goes, then the session.
        d->insideBox = [&] {
            inside = true;
            delete d->Browser.data();
            d->session.reset();
        };
        QVERIFY(QTest::qWaitFor([&] { return inside; }, kWaitMs));
        QCOMPARE(peer.linesStartingWith({"MKD"}).size(), reLogin ? 0 : 1);
        // The connection goes with the session, and nothing more is sent.
        QTest::qWait(200);
        const qsizetype sent = peer.lines.size();
        QTest::qWait(200);
        QCOMPARE(peer.lines.size(), sent);
        QVERIFY(peer.linesStartingWith({"STOR"}).isEmpty());
    }

    // A server that wants encryption refuses the user name itself: no password was
    // asked for, so no new one is asked of the user.
    void loginRefusedBeforeThePassword()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("USER"))
                return QByteArray("530 Non-anonymous sessions must use encryption.\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("The server would not log in \"someone\" and did not ask for a password: it answered "
                              "\"530 Non-anonymous sessions must use encryption.\". If the server wants encryption, "
                              "tick \"Use TLS\" in the server profile and try again."),
                 qPrintable(d.status()));
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 0);
        QVERIFY(d.loginReasons.isEmpty());
        QVERIFY(peer.linesStartingWith({"PASS"}).isEmpty());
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
            if (line == "PWD")
                return QByteArray("257 \"/home/someone\" is the current directory\r\n");
            if (line == "CWD nothere")
                return QByteArray("550 nothere: No such file or directory\r\n");
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "nothere");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        QCOMPARE(d.status(), QStringLiteral("Select a host folder to publish files. The server refused the folder "
                                            "\"nothere\": \"550 nothere: No such file or directory\""));
        QCOMPARE(peer.linesStartingWith({"LIST", "MLSD", "NLST"}), QList<QByteArray>({"LIST"}));
        QCOMPARE(d.Browser->txtHostDir->text(), QStringLiteral("/home/someone/"));
        QCOMPARE(d.Browser->lvFolders->findItems("sub", Qt::MatchExactly).size(), 1);
        QVERIFY(!QFile::exists(TUploadSession::ListingFileName()));
        QVERIFY(d.beeps > 0);
        QVERIFY(d.session->Cancel());
        verifyEnded(d);
    }

    void refusedFolderCreationKeepsTheSession_data()
    {
        QTest::addColumn<QByteArray>("reply");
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
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "nothere");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        TFTPDirFrm *browser = d.Browser;
        d.session->SetBrowserActive(true);
        d.session->SetPendingFolderName("new");
        d.session->SetSessionMode(TSessionMode::CreatingFolder);
        d.session->CreateFolder("new");
        QVERIFY(QTest::qWaitFor([&] { return dialogs.shown().size() == 1; }, kWaitMs));
        QCOMPARE(dialogs.messageTexts(), QStringList({"The folder \"new\" could not be created. Please try again."}));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Information);
        QTest::qWait(100);
        QVERIFY(d.session->ControlConnected());
        QCOMPARE(d.Browser.data(), browser);
        QVERIFY(d.running);
        QVERIFY(!d.hourglass);
        QVERIFY(d.session->Cancel());
        verifyEnded(d);
    }

    void failedStoreRemovesThePartialFile_data()
    {
        QTest::addColumn<QByteArray>("deleReply");
        QTest::addColumn<QString>("after");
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
        peer.storEnd = "452 Insufficient storage space.\r\n";
        peer.override = [&](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("DELE"))
                return deleReply + "\r\n";
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        const QString expected = QStringLiteral("Upload Failed (Error: 452 in Request: PutAsync). Check your server "
                                                "profile settings and try again. The server answered \"452 "
                                                "Insufficient storage space.\". ")
                                 + after;
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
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
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "guess");
        const QString key = UserKeyFile();
        QFile::remove(key + ".away");
        QVERIFY(!QFile::exists(key) || QFile::rename(key, key + ".away"));
        QVERIFY(QDir().mkpath(key));  // where the key would be, a folder: no key can be had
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
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        const QStringList texts = dialogs.messageTexts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.at(0).startsWith("The server profile \"Test\" could not be saved completely: "),
                 qPrintable(texts.at(0)));
        QCOMPARE(dialogs.shown().back().icon, DialogIcon::Warning);
        verifyEnded(d);
    }

    // A file gone from the disk cannot be sent: the user is told, and the session ends
    // at once instead of waiting for an answer that never comes.
    void vanishedLocalFileEndsTheSession()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        QTemporaryDir dir;
        const QString gone = dir.filePath("gone.zip");
        useProfile("127.0.0.1", peer.port(), "someone", "pw");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = {gone};
        d.session->StartUpload();
        const QString expected = QStringLiteral("Upload Failed (Error: 10910 in Request: PutAsync). Check your server "
                                                "profile settings and try again. 10910: a file on this computer could "
                                                "not be read whole.");
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        QCOMPARE(dialogs.messageTexts().size(), 1);
        QVERIFY2(dialogs.messageTexts().at(0).startsWith(
                     QStringLiteral("PutAsync could not start: the local file \"%1\" cannot be used.\n").arg(gone)),
                 qPrintable(dialogs.messageTexts().at(0)));
        QVERIFY(peer.linesStartingWith({"STOR", "DELE"}).isEmpty());
        verifyEnded(d);
    }

    void socketNumbersInPlainWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("words");
        QTest::newRow("success") << 0 << "";
        QTest::newRow("a server's reply speaks for itself") << 550 << "";
        QTest::newRow("refused") << 10061 << "10061: nothing answers on port 21 of ftp.example.net";
        QTest::newRow("not found") << 11001 << "11001: no computer named \"ftp.example.net\" was found";
        QTest::newRow("timed out") << 10060 << "10060: ftp.example.net did not answer in time";
        QTest::newRow("reset") << 10054 << "10054: the server broke off the connection";
        QTest::newRow("interrupted") << 10004 << "10004: the connection closed before the step was done";
        QTest::newRow("unreadable file") << 10910 << "10910: a file on this computer could not be read whole";
        QTest::newRow("listing too large") << 10911 << "10911: the folder listing was too large to show";
        QTest::newRow("an errno") << 10000 + EACCES << "10013: " + qt_error_string(EACCES).toLower();
    }

    void socketNumbersInPlainWords()
    {
        QFETCH(int, code);
        QFETCH(QString, words);
        QCOMPARE(PlainNetError(code, QStringLiteral("ftp.example.net"), 21), words);
    }

    void destroyedSessionLeavesNothingBehind()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", server.port(), "writer", "secret", "nothere");
        ScriptedDialogService dialogs;
        {
            Dialog d;
            d.publish = local.paths;
            d.session->StartUpload();
            QVERIFY(d.waitBrowser());
        }
        QTest::qWait(100);
        // A later dialog sends its own files only.
        QTemporaryDir other;
        QVERIFY(WriteWholeFile(other.filePath("only.htm"), "only\n"));
        CurrentProfile().HostDirName.clear();
        Dialog d;
        d.publish = {other.filePath("only.htm")};
        d.session->StartUpload();
        QCOMPARE(d.lastProgress().fileCount, 1);
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QVERIFY(QFile::exists(server.path("only.htm")));
        QVERIFY(!QFile::exists(server.path("logo.jpg")));
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }
};

QVZIP_WIDGET_TEST_MAIN(TestUploadSession)

#include "tst_uploadsession.moc"
