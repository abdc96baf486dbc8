// "E-Mail this Zip File": the wizard makes an archive with the real compression
// libraries, hands it to the send-mail dialog, and the dialog delivers it through
// dnsmasq to aiosmtpd; Python's email package reads what arrived.

#include "EmailSettingsStore.h"
#include "MailTestPeers.h"
#include "SMTPEmailForm.h"
#include "ScriptedDialogService.h"
#include "SiteSettings.h"
#include "USmtpRelayServer.h"
#include "WizardTestKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <memory>

using namespace qvzip;
using namespace qvzip::test;
using namespace qvzip::testing;

namespace {

// Gives the digest as lower-case hex, the text form in which it is compared with the digest of the
// received attachment.
QString Sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The advertising lines every message from the wizard ends with.
QStringList SignatureLines()
{
    // Empty strings stand for blank lines and leading spaces count, since the list is compared
    // line by line with the received text.
    const SiteSettings &site = siteSettings();
    return {QString(),
            QStringLiteral("This Email was sent using Quorvane FREE Fardelkit"),
            QString(),
            QStringLiteral(" >>> Download it Now and Get more Cool Software:"),
            QStringLiteral("             ") + site.MakerSiteUrl,
            QString(),
            QStringLiteral(" >>> Get all of our Software FREE when you"),
            QStringLiteral("      Host your Website at ") + site.HostingSiteName + QStringLiteral(" !"),
            QStringLiteral("            ") + site.HostingSiteUrl};
}

// Sends key events as a user's typing would. The recipient field is a combo box, so its keys go to
// the line edit inside it; the other fields take them directly.
void typeInto(TfrmSMTPEmail &form, QWidget *field, const QString &text)
{
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field == form.cboTo ? static_cast<QWidget *>(form.cboTo->lineEdit()) : field, text);
}

}  // namespace

class TestEmailHandOver : public QObject {
    Q_OBJECT

    Dnsmasq m_dns;
    // Started once and kept for the whole run, so messages pile up across rows; the checks
    // therefore read the last one.
    SmtpSink m_sink;
    // Made anew by init() before each test function and data row, so files and settings of one run
    // do not reach the next.
    std::unique_ptr<WizardHome> home;
    std::unique_ptr<ScriptedDialogService> dlg;
    // Created without a parent, so this class owns it and cleanup() has to delete it.
    TQVFKzip *wizard = nullptr;

    QString work(const QString &name) const { return home->work() + QLatin1Char('/') + name; }

    // A finished run of the wizard over `files`, on its last step.
    void makeArchive(const QString &archive, const QStringList &files, bool selfExtracting)
    {
        RunWizard(wizard, archive, files, selfExtracting);
        // A failed check inside RunWizard returns from that helper alone. Without this test the
        // code would go on with a wizard that may not have reached its last step.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(wizard->btnDoEmail->isEnabled());
    }

private slots:
    void initTestCase()
    {
        const QString bin = QCoreApplication::applicationDirPath();
        // The wizard's zip component is pointed at this folder, so a missing library is reported
        // here by name rather than as a puzzling failure of a later run.
        for (const char *needed : {"/libzipdll.so", "/ZipSFX.bin"})
            QVERIFY2(QFileInfo::exists(bin + QLatin1String(needed)), needed);
        // Ties the recipient's domain, example.test, to localhost, where the mail sink listens.
        QVERIFY2(m_dns.start({QStringLiteral("example.test,localhost,10")}), qPrintable(m_dns.output()));
        QVERIFY2(m_sink.start(), qPrintable(m_sink.output()));
    }
    void init()
    {
        home = std::make_unique<WizardHome>();
        // Needs the new home's path, and has to come before the settings are saved below.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home->path() + QStringLiteral("/.config"));
        dlg = std::make_unique<ScriptedDialogService>();
        EmailSettings settings;
        // Names the local DNS server; its port is given to the dialog's relay component later,
        // once the form is open.
        settings.Dns1 = QStringLiteral("127.0.0.1");
        EmailSettingsStore::Save(settings);
    }
    void cleanup()
    {
        delete wizard;
        // Cleared so that the next cleanup() does not delete the same wizard again when a test
        // stops before making a new one. Deleting null does nothing.
        wizard = nullptr;
        dlg.reset();
        home.reset();
    }

    void archiveArrivesByteForByteWithTheSignature_data()
    {
        QTest::addColumn<bool>("selfExtracting");
        QTest::addColumn<QString>("sentName");
        QTest::newRow("zip file") << false << "Travel.zip";
        // Both rows ask for Travel.zip; this one expects the converted file to be sent in its
        // place.
        QTest::newRow("self-extracting: the .exe") << true << "Travel.exe";
    }
    void archiveArrivesByteForByteWithTheSignature()
    {
        QFETCH(bool, selfExtracting);
        QFETCH(QString, sentName);
        makeArchive(work(QStringLiteral("Travel.zip")),
                    {makeFile(work(QStringLiteral("in/notes.txt")), 50000),
                     makeFile(work(QStringLiteral("in/photo.bin")), 120000, false)},
                    selfExtracting);
        const QString sent = work(sentName);
        // The component's file name has to follow the conversion: Travel.zip becomes Travel.exe in
        // the second row.
        QCOMPARE(wizard->zmZip->ZipFilename(), sent);
        // Differs per row, friend-0 and then friend-1, so an envelope left from the first row
        // cannot pass for the second.
        const QString recipient = QStringLiteral("friend-%1@example.test").arg(int(selfExtracting));

        QString caption;
        QStringList finalMessages;
        // Registered ahead of the button press below, which opens the dialog and runs this code
        // before it returns. Returning early leaves the collected messages empty, so the
        // comparison after the press fails.
        dlg->answerModal([&](QDialog &dialog) {
            auto *form = qobject_cast<TfrmSMTPEmail *>(&dialog);
            if (!form)
                return int(QDialog::Rejected);
            form->show();
            form->activateWindow();
            // A dialog counts as active while its owner is; the typing must reach it.
            if (!QTest::qWaitFor([form] { return QApplication::activeWindow() == form; }))
                return int(QDialog::Rejected);
            caption = form->windowTitle();
            // The test servers have ports of their own, so both must be set before Send is
            // pressed.
            form->SmtpRelayServer1->setDnsPort(m_dns.port());
            form->SmtpRelayServer1->setSmtpPort(m_sink.port());
            typeInto(*form, form->cboTo, recipient);
            typeInto(*form, form->edFrom, QStringLiteral("Ann Example"));
            typeInto(*form, form->edSenderMail, QStringLiteral("ann@example.org"));
            typeInto(*form, form->edSubject, QStringLiteral("The trip"));
            typeInto(*form, form->memoBody, QStringLiteral("Here it is."));
            form->btnSend->click();
            // Sending goes on after the click has returned; qWaitFor keeps events running and
            // gives up after 20 seconds.
            if (!QTest::qWaitFor([&] { return !form->Sending(); }, 20000))
                return int(QDialog::Rejected);
            finalMessages = dlg->messageTexts();
            form->btnClose->click();
            return form->result();
        });
        wizard->btnDoEmail->click();

        QCOMPARE(dlg->count(ScriptedDialogService::Kind::Modal), 1);
        QCOMPARE(caption, QStringLiteral("Send E-mail - Files Attached: 1"));
        QCOMPARE(finalMessages, QStringList{QStringLiteral("Your e-mail was successfully sent!")});
        QCOMPARE(wizard->CurrentStep(), 5);  // the wizard stays where it was

        const QJsonObject envelope = m_sink.envelopes().last();
        QCOMPARE(envelope.value("rcpt_tos").toArray(), QJsonArray{recipient});
        const QJsonObject summary = SummariseMessage(m_sink.messageFiles().last());
        const QJsonArray parts = summary.value("parts").toArray();
        // Part 0 is the text and part 1 the archive.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts.at(1).toObject().value("filename").toString(), sentName);
        // Equal digests of the attachment and the file on disk stand for equal bytes.
        QCOMPARE(parts.at(1).toObject().value("sha256").toString(), Sha256(readAll(sent)));

        // Line ends are reduced to a single newline, so the split below leaves no carriage returns
        // in the lines.
        QString text = parts.at(0).toObject().value("text").toString().replace(QStringLiteral("\r\n"),
                                                                              QStringLiteral("\n"));
        // One closing newline is dropped, otherwise the split would add an empty last line and the
        // signature would not match.
        if (text.endsWith(u'\n'))
            text.chop(1);
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("Here it is."), QStringLiteral("[ 1 File Attached ]")}));
        QCOMPARE(lines.mid(2), SignatureLines());
    }

    void eachPressOpensAFreshDialogWithTheArchiveOnly()
    {
        const QString archive = work(QStringLiteral("Twice.zip"));
        makeArchive(archive, {makeFile(work(QStringLiteral("in/a.txt")), 100)}, false);
        QList<QStringList> handed;
        for (int press = 0; press < 2; ++press) {
            dlg->answerModal([&](QDialog &dialog) {
                auto *form = qobject_cast<TfrmSMTPEmail *>(&dialog);
                // Noted before the extra path is added, so it shows what the wizard handed over.
                handed << (form ? form->AttachmentList() : QStringList());
                // Changes this dialog's list on purpose: if the list outlived the dialog, the
                // second press would show two paths instead of one.
                if (form)
                    form->AttachmentList() << QStringLiteral("/added/in/the/dialog.txt");
                return int(QDialog::Rejected);
            });
            wizard->btnDoEmail->click();
        }
        QCOMPARE(handed, (QList<QStringList>{{archive}, {archive}}));
        QCOMPARE(wizard->CurrentStep(), 5);
    }
};

QTEST_MAIN(TestEmailHandOver)
#include "tst_emailhandover.moc"
