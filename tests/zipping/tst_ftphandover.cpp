// "FTP this Zip File": the wizard makes an archive with the real compression
// libraries and hands it to the upload dialog, whose publish list then holds exactly
// that archive (the ".exe" after a self-extracting conversion).

#include "FtpIcons.h"
#include "FtpTestServer.h"
#include "FTPUploadForm.h"
#include "Profile.h"
#include "ScriptedDialogService.h"
#include "UploadSession.h"
#include "WizardTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;
using namespace qvzip::testing;

namespace {

// What the upload dialog showed while it was open.
struct Seen {
    QString dialogClass;
    QStringList entries;
    // True when the list holds exactly one item and that item shows the binary file icon.
    bool binary = false;
    // Turns null when the dialog is deleted, so a test can check after the press that it is gone.
    QPointer<QDialog> dialog;
    // Watches the session in the same way, apart from the dialog that refers to it.
    QPointer<UploadSession> session;
};

}  // namespace

class TestFtpHandOver : public QObject {
    Q_OBJECT

    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    // Has no parent widget; cleanup() deletes it while the dialog service and the home folder
    // still exist.
    TQVFKzip *wizard = nullptr;

    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }

    // A finished run of the wizard over `files`, on its last step.
    void makeArchive(const QString &archive, const QStringList &files, bool selfExtracting)
    {
        RunWizard(wizard, archive, files, selfExtracting);
        // Checks in the helper end just the helper, so its failure has to be asked for before the
        // wizard is used.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(wizard->btnDoFTP->isEnabled());
        QVERIFY(wizard->btnDoFTP->isVisible());
    }

    // Presses "FTP this Zip File"; `inside` may work the dialog before it is closed.
    Seen pressFtp(const std::function<void(TfrmFTPUpload &)> &inside = {})
    {
        // Filled by the code below while the button press at the end is still running, so it is
        // complete when returned. For a dialog of another class the entries stay empty, but the
        // class name is kept and shows up in a failed comparison.
        Seen seen;
        dlg->answerModal([&](QDialog &dialog) {
            seen.dialogClass = QString::fromLatin1(dialog.metaObject()->className());
            seen.dialog = &dialog;
            auto *form = qobject_cast<TfrmFTPUpload *>(&dialog);
            if (!form)
                return int(QDialog::Rejected);
            seen.session = form->Session;
            // Copied before `inside` runs, so files added there do not appear in the result.
            seen.entries = form->PublishEntries();
            // The count is tested first, so item(0) exists when its icon is read. Icons are
            // compared as 16-pixel images, that is by what they look like.
            seen.binary = form->lbPublish->count() == 1
                && form->lbPublish->item(0)->icon().pixmap(16).toImage()
                       == FtpIcon(FtpImage::BinaryFile).pixmap(16).toImage();
            // An empty function converts to false, so a call without an argument goes straight on
            // to Close.
            if (inside)
                inside(*form);
            form->btnClose->click();
            return form->result();
        });
        wizard->btnDoFTP->click();
        return seen;
    }

private slots:
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        for (const char *needed : {"/libzipdll.so", "/ZipSFX.bin"})
            QVERIFY2(QFileInfo::exists(bin + QLatin1String(needed)), needed);
    }
    void init()
    {
        home = std::make_unique<WizardHome>();
        // User settings are redirected into the new home, so profiles and options of the person
        // running the test stay out of it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path() + QStringLiteral("/.config"));
        dlg = std::make_unique<ScriptedDialogService>();
    }
    void cleanup()
    {
        delete wizard;
        // Without this, a test that ends before it makes a wizard would lead to a second delete of
        // the old one.
        wizard = nullptr;
        dlg.reset();
        home.reset();
    }

    void publishListHoldsTheArchive_data()
    {
        QTest::addColumn<bool>("selfExtracting");
        QTest::addColumn<QString>("publishedName");
        QTest::newRow("zip file") << false << "Site.zip";
        // The archive is requested as Site.zip in both rows; the conversion has to change what is
        // published to Site.exe.
        QTest::newRow("self-extracting: the .exe") << true << "Site.exe";
    }
    void publishListHoldsTheArchive()
    {
        QFETCH(bool, selfExtracting);
        QFETCH(QString, publishedName);
        makeArchive(work(QStringLiteral("Site.zip")),
                    {makeFile(work(QStringLiteral("in/index.html")), 20000),
                     makeFile(work(QStringLiteral("in/logo.bin")), 30000, false)},
                    selfExtracting);
        const QString published = work(publishedName);
        // Makes sure that the expected file is on disk, so the comparison of names below concerns
        // a real archive.
        QVERIFY(QFileInfo::exists(published));

        const Seen seen = pressFtp();

        QCOMPARE(dlg->count(ScriptedDialogService::Kind::Modal), 1);
        QCOMPARE(seen.dialogClass, QStringLiteral("qvzip::TfrmFTPUpload"));
        QCOMPARE(seen.entries, QStringList{published});
        QVERIFY(seen.binary);
        // Gone once closed, its session with it; the wizard stays where it was.
        QVERIFY(seen.dialog.isNull());
        // A session left behind after its dialog closed would still be reachable through this
        // pointer.
        QVERIFY(seen.session.isNull());
        QCOMPARE(wizard->CurrentStep(), 5);
        QVERIFY(wizard->btnDoFTP->isEnabled());
    }

    // The whole way: the archive the wizard made arrives on the server byte for byte.
    void uploadsTheArchive()
    {
        FtpTestServer server;
        QVERIFY2(server.start(), qPrintable(server.output()));
        TProfile profile;
        profile.HostName = QStringLiteral("127.0.0.1");
        profile.Port = QString::number(server.port());
        profile.UserName = QStringLiteral("writer");
        profile.Password = QStringLiteral("secret");
        // Saved before the dialog opens. The test does not pick a profile itself; it expects the
        // dialog to come up with this one selected.
        QVERIFY(profile.Save(QStringLiteral("Loopback")));

        const QString archive = work(QStringLiteral("Upload.zip"));
        makeArchive(archive, {makeFile(work(QStringLiteral("in/page.html")), 50000)}, false);
        QString status;
        pressFtp([&](TfrmFTPUpload &form) {
            // A failure here leaves the lambda, not the test; the status then stays empty and the
            // comparison after the press fails too.
            QCOMPARE(form.cbProfiles->currentText(), QStringLiteral("Loopback"));
            form.btnPublishNow->click();
            // The upload counts as finished when three things hold together: Cancel is disabled,
            // the label has text, and that text is no longer the "Preparing" message. Events keep
            // running during the wait, which ends after 20 seconds at most.
            QVERIFY(QTest::qWaitFor([&] { return !form.btnCancel->isEnabled() && !form.lblProgress->text().isEmpty()
                                                  && !form.lblProgress->text().startsWith(QStringLiteral("Preparing")); },
                                    20000));
            // Copied while the form is open, because the dialog is closed as soon as this function
            // returns.
            status = form.lblProgress->text();
        });
        QCOMPARE(status, QStringLiteral("Publish to 127.0.0.1 successful!"));
        QFile sent(archive);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        // Compares the server's copy with the local archive as whole byte arrays, so a file cut
        // short or altered on the way fails.
        QCOMPARE(ReadWholeFile(server.path(QStringLiteral("Upload.zip"))), sent.readAll());
    }

    void eachPressOpensAFreshPublishList()
    {
        const QString archive = work(QStringLiteral("Twice.zip"));
        makeArchive(archive, {makeFile(work(QStringLiteral("in/a.txt")), 100)}, false);
        QList<QStringList> handed;
        for (int press = 0; press < 2; ++press) {
            const Seen seen = pressFtp([&](TfrmFTPUpload &form) {
                // The answer for the file chooser must be ready before Add is pressed, since that
                // press asks for the files.
                dlg->answerPaths({work(QStringLiteral("in/a.txt"))});
                form.btnUploadAdd->click();
            });
            handed << seen.entries;
        }
        // The first dialog gained a second file, yet the second one must again start with the
        // archive alone.
        QCOMPARE(handed, (QList<QStringList>{{archive}, {archive}}));
        QCOMPARE(dlg->count(ScriptedDialogService::Kind::Modal), 2);
        // Two file choosers confirm that the adding took place on both presses; otherwise the
        // comparison above would prove little.
        QCOMPARE(dlg->count(ScriptedDialogService::Kind::OpenFiles), 2);
        QCOMPARE(wizard->CurrentStep(), 5);
    }
};

QTEST_MAIN(TestFtpHandOver)
#include "tst_ftphandover.moc"
