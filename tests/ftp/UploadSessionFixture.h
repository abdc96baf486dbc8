#pragma once

// What the upload session's tests share: pyftpdlib on loopback, the dialog's controls
// as plain widgets around a session, the local files to publish and the stored profile.

#include "BinaryFiles.h"
#include "DialogService.h"
#include "FTPDir.h"
#include "FtpTestServer.h"
#include "Profile.h"
#include "ScriptedDialogService.h"
#include "Servers.h"
#include "UploadSession.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace qvzip::test {

using namespace qvzip::testing;


// Upper limit in milliseconds; qWaitFor returns as soon as its condition holds, so a passing wait
// seldom costs this much.
inline constexpr int kWaitMs = 20000;

inline const QString kCancelled = QStringLiteral("Upload cancelled by the user.");

using FtpServer = FtpTestServer;


// The upload dialog as the session sees it: a recording view. Its boxes and the
// re-login prompt go through the dialog service, so the scripted one answers them; the
// browser is the real one.
struct Dialog final : UploadView {
    QWidget window;
    QStringList statuses;
    QList<UploadProgress> progress;
    bool running = false;
    bool hourglass = false;
    int beeps = 0;
    QStringList loginReasons;
    QStringList publish;
    QStringList extensions;
    QPointer<TFTPDirFrm> Browser;
    // Runs inside the next box or prompt, before it is answered.
    std::function<void()> insideBox;
    std::unique_ptr<UploadSession> session;

    Dialog() { session = std::make_unique<UploadSession>(*this); }
    ~Dialog() override
    {
        delete Browser.data();
        session.reset();
    }

    QString status() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    UploadProgress lastProgress() const { return progress.isEmpty() ? UploadProgress() : progress.last(); }
    bool waitStatus(const QString &text) { return QTest::qWaitFor([&] { return status() == text; }, kWaitMs); }
    bool waitBrowser(TFTPDirFrm *other = nullptr)
    {
        return QTest::qWaitFor([&] { return Browser && Browser.data() != other; }, kWaitMs);
    }

    QStringList PublishEntries() const override { return publish; }
    bool IsBinaryFile(const QString &path) override
    {
        return qvzip::IsBinaryFile(path, extensions, QStringLiteral("/nonexistent"));
    }
    void SetStatus(const QString &text) override { statuses << text; }
    void SetProgress(const UploadProgress &p) override { progress << p; }
    void SetRunning(bool on) override { running = on; }
    void SetHourglass(bool on) override { hourglass = on; }
    void Beep() override { ++beeps; }
    bool Ask(const QString &text) override
    {
        return box(text, DialogIcon::Information, DialogButton::Yes | DialogButton::No, DialogButton::Yes)
               == DialogButton::Yes;
    }
    bool Confirm(const QString &text) override
    {
        return box(text, DialogIcon::Question, DialogButton::Yes | DialogButton::No, DialogButton::Yes)
               == DialogButton::Yes;
    }
    void Inform(const QString &text) override { box(text, DialogIcon::Information, DialogButton::Ok, DialogButton::Ok); }
    void Warn(const QString &text) override { box(text, DialogIcon::Warning, DialogButton::Ok, DialogButton::Ok); }
    bool AskLogin(QString &user, QString &password, const QString &reason) override
    {
        loginReasons << reason;
        if (auto inside = std::exchange(insideBox, nullptr))
            inside();
        return AskReLogin(&window, user, password);
    }
    bool AskTrustCertificate(const QString &text) override
    {
        return box(text, DialogIcon::Warning, DialogButton::Yes | DialogButton::No, DialogButton::No)
               == DialogButton::Yes;
    }
    bool AskPassphrase(const QString &keyFile, QString &passphrase) override
    {
        const std::optional<QString> typed = dialogs().inputText(&window, QStringLiteral("qvzip"), keyFile, {}, true);
        if (typed)
            passphrase = *typed;
        return typed.has_value();
    }
    void OpenBrowser(FtpSession &s, const QString &path, const QString &listingFile, bool mlsd) override
    {
        CloseBrowser();
        Browser = new TFTPDirFrm(s, &window);
        Browser->setModal(false);
        Browser->show();
        Browser->SetPath(path);
        Browser->LoadListing(listingFile, mlsd);
    }
    void CloseBrowser() override
    {
        if (TFTPDirFrm *browser = Browser.data()) {
            Browser = nullptr;
            browser->hide();
            browser->deleteLater();
        }
    }

private:
    DialogButton box(const QString &text, DialogIcon icon, DialogButtons buttons, DialogButton preset)
    {
        if (auto inside = std::exchange(insideBox, nullptr))
            inside();
        return dialogs().message(&window, {QStringLiteral("qvzip"), text, icon, buttons, preset});
    }
};

// The profile the session takes, stored as "Test".
inline void useProfile(const QString &host, quint16 port, const QString &user, const QString &password,
                const QString &folder = {})
{
    TProfile &p = CurrentProfile();
    p.Clear();
    p.HostName = host;
    p.Port = QString::number(port);
    p.UserName = user;
    p.Password = password;
    p.HostDirName = folder;
    p.Save(QStringLiteral("Test"));
}

// Loads into a fresh object, so it shows what was saved, not the current profile in memory.
inline TProfile stored()
{
    TProfile p;
    p.Load(QStringLiteral("Test"));
    return p;
}

// The browser as the window the user works in.
inline bool activate(QWidget *window)
{
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

inline bool doubleClickFolder(TFTPDirFrm *browser, const QString &name)
{
    const QList<QListWidgetItem *> found = browser->lvFolders->findItems(name, Qt::MatchExactly);
    if (found.size() != 1)
        return false;
    // The item's rectangle is in viewport coordinates, hence the clicks go to the viewport, not to
    // the list.
    const QPoint at = browser->lvFolders->visualItemRect(found.first()).center();
    QTest::mouseClick(browser->lvFolders->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(browser->lvFolders->viewport(), Qt::LeftButton, {}, at);
    return true;
}

// What every end of a session leaves behind.
inline void verifyEnded(Dialog &d)
{
    QCOMPARE(d.lastProgress().fileCount, 0);
    QCOMPARE(d.lastProgress().bytesSent, 0);
    QVERIFY(!d.running);
    QVERIFY(d.Browser.isNull());
    QVERIFY(d.session->BinaryFiles.isEmpty());
    QVERIFY(d.session->TextFiles.isEmpty());
    QVERIFY(!d.session->ControlConnected());
    QVERIFY(!d.hourglass);
    QVERIFY(!QFile::exists(UploadSession::ListingFileName()));
}

// Local files to publish: two binary, two text, interleaved in the list.
struct LocalFiles {
    QTemporaryDir dir;
    QStringList paths;
    // The mixed line ends at the tail would change under any newline conversion, so a text-mode
    // transfer shows up.
    QByteArray picture = RandomBytes(300 * 1024, 7) + "\r\n\n\r";
    QByteArray movie = RandomBytes(70 * 1024, 8);
    QByteArray page = "<p>one</p>\r\n<p>two</p>\r\n";
    QByteArray readme = "plain\nlines\n";
    // Call once per object: paths is appended to, and after a failed write it already holds the
    // failed file.
    bool make()
    {
        const QList<QPair<QString, QByteArray>> files = {
            {"index.htm", page}, {"logo.jpg", picture}, {"README", readme}, {"clip.Mpg", movie}};
        for (const auto &[name, bytes] : files) {
            paths << dir.filePath(name);
            if (!WriteWholeFile(paths.last(), bytes))
                return false;
        }
        return true;
    }
};

// What most session tests start from: the local files, the profile for the account
// stored as "Test", the scripted dialog service and the recording view with the local
// files to publish. Made in that order and destroyed in reverse, the view (and its
// session) first.
struct SessionRig {
    LocalFiles local;
    ScriptedDialogService dialogs;
    Dialog d;

    // False when the local files could not be made.
    bool prepare(const QString &host, quint16 port, const QString &user, const QString &password,
                 const QString &folder = {})
    {
        if (!local.make())
            return false;
        useProfile(host, port, user, password, folder);
        d.publish = local.paths;
        return true;
    }
};

}  // namespace qvzip::test
