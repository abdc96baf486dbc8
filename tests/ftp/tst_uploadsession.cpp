/*
 * Runs upload sessions from StartUpload to their closing status and checks what reached the
 * server. Two servers stand in for the host: FtpServer stores into a folder that can be read back,
 * while UploadSessionPeer records the command lines it gets and lets a test replace its replies. A
 * test starts the server first, because the profile needs its port, then writes the profile and
 * queues the dialog answers, and only then starts the session. From there the session moves on
 * with the event loop, so results are awaited through the status text, the browser or the dialogs
 * shown. The current profile is state shared by the tests and is cleared before each run.
 */
#include "FtpClient.h"
#include "FTPDir.h"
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

// Qt Test pairs a slot with its "_data" twin by name: the twin fills a table, and the test runs
// once for each row, fetching the columns by their names.
class TestUploadSession : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. Both the stored
    // settings and the profile in memory are reset, since a folder or password kept from one row
    // would change the path the next one takes.
    void init()
    {
        SettingsStore store(QStringLiteral("FTP"));
        store.deleteKey(QString());
        // A settings store that cannot be written stops the test here, before a later check of the
        // saved profile could fail for an unclear reason.
        QVERIFY(store.sync());
        CurrentProfile().Clear();
    }

    void uploadsEveryFile_data()
    {
        QTest::addColumn<QString>("folder");
        // A prefix put straight in front of the file name, so it has to end in a slash when it is
        // not empty: "site/" + "README" gives "site/README".
        QTest::addColumn<QString>("landsIn");
        QTest::newRow("initial folder") << "site" << "site/";
        QTest::newRow("no initial folder") << "" << "";
    }

    void uploadsEveryFile()
    {
        QFETCH(QString, folder);
        QFETCH(QString, landsIn);
        FtpServer server;
        // The server's own output is used as the failure message, so a server that does not come
        // up explains itself in the test log.
        QVERIFY2(server.start(), qPrintable(server.output()));
        // The session changes into the initial folder and does not make it, so it must exist
        // beforehand. The row without a folder leaves it unused.
        QVERIFY(QDir().mkpath(server.path("site")));
        SessionRig rig;
        // Has to follow server.start(), as the port goes into the profile, and come before
        // StartUpload, which reads that profile.
        QVERIFY(rig.prepare("127.0.0.1", server.port(), "writer", "secret", folder));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        qint64 total = 0;
        for (const QString &path : local.paths)
            total += QFileInfo(path).size();

        d.session->StartUpload();
        // Nothing has waited on the event loop yet, so this first report is made within
        // StartUpload itself: the whole batch is counted before a byte is sent.
        QCOMPARE(d.lastProgress().fileCount, 4);
        QCOMPARE(d.lastProgress().bytesSent, 0);
        QCOMPARE(d.lastProgress().bytesTotal, total);
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));

        // Binary files as they are; text files went in ASCII, which this server stores
        // with its own line ends.
        QCOMPARE(ReadWholeFile(server.path(landsIn + "logo.jpg")), local.picture);
        QCOMPARE(ReadWholeFile(server.path(landsIn + "clip.Mpg")), local.movie);
        // The expected text is written out with bare LF because the stored copy has the server's
        // line ends, not those of the local page.
        QCOMPARE(ReadWholeFile(server.path(landsIn + "index.htm")), QByteArray("<p>one</p>\n<p>two</p>\n"));
        QCOMPARE(ReadWholeFile(server.path(landsIn + "README")), local.readme);
        // The files by number, the bytes of the whole batch growing to its total.
        QList<int> numbers;
        qint64 sent = 0;
        // The final report is left out of the walk, so the total has to be reached by a report
        // before it. The index is signed and the bound is written as i + 1, so an empty list
        // simply skips the loop.
        for (qsizetype i = 0; i + 1 < d.progress.size(); ++i) {
            const UploadProgress &p = d.progress.at(i);
            // Repeats in a row collapse into one entry: 0, 1, 1, 1, 2 becomes 0, 1, 2. A number
            // that went backwards would add an extra entry and fail the comparison below.
            if (numbers.isEmpty() || numbers.last() != p.fileNumber)
                numbers << p.fileNumber;
            // Equal values are allowed, as a report may announce a new file before more bytes are
            // out. A counter that restarted with each file would fail here at the second file.
            QVERIFY(p.bytesSent >= sent);
            sent = p.bytesSent;
        }
        // The 0 belongs to the report made before the first file starts; the four files then count
        // from 1.
        QCOMPARE(numbers, QList<int>({0, 1, 2, 3, 4}));
        // README gains a CR for each line on its way out, yet the count ends exactly at the sum of
        // the local file sizes. Progress is therefore measured in bytes of the local files, not in
        // bytes on the wire.
        QCOMPARE(sent, total);
        verifyEnded(d);
        // The folder stays in the profile as it was given, "site" without slashes. Only a choice
        // made in the browser replaces it with a full path.
        QCOMPARE(stored().HostDirName, folder);
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    // A file whose name is not on the binary list but whose bytes are not text goes as
    // it is: ASCII mode would change its line ends and cut it short or stretch it.
    void binaryContentArrivesUnaltered_data()
    {
        QTest::addColumn<QString>("name");
        // Leading bytes that go in front of the random data, to give the file the look of a known
        // format.
        QTest::addColumn<QByteArray>("head");
        // With no head the file is random from its first byte, so there is no signature to go by.
        QTest::newRow("noise") << "data.bin" << QByteArray();
        QTest::newRow("png") << "shot.png" << QByteArray("\x89PNG\r\n\x1a\n", 8);
        // The first line is plain ASCII and bytes outside ASCII begin only in the second, so
        // looking at the start alone would suggest text.
        QTest::newRow("pdf") << "paper.pdf" << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
        // The length is passed because the head ends in a zero byte. Without it QByteArray would
        // stop there and keep three bytes instead of four.
        QTest::newRow("gzip") << "site.tar.gz" << QByteArray("\x1f\x8b\x08\x00", 4);
        QTest::newRow("7z") << "pack.7z" << QByteArray("7z\xbc\xaf\x27\x1c", 6);
    }

    void binaryContentArrivesUnaltered()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        QTemporaryDir dir;
        // CR, LF and CR LF in plenty, as compressed data holds them.
        const QByteArray bytes = head + RandomBytes(2 * 1024 * 1024 + 17, 11);
        // The random part is 2097152 + 17 = 2097169 bytes and the longest head adds 15, so the
        // file ends partway through a block of 1 KiB or more. A last block that was dropped or
        // padded would show in the comparison.
        QVERIFY(WriteWholeFile(dir.filePath(name), bytes));
        useProfile("127.0.0.1", server.port(), "writer", "secret");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = {dir.filePath(name)};
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        // Compares every byte and the length too, so one CR added or removed anywhere in the two
        // megabytes is enough to fail.
        QCOMPARE(ReadWholeFile(server.path(name)), bytes);
    }

    // Files are grouped by transfer type, so TYPE is sent once for each group and not once per
    // file. The scripted peer keeps the bytes as they arrived, which shows the line ends on the
    // wire that a real server would have converted.
    void sendsBinaryGroupFirstInAsciiWithCrLf()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw"));
        LocalFiles &local = rig.local;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        // Only these three verbs are picked out, in the order received. Login and data connection
        // commands are left aside, so they can change without breaking this check.
        QCOMPARE(peer.linesStartingWith({"TYPE", "STOR", "QUIT"}),
                 QList<QByteArray>({"TYPE I", "STOR logo.jpg", "STOR clip.Mpg", "TYPE A", "STOR index.htm",
                                    "STOR README", "QUIT"}));
        QCOMPARE(peer.stored.value("logo.jpg"), local.picture);
        // The page has CR LF line ends already and arrives unchanged, so the conversion adds a CR
        // only where one is lacking. README on the next line shows the other case.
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
        // That nothing happens cannot be waited for as a condition, so the event loop gets a fixed
        // time in which a connection could have been made.
        QTest::qWait(200);
        QCOMPARE(peer.connections, 0);
        // The status was never written, not even with an error: an empty list makes StartUpload
        // return without a word.
        QCOMPARE(d.status(), QString());
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    // The initial folder is missing: the browser opens on a listing, moves into a
    // folder, and "&Open" there uploads into it and keeps it in the profile.
    void missingFolderLeadsThroughTheBrowser()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        // Gives the listing exactly one folder to show and to move into.
        QVERIFY(QDir().mkpath(server.path("sub")));
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", server.port(), "writer", "secret", "nothere"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();

        QVERIFY(d.waitBrowser());
        // Kept so that waitBrowser(first) can tell the next browser from this one, as each listing
        // opens a new form.
        TFTPDirFrm *first = d.Browser;
        // Compared only up to the reply code, because the words after "550 " are the server's own.
        QVERIFY2(d.status().startsWith(QStringLiteral("Select a host folder to publish files. The server refused the "
                                                      "folder \"nothere\": \"550 ")),
                 qPrintable(d.status()));
        QVERIFY(first->isVisible());
        // The form must not be modal: the session keeps running behind it, and the test goes on
        // driving both from the same event loop.
        QVERIFY(!first->isModal());
        QCOMPARE(first->txtHostDir->text(), QStringLiteral("/"));
        QCOMPARE(first->lvFolders->findItems("sub", Qt::MatchExactly).size(), 1);
        // The browser has read the listing: it names the user's folders and is gone.
        QVERIFY(!QFile::exists(UploadSession::ListingFileName()));
        // The session waits for the user here, so it still counts as running although the
        // hourglass is off.
        QVERIFY(d.running);
        QVERIFY(!d.hourglass);

        QVERIFY(activate(first));
        QVERIFY(doubleClickFolder(first, "sub"));
        QCOMPARE(d.status(), QStringLiteral("Changing folder to sub..."));
        QVERIFY(d.waitBrowser(first));
        TFTPDirFrm *second = d.Browser;
        // The refusal text is gone after a successful move. It belongs to the folder that failed
        // and must not follow the user through the browser.
        QCOMPARE(d.status(), QStringLiteral("Select a host folder to publish files"));
        QCOMPARE(second->txtHostDir->text(), QStringLiteral("/sub/"));
        QCOMPARE(second->lvFolders->count(), 0);

        QVERIFY(activate(second));
        second->btnOk->click();
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(ReadWholeFile(server.path("sub/logo.jpg")), local.picture);
        // Guards against files sent to the login folder, which would happen if the upload ignored
        // the folder chosen in the browser.
        QVERIFY(!QFile::exists(server.path("logo.jpg")));
        // "nothere" has been replaced by the full path from the browser, so the next upload goes
        // straight there.
        QCOMPARE(stored().HostDirName, QStringLiteral("/sub/"));
        verifyEnded(d);
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    void folderMadeFromTheBrowser()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", server.port(), "writer", "secret", "nothere"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        // Queued ahead of time: the name prompt opens inside the button click further down and
        // takes its answer from here.
        dialogs.answerText(QStringLiteral("made here"));
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        TFTPDirFrm *first = d.Browser;

        QVERIFY(activate(first));
        first->btnMkDir->click();
        QCOMPARE(d.status(), QStringLiteral("Creating new folder..."));
        QVERIFY(d.waitBrowser(first));
        TFTPDirFrm *second = d.Browser;
        // The name typed was "made here". The space becomes an underscore before the folder is
        // requested, and the new listing shows the changed name.
        QVERIFY(QFileInfo(server.path("made_here")).isDir());
        QVERIFY(!second->lvFolders->findItems("made_here", Qt::MatchExactly).isEmpty());
        // Success resets both the mode and the pending name. If they stayed, the next folder
        // change would still be handled as part of creating a folder, which is the state
        // accountBranch sets up on purpose.
        QCOMPARE(d.session->SessionMode, FtpSessionMode::Normal);
        QVERIFY(d.session->PendingFolderName.isEmpty());
        QVERIFY(!d.hourglass);

        QVERIFY(activate(second));
        second->btnCancel->click();
        // Cancelling passes through two states: this text appears at once, and the final one
        // follows when the event loop has run.
        QCOMPARE(d.status(), QStringLiteral("Disconnecting from 127.0.0.1..."));
        QVERIFY2(d.waitStatus(kCancelled), qPrintable(d.status()));
        verifyEnded(d);
        QVERIFY(!QFile::exists(server.path("made_here/logo.jpg")));
        QCOMPARE(dialogs.count(ScriptedDialogService::Kind::InputText), 1);
        // The name prompt is the only dialog. Leaving from the browser asks for no confirmation,
        // unlike a cancel in the middle of a transfer.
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
        // The password is wrong on purpose, so the first login is refused and the session has to
        // ask.
        useProfile("127.0.0.1", server.port(), "writer", "guess");
        ScriptedDialogService dialogs;
        QString shownUser;
        QString shownPassword;
        dialogs.answerModal([&](QDialog &dialog) {
            // The cast is not checked at run time. It relies on the login form being the only
            // modal dialog this session opens.
            auto &form = static_cast<TServerFrm &>(dialog);
            shownUser = form.txtUserLogIn->text();
            shownPassword = form.txtPassLogIn->text();
            // Typed in both rows, also when the form is then cancelled, so the profile check below
            // can show that a rejected form leaves the saved password alone.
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
        // The typed password replaces the old one only after the form was accepted.
        QCOMPARE(stored().Password, accept ? QStringLiteral("secret") : QStringLiteral("guess"));
        verifyEnded(d);
    }

    void failuresEndWithTheirText_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        // The "invalid" top-level domain is reserved and never resolves, so the lookup fails on
        // any network.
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
        // The started server listens on another port, so it cannot answer in the "refused" row.
        const quint16 port = refused ? FreeTcpPort() : server.port();
        // Does nothing in the rows whose text has no placeholder.
        expected.replace("%PORT", QString::number(port));
        useProfile(refused ? "127.0.0.1" : host, port, user, "secret");
        ScriptedDialogService dialogs;
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        verifyEnded(d);
        // These failures are told in the status line alone, without a message box.
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }

    void unexpectedReplyIsNoSuccess_data()
    {
        // The replies below all have 2xx codes, which FTP counts as success. The session wants the
        // exact code for each command, so it must stop on them all the same.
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
            // The first PASS is refused in every row. The counter sits behind the && and so goes
            // up only for PASS lines.
            if (line.startsWith("PASS") && ++passes == 1)
                return QByteArray("530 try again\r\n");
            // For USER the odd reply waits until passes is 1, so the first USER is answered
            // normally and the second gets "230 already in". For PASS it goes to the second
            // attempt, as the first returned above. For CWD it applies whenever the command comes,
            // which is after the repeated login.
            if (line.startsWith(verb) && (verb == "CWD" || passes == 1 || verb == "PASS"))
                return reply + "\r\n";
            // An empty optional leaves the line to the peer's normal reply.
            return std::nullopt;
        };
        LocalFiles local;
        QVERIFY(local.make());
        useProfile("127.0.0.1", peer.port(), "someone", "pw", "site");
        ScriptedDialogService dialogs;
        // Accepts the form as it stands, so the same login is sent again.
        dialogs.answerModal([](QDialog &) { return QDialog::Accepted; });
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        const QString expected = QStringLiteral("Upload did not complete: the server answered \"%1\".")
                                     .arg(QString::fromLatin1(reply));
        QVERIFY2(d.waitStatus(expected), qPrintable(d.status()));
        // An odd reply must stop the session before any file goes out, but the connection is still
        // closed properly with QUIT.
        QVERIFY(peer.linesStartingWith({"STOR"}).isEmpty());
        QCOMPARE(peer.lines.last(), QByteArray("QUIT"));
        verifyEnded(d);
    }

    void watchdogEndsAStalledListing()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        // The refused CWD below sends the session to the folder listing, and the peer then leaves
        // that listing hanging.
        peer.stallListing = true;
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("CWD"))
                return QByteArray("550 no such folder\r\n");
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw", "nothere"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        // Set before the upload starts, so that the watchdog gives up on the listing within
        // kWaitMs.
        d.session->FtpClient->Timeout = 1;
        d.session->StartUpload();
        // The timeout is announced in a dialog and leaves the status text alone, so this waits for
        // the dialog instead of a status.
        QVERIFY(QTest::qWaitFor([&] { return dialogs.shown().size() == 1; }, kWaitMs));
        QCOMPARE(dialogs.shown().front().text,
                 QStringLiteral("Upload terminated by application due to a network or server-side timeout. Please "
                                "try again."));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Information);
        // Still the text of the step that hung, since ending on a timeout writes no status of its
        // own.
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
        // 16 MiB, large enough that the transfer is still under way when the first progress report
        // comes in.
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
        auto shown = d.session->Ftp()->OnProgress;
        bool pressed = false;
        bool graceful = false;
        // Wraps the handler the session installed. The original is called first, because it writes
        // the status that the checks below read; without that call the status would stand still.
        d.session->Ftp()->OnProgress = [&](net::FtpClient *sender, qint64 sent, qint64 total) {
            shown(sender, sent, total);
            // std::exchange returns the old value and sets the flag in one step, before Cancel
            // runs. Later reports, including one arriving during Cancel, therefore do not press it
            // again.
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
            QVERIFY(graceful);
            QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(server.path("big.zip")); }, kWaitMs));
            // The status comes before the logout.
            QVERIFY(QTest::qWaitFor([&] { return !d.running; }, kWaitMs));
        }
        // Exactly one question is asked, whichever answer is given.
        QCOMPARE(dialogs.messageTexts(),
                 QStringList({"Do you really want to terminate the current upload session?"}));
        // A confirmed cancel drops the rest of the queue as well as the current file. After "No"
        // the upload goes on to the second file as if nothing had happened.
        QCOMPARE(QFile::exists(server.path("after.htm")), !confirm);
        if (!confirm)
            QCOMPARE(ReadWholeFile(server.path("big.zip")), big);
        verifyEnded(d);
    }

    // A transfer answered with 426 leads to a fresh listing, and a listing answered with 426 is
    // tried again. The limit matters: a server that aborts everything would otherwise keep the
    // session going round for ever.
    void abortedTransfersRelistThreeTimes()
    {
        UploadSessionPeer peer;
        QVERIFY(peer.listen());
        peer.override = [](const QByteArray &line) -> std::optional<QByteArray> {
            if (line.startsWith("STOR") || line.startsWith("LIST"))
                return QByteArray("426 Connection closed; transfer aborted.\r\n");
            return std::nullopt;
        };
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY2(d.waitStatus("Upload Failed (Error: 426 in Request: DirAsync). Check your server profile settings "
                              "and try again. The server answered \"426 Connection closed; transfer aborted.\"."),
                 qPrintable(d.status()));
        // One STOR and three LISTs: the session gives up after the third listing, and the other
        // files are not attempted. This is why the error names DirAsync and not PutAsync.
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
        // A password in the profile is kept for the anonymous login; "guest@" fills in only when
        // there is none.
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
        // The two gaps are asked for differently: a missing user name brings a yes/no question, a
        // missing password brings the login form.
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
        // Checked straight after StartUpload with no waiting, so the question must come up within
        // that call, before the session connects.
        if (user.isEmpty())
            QCOMPARE(dialogs.messageTexts(), QStringList({"The profile has no user name. Log in anonymously?"}));
        else
            QCOMPARE(dialogs.count(ScriptedDialogService::Kind::Modal), 1);
        if (!yes) {
            QTest::qWait(200);
            QCOMPARE(peer.connections, 0);
            // Declining must leave no files queued, or a later StartUpload on the same session
            // could send them along with its own.
            QVERIFY(d.session->BinaryFiles.isEmpty() && d.session->TextFiles.isEmpty());
            return;
        }
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QCOMPARE(peer.linesStartingWith({"USER", "PASS"}), QList<QByteArray>({sentUser, sentPassword}));
        // A password typed into the form is saved to the profile, so the next upload does not ask.
        if (!user.isEmpty())
            QCOMPARE(stored().Password, QStringLiteral("typed"));
    }

    void busyUploadEndsTheRunningSession()
    {
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        SessionRig rig;
        // The missing folder brings the session to the browser, where it stays connected and busy
        // for as long as the test needs.
        QVERIFY(rig.prepare("127.0.0.1", server.port(), "writer", "secret", "nothere"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        QVERIFY(d.session->ControlConnected());

        // Sends the second upload to the login folder; with "nothere" still set it would end up in
        // the browser again.
        CurrentProfile().HostDirName.clear();
        // Two answers, used in order: the first agrees to end the busy session, the second
        // confirms the cancel which that sets off.
        dialogs.answerButton(DialogButton::Yes);
        dialogs.answerButton(DialogButton::Yes);
        d.session->StartUpload();
        // Both questions have been asked by the time StartUpload returns, while the new upload
        // itself follows later through the event loop.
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
        // Lets the peer remember that the account folder exists: "CWD acct" is refused until "MKD
        // acct" has come in and is accepted afterwards.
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
        // Answers in the order of the dialogs: the notice that "taken" could not be made, the
        // offer of the account, the question whether to publish. When the account is declined, the
        // third is never asked.
        dialogs.answerButton(DialogButton::Ok);
        dialogs.answerButton(create ? DialogButton::Yes : DialogButton::No);
        dialogs.answerButton(publish ? DialogButton::Yes : DialogButton::No);
        Dialog d;
        d.publish = local.paths;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());

        // The session is driven directly here and not through the form's buttons, so the state
        // that a click would leave behind is set by hand before CreateFolder.
        d.session->SetBrowserActive(true);
        d.session->SetPendingFolderName("taken");
        d.session->SetSessionMode(FtpSessionMode::CreatingFolder);
        d.session->CreateFolder("taken");
        QVERIFY(QTest::qWaitFor([&] { return dialogs.shown().size() == 1; }, kWaitMs));
        QCOMPARE(dialogs.messageTexts().at(0), QStringLiteral("The folder \"taken\" could not be created. Please try again."));
        // A refused folder leaves the mode as it was. The ChangeFolder call below depends on that:
        // in this mode a missing folder is offered as an account and not just reported.
        QCOMPARE(d.session->SessionMode, FtpSessionMode::CreatingFolder);
        QVERIFY(!d.hourglass);
        QVERIFY(d.Browser);

        if (publish)  // the browser is closed with its title-bar button
            d.Browser->close();
        d.session->ChangeFolder("acct");
        QVERIFY2(d.waitStatus(status), qPrintable(d.status()));
        const QStringList texts = dialogs.messageTexts();
        // The notice and the offer come in every row; the congratulations come only when the
        // account was made.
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
        // Written with its namespace because the local variable "stored", fetched from the table,
        // hides the function of that name.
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
        SessionRig rig;
        QVERIFY(rig.prepare("127.0.0.1", peer.port(), "someone", "pw", "nothere"));
        LocalFiles &local = rig.local;
        ScriptedDialogService &dialogs = rig.dialogs;
        Dialog &d = rig.d;
        d.session->StartUpload();
        QVERIFY(d.waitBrowser());
        TFTPDirFrm *first = d.Browser;
        d.session->SetBrowserActive(true);
        // Both calls are made without returning to the event loop, so the second finds the first
        // still waiting for its reply.
        d.session->ChangeFolder("one");
        d.session->ChangeFolder("two");
        QCOMPARE(dialogs.shown().size(), size_t(1));
        QCOMPARE(dialogs.shown().front().icon, DialogIcon::Warning);
        // 257 answers the request for the current folder, sent before the browser opened. That it
        // is still the last response shows that "CWD one" has not been answered yet.
        QCOMPARE(dialogs.shown().front().text,
                 QStringLiteral("CwdAsync could not start: the client is busy with another request, or a name it "
                                "needs is empty.\nLastResponse=257 \"/\" is the current folder"));
        QVERIFY(d.waitBrowser(first));
        // "two" never went out: a request that cannot start is dropped, not queued behind the
        // running one.
        QCOMPARE(peer.linesStartingWith({"CWD"}), QList<QByteArray>({"CWD nothere", "CWD one"}));
        QVERIFY(d.session->Cancel());
        verifyEnded(d);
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
            // The inner scope destroys the dialog and its session while the browser is open and
            // the connection is up.
            Dialog d;
            d.publish = local.paths;
            d.session->StartUpload();
            QVERIFY(d.waitBrowser());
        }
        // Runs the event loop for a moment, so that a late callback into the destroyed session
        // would strike here and not in some later test.
        QTest::qWait(100);
        // A later dialog sends its own files only.
        QTemporaryDir other;
        QVERIFY(WriteWholeFile(other.filePath("only.htm"), "only\n"));
        CurrentProfile().HostDirName.clear();
        Dialog d;
        d.publish = {other.filePath("only.htm")};
        d.session->StartUpload();
        // Files left over from the first dialog would raise this to 5, its four and this one.
        QCOMPARE(d.lastProgress().fileCount, 1);
        QVERIFY2(d.waitStatus("Publish to 127.0.0.1 successful!"), qPrintable(d.status()));
        QVERIFY(QFile::exists(server.path("only.htm")));
        QVERIFY(!QFile::exists(server.path("logo.jpg")));
        QCOMPARE(dialogs.shown().size(), size_t(0));
    }
};

// Q_OBJECT is used in a source file here, so the moc include that follows has to stay, or the
// class would lack its meta-object when linking.
QVZIP_WIDGET_TEST_MAIN(TestUploadSession)

#include "tst_uploadsession.moc"
