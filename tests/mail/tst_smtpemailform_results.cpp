// The end of a send-mail run as the user meets it, against real servers on loopback:
// dnsmasq tells the mail exchanger of example.test (this machine) and that nowhere.test
// does not exist, aiosmtpd takes the messages or refuses some recipients.

#include "EmailFormTestKit.h"
#include "MailTestPeers.h"
#include "ScriptedDialogService.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace qvzip;
using namespace qvzip::test;
using namespace qvzip::testing;

// Runs deliveries from the Send button to the closing box and compares what the user reads with
// what the SMTP server recorded. initTestCase() starts the name server and the mail sink once for
// the class, and openForm() points each dialog at their ports before anything is sent. The records
// of the shared sink are not reset between tests, so deliveries are counted by recipient, and a
// test that counts needs addresses no other test delivers there.
class TestSmtpEmailFormResults : public QObject {
    Q_OBJECT

    EmailFormHome m_home;
    Dnsmasq m_dns;
    SmtpSink m_sink;
    std::unique_ptr<ScriptedDialogService> m_dialogs;

    // Both ports have to be set before Send is clicked, since the lookup and the delivery of that
    // run use them.
    std::unique_ptr<TfrmSMTPEmail> openForm()
    {
        auto form = showForm();
        form->SmtpRelayServer1->setDnsPort(m_dns.port());
        form->SmtpRelayServer1->setSmtpPort(m_sink.port());
        return form;
    }

    // Counts envelopes, not mentions: with one envelope for alice and another for alice and bob,
    // alice gives 2 and bob 1.
    int delivered(const QString &recipient) const
    {
        int count = 0;
        for (const QJsonObject &envelope : m_sink.envelopes())
            count += envelope.value("rcpt_tos").toArray().contains(recipient) ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.valid());
        // The first list makes localhost the mail exchanger of example.test with preference 10.
        // The --local option keeps nowhere.test from being forwarded to another name server, so
        // the lookup fails here at once.
        QVERIFY2(m_dns.start({QStringLiteral("example.test,localhost,10")}, {QStringLiteral("--local=/nowhere.test/")}),
                 qPrintable(m_dns.output()));
        // Each rule ties a recipient to the answer its RCPT gets: a permanent refusal, a temporary
        // one, or none at all for the stalling address. Other recipients are accepted.
        QVERIFY2(m_sink.start({QStringLiteral("--rule"), QStringLiteral("nobody@example.test=550"),
                               QStringLiteral("--rule"), QStringLiteral("full@example.test=452"),
                               QStringLiteral("--rule"), QStringLiteral("stall@example.test=stall")}),
                 qPrintable(m_sink.output()));
    }
    void init()
    {
        m_home.clearStore();
        EmailSettingsStore::Save(loopbackSettings());
        m_dialogs = std::make_unique<ScriptedDialogService>();
    }
    void cleanup() { m_dialogs.reset(); }

    void partialFailureNamesEveryRecipient()
    {
        const auto form = openForm();
        fillFields(*form, QStringLiteral("alice@example.test, nobody@example.test, full@example.test, "
                                         "x@nowhere.test, bob@example.test"));
        form->btnSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Sending(), 30000);
        // One box for the whole run, not one for each failed recipient.
        QCOMPARE(m_dialogs->shown().size(), size_t(1));
        // Taken as a copy, because the click on Details below adds another entry to the recorded
        // boxes and this text is still needed for comparison.
        const ScriptedDialogService::Shown box = m_dialogs->shown().front();
        QCOMPARE(box.icon, DialogIcon::Warning);
        QCOMPARE(box.text,
                 QStringLiteral("Your e-mail did not reach every recipient: 2 of 5 delivered.\n\n"
                                "Not delivered:\n"
                                "  nobody@example.test: Failed: Mailbox unavailable. The server replied: 550 answered by rule\n"
                                "  full@example.test: Failed: Recipient's  SMTP server returned error 452. "
                                "The server replied: 452 answered by rule\n"
                                "  x@nowhere.test: Failed: Invalid DNS\n\n"
                                "Delivered:\n"
                                "  alice@example.test\n"
                                "  bob@example.test"));
        QCOMPARE(form->statStatus->text(), QStringLiteral("2 of 5 delivered, 3 failed (see Details...)"));
        QCOMPARE(delivered(QStringLiteral("alice@example.test")), 1);
        QCOMPARE(delivered(QStringLiteral("bob@example.test")), 1);

        // The same list stays behind "Details...".
        form->btnStatusDetails->click();
        QCOMPARE(m_dialogs->shown().size(), size_t(2));
        QCOMPARE(m_dialogs->shown().back().text, box.text);
    }

    void namedAddressesGoOutBareAndKeepTheirNamesInTheHeader()
    {
        // The semicolon separates two recipients. The comma stands inside quotes and must not
        // split the name, and the comment in brackets must not end up in the address.
        const QString typed = QStringLiteral("Alice <alice.n@example.test>; \"Smith, John\" (work) <john@example.test>");
        const auto form = openForm();
        fillFields(*form, typed);
        form->btnSend->click();
        QCOMPARE(form->SmtpRelayServer1->Recipients(), (QStringList{"alice.n@example.test", "john@example.test"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messageTexts(),
                                  QStringList{QStringLiteral("Your e-mail was successfully sent!")}, 20000);
        QCOMPARE(delivered(QStringLiteral("alice.n@example.test")), 1);
        QCOMPARE(delivered(QStringLiteral("john@example.test")), 1);
        const QJsonObject summary = SummariseMessage(m_sink.messageFiles().last());
        // (Python's reader leaves the comment out.)
        QCOMPARE(summary.value("to").toString(),
                 QStringLiteral("Alice <alice.n@example.test>, \"Smith, John\" <john@example.test>"));
        // The history keeps the line as typed, as one entry with names and comment, not the bare
        // addresses taken from it.
        QCOMPARE(EmailSettingsStore::AddressHistory(), QStringList{typed});
    }

    // A message that went out in clear because the exchanger's STARTTLS broke says so.
    void fallBackToClearIsTold()
    {
        QTemporaryDir dir;
        QString certificate, key;
        QVERIFY(MakeCertificate(dir.path(), &certificate, &key));
        // A sink of its own, so that the broken STARTTLS does not touch the deliveries of the
        // other tests.
        SmtpSink broken;
        QVERIFY2(broken.start({QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"), key,
                               QStringLiteral("--tls-broken")}),
                 qPrintable(broken.output()));
        const auto form = openForm();
        // Replaces the port that openForm() has just set to the shared sink.
        form->SmtpRelayServer1->setSmtpPort(broken.port());
        fillFields(*form, QStringLiteral("alice@example.test"));
        form->btnSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Sending(), 30000);
        // One envelope shows that the message arrived after the failed encryption, and that it
        // arrived once.
        QCOMPARE(broken.envelopes().size(), 1);
        // The remark follows the ordinary result text, so just the end is compared.
        QVERIFY2(form->statStatus->text().endsWith(QStringLiteral("Sent without encryption: the server's STARTTLS failed.")),
                 qPrintable(form->statStatus->text()));
    }

    void closingDuringARunAsksFirst_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("No: the run goes on") << false;
        QTest::newRow("Yes: stopped and closed") << true;
    }
    void closingDuringARunAsksFirst()
    {
        QFETCH(bool, stop);
        const auto form = openForm();
        fillFields(*form, QStringLiteral("stall@example.test"));
        form->btnSend->click();
        QTest::qWait(1000);  // the conversation reaches the RCPT that is never answered
        QVERIFY(form->Sending());
        // The other row scripts no answer, and the run is then expected to go on as if No had been
        // chosen.
        if (stop)
            m_dialogs->answerButton(DialogButton::Yes);
        form->close();
        QCOMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("A message is being sent. Stop sending and close?")});
        // Enter pressed without reading must not stop a run.
        QCOMPARE(m_dialogs->shown().front().enterButton(), DialogButton::No);
        if (stop) {
            QTRY_VERIFY(!form->isVisible());
            QVERIFY(!form->Sending());
        } else {
            QVERIFY(form->isVisible());
            QVERIFY(form->Sending());
            QVERIFY(form->SmtpRelayServer1->Busy());
            // The stalled recipient gets no answer from the server, so the run is ended by hand
            // before the form goes out of scope.
            form->btnCancel->click();
            QTRY_VERIFY(!form->Sending());
        }
    }
};

QTEST_MAIN(TestSmtpEmailFormResults)
#include "tst_smtpemailform_results.moc"
