// The send-mail dialog's deliveries, against real servers on loopback: dnsmasq tells
// the mail exchanger of example.test (this machine), aiosmtpd takes the messages. The
// mail check before sending logs in to dovecot's POP3 server.

#include "Dovecot.h"
#include "EmailFormTestKit.h"
#include "MailTestPeers.h"
#include "ScriptedDialogService.h"

#include "emailsettingsform.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>

using namespace qvzip;
using namespace qvzip::test;
using namespace qvzip::testing;

namespace {

// toHex() writes lower-case digits, and the digest in the message summary is compared with this as
// plain text, so both have to use the same case.
QString Sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The text part of a stored message, as lines.
QStringList TextLines(const QJsonObject &summary)
{
    // The first part is the text, and attachments follow it. A summary without parts yields an
    // empty string and so a list with one empty line, not an error.
    QString text = summary.value("parts").toArray().at(0).toObject().value("text").toString();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Removes one final line break, as "Hi\n" would otherwise split into "Hi" and an empty line. A
    // second break at the end would remain and show up as a blank line.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// A proxy that greets, reads one line "<host> <port>" and then joins the client to
// that address both ways.
class LineProxy : public QObject {
public:
    // Stays empty until a client has sent a full line, so an empty value after a run means that
    // nobody went through the proxy.
    QByteArray destination;  // the line naming it, without CR LF

    // Listens on a port picked by the system, so port() has a useful value once this has
    // succeeded.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // emptied until it returns null.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                client->write("proxy here\r\n");
                connect(client, &QTcpSocket::readyRead, this, [this, client] { fromClient(client); });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    // Works in two phases, told apart by m_upstream. While it is null, bytes are gathered until
    // the line naming the destination is complete; afterwards they are passed straight on. There
    // is one upstream for the whole object, so a proxy serves a single client conversation.
    void fromClient(QTcpSocket *client)
    {
        if (m_upstream) {
            m_upstream->write(client->readAll());
            return;
        }
        // TCP may deliver the line in pieces, so the bytes are kept over several calls until CR LF
        // turns up.
        m_pending += client->readAll();
        const qsizetype end = m_pending.indexOf("\r\n");
        if (end < 0)
            return;
        destination = m_pending.left(end);
        const QByteArray rest = m_pending.mid(end + 2);
        m_upstream = new QTcpSocket(this);
        QTcpSocket *upstream = m_upstream;
        // Bytes that arrived behind the line already belong to the conversation with the
        // destination. They are kept in the lambda and written once the connection stands.
        connect(upstream, &QTcpSocket::connected, upstream, [upstream, rest] { upstream->write(rest); });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        // Each side's end closes the other. disconnectFromHost() first sends what is still waiting
        // to be written, so a last reply is not cut off.
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
        // value() returns an empty word where at() would assert, so a line without a port leads to
        // port 0 and a failed connection instead of a crash.
        const QList<QByteArray> words = destination.split(' ');
        upstream->connectToHost(QString::fromLatin1(words.value(0)), quint16(words.value(1).toUInt()));
    }

    QTcpServer m_server;
    QByteArray m_pending;
    QPointer<QTcpSocket> m_upstream;
};

const QString kPopUser = QStringLiteral("ann");
// The mail check test looks for the password in the status texts, so it has to be something no
// server reply would contain by chance.
const QString kPopPassword = QStringLiteral("s3cret-Pass-91");

}  // namespace

// Sends from the real dialog and follows each run to its end: the state of the buttons while it
// works, the boxes shown, and the message as the sink stored it. The name server, the mail sink
// and the POP3 server run for the whole class, while settings and scripted dialogs are renewed for
// each test and data row. What the sink has stored stays there, so tests that count deliveries use
// recipients of their own, often built from the data tag. click() returns while a delivery is
// still under way, which lets a test look at the running state and then wait for the closing box.
class TestSmtpEmailFormSend : public QObject {
    Q_OBJECT

    EmailFormHome m_home;
    Dnsmasq m_dns;
    SmtpSink m_sink;
    Dovecot m_pop;
    std::unique_ptr<ScriptedDialogService> m_dialogs;

    QString file(const QString &name, const QByteArray &bytes)
    {
        return writeFile(m_home.work() + u'/' + name, bytes);
    }

    // A dialog whose mail component asks our dnsmasq and delivers to our sink.
    std::unique_ptr<TfrmSMTPEmail> openForm(const QStringList &attachments = {}, const QString &signature = {})
    {
        auto form = showForm(attachments, signature);
        form->SmtpRelayServer1->setDnsPort(m_dns.port());
        form->SmtpRelayServer1->setSmtpPort(m_sink.port());
        return form;
    }

    // Looks through the envelopes of all tests so far, so the result means something just for an
    // address that belongs to one test or row.
    int delivered(const QString &recipient) const
    {
        int count = 0;
        for (const QJsonObject &envelope : m_sink.envelopes())
            count += envelope.value("rcpt_tos").toArray().contains(recipient) ? 1 : 0;
        return count;
    }

    // The counterpart of the checks made while a run is going on. A failed check returns from this
    // helper alone: the failure is recorded, but the calling test goes on.
    static void verifyIdle(const TfrmSMTPEmail &form)
    {
        QVERIFY(!form.Sending());
        QVERIFY(form.btnSend->isEnabled());
        QVERIFY(form.btnClose->isEnabled());
        QVERIFY(!form.btnCancel->isEnabled());
        // A maximum of 0 makes the bar show endless activity, so 1 stands for a bar at rest.
        QCOMPARE(form.janEverGauge1->maximum(), 1);
        QVERIFY(!QApplication::overrideCursor());
    }

private slots:
    // If a server does not start, Qt Test skips the test functions of the class instead of letting
    // each of them run into its timeout.
    void initTestCase()
    {
        QVERIFY(m_home.valid());
        QVERIFY2(m_dns.start({QStringLiteral("example.test,localhost,10")}), qPrintable(m_dns.output()));
        QVERIFY2(m_sink.start({QStringLiteral("--rule"), QStringLiteral("refused@example.test=550"),
                               QStringLiteral("--rule"), QStringLiteral("stall@example.test=stall")}),
                 qPrintable(m_sink.output()));
        // Two messages in the mailbox are what the mail check later reports as "2 messages on
        // server...".
        QVERIFY2(m_pop.start({{kPopUser, kPopPassword}}, {"Subject: one\r\n\r\nfirst\r\n", "Subject: two\r\n\r\nsecond\r\n"}),
                 qPrintable(m_pop.output()));
    }
    void init()
    {
        m_home.clearStore();
        EmailSettingsStore::Save(loopbackSettings());
        m_dialogs = std::make_unique<ScriptedDialogService>();
    }
    void cleanup() { m_dialogs.reset(); }

    void bodyIsTextNoteAndSignature_data()
    {
        QTest::addColumn<QStringList>("typedLines");  // empty: the body field is never entered
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QStringList>("body");
        // The leading break gives the blank line between text and signature. The break at the end
        // must not add another line to the body.
        const QString signature = QStringLiteral("\nSent with care\n  www.example.test\n");
        QTest::newRow("no attachment") << QStringList{"Hello", "World"} << 0 << signature
                                       << QStringList{"Hello", "World", "", "Sent with care", "  www.example.test"};
        // The note about attachments comes right below the text and before the signature, and it
        // distinguishes one file from several.
        QTest::newRow("one attachment")
            << QStringList{"Hello"} << 1 << signature
            << QStringList{"Hello", "[ 1 File Attached ]", "", "Sent with care", "  www.example.test"};
        QTest::newRow("two attachments")
            << QStringList{"Hello"} << 2 << signature
            << QStringList{"Hello", "[ 2 Files Attached ]", "", "Sent with care", "  www.example.test"};
        // CR, LF and CR LF each count as one break: the signature starts with a CR, which gives
        // the blank line, and the CR LF between "one" and "two" adds none.
        QTest::newRow("signature with CR and CR LF breaks")
            << QStringList{"Hi"} << 0 << QStringLiteral("\rone\r\ntwo\rthree") << QStringList{"Hi", "", "one", "two", "three"};
        // The prompt shown in an untouched body field is sent as the message text.
        QTest::newRow("body never entered") << QStringList{} << 0 << QString()
                                            << QStringList{"Write your message here!"};
    }
    void bodyIsTextNoteAndSignature()
    {
        QFETCH(QStringList, typedLines);
        QFETCH(int, attachments);
        QFETCH(QString, signature);
        QFETCH(QStringList, body);
        QStringList files;
        for (int i = 0; i < attachments; ++i)
            files << file(QStringLiteral("file%1.bin").arg(i), QByteArray(100 + i, char('a' + i)));
        const auto form = openForm(files, signature);
        const QString to = QStringLiteral("body-%1@example.test").arg(QTest::currentDataTag()).remove(u' ');
        fillFields(*form, to);
        // Return goes between the lines and not after the last one: two lines give one break. With
        // an empty list the field is not entered at all.
        for (int i = 0; i < typedLines.size(); ++i) {
            typeInto(*form, form->memoBody, typedLines.at(i));
            if (i + 1 < typedLines.size())
                QTest::keyClick(form->memoBody, Qt::Key_Return);
        }
        leaveField(*form);
        form->btnSend->click();
        // The body is checked twice, here as the dialog handed it over and further down as it
        // reads in the stored message, which tells an error in composing from one in encoding or
        // transport.
        QCOMPARE(form->SmtpRelayServer1->Body(), body);
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messageTexts(),
                                  QStringList{QStringLiteral("Your e-mail was successfully sent!")}, 20000);
        QCOMPARE(delivered(to), 1);
        const QJsonObject summary = SummariseMessage(m_sink.messageFiles().last());
        QCOMPARE(TextLines(summary), body);
        // One text part and one part for each attachment.
        QCOMPARE(summary.value("parts").toArray().size(), 1 + attachments);
    }

    void deliveryArrivesAndEndsIdle()
    {
        // The second array needs its length of 8 (three bytes and " tail"), because without it the
        // text would end at the zero byte. Zero, control and 0xFF bytes after 70000 others show
        // whether the attachment survives as binary data.
        const QByteArray bytes = QByteArray(70000, 'x') + QByteArray("\x00\x01\xff tail", 8);
        const QString attachment = file(QStringLiteral("Holiday Pictures.zip"), bytes);
        const auto form = openForm({attachment});
        fillFields(*form, QStringLiteral("bob@example.test"), QStringLiteral("Ann Example"),
                   QStringLiteral("ann@example.org"), QStringLiteral("Pictures"));
        form->btnSend->click();

        // Sending: the dialog shows that it works in the background.
        QVERIFY(form->Sending());
        QVERIFY(!form->btnSend->isEnabled());
        QVERIFY(!form->btnClose->isEnabled());
        QVERIFY(form->btnCancel->isEnabled());
        QCOMPARE(form->janEverGauge1->maximum(), 0);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QCOMPARE(form->statStatus->text(), QStringLiteral("Sending Mail..."));
        QCOMPARE(form->SmtpRelayServer1->Dns(), QStringLiteral("127.0.0.1"));
        // The header is composed with the name in quotes. The reader of the stored message drops
        // them, which is why the name appears bare further down.
        QCOMPARE(form->SmtpRelayServer1->HeaderFrom(), QStringLiteral("\"Ann Example\" <ann@example.org>"));

        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messageTexts(),
                                  QStringList{QStringLiteral("Your e-mail was successfully sent!")}, 20000);
        QCOMPARE(m_dialogs->shown().back().icon, DialogIcon::Information);
        QCOMPARE(form->statStatus->text(), QStringLiteral("Delivered and available to the recipient!"));
        QCOMPARE(form->GoodCount(), 1);
        verifyIdle(*form);

        const QJsonObject envelope = m_sink.envelopes().last();
        // The envelope carries the address alone, without the name that the header shows.
        QCOMPARE(envelope.value("mail_from").toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(envelope.value("rcpt_tos").toArray(), QJsonArray{QStringLiteral("bob@example.test")});
        const QJsonObject summary = SummariseMessage(m_sink.messageFiles().last());
        QCOMPARE(summary.value("from").toString(), QStringLiteral("Ann Example <ann@example.org>"));
        QCOMPARE(summary.value("to").toString(), QStringLiteral("bob@example.test"));
        QCOMPARE(summary.value("subject").toString(), QStringLiteral("Pictures"));
        // Part 0 is the text, so the attachment is part 1.
        const QJsonObject part = summary.value("parts").toArray().at(1).toObject();
        QCOMPARE(part.value("filename").toString(), QStringLiteral("Holiday Pictures.zip"));
        QCOMPARE(part.value("sha256").toString(), Sha256(bytes));

        // Another run from the same dialog.
        m_dialogs->clear();
        // The record of boxes was cleared first; otherwise the wait below would be comparing two
        // messages with one.
        form->btnSend->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messageTexts(),
                                  QStringList{QStringLiteral("Your e-mail was successfully sent!")}, 20000);
        QCOMPARE(delivered(QStringLiteral("bob@example.test")), 2);
    }

    void severalRecipientsEachHaveTheirResult()
    {
        // Both separators, stray blanks and empty places: nothing stands between the two commas or
        // after the last semicolon, and neither may become a recipient. Three remain.
        const QString typed = QStringLiteral(" carl@example.test; refused@example.test ,, dana@example.test ;");
        const auto form = openForm();
        fillFields(*form, typed);
        form->btnSend->click();
        QCOMPARE(form->SmtpRelayServer1->Recipients(),
                 (QStringList{"carl@example.test", "refused@example.test", "dana@example.test"}));
        // One refused: no word of success, and the refused one is named.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Sending(), 20000);
        QCOMPARE(m_dialogs->messageTexts().size(), 1);
        // Compares the beginning, up to the refused recipient. The list of delivered addresses
        // that follows is left open.
        QVERIFY2(m_dialogs->messageTexts().front().startsWith(
                     QStringLiteral("Your e-mail did not reach every recipient: 2 of 3 delivered.\n\nNot delivered:\n"
                                    "  refused@example.test: Failed: Mailbox unavailable. The server replied: 550 "
                                    "answered by rule\n")),
                 qPrintable(m_dialogs->messageTexts().front()));
        QCOMPARE(form->GoodCount(), 2);
        QCOMPARE(form->statStatus->text(), QStringLiteral("2 of 3 delivered, 1 failed (see Details...)"));
        QCOMPARE(delivered(QStringLiteral("carl@example.test")), 1);
        QCOMPARE(delivered(QStringLiteral("dana@example.test")), 1);
        QCOMPARE(delivered(QStringLiteral("refused@example.test")), 0);
        // The history entry loses its outer blanks but keeps the separators and empty places
        // inside.
        QCOMPARE(EmailSettingsStore::AddressHistory(), QStringList{typed.trimmed()});
    }

    void cancelDuringAStalledDelivery_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape key") << true;
    }
    void cancelDuringAStalledDelivery()
    {
        QFETCH(bool, byEscape);
        const auto form = openForm();
        fillFields(*form, QStringLiteral("stall@example.test"));
        form->btnSend->click();
        QTest::qWait(1000);  // the conversation reaches the RCPT that is never answered
        QVERIFY(form->Sending());
        // While a run is on, Escape has to act like the Cancel button and not close the dialog, so
        // isVisible() is checked below for both rows.
        if (byEscape)
            QTest::keyClick(form->cboTo, Qt::Key_Escape);
        else
            form->btnCancel->click();
        QCOMPARE(form->statStatus->text(), QStringLiteral("Failed: Aborted by user"));
        // An aborted run ends with the neutral word and not with the report about recipients.
        QTRY_COMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("Finished!")});
        QVERIFY(form->isVisible());
        verifyIdle(*form);
    }

    void closeBoxDuringARunAbortsItFirst()
    {
        const auto form = openForm();
        form->SmtpRelayServer1->setConnections(1);  // the second recipient waits for the first
        fillFields(*form, QStringLiteral("stall@example.test, later@example.test"));
        form->btnSend->click();
        QTest::qWait(1000);
        QVERIFY(form->Sending());
        m_dialogs->answerButton(DialogButton::Yes);  // "Stop sending and close?"
        form->close();
        // The component has stopped by the time close() returns. The window may vanish a little
        // later, so that is waited for.
        QVERIFY(!form->SmtpRelayServer1->Busy());
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(!form->Sending());
        QVERIFY(!QApplication::overrideCursor());
        // Nobody is left to be told how the run ended.
        QCOMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("A message is being sent. Stop sending and close?")});
        // The sender's name is stored even though the dialog was closed in the middle of a run.
        QCOMPARE(EmailSettingsStore::SenderName(), QStringLiteral("Ann Example"));
        // Gives the waiting second recipient time to arrive if it had been started after all;
        // without the pause a count of 0 would prove little.
        QTest::qWait(1500);
        QCOMPARE(delivered(QStringLiteral("later@example.test")), 0);
    }

    void sendErrorIsShownThenTheRunFinishes()
    {
        // The path is not created, so the attachment is missing when the run wants to read it.
        const QString vanished = m_home.work() + QStringLiteral("/gone.zip");
        const auto form = openForm({vanished});
        fillFields(*form, QStringLiteral("erin@example.test"));
        form->btnSend->click();
        // Compared without waiting, since both boxes, first the error and then the end of the run,
        // are expected before click() returns.
        QCOMPARE(m_dialogs->messageTexts(),
                 (QStringList{"File not found '" + vanished + "'", QStringLiteral("Finished!")}));
        QCOMPARE(m_dialogs->shown().front().icon, DialogIcon::None);
        verifyIdle(*form);
    }

    void largeAttachmentsAskFirst_data()
    {
        QTest::addColumn<bool>("sendAnyway");
        QTest::newRow("No returns to the dialog") << false;
        QTest::newRow("Yes sends") << true;
    }
    void largeAttachmentsAskFirst()
    {
        QFETCH(bool, sendAnyway);
        // 19 MiB of file is about 26 MB of Base64; a sparse file costs no disk.
        const QString big = m_home.work() + QStringLiteral("/big.bin");
        {
            // The inner block closes the file before the dialog gets its path.
            QFile out(big);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(out.resize(19LL * 1024 * 1024));
        }
        const auto form = openForm({big});
        // The stalling recipient keeps the accepted run from finishing: the server does not answer
        // its RCPT, so the large message itself is not transferred and Cancel can end the run.
        fillFields(*form, QStringLiteral("stall@example.test"));
        // The answer must be in place before the click, because the question is asked within it.
        m_dialogs->answerButton(sendAnyway ? DialogButton::Yes : DialogButton::No);
        form->btnSend->click();
        const auto &question = m_dialogs->shown().front();
        QCOMPARE(question.text, QStringLiteral("The attachments make this message about 26 MB. Many mail providers "
                                               "refuse messages larger than 25 MB. Send it anyway?"));
        QCOMPARE(question.buttons, DialogButton::Yes | DialogButton::No);
        QCOMPARE(form->Sending(), sendAnyway);
        if (!sendAnyway) {
            // Declining puts the status line back to a single blank.
            QCOMPARE(form->statStatus->text(), QStringLiteral(" "));
            QVERIFY(!form->SmtpRelayServer1->Busy());
            verifyIdle(*form);
            return;
        }
        form->btnCancel->click();
        QTRY_COMPARE(m_dialogs->messageTexts().last(), QStringLiteral("Finished!"));
    }

    void mailIsCheckedBeforeSending_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("reply");
        QTest::newRow("logged in") << kPopPassword << false << "2 messages on server..." << "+OK 2 messages";
        QTest::newRow("through the proxy") << kPopPassword << true << "2 messages on server..." << "+OK 2 messages";
        // A failed login gives -1 for the count, yet the message still goes out: the check informs
        // and does not decide.
        QTest::newRow("wrong password") << "wrong-Pass-17" << false << "-1 messages on server..." << "-ERR ";
    }
    void mailIsCheckedBeforeSending()
    {
        QFETCH(QString, password);
        QFETCH(bool, throughProxy);
        QFETCH(QString, count);
        QFETCH(QString, reply);
        LineProxy proxy;
        // The proxy listens in all rows and its address is stored in all of them. UseProxy alone
        // differs, so an empty destination at the end shows that the setting was respected.
        QVERIFY(proxy.listen());
        EmailSettings settings = loopbackSettings();
        settings.CheckMailBeforeSending = true;
        settings.PopHost = QStringLiteral("127.0.0.1");
        settings.PopPort = m_pop.port();
        settings.PopUserName = kPopUser;
        settings.PopPassword = password;
        settings.UseProxy = throughProxy;
        settings.ProxyHost = QStringLiteral("127.0.0.1");
        settings.ProxyPort = proxy.port();
        EmailSettingsStore::Save(settings);

        const auto form = openForm();
        QStringList seen;
        auto popStatus = form->MailCheck->OnStatus;
        // Wraps the dialog's own handler and calls it first, so that the status line already holds
        // the new text when it is recorded.
        form->MailCheck->OnStatus = [&](const QString &text) {
            popStatus(text);
            seen << form->statStatus->text();
        };
        auto processed = form->SmtpRelayServer1->OnEMailProcessed;
        // The same wrapping for the delivery, so the texts of both stages end up in one list in
        // the order the user saw them.
        form->SmtpRelayServer1->OnEMailProcessed = [&](TSmtpRelayServer *sender, int index, int err) {
            processed(sender, index, err);
            seen << form->statStatus->text();
        };
        const QString to = QStringLiteral("fran-%1@example.test").arg(QTest::currentDataTag()).remove(u' ');
        fillFields(*form, to);
        form->btnSend->click();
        QVERIFY(form->Sending());
        // The window works while the check waits and pauses.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
        // The count of messages is on display and nothing has been sent yet: the delivery waits
        // for the mail check.
        QCOMPARE(delivered(to), 0);
        // Opening the menu at this point shows that the check does not block the window.
        form->btnFiles->click();
        QVERIFY(form->pumAttachments->isVisible());
        form->pumAttachments->hide();
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messageTexts(),
                                  QStringList{QStringLiteral("Your e-mail was successfully sent!")}, 20000);

        // Three texts come from the mail check (the count, the reply and the answer to QUIT) and
        // one from the delivery.
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen.at(0), count);
        QVERIFY2(seen.at(1).startsWith(reply), qPrintable(seen.at(1)));
        QVERIFY2(seen.at(2).startsWith(QStringLiteral("+OK")), qPrintable(seen.at(2)));  // the answer to QUIT
        QCOMPARE(seen.at(3), QStringLiteral("Delivered and available to the recipient!"));
        for (const QString &status : seen)
            QVERIFY2(!status.contains(password), qPrintable(status));
        // The proxy must have been given the POP3 server's address and port as its line, or
        // nothing at all when it is switched off.
        QCOMPARE(proxy.destination, throughProxy ? "127.0.0.1 " + QByteArray::number(m_pop.port()) : QByteArray());
        QCOMPARE(delivered(to), 1);
    }

    void cancelDuringTheMailCheckSendsNothing()
    {
        QTcpServer silent;  // takes the connection and never greets
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        EmailSettings settings = loopbackSettings();
        settings.CheckMailBeforeSending = true;
        settings.PopHost = QStringLiteral("127.0.0.1");
        settings.PopPort = silent.serverPort();
        EmailSettingsStore::Save(settings);
        const auto form = openForm();
        fillFields(*form, QStringLiteral("gina@example.test"));
        form->btnSend->click();
        // A waiting connection proves that the check has begun and is now held up by the missing
        // greeting.
        QTRY_VERIFY(silent.hasPendingConnections());
        form->btnCancel->click();
        QCOMPARE(form->statStatus->text(), QStringLiteral("Failed: Aborted by user"));
        QCOMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("Finished!")});
        verifyIdle(*form);
        // A delivery started by mistake after the abort would have time to reach the sink here.
        QTest::qWait(500);
        QCOMPARE(delivered(QStringLiteral("gina@example.test")), 0);
    }

    // Every exchanger refusing the connection is what a blocked port 25 looks like:
    // the dialog offers the user's own mail server in place of "Finished!".
    void unreachableExchangersOfferTheOutgoingServer_data()
    {
        QTest::addColumn<bool>("relayOn");
        QTest::addColumn<bool>("accept");
        QTest::newRow("offer taken") << false << true;
        QTest::newRow("offer declined") << false << false;
        // With a server already in use there is nothing to offer, so this row expects the plain
        // report and the answer stays unused.
        QTest::newRow("already through a server") << true << false;
    }

    void unreachableExchangersOfferTheOutgoingServer()
    {
        QFETCH(bool, relayOn);
        QFETCH(bool, accept);
        // Nothing listens on this port, so connections on loopback are refused at once and the
        // test need not wait for a timeout. Exchanger and relay both get it, which makes each row
        // fail in the same way.
        const quint16 closed = FreeTcpPort();
        EmailSettings settings = loopbackSettings();
        settings.Relay.Use = relayOn;
        settings.Relay.Host = QStringLiteral("127.0.0.1");
        settings.Relay.Port = closed;
        EmailSettingsStore::Save(settings);
        const auto form = openForm();
        form->SmtpRelayServer1->setSmtpPort(closed);
        fillFields(*form, QStringLiteral("hank@example.test; ivy@example.test"));
        m_dialogs->answerButton(accept ? DialogButton::Yes : DialogButton::No);
        QWidget *focused = nullptr;
        // Plays the user in the settings dialog that opens when the offer is accepted. That is the
        // one modal dialog expected here, which the cast relies on.
        m_dialogs->answerModal([&](QDialog &dialog) {
            auto &settingsForm = static_cast<TfrmEmailSettings &>(dialog);
            settingsForm.show();
            settingsForm.activateWindow();
            // Lets the window become active, since focusWidget() has no useful answer before the
            // focus events have run.
            QTest::qWait(50);
            // Read before the fields are changed, because it has to show where the dialog itself
            // placed the focus.
            focused = QApplication::focusWidget();
            settingsForm.chkUseRelay->setChecked(true);
            settingsForm.txtRelayHost->setText(QStringLiteral("smtp.provider.test"));
            settingsForm.txtRelayUserName->setText(QStringLiteral("hank"));
            settingsForm.btnOk->click();
            // Hands back the code set by the click on OK, so the caller takes the dialog as
            // accepted.
            return settingsForm.result();
        });
        form->btnSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->Sending(), 20000);
        QCOMPARE(form->GoodCount(), 0);
        // One box in all rows: the offer replaces the closing message and does not come on top of
        // it.
        QCOMPARE(m_dialogs->count(ScriptedDialogService::Kind::Message), 1);
        const auto &box = m_dialogs->shown().front();
        if (relayOn) {
            // Each recipient named, with the server that did not answer.
            const QString reason = QStringLiteral(": Failed: Error 10061: nothing answers on port %1 of 127.0.0.1").arg(closed);
            QCOMPARE(box.text, QStringLiteral("Your e-mail did not reach every recipient: 0 of 2 delivered.\n\n"
                                              "Not delivered:\n  hank@example.test")
                                   + reason + QStringLiteral("\n  ivy@example.test") + reason);
            return;
        }
        // The text speaks of port 25, the standard port for exchangers, although the test has set
        // another.
        QVERIFY2(box.text.contains(QStringLiteral("port 25")), qPrintable(box.text));
        QCOMPARE(box.icon, DialogIcon::Question);
        QCOMPARE(box.defaultButton, DialogButton::Yes);
        QCOMPARE(m_dialogs->count(ScriptedDialogService::Kind::Modal), accept ? 1 : 0);
        // Read from the store again and not from the form, so it shows what the settings dialog
        // really saved. After a refusal the relay must still be off.
        const EmailSettings stored = EmailSettingsStore::Load();
        QCOMPARE(stored.Relay.Use, accept);
        if (!accept)
            return;
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QStringLiteral("chkUseRelay"));
        QCOMPARE(stored.Relay.Host, QStringLiteral("smtp.provider.test"));
        QCOMPARE(stored.Relay.UserName, QStringLiteral("hank"));
    }

    // The dialog hands the stored server to the component: no DNS server is asked.
    void deliversThroughTheStoredServer()
    {
        // Starts from default settings and not from the loopback ones, so nothing but the relay
        // leads to the sink.
        EmailSettings settings;
        settings.Dns1 = QStringLiteral("192.0.2.1");  // would never answer
        settings.Relay.Use = true;
        settings.Relay.Host = QStringLiteral("127.0.0.1");
        settings.Relay.Port = m_sink.port();
        settings.Relay.Security = RelaySecurity::None;
        EmailSettingsStore::Save(settings);
        // showForm() is used here in place of openForm(), which would set the test ports by hand
        // and hide whether the stored relay port is used.
        const auto form = showForm();
        // The name server of this class has no exchanger for this domain, so the message can
        // arrive through the relay alone.
        fillFields(*form, QStringLiteral("jill@anywhere.test"));
        form->btnSend->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->messageTexts(),
                                  QStringList{QStringLiteral("Your e-mail was successfully sent!")}, 20000);
        QCOMPARE(delivered(QStringLiteral("jill@anywhere.test")), 1);
    }
};

QTEST_MAIN(TestSmtpEmailFormSend)
#include "tst_smtpemailform_send.moc"
