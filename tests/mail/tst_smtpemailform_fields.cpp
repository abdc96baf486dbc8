// The send-mail dialog's To field and status line as the user meets them: the grey
// tip around the drop-down list and the history, the words of a failure through the
// user's own mail server, and the whole status text behind "Details...".

#include "EmailFormTestKit.h"
#include "ScriptedDialogService.h"

#include <QAbstractItemView>

using namespace qvzip;
using namespace qvzip::test;

// Drives a shown send-mail dialog through its widgets and reads back the text, the colour and the
// status line. Each test starts from a cleared store with loopback settings and a new scripted
// dialog service, so a test that needs a history or another server stores it first and calls
// showForm() afterwards. The failure texts need no server: the tests call the component's
// OnEMailProcessed handler themselves, passing the error code as its last argument.
class TestSmtpEmailFormFields : public QObject {
    Q_OBJECT

    EmailFormHome m_home;
    // Lives from init() to cleanup(), so the boxes it records belong to one test function or one
    // data row.
    std::unique_ptr<ScriptedDialogService> m_dialogs;

    // The expected colour comes from the application's palette for the edit's class, not from the
    // edit's own palette, so a grey set on the field cannot slip into the value it is compared
    // with.
    static QColor normalText(TfrmSMTPEmail &form)
    {
        return QApplication::palette(form.cboTo->lineEdit()).color(QPalette::Text);
    }

private slots:
    void initTestCase() { QVERIFY(m_home.valid()); }
    void init()
    {
        m_home.clearStore();
        EmailSettingsStore::Save(loopbackSettings());
        m_dialogs = std::make_unique<ScriptedDialogService>();
    }
    void cleanup() { m_dialogs.reset(); }

    // Opening the list moves the focus into it with an ordinary reason; closing it with
    // Escape gives it back. Neither is leaving the field.
    void dropDownClosedWithEscapeLeavesNoTip()
    {
        // QComboBox opens no popup while it has no items, so one history entry is needed before
        // the list can become visible.
        EmailSettingsStore::AddAddress(QStringLiteral("bob@example.test"));
        const auto form = showForm();
        QComboBox *to = form->cboTo;
        // Typing an empty text still enters the field. The tip has to vanish on entry alone, which
        // the comparison below checks.
        typeInto(*form, to, QString());
        QCOMPARE(fieldText(to), QString());
        to->showPopup();
        QTRY_VERIFY(to->view()->isVisible());
        QTest::keyClick(to->view(), Qt::Key_Escape);
        QTRY_VERIFY(!to->view()->isVisible());
        // Focus has gone to the list and come back by now, so a tip written at either change would
        // show in the next comparison.
        QTRY_VERIFY(to->hasFocus());
        QCOMPARE(fieldText(to), QString());
        QCOMPARE(textColour(to), normalText(*form));

        QTest::keyClicks(to->lineEdit(), QStringLiteral("carl@example.test"));
        QCOMPARE(fieldText(to), QStringLiteral("carl@example.test"));
        // An empty To argument leaves the address typed above in place, as the following check
        // confirms.
        fillFields(*form, QString());
        QCOMPARE(fieldText(to), QStringLiteral("carl@example.test"));
        form->btnSend->click();
        // The recipient list is filled within click(), so it can be read before any delivery has
        // ended.
        QCOMPARE(form->SmtpRelayServer1->Recipients(), QStringList{QStringLiteral("carl@example.test")});
        form->btnCancel->click();  // nothing is to be delivered here
        QTRY_VERIFY(!form->Sending());
        // Searches inside each entry instead of comparing whole entries, because a tip run
        // together with an address would be just as wrong as a tip alone.
        for (const QString &entry : EmailSettingsStore::AddressHistory())
            QVERIFY2(!entry.contains(TfrmSMTPEmail::kToTip), qPrintable(entry));
        QVERIFY(EmailSettingsStore::AddressHistory().contains(QStringLiteral("carl@example.test")));
    }

    void addressPickedFromTheListIsNeverGrey()
    {
        EmailSettingsStore::AddAddress(QStringLiteral("bob@example.test"));
        const auto form = showForm();
        QComboBox *to = form->cboTo;
        leaveField(*form);
        QCOMPARE(fieldText(to), TfrmSMTPEmail::kToTip);
        // Picked without entering the field first, as the mouse wheel does.
        to->setCurrentIndex(0);
        QCOMPARE(fieldText(to), QStringLiteral("bob@example.test"));
        QCOMPARE(textColour(to), normalText(*form));
        // Entering a field that shows the tip empties it. After a pick from the list the same step
        // must keep the address, so the dialog may no longer take the content for a tip.
        typeInto(*form, to, QString());
        QCOMPARE(fieldText(to), QStringLiteral("bob@example.test"));
        leaveField(*form);
        QCOMPARE(fieldText(to), QStringLiteral("bob@example.test"));
    }

    void storedEntryHoldingTheTipIsDropped()
    {
        // Tip and address in one entry: a filter that compared whole entries with the tip would
        // let this one through.
        EmailSettingsStore::AddAddress(TfrmSMTPEmail::kToTip + QStringLiteral("bob@example.test"));
        EmailSettingsStore::AddAddress(QStringLiteral("carl@example.test"));
        const auto form = showForm();
        QCOMPARE(form->cboTo->count(), 1);
        QCOMPARE(form->cboTo->itemText(0), QStringLiteral("carl@example.test"));
    }

    void failuresThroughYourServerNameIt_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("text");
        QTest::newRow("-2") << -2 << "Failed: Time Out - your provider's mail server didn't respond";
        QTest::newRow("421") << 421 << "Failed: Your provider's mail server returned error 421";
        QTest::newRow("550") << 550 << "Failed: Mailbox unavailable";
        // 10061 is the Winsock code for a refused connection. Port and host in the text come from
        // the relay settings stored by the test below.
        QTest::newRow("10061") << 10061 << "Failed: Error 10061: nothing answers on port 587 of mail.example.net";
        QTest::newRow("10060") << 10060 << "Failed: Error 10060: mail.example.net did not answer in time";
        QTest::newRow("535") << 535 << "Failed: Your mail server refused the user name or password";
    }
    void failuresThroughYourServerNameIt()
    {
        QFETCH(int, err);
        QFETCH(QString, text);
        EmailSettings settings = loopbackSettings();
        // With the relay on, the wording turns from the recipient's server to the user's own.
        settings.Relay.Use = true;
        settings.Relay.Host = QStringLiteral("mail.example.net");
        settings.Relay.Port = 587;
        EmailSettingsStore::Save(settings);
        const auto form = showForm();
        TSmtpRelayServer *relay = form->SmtpRelayServer1;
        // No run has been started. The handler is called as the component would call it, with
        // index 0 for the first recipient.
        relay->OnEMailProcessed(relay, 0, err);
        QCOMPARE(form->statStatus->text(), text);
    }

    // A tip wider than its field shows its beginning ("< Click here..."), not its end.
    void tipsReadFromTheirStart()
    {
        const auto form = showForm();
        form->resize(form->minimumSize());
        // The three lists run in parallel. The combo box takes the focus as a whole, but its
        // cursor belongs to the line edit inside it, hence separate lists for fields and lines.
        const QList<QLineEdit *> lines{form->cboTo->lineEdit(), form->edFrom, form->edSenderMail, form->edSubject};
        const QList<QWidget *> fields{form->cboTo, form->edFrom, form->edSenderMail, form->edSubject};
        const QStringList tips{TfrmSMTPEmail::kToTip, TfrmSMTPEmail::kFromTip, TfrmSMTPEmail::kSenderMailTip,
                               TfrmSMTPEmail::kSubjectTip};
        for (qsizetype i = 0; i < fields.size(); ++i) {
            typeInto(*form, fields.at(i), QString());
            leaveField(*form);
            QCOMPARE(fieldText(fields.at(i)), tips.at(i));
            // QLineEdit scrolls to keep its cursor visible, so position 0 is what shows the
            // beginning of a long tip.
            QCOMPARE(lines.at(i)->cursorPosition(), 0);
        }
    }

    void detailsShowTheWholeStatus()
    {
        const auto form = showForm();
        form->resize(form->minimumWidth(), form->height());
        // Before the first result there is nothing to show in full, so the button starts disabled.
        QVERIFY(!form->btnStatusDetails->isEnabled());
        TSmtpRelayServer *relay = form->SmtpRelayServer1;
        relay->OnEMailProcessed(relay, 0, 10061);
        const QString whole = QStringLiteral("Failed: Error 10061: nothing answers on port 25 of that host");
        QCOMPARE(form->statStatus->text(), whole);
        QCOMPARE(form->statStatus->toolTip(), whole);
        QVERIFY(form->btnStatusDetails->isEnabled());
        form->btnStatusDetails->click();
        QCOMPARE(m_dialogs->messageTexts(), QStringList{whole});
        // The line never widens the window for a long text.
        QCOMPARE(form->width(), form->minimumWidth());
    }
};

QTEST_MAIN(TestSmtpEmailFormFields)
#include "tst_smtpemailform_fields.moc"
