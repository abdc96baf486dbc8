/*
 * Drives the email settings dialog through its widgets and checks what it shows, enables, refuses
 * and returns. Most tests follow one path: settings go in through SetValues before the window is
 * shown, mouse and key input changes the fields, the dialog is closed or held open, and Values()
 * is compared with an expected EmailSettings. Tests that may raise a message box also create a
 * ScriptedDialogService, which records the boxes shown and can supply an answer. The _data slots
 * feed rows to the test slot of the same name, so columns and QFETCH names must match.
 */
#include "EmailSettingsStore.h"
#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "emailsettingsform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;
using test::ScriptedDialogService;

namespace {

// These differ both from the DNS values in sample() and from the built-in servers, so a field
// showing one of them can only have got it from the defaults handed to SetValues.
const QString kDefault1 = QStringLiteral("203.0.113.1");
const QString kDefault2 = QStringLiteral("203.0.113.2");

// Settings with both boxes ticked, so the POP and proxy fields start enabled and can be typed
// into. The ports, 995 and 3128, differ from the 110 and 80 shown when nothing is stored, which
// keeps a stored value distinguishable from a default. Relay stays as EmailSettings initialises
// it.
EmailSettings sample()
{
    EmailSettings s;
    s.Dns1 = QStringLiteral("192.0.2.1");
    s.Dns2 = QStringLiteral("192.0.2.2");
    s.PopHost = QStringLiteral("pop.example.net");
    s.PopUserName = QStringLiteral("jsmith");
    s.PopPassword = QStringLiteral("secret");
    s.PopPort = 995;
    s.CheckMailBeforeSending = true;
    s.ProxyHost = QStringLiteral("proxy.example.net");
    s.ProxyPort = 3128;
    s.UseProxy = true;
    return s;
}

// The dialog as its opener shows it: values in, on screen, so mouse and keys reach it.
struct ShownForm {
    // Fills the form before showing it, then waits until the window is on screen. The outcome goes
    // into a member because QVERIFY only returns from the function it stands in; each test must
    // check exposed itself before sending input.
    explicit ShownForm(const EmailSettings &values, const QString &dns1 = kDefault1, const QString &dns2 = kDefault2)
    {
        form.SetValues(values, dns1, dns2);
        form.show();
        exposed = QTest::qWaitForWindowExposed(&form);
    }
    // Must stay above the two spies: members are built in declaration order and the spies connect
    // to this object's signals. They are also listening before the constructor body runs, and are
    // destroyed before the form.
    TfrmEmailSettings form;
    QSignalSpy accepted{&form, &QDialog::accepted};
    QSignalSpy rejected{&form, &QDialog::rejected};
    bool exposed = false;
};

// Everything that follows the POP box alone. The Use Proxy box belongs here although it sits
// inside the proxy group, because it becomes clickable as soon as POP is ticked.
QList<QWidget *> popControls(const TfrmEmailSettings &f)
{
    return {f.lblPopHost,     f.txtPopHost,     f.lblPopHostExample, f.lblPopUserName,
            f.txtPopUserName, f.lblPopUserNameExample, f.lblPopPassword, f.txtPopPassword,
            f.lblPopPort,     f.txtPopPort,     f.lblPopPortExample, f.chkUseProxy};
}

QList<QWidget *> proxyControls(const TfrmEmailSettings &f)
{
    return {f.lblProxyHost, f.txtProxyHost, f.lblProxyPort, f.txtProxyPort};
}

// The two group boxes are listed because isEnabled() also reflects the parents: a disabled group
// would disable all it contains, including the Use POP box if that lies inside. The rule is
// therefore applied to single controls, not to groups.
QList<QWidget *> alwaysEnabled(const TfrmEmailSettings &f)
{
    return {f.txtDNS1, f.txtDNS2, f.btnResetDNS, f.chkUsePopSettings, f.grpPopSettings, f.grpProxy, f.btnOk, f.btnCancel};
}

// Compares all three groups with the enabling rule and logs each widget that breaks it instead of
// stopping at the first. It returns a bool so that the caller's QVERIFY reports the calling line.
// With pop false and proxy true, pop && proxy is false, so the proxy fields are expected disabled
// although their box is ticked.
bool enabledAsRuled(const TfrmEmailSettings &f, bool pop, bool proxy)
{
    bool ok = true;
    auto expect = [&ok](const QList<QWidget *> &widgets, bool enabled) {
        for (QWidget *w : widgets) {
            if (w->isEnabled() != enabled) {
                // Reports the state found, not the one wanted: a widget that should be enabled is
                // logged as "disabled".
                qWarning().noquote() << w->objectName() << "is" << (enabled ? "disabled" : "enabled");
                ok = false;
            }
        }
    };
    expect(popControls(f), pop);
    expect(proxyControls(f), pop && proxy);
    expect(alwaysEnabled(f), true);
    return ok;
}

}  // namespace

Q_DECLARE_METATYPE(qvzip::EmailSettings)

class TestEmailSettingsForm : public QObject {
    Q_OBJECT
private slots:
    // Uses a bare form, neither filled nor shown, so what is checked here must already be set by
    // the constructor.
    void fixedTextsAndControls()
    {
        TfrmEmailSettings f;
        QCOMPARE(f.windowTitle(), QStringLiteral("Email Settings"));
        // The comparison is exact, including the space before several of the line breaks and the
        // empty line, so any edit to the note has to be repeated here.
        QCOMPARE(f.Memo1->toPlainText(),
                 QStringLiteral("This program uses its own Outgoing Mail (SMTP) Server to send email. Some Internet Service \n"
                                "Providers (ISP's) do not allow mail forwarding from our software. If you are having "
                                "problems sending mail \n"
                                "with this program, please enter the server info from your ISP in the boxes below. If you "
                                "do not know this \n"
                                "information, contact your ISP.\n"
                                "\n"
                                "Note If you can send mail without any problems, do not change this info."));
        QVERIFY(f.Memo1->isReadOnly());
        QCOMPARE(f.Memo1->frameShape(), QFrame::NoFrame);
        // Tests a single bit, so it also rejects combined policies such as StrongFocus that
        // contain TabFocus. The Tab key must skip the note.
        QVERIFY(!(f.Memo1->focusPolicy() & Qt::TabFocus));
        // The note's background has to match the window, so that together with the missing frame
        // it reads as plain text rather than as an input field.
        QCOMPARE(f.Memo1->palette().color(QPalette::Base), f.palette().color(QPalette::Window));

        const QList<std::pair<QLabel *, const char *>> labels{
            {f.lblDNS1, "DNS 1:"},           {f.lblDNS2, "DNS 2:"},
            {f.lblPopHost, "POP Server:"},   {f.lblPopUserName, "User Name:"},
            {f.lblPopPassword, "Password:"}, {f.lblPopPort, "Port:"},
            {f.lblPopPortExample, "e.g.: 110 (default)"},
            {f.lblProxyHost, "Proxy Host:"}, {f.lblProxyPort, "Port:"},
        };
        for (const auto &[label, text] : labels)
            QCOMPARE(label->text(), QLatin1String(text));
        QVERIFY(f.lblPopHostExample->text().startsWith(QStringLiteral("e.g.: ")));
        QVERIFY(f.lblPopUserNameExample->text().startsWith(QStringLiteral("e.g.: ")));
        for (QLabel *example : {f.lblPopHostExample, f.lblPopUserNameExample, f.lblPopPortExample}) {
            // The Active group is named explicitly because the form is not shown here, and a
            // lookup without a group depends on the widget's current state.
            const QColor grey = example->palette().color(QPalette::Active, QPalette::WindowText);
            QCOMPARE(grey.red(), grey.green());
            // Equal red and green would also hold for black, so the colour must differ from that
            // of an ordinary label as well.
            QVERIFY(grey != f.lblPopHost->palette().color(QPalette::Active, QPalette::WindowText));
        }
        QCOMPARE(f.btnResetDNS->text(), QStringLiteral("Restore Default"));
        QCOMPARE(f.grpPopSettings->title(), QStringLiteral("POP Settings"));
        QCOMPARE(f.chkUsePopSettings->text(), QStringLiteral("Check Mail Before Sending (Use POP Settings)"));
        QCOMPARE(f.chkUseProxy->text(), QStringLiteral("Use Proxy"));
        QVERIFY(f.grpProxy->isAncestorOf(f.chkUseProxy) && f.grpPopSettings->isAncestorOf(f.grpProxy));
        QVERIFY(f.grpProxy->isAncestorOf(f.txtProxyHost) && f.grpProxy->isAncestorOf(f.txtProxyPort));
        QCOMPARE(f.txtPopPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(f.txtPopPort->maxLength(), 5);
        QCOMPARE(f.txtProxyPort->maxLength(), 5);
        QCOMPARE(f.btnOk->text(), QStringLiteral("OK"));
        // Later tests press Return or Enter in a line edit and expect OK to happen, which relies
        // on this being the default button.
        QVERIFY(f.btnOk->isDefault());
        QCOMPARE(f.btnCancel->text(), QStringLiteral("Cancel"));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog, so the layout
        // has to fit as it is.
        QCOMPARE(f.minimumSize(), f.maximumSize());
    }

    // Needs a store without saved settings, since nothing here clears it. The DNS addresses are
    // written out rather than taken from DefaultDns1() and DefaultDns2(), so changing a built-in
    // server makes this test fail.
    void nothingStoredShowsTheDefaults()
    {
        // The opener's path: the store with nothing in it, and the built-in servers.
        ShownForm s(EmailSettingsStore::Load(), DefaultDns1(), DefaultDns2());
        QVERIFY(s.exposed);
        const TfrmEmailSettings &f = s.form;
        QCOMPARE(f.txtDNS1->text(), QStringLiteral("9.9.9.9"));
        QCOMPARE(f.txtDNS2->text(), QStringLiteral("1.1.1.1"));
        QCOMPARE(f.txtPopHost->text(), QString());
        QCOMPARE(f.txtPopUserName->text(), QString());
        QCOMPARE(f.txtPopPassword->text(), QString());
        QCOMPARE(f.txtPopPort->text(), QStringLiteral("110"));
        QCOMPARE(f.txtProxyHost->text(), QString());
        // 80 is what an unset proxy port shows on opening. It differs from the 0 that OK puts in
        // when the user empties the field, as portConversions checks.
        QCOMPARE(f.txtProxyPort->text(), QStringLiteral("80"));
        QVERIFY(!f.chkUsePopSettings->isChecked());
        QVERIFY(!f.chkUseProxy->isChecked());
        QVERIFY(enabledAsRuled(f, false, false));
    }

    // Each state is reached in two ways: given through SetValues, and by clicking from both boxes
    // off. That makes six rows; the seventh, POP off with proxy on, exists only as given values
    // because the proxy box cannot be clicked while POP is off.
    void enablingRule_data()
    {
        QTest::addColumn<bool>("pop");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("byClicks");
        for (const bool byClicks : {false, true}) {
            const char *how = byClicks ? "clicked" : "given";
            QTest::addRow("%s: POP off, proxy off", how) << false << false << byClicks;
            QTest::addRow("%s: POP on, proxy off", how) << true << false << byClicks;
            QTest::addRow("%s: POP on, proxy on", how) << true << true << byClicks;
        }
        QTest::addRow("given: POP off, proxy on") << false << true << false;
    }
    void enablingRule()
    {
        QFETCH(bool, pop);
        QFETCH(bool, proxy);
        QFETCH(bool, byClicks);
        EmailSettings v = sample();
        // Click rows start with both boxes off, so the final state comes from the clicks alone and
        // not from SetValues.
        v.CheckMailBeforeSending = byClicks ? false : pop;
        v.UseProxy = byClicks ? false : proxy;
        ShownForm s(v);
        QVERIFY(s.exposed);
        if (byClicks) {
            // POP has to be clicked first, because the proxy box ignores clicks until then.
            if (pop)
                ClickBox(s.form.chkUsePopSettings);
            if (proxy)
                ClickBox(s.form.chkUseProxy);
        }
        QCOMPARE(s.form.chkUsePopSettings->isChecked(), pop);
        QCOMPARE(s.form.chkUseProxy->isChecked(), proxy);
        QVERIFY(enabledAsRuled(s.form, pop, proxy));
        // Disabled fields keep what they hold.
        QCOMPARE(s.form.txtPopHost->text(), v.PopHost);
        // Given with POP off, for instance, the proxy port is disabled but still reads 3128.
        QCOMPARE(s.form.txtProxyPort->text(), QString::number(v.ProxyPort));
    }

    // Follows one form through a chain of states, each step starting from the one before, so the
    // order matters. It begins with the combination clicks cannot produce directly: proxy ticked
    // while POP is off.
    void proxyFollowsThePopBox()
    {
        EmailSettings v = sample();
        v.CheckMailBeforeSending = false;
        v.UseProxy = true;
        ShownForm s(v);
        QVERIFY(s.exposed);
        TfrmEmailSettings &f = s.form;
        QVERIFY(enabledAsRuled(f, false, true));
        // Use Proxy cannot be changed while POP is off.
        ClickBox(f.chkUseProxy);
        // The click landed on a disabled box, so the tick must survive it.
        QVERIFY(f.chkUseProxy->isChecked());
        // Ticking POP with the proxy box already ticked opens the proxy fields at once.
        ClickBox(f.chkUsePopSettings);
        QVERIFY(enabledAsRuled(f, true, true));
        QVERIFY(f.txtProxyHost->isEnabled());
        ClickBox(f.chkUseProxy);
        QVERIFY(enabledAsRuled(f, true, false));
        ClickBox(f.chkUseProxy);
        QVERIFY(enabledAsRuled(f, true, true));
        // From the keyboard as well.
        f.chkUsePopSettings->setFocus();
        QTest::keyClick(f.chkUsePopSettings, Qt::Key_Space);
        // Unticking POP closes the proxy fields but leaves the proxy box ticked, which brings the
        // form back to its opening state.
        QVERIFY(enabledAsRuled(f, false, true));
    }

    // Rows with an empty error expect OK to succeed and use popPort and proxyPort. In the error
    // rows those two are 0 as mere fillers and are not compared; popAfter and proxyAfter count in
    // all rows.
    void portConversions_data()
    {
        QTest::addColumn<QString>("popText");
        QTest::addColumn<QString>("proxyText");
        QTest::addColumn<QString>("error");   // empty: accepted
        QTest::addColumn<int>("popPort");
        QTest::addColumn<int>("proxyPort");
        QTest::addColumn<QString>("popAfter");  // the fields after OK
        QTest::addColumn<QString>("proxyAfter");
        // Empty or blank input is not an error but is replaced, differently for each field: the
        // POP port becomes 110 and the proxy port 0. The replacement is also written back into the
        // field.
        QTest::newRow("both empty") << "" << "" << "" << 110 << 0 << "110" << "0";
        QTest::newRow("only spaces") << "   " << " " << "" << 110 << 0 << "110" << "0";
        // The spaces are ignored for the number, giving 25, but the field keeps the text " 25 " as
        // typed; only blank input is rewritten.
        QTest::newRow("numbers with spaces") << " 25 " << "8080" << "" << 25 << 8080 << " 25 " << "8080";
        // Both ends of the range, 0 and 65535, are accepted. The row with 65536 goes one past the
        // top and gets the same message as letters do.
        QTest::newRow("range ends") << "0" << "65535" << "" << 0 << 65535 << "0" << "65535";
        // Shows the order of the conversions: the POP port fails first, so the empty proxy field
        // is not reached and stays empty instead of turning into "0".
        QTest::newRow("POP port letters") << "abc" << "" << "'abc' is not a valid integer value" << 0 << 0 << "abc"
                                          << "";
        // The reverse case: the POP port is converted first and its empty field already reads
        // "110" by the time the proxy port fails.
        QTest::newRow("proxy port letters") << "" << "8o8" << "'8o8' is not a valid integer value" << 0 << 0 << "110"
                                            << "8o8";
        QTest::newRow("POP port too big") << "65536" << "80" << "'65536' is not a valid integer value" << 0 << 0
                                          << "65536" << "80";
        QTest::newRow("proxy port negative") << "110" << "-1" << "'-1' is not a valid integer value" << 0 << 0 << "110"
                                             << "-1";
        QTest::newRow("fraction") << "1.5" << "80" << "'1.5' is not a valid integer value" << 0 << 0 << "1.5" << "80";
    }
    // Types both ports, presses OK and then splits: accepted rows end at the early return, and the
    // rest checks that a refusal leaves the dialog open, the settings unchanged and a second try
    // possible.
    void portConversions()
    {
        QFETCH(QString, popText);
        QFETCH(QString, proxyText);
        QFETCH(QString, error);
        QFETCH(int, popPort);
        QFETCH(int, proxyPort);
        QFETCH(QString, popAfter);
        QFETCH(QString, proxyAfter);
        ScriptedDialogService dialogs;
        const EmailSettings before = sample();
        ShownForm s(before);
        QVERIFY(s.exposed);
        TfrmEmailSettings &f = s.form;
        TypeInto(f.txtPopPort, popText);
        TypeInto(f.txtProxyPort, proxyText);
        // Confirms that the typed text arrived unaltered, so a difference found after the click is
        // the work of OK.
        QCOMPARE(f.txtPopPort->text(), popText);
        f.btnOk->click();
        QCOMPARE(f.txtPopPort->text(), popAfter);
        QCOMPARE(f.txtProxyPort->text(), proxyAfter);
        if (error.isEmpty()) {
            QCOMPARE(dialogs.shown().size(), size_t(0));
            QCOMPARE(s.accepted.count(), 1);
            QCOMPARE(f.result(), int(QDialog::Accepted));
            EmailSettings expected = before;
            expected.PopPort = popPort;
            expected.ProxyPort = proxyPort;
            // Comparing whole settings shows that only the two ports changed and the rest came
            // back as given.
            QCOMPARE(f.Values(), expected);
            return;
        }
        QCOMPARE(dialogs.shown().size(), size_t(1));
        const auto &box = dialogs.shown().front();
        QCOMPARE(box.kind, ScriptedDialogService::Kind::Message);
        QCOMPARE(box.text, error);
        QCOMPARE(box.icon, DialogIcon::Critical);
        QCOMPARE(box.buttons, DialogButtons(DialogButton::Ok));
        QCOMPARE(s.accepted.count(), 0);
        QCOMPARE(s.rejected.count(), 0);
        QVERIFY(f.isVisible());
        // Values() does not follow the fields while they are edited. In the "abc" row the field
        // shows abc, yet the POP port returned is still the original 995.
        QCOMPARE(f.Values(), before);
        // Still open for a correction.
        TypeInto(f.txtPopPort, QStringLiteral("110"));
        TypeInto(f.txtProxyPort, QStringLiteral("81"));
        f.btnOk->click();
        QCOMPARE(s.accepted.count(), 1);
        QCOMPARE(f.Values().ProxyPort, 81);
        // The count is still one, so the corrected attempt raised no further message.
        QCOMPARE(dialogs.shown().size(), size_t(1));
    }

    // Only the length is limited while typing: 8080808 is cut to 80808, which the field holds
    // although it exceeds 65535. The range is checked when OK is pressed.
    void portFieldsTakeFiveCharacters()
    {
        ShownForm s(sample());
        QVERIFY(s.exposed);
        TypeInto(s.form.txtPopPort, QStringLiteral("1234567"));
        TypeInto(s.form.txtProxyPort, QStringLiteral("8080808"));
        QCOMPARE(s.form.txtPopPort->text(), QStringLiteral("12345"));
        QCOMPARE(s.form.txtProxyPort->text(), QStringLiteral("80808"));
    }

    void restoreDefault_data()
    {
        QTest::addColumn<int>("close");  // 0 Cancel button, 1 Escape key, 2 OK
        QTest::newRow("then Cancel") << 0;
        QTest::newRow("then Escape") << 1;
        QTest::newRow("then OK") << 2;
    }
    // Restoring the defaults changes only the two DNS fields on screen. Whether they take effect
    // depends on how the dialog is closed, so each row closes it differently and compares the
    // result.
    void restoreDefault()
    {
        QFETCH(int, close);
        const EmailSettings before = sample();
        ShownForm s(before);
        QVERIFY(s.exposed);
        TfrmEmailSettings &f = s.form;
        QTest::mouseClick(f.btnResetDNS, Qt::LeftButton);
        QCOMPARE(f.txtDNS1->text(), kDefault1);
        QCOMPARE(f.txtDNS2->text(), kDefault2);
        // The button must leave the POP settings alone; the host stands for them here, and the
        // comparison at the end covers the rest.
        QCOMPARE(f.txtPopHost->text(), before.PopHost);
        QVERIFY(f.isVisible());
        if (close == 0)
            QTest::mouseClick(f.btnCancel, Qt::LeftButton);
        else if (close == 1)
            QTest::keyClick(f.txtDNS1, Qt::Key_Escape);
        else
            QTest::keyClick(f.txtDNS1, Qt::Key_Return);
        QVERIFY(!f.isVisible());
        EmailSettings expected = before;
        // Only OK carries the defaults into Values(). After Cancel or Escape the expected settings
        // stay equal to those given, although the fields showed the defaults.
        if (close == 2) {
            QCOMPARE(s.accepted.count(), 1);
            expected.Dns1 = kDefault1;
            expected.Dns2 = kDefault2;
        } else {
            QCOMPARE(s.rejected.count(), 1);
            QCOMPARE(f.result(), int(QDialog::Rejected));
        }
        QCOMPARE(f.Values(), expected);
    }

    void okReturnsWhatWasTyped_data()
    {
        QTest::addColumn<bool>("untickPopAtTheEnd");
        QTest::newRow("boxes ticked") << false;
        QTest::newRow("POP unticked again, fields kept") << true;
    }
    // Fills in the dialog the way a first-time user would, starting with both boxes off. The
    // clicks come before the fields they unlock: POP before its host, name, password and port,
    // then proxy before its host and port.
    void okReturnsWhatWasTyped()
    {
        QFETCH(bool, untickPopAtTheEnd);
        ShownForm s(EmailSettingsStore::Load(), DefaultDns1(), DefaultDns2());
        QVERIFY(s.exposed);
        TfrmEmailSettings &f = s.form;
        TypeInto(f.txtDNS1, QStringLiteral("192.0.2.53"));
        // An emptied second DNS server has to come back empty, not be replaced by the default.
        TypeInto(f.txtDNS2, QString());
        ClickBox(f.chkUsePopSettings);
        TypeInto(f.txtPopHost, QStringLiteral("mail.example.org"));
        TypeInto(f.txtPopUserName, QStringLiteral("ann.smith"));
        TypeInto(f.txtPopPassword, QStringLiteral("p@ss word"));
        TypeInto(f.txtPopPort, QStringLiteral("1110"));
        ClickBox(f.chkUseProxy);
        TypeInto(f.txtProxyHost, QStringLiteral("proxy.example.org"));
        TypeInto(f.txtProxyPort, QStringLiteral("3128"));
        // The field shows mask characters while text() still returns the real password.
        QVERIFY(f.txtPopPassword->displayText() != f.txtPopPassword->text());
        if (untickPopAtTheEnd) {
            ClickBox(f.chkUsePopSettings);
            QVERIFY(enabledAsRuled(f, false, true));
            // The key goes to a DNS field because the proxy port is disabled once POP is unticked.
            // This row also covers the keypad's Enter, the other one the main Return key.
            QTest::keyClick(f.txtDNS1, Qt::Key_Enter);
        } else {
            QTest::keyClick(f.txtProxyPort, Qt::Key_Return);
        }
        QCOMPARE(s.accepted.count(), 1);
        // Starts from default-constructed settings, so members not set below, such as Relay, must
        // come back with their initial values.
        EmailSettings expected;
        expected.Dns1 = QStringLiteral("192.0.2.53");
        expected.Dns2 = QString();
        expected.PopHost = QStringLiteral("mail.example.org");
        expected.PopUserName = QStringLiteral("ann.smith");
        expected.PopPassword = QStringLiteral("p@ss word");
        expected.PopPort = 1110;
        expected.CheckMailBeforeSending = !untickPopAtTheEnd;
        expected.ProxyHost = QStringLiteral("proxy.example.org");
        expected.ProxyPort = 3128;
        // Holds in both rows: unticking POP disables the proxy box but does not clear it.
        expected.UseProxy = true;
        QCOMPARE(f.Values(), expected);
    }

    // A store written elsewhere may say "None"; OK keeps it rather than making it STARTTLS.
    void storedSecurityNoneIsKept_data()
    {
        QTest::addColumn<bool>("use");
        QTest::newRow("server in use") << true;
        QTest::newRow("server not in use") << false;
    }
    // Opens the form with None on port 25 and presses OK without touching anything. Both rows
    // matter, since a server not in use must keep its stored security too.
    void storedSecurityNoneIsKept()
    {
        QFETCH(bool, use);
        ScriptedDialogService dialogs;
        EmailSettings values = sample();
        values.Relay.Use = use;
        values.Relay.Host = QStringLiteral("mail.example.net");
        values.Relay.Port = 25;
        values.Relay.Security = RelaySecurity::None;
        ShownForm s(values);
        QVERIFY(s.exposed);
        QCOMPARE(s.form.cboRelaySecurity->currentText(), QStringLiteral("None (not encrypted)"));
        s.form.btnOk->click();
        QCOMPARE(s.accepted.count(), 1);
        QCOMPARE(s.form.Values().Relay, values.Relay);
        // None on port 25 must be accepted without a question.
        QVERIFY(dialogs.shown().empty());

        // Opened again without it, "None" is not offered.
        s.form.SetValues(sample(), kDefault1, kDefault2);
        // The list has to be rebuilt on each SetValues call: the None entry added for the earlier
        // values must be gone, leaving two choices.
        QCOMPARE(s.form.cboRelaySecurity->count(), 2);
    }

    // STARTTLS on 465 or SSL/TLS on 587 would only wait for a time-out: asked, No by default.
    void crossedSecurityAndPortAreAskedFor_data()
    {
        QTest::addColumn<bool>("use");
        QTest::addColumn<int>("security");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("keep");
        QTest::newRow("STARTTLS on 465, not kept") << true << int(RelaySecurity::StartTls) << 465 << true << false;
        QTest::newRow("STARTTLS on 465, kept") << true << int(RelaySecurity::StartTls) << 465 << true << true;
        QTest::newRow("SSL/TLS on 587, not kept") << true << int(RelaySecurity::SslTls) << 587 << true << false;
        QTest::newRow("STARTTLS on 587") << true << int(RelaySecurity::StartTls) << 587 << false << true;
        QTest::newRow("SSL/TLS on 465") << true << int(RelaySecurity::SslTls) << 465 << false << true;
        QTest::newRow("STARTTLS on 2525") << true << int(RelaySecurity::StartTls) << 2525 << false << true;
        QTest::newRow("server not in use") << false << int(RelaySecurity::StartTls) << 465 << false << true;
    }
    void crossedSecurityAndPortAreAskedFor()
    {
        QFETCH(bool, use);
        QFETCH(int, security);
        QFETCH(int, port);
        QFETCH(bool, asked);
        QFETCH(bool, keep);
        ScriptedDialogService dialogs;
        // Only the row that is asked and kept scripts a Yes. In the other asked rows no answer is
        // supplied, and the dialog must then stay open.
        if (asked && keep)
            dialogs.answerButton(DialogButton::Yes);
        EmailSettings values = sample();
        values.Relay.Use = use;
        values.Relay.Host = QStringLiteral("mail.example.net");
        values.Relay.Security = RelaySecurity(security);
        values.Relay.Port = quint16(port);
        ShownForm s(values);
        QVERIFY(s.exposed);
        s.form.btnOk->click();
        QCOMPARE(dialogs.shown().size(), size_t(asked ? 1 : 0));
        if (asked) {
            const auto &box = dialogs.shown().front();
            QCOMPARE(box.icon, DialogIcon::Warning);
            QCOMPARE(box.enterButton(), DialogButton::No);
            // The warning must name the port in question, for example "port 465"; on failure the
            // full text is printed.
            QVERIFY2(box.text.contains(QStringLiteral("port %1").arg(port)), qPrintable(box.text));
        }
        QCOMPARE(s.accepted.count(), keep ? 1 : 0);
        if (keep) {
            QCOMPARE(s.form.Values().Relay.Port, quint16(port));
            QCOMPARE(s.form.Values().Relay.Security, RelaySecurity(security));
        } else {
            QVERIFY(s.form.isVisible());
            // After a refusal the cursor belongs in the port field, ready for the correction.
            QVERIFY(s.form.txtRelayPort->hasFocus());
        }
    }

    // Nothing clipped or overlapping, and the note is readable without scrolling, at
    // whatever scale the run uses (QT_SCALE_FACTOR). With QVZIP_SHOTS_DIR set the
    // dialog is also saved as a picture there, to be looked at.
    void layoutFitsItsTexts()
    {
        ShownForm s(sample());
        QVERIFY(s.exposed);
        TfrmEmailSettings &f = s.form;
        // A maximum of 0 means the scroll bar has nowhere to go, so the whole note fits in its
        // box.
        QCOMPARE(f.Memo1->verticalScrollBar()->maximum(), 0);
        QCOMPARE(f.Memo1->horizontalScrollBar()->maximum(), 0);
        // Each line of the note on a row of its own.
        for (QTextBlock line = f.Memo1->document()->begin(); line.isValid(); line = line.next())
            QVERIFY2(line.layout()->lineCount() == 1, qPrintable(line.text()));
        // Finds children at any depth, including the inner widgets Qt creates itself, which is why
        // the loop skips scroll bars and the note's own children.
        const QList<QWidget *> widgets = f.findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!w->isVisible() || w->inherits("QScrollBar") || w->parentWidget() == f.Memo1
                || w->inherits("QWidgetLineControl"))
                continue;
            const QSize need = w->minimumSizeHint();
            QVERIFY2(w->width() >= need.width() && w->height() >= need.height(), qPrintable(w->objectName()));
            // geometry() is in the parent's coordinates and rect() starts at 0,0 in the same
            // system, so each widget is measured against its direct parent and not against the
            // dialog.
            QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
            for (QWidget *other : widgets) {
                // Only siblings are compared, because geometries under different parents use
                // different origins. A widget inside a group box would otherwise seem to overlap
                // unrelated ones.
                if (other != w && other->parentWidget() == w->parentWidget() && other->isVisible()
                    && !other->inherits("QScrollBar") && w->parentWidget() != f.Memo1)
                    QVERIFY2(!w->geometry().intersects(other->geometry()),
                             qPrintable(w->objectName() + QStringLiteral(" overlaps ") + other->objectName()));
            }
        }
        const QString shots = qEnvironmentVariable("QVZIP_SHOTS_DIR");
        if (!shots.isEmpty()) {
            QVERIFY(QDir().mkpath(shots));
            // The scale becomes part of the file name, so runs at different scales can share a
            // folder without overwriting each other's pictures.
            const QString scale = QString::number(f.devicePixelRatioF());
            QVERIFY(f.grab().save(QDir(shots).filePath(QStringLiteral("emailsettings-%1.png").arg(scale))));
            // sample() has POP ticked, so this click turns it off and the second picture shows the
            // disabled fields.
            ClickBox(f.chkUsePopSettings);
            QVERIFY(f.grab().save(QDir(shots).filePath(QStringLiteral("emailsettings-%1-pop-off.png").arg(scale))));
        }
    }
};

QVZIP_WIDGET_TEST_MAIN(TestEmailSettingsForm)

#include "tst_emailsettingsform.moc"
