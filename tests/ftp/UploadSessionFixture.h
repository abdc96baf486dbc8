#pragma once

// What the upload session's tests share: pyftpdlib on loopback, the dialog's controls
// as plain widgets around a session, the local files to publish and the stored profile.

#include "BinaryFiles.h"
#include "FtpDir.h"
#include "FtpTestServer.h"
#include "Profile.h"
#include "UploadSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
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


// The upload dialog's part the session works on, as plain widgets.
struct Dialog {
    QWidget window;
    QLabel *lblProgress = new QLabel(&window);
    QProgressBar *ProgressBar = new QProgressBar(&window);
    QPushButton *btnCancel = new QPushButton(QStringLiteral("&Cancel"), &window);
    QComboBox *cbProfiles = new QComboBox(&window);
    QStringList publish;
    QStringList extensions;
    // Declared last, so it is destroyed first, while the widgets and lists it was given still
    // exist.
    std::unique_ptr<TUploadSession> session;

    Dialog()
    {
        btnCancel->setEnabled(false);
        TUploadSession::Controls controls;
        controls.dialog = &window;
        controls.lblProgress = lblProgress;
        controls.ProgressBar = ProgressBar;
        controls.btnCancel = btnCancel;
        controls.cbProfiles = cbProfiles;
        // Read at call time through this, so a test may fill publish and extensions after
        // construction.
        controls.publishList = [this] { return publish; };
        controls.isBinaryFile = [this](const QString &path) {
            return IsBinaryFile(path, extensions, QStringLiteral("/nonexistent"));
        };
        session = std::make_unique<TUploadSession>(controls);
    }
    QString status() const { return lblProgress->text(); }
    // Needs the whole text to match at the moment of a check; a status soon replaced by another
    // can be missed.
    bool waitStatus(const QString &text) { return QTest::qWaitFor([&] { return status() == text; }, kWaitMs); }
    // Pass the browser already seen to wait for its successor; with null, any open browser will
    // do.
    bool waitBrowser(TFTPDirFrm *other = nullptr)
    {
        return QTest::qWaitFor([&] { return session->Browser && session->Browser.data() != other; }, kWaitMs);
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
    // A failed check returns from this helper only; the calling test runs on unless it looks at
    // QTest::currentTestFailed().
    QCOMPARE(d.ProgressBar->value(), 0);
    QVERIFY(!d.btnCancel->isEnabled());
    QVERIFY(d.cbProfiles->isEnabled());
    QVERIFY(d.session->Browser.isNull());
    QVERIFY(d.session->BinaryFiles.isEmpty());
    QVERIFY(d.session->TextFiles.isEmpty());
    QVERIFY(!d.session->ControlConnected());
    QVERIFY(!QApplication::overrideCursor());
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

}  // namespace qvzip::test
