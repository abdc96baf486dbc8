/*
 * Drives the FTP server profile dialog, TServerFrm, with real key presses and mouse clicks, both
 * on its own and through EditServerProfile() and AskReLogin(). The direct tests build a form, show
 * it active and inspect its widgets. The modal tests first queue a lambda with
 * ScriptedDialogService; it acts as the user while the call is running, and the test then checks
 * the return value, the messages, the combo box, CurrentProfile() and the stored settings. The
 * lambdas return negative numbers when an expectation inside the dialog fails, which cannot be
 * confused with QDialog::Rejected (0) or QDialog::Accepted (1). The settings store and
 * CurrentProfile() outlive a single test, so both are reset before each one.
 */
#include "Profile.h"
#include "ScriptedDialogService.h"
#include "WidgetTestKit.h"
#include "Servers.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qvzip;
using namespace qvzip::test;
using test::ScriptedDialogService;

namespace {

// Names the store that init() empties and whose file cancelSavesNothing() compares byte for byte.
const QString kFtp = QStringLiteral("FTP");

// Collects the texts in index order, so one QCOMPARE covers the order, the spelling and any
// duplicates in the box.
QStringList items(const QComboBox &box)
{
    QStringList list;
    for (int i = 0; i < box.count(); ++i)
        list << box.itemText(i);
    return list;
}

// Loads into a fresh TProfile instead of looking at CurrentProfile(), so a comparison shows what
// reached the settings and not what is merely in memory.
TProfile stored(const QString &name)
{
    TProfile p;
    p.Load(name);
    return p;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with init() called before each row. Rows therefore
// cannot rely on profiles saved by earlier rows.
class TestServerFrm : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        SettingsStore store(kFtp);
        store.deleteKey(QString());
        // A failure here makes Qt Test skip the test function, so no test goes on with profiles
        // left in the store.
        QVERIFY(store.sync());
        // CurrentProfile() hands out one shared object, which would otherwise carry the last
        // test's host and user into the next one.
        CurrentProfile().Clear();
    }

    // Pins the defaults of a default-constructed TProfile as the form shows them: name "Untitled",
    // port 21, passive mode on, TLS and proxy off.
    void editorShowsANewProfile()
    {
        TServerFrm f;
        f.SetProfile(TProfile());
        QVERIFY(ShowActive(f));
        QCOMPARE(f.windowTitle(), QStringLiteral("Server Profile"));
        // Tag is 0 for the profile editor and 1 for the login prompt, as reLoginPrompt() checks.
        // The two panels checked next are alternatives: one is shown and the other hidden.
        QCOMPARE(f.Tag(), 0);
        QVERIFY(f.pnlProfiles->isVisible());
        QVERIFY(!f.pnlLogIn->isVisible());
        QCOMPARE(f.txtProfileName->text(), QStringLiteral("Untitled"));
        QCOMPARE(f.txtPort->text(), QStringLiteral("21"));
        QVERIFY(f.chkPassiveMode->isChecked());
        QVERIFY(!f.chkUseProxyServer->isChecked());
        QVERIFY(!f.txtProxyServer->isEnabled());
        QVERIFY(!f.lblProxy->isEnabled());
        QVERIFY(!f.chkUseTLS->isChecked());
        QVERIFY(f.lblTLSNote->isVisible());
        QCOMPARE(f.lblTLSNote->text(), QStringLiteral("Plain FTP sends the password in the clear."));
        QCOMPARE(f.txtPassword->echoMode(), QLineEdit::Password);
        QVERIFY(f.btnOk->isDefault());
        // The ampersand marks the Alt shortcut, so its position matters as much as the wording.
        // "P&ort" uses O because "&Password" already takes P, and the proxy label and its check
        // box share X.
        const QList<std::pair<QLabel *, QString>> labels{
            {f.lblProfileName, QStringLiteral("&Name of the Server Profile")},
            {f.lblUserName, QStringLiteral("&Username (This is your login name)")},
            {f.lblPassword, QStringLiteral("&Password")},
            {f.lblPort, QStringLiteral("P&ort")},
            {f.lblHostDirName, QStringLiteral("Initial Remote &Directory eg. public_html")},
            {f.lblProxy, QStringLiteral("Pro&xy Server:")},
        };
        for (const auto &[l, text] : labels)
            QCOMPARE(l->text(), text);
        // Only the beginning is compared, so the example address after "eg." may change without
        // breaking the test.
        QVERIFY(f.lblHostName->text().startsWith(QStringLiteral("Web &Server Address eg. ")));
        // A label's shortcut moves the focus to its buddy; without one, Alt+S would lead nowhere.
        QCOMPARE(f.lblHostName->buddy(), f.txtHostName);
        QCOMPARE(f.chkUseTLS->text(), QStringLiteral("Use &TLS (FTPS)"));
        QCOMPARE(f.chkUseProxyServer->text(), QStringLiteral("Use Pro&xy Server"));
        QCOMPARE(f.chkPassiveMode->text(), QStringLiteral("Passive &Mode"));
    }

    void tabOrder()
    {
        TServerFrm f;
        QVERIFY(ShowActive(f));
        f.txtProfileName->setFocus(Qt::MouseFocusReason);
        // Twelve Tab presses go once round the form and end where they began, which also checks
        // the wrap-around. txtProxyServer is missing from the list because Tab skips a disabled
        // field, and the proxy box starts unchecked.
        const QList<QWidget *> order{f.txtUserName,    f.txtPassword,       f.cboProtocol, f.txtHostName, f.txtPort,
                                     f.txtHostDirName, f.chkPassiveMode,    f.chkUseTLS,   f.chkUseProxyServer,
                                     f.btnOk,          f.Button2,           f.txtProfileName};
        for (QWidget *next : order) {
            // The key goes to whichever widget has the focus now, so each step builds on the one
            // before; QCOMPARE ends the test at the first wrong stop.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // With the box checked the proxy field is enabled and must come directly after it. The
        // focus is put back on the box first, so the step does not depend on where the click left
        // it.
        ClickBox(f.chkUseProxyServer);
        f.chkUseProxyServer->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(f.chkUseProxyServer, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.txtProxyServer);
    }

    void keyFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("colon and asterisk dropped") << "a:b*c" << "abc";
        QTest::newRow("space kept") << "My Site" << "My Site";
        // Eight keys are refused between x and y: the double quote, asterisk, slash, colon,
        // less-than, greater-than, question mark and backslash.
        QTest::newRow("every refused key") << "x\"*/:<>?\\y" << "xy";
        // The vertical bar gets past the key filter. It is refused later, by the check made when
        // the name field is left; see the "vertical bar" row of nameCheckWhenLeft_data().
        QTest::newRow("other punctuation kept") << "a.b-c_(d)|" << "a.b-c_(d)|";
    }
    void keyFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TServerFrm f;
        QVERIFY(ShowActive(f));
        // The text is typed key by key, since the filter under test acts on key presses.
        TypeInto(f.txtProfileName, typed);
        QCOMPARE(f.txtProfileName->text(), shown);
    }

    void nameCheckWhenLeft_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("new name") << "Office" << "";
        // The comparison ignores case, so "HOME" clashes with the listed "Home", but the message
        // quotes the name as it was typed.
        QTest::newRow("stored, other case") << "HOME"
                                            << "The server profile name \"HOME\" already exists. Please select another name.";
        QTest::newRow("stored") << "Work" << "The server profile name \"Work\" already exists. Please select another name.";
        QTest::newRow("vertical bar") << "a|b" << RefusedNameMessage(QStringLiteral("profile"));
    }
    void nameCheckWhenLeft()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        ScriptedDialogService service;
        // The form is given only a pointer to this list. It is declared before the form, so it is
        // destroyed after it and the pointer stays valid for the form's whole life.
        const QStringList names{QStringLiteral("Home"), QStringLiteral("Work")};
        TServerFrm f;
        // Setting this pointer turns the name check on; editingDoesNotCheckTheName() leaves it
        // unset and sees no check.
        f.ExistingNames = &names;
        QVERIFY(ShowActive(f));
        TypeInto(f.txtProfileName, typed);
        QTest::keyClick(f.txtProfileName, Qt::Key_Tab);
        if (message.isEmpty()) {
            QCOMPARE(service.shown().size(), size_t(0));
            QCOMPARE(f.txtProfileName->text(), typed);
            QCOMPARE(QApplication::focusWidget(), f.txtUserName);
        } else {
            // Comparing the whole list also proves that the message appeared once only, although
            // the focus moves away from the field and back again.
            QCOMPARE(service.messageTexts(), QStringList{message});
            QCOMPARE(service.shown().front().icon, DialogIcon::Information);
            QCOMPARE(service.shown().front().buttons, DialogButtons(DialogButton::Ok));
            // A refused name is erased and the focus returns to the field, so the Tab press does
            // not get the user past it.
            QCOMPARE(f.txtProfileName->text(), QString());
            QCOMPARE(QApplication::focusWidget(), f.txtProfileName);
        }
    }

    // Uses the same "a|b" that nameCheckWhenLeft() sees refused. Without a list of names, leaving
    // the field neither shows a message nor erases the text.
    void editingDoesNotCheckTheName()
    {
        ScriptedDialogService service;
        TServerFrm f;  // no ExistingNames
        QVERIFY(ShowActive(f));
        TypeInto(f.txtProfileName, QStringLiteral("a|b"));
        QTest::keyClick(f.txtProfileName, Qt::Key_Tab);
        QCOMPARE(service.shown().size(), size_t(0));
        QCOMPARE(f.txtProfileName->text(), QStringLiteral("a|b"));
    }

    void proxyBoxEnablesItsField()
    {
        TServerFrm f;
        QVERIFY(ShowActive(f));
        // The field shows its state by its background: the window colour while disabled, the
        // normal base colour while enabled. The Active colour group is named in each lookup, so
        // the result does not depend on which window is active at that moment.
        const QColor window = f.palette().color(QPalette::Active, QPalette::Window);
        const QColor base = f.palette().color(QPalette::Active, QPalette::Base);
        QCOMPARE(f.txtProxyServer->palette().color(QPalette::Active, QPalette::Base), window);
        ClickBox(f.chkUseProxyServer);
        QVERIFY(f.chkUseProxyServer->isChecked());
        QVERIFY(f.txtProxyServer->isEnabled());
        QVERIFY(f.lblProxy->isEnabled());
        QCOMPARE(f.txtProxyServer->palette().color(QPalette::Active, QPalette::Base), base);
        TypeInto(f.txtProxyServer, QStringLiteral("proxy.example.net"));
        // Unchecking the box disables the field but keeps its text, so checking it again brings
        // the old proxy back.
        ClickBox(f.chkUseProxyServer);
        QVERIFY(!f.txtProxyServer->isEnabled());
        QVERIFY(!f.lblProxy->isEnabled());
        QCOMPARE(f.txtProxyServer->palette().color(QPalette::Active, QPalette::Base), window);
        QCOMPARE(f.txtProxyServer->text(), QStringLiteral("proxy.example.net"));
        TProfile p;
        f.CopyTo(p);
        QCOMPARE(p.ProxyServer, QStringLiteral("proxy.example.net"));  // copied either way
        QCOMPARE(p.UseProxyServer, false);
    }

    void trustedCertificateStaysWithItsServer_data()
    {
        // Holds the object name that findChild() looks up, so the widgets' object names must match
        // these strings.
        QTest::addColumn<QString>("field");  // what the user changes, or nothing
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("user name") << "txtUserName" << true;
        QTest::newRow("folder") << "txtHostDirName" << true;
        // A stored certificate belongs to one host and port. Changing either drops it, while the
        // user name and the folder do not affect it.
        QTest::newRow("host") << "txtHostName" << false;
        QTest::newRow("port") << "txtPort" << false;
    }

    void trustedCertificateStaysWithItsServer()
    {
        QFETCH(QString, field);
        QFETCH(bool, kept);
        // The same profile goes into the form and receives the result, so CopyTo() writes over an
        // object that still holds the old host and certificate. In the "host" row
        // "ftp.example.net" becomes "2121" and the certificate must end up empty; in the "user
        // name" row "AB:CD" must survive.
        TProfile p;
        p.HostName = QStringLiteral("ftp.example.net");
        p.TrustedCertificate = QStringLiteral("AB:CD");
        TServerFrm f;
        f.SetProfile(p);
        // The one value "2121" serves every row because it differs from the host and from the
        // default port "21". The empty field name of the first row leaves the form untouched.
        if (!field.isEmpty())
            f.findChild<QLineEdit *>(field)->setText(QStringLiteral("2121"));
        f.CopyTo(p);
        QCOMPARE(p.TrustedCertificate, kept ? QStringLiteral("AB:CD") : QString());
    }

    void profileWithProxyOpensWithTheFieldEnabled()
    {
        TProfile p;
        p.UseProxyServer = true;
        p.ProxyServer = QStringLiteral("proxy.example.net");
        TServerFrm f;
        // No click takes place here, so SetProfile() itself has to bring the field and its label
        // in line with the check box.
        f.SetProfile(p);
        QVERIFY(f.txtProxyServer->isEnabled());
        QVERIFY(f.lblProxy->isEnabled());
    }

    void okAndCancel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closed");
        // The value -1 stands in rows where the dialog stays open; it is never compared, because
        // the result is read only when closed is true.
        QTest::addColumn<int>("result");
        QTest::newRow("OK with a name") << "Site" << "ok" << true << int(QDialog::Accepted);
        QTest::newRow("Enter with a name") << "Site" << "enter" << true << int(QDialog::Accepted);
        QTest::newRow("OK without a name stays") << "" << "ok" << false << -1;
        QTest::newRow("Enter without a name stays") << "" << "enter" << false << -1;
        QTest::newRow("Cancel") << "" << "cancel" << true << int(QDialog::Rejected);
        QTest::newRow("Escape") << "Site" << "escape" << true << int(QDialog::Rejected);
    }
    void okAndCancel()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(bool, closed);
        QFETCH(int, result);
        ScriptedDialogService service;
        TServerFrm f;
        QVERIFY(ShowActive(f));
        // The spy has to exist before the click or key press, since a signal emitted earlier would
        // not be recorded.
        QSignalSpy finished(&f, &QDialog::finished);
        // TypeInto() replaces what the field holds, so the rows with an empty name really leave it
        // empty.
        TypeInto(f.txtProfileName, name);
        if (how == QLatin1String("ok"))
            QTest::mouseClick(f.btnOk, Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(f.Button2, Qt::LeftButton);
        else if (how == QLatin1String("enter"))
            QTest::keyClick(f.txtProfileName, Qt::Key_Return);
        else
            QTest::keyClick(f.txtProfileName, Qt::Key_Escape);
        QCOMPARE(f.isVisible(), !closed);
        // A refused OK must not emit finished() at all, and a closing dialog must emit it exactly
        // once. The signal's argument is the result code compared next.
        QCOMPARE(finished.size(), closed ? 1 : 0);
        if (closed)
            QCOMPARE(finished.front().front().toInt(), result);
        // ExistingNames is not set here. An empty name just keeps the dialog open, without an
        // explanation.
        QCOMPARE(service.shown().size(), size_t(0));  // no message either way
    }

    void reLoginPrompt_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("changed") << "jsmith2" << "n3w-pass";
        // Empty entries are accepted in the login prompt, unlike an empty profile name in the
        // editor.
        QTest::newRow("both emptied") << "" << "";
    }
    void reLoginPrompt()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        ScriptedDialogService service;
        // This runs while AskReLogin() is waiting for its dialog. It captures by reference, which
        // is fine because the call returns before user and password go out of scope.
        service.answerModal([&](QDialog &d) {
            auto &f = static_cast<TServerFrm &>(d);
            if (!ShowActive(f))
                return -1;
            // One condition covers the opening state: login mode, only the login panel visible,
            // the focus in the user field, the old values filled in and the password masked. The
            // form must also be narrower than 363.
            if (f.Tag() != 1 || f.pnlProfiles->isVisible() || !f.pnlLogIn->isVisible()
                || QApplication::focusWidget() != f.txtUserLogIn || f.txtUserLogIn->text() != QLatin1String("jsmith")
                || f.txtPassLogIn->text() != QLatin1String("old") || f.txtPassLogIn->echoMode() != QLineEdit::Password
                || f.lblUserLogIn->text() != QLatin1String("&Username (This is your login name)")
                || f.lblPassLogIn->text() != QLatin1String("&Password") || f.width() >= 363)
                return -2;
            TypeInto(f.txtUserLogIn, user);
            TypeInto(f.txtPassLogIn, password);
            QTest::mouseClick(f.btnOk, Qt::LeftButton);
            return f.isVisible() ? -3 : f.result();
        });
        // Both strings go in as the initial field contents and come back with what was typed if
        // the user accepts.
        QString u = QStringLiteral("jsmith");
        QString p = QStringLiteral("old");
        QVERIFY(AskReLogin(nullptr, u, p));
        // Nothing left in the queue proves that the dialog was really shown and the lambda used.
        QVERIFY(service.pendingAnswers() == 0);
        QCOMPARE(service.shown().front().caption, QStringLiteral("Re-enter Username and Password"));
        QCOMPARE(u, user);
        QCOMPARE(p, password);

        // In the second round Escape is pressed. The strings must keep the values from the first
        // round, and the call must report false.
        service.answerModal([](QDialog &d) {
            QTest::keyClick(&d, Qt::Key_Escape);
            return d.result();
        });
        QVERIFY(!AskReLogin(nullptr, u, p));
        QCOMPARE(u, user);
        QCOMPARE(p, password);
    }

    // The prompt says why it appeared: the server's reply, as plain text, above the fields.
    void reLoginShowsTheReason_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << "" << "";
        QTest::newRow("a reply") << "530 Login incorrect." << "530 Login incorrect.";
        // CR LF pairs become single line feeds, and the line end after the last line is dropped.
        QTest::newRow("several lines") << "530-Sorry\r\n530 Try again\r\n" << "530-Sorry\n530 Try again";
        QTest::newRow("markup stays text") << "530 <b>no</b> <img src=x>" << "530 <b>no</b> <img src=x>";
        // The escape character and the tab each become one space, while the printable "[2J" after
        // the escape stays.
        QTest::newRow("control characters") << "530 a\x1b[2Jb\tc" << "530 a [2Jb c";
        // Eighty letters without a space do not fit on one line. The label gets invisible break
        // points, which the test removes before comparing, so the text itself must be unchanged.
        QTest::newRow("long words") << "530 " + QString(80, u'y') + " z" << "530 " + QString(80, u'y') + " z";
        // The limit works out at 240 characters plus an ellipsis: "530 " takes 4 and leaves room
        // for 236 of the 600 letters.
        QTest::newRow("long reply cut") << "530 " + QString(600, u'x') << "530 " + QString(236, u'x') + QChar(0x2026);
    }
    void reLoginShowsTheReason()
    {
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        ScriptedDialogService service;
        // These starting values differ from what is expected, so a lambda that never ran is not
        // mistaken for an empty reason or for a label in plain text format.
        QString seen = QStringLiteral("<not run>");
        bool visible = false;
        bool above = false;
        Qt::TextFormat format = Qt::AutoText;
        service.answerModal([&](QDialog &d) {
            auto &f = static_cast<TServerFrm &>(d);
            if (!ShowActive(f))
                return -1;
            seen = f.lblReason->text().remove(QChar(0x200b));  // where a long word may break
            visible = f.lblReason->isVisible();
            format = f.lblReason->textFormat();
            above = f.lblReason->geometry().bottom() < f.lblUserLogIn->geometry().top();
            // The whole reason fits in the window.
            if (visible && f.lblReason->height() < f.lblReason->heightForWidth(f.lblReason->width()))
                return -2;
            // Lays the text out again at the label's width with practically unlimited height. Word
            // wrap cannot split a word that has no break point, so such a word would make the
            // rectangle wider than the label and be cut off on screen.
            const QRect needed = f.lblReason->fontMetrics().boundingRect(QRect(0, 0, f.lblReason->width(), 100000),
                                                                         Qt::TextWordWrap, f.lblReason->text());
            if (visible && needed.width() > f.lblReason->width())
                return -3;
            // No button is pressed: the test only looks at the prompt and hands back a rejection,
            // hence the negated AskReLogin() below.
            return int(QDialog::Rejected);
        });
        QString u = QStringLiteral("jsmith");
        QString p = QStringLiteral("old");
        QVERIFY(!AskReLogin(nullptr, u, p, reason));
        QCOMPARE(seen, shown);
        QCOMPARE(visible, !shown.isEmpty());
        QCOMPARE(format, Qt::PlainText);
        if (visible)
            QVERIFY(above);
    }

    // The title bar has room for the whole title, at any scale (run with QT_SCALE_FACTOR).
    void reLoginTitleIsNotClipped()
    {
        TServerFrm f;
        f.SetReLogin(QStringLiteral("jsmith"), QStringLiteral("secret"), QStringLiteral("530 Login incorrect."));
        QVERIFY(ShowActive(f));
        QFont bold = f.font();
        bold.setBold(true);
        // The title is measured in the form's own font set to bold. If it measured 230, the form
        // would have to be at least 350 wide; the next check keeps the width under 463.
        QVERIFY2(f.width() >= QFontMetrics(bold).horizontalAdvance(f.windowTitle()) + 120,
                 qPrintable(QStringLiteral("width %1").arg(f.width())));
        QVERIFY(f.width() < 363 + 100);
    }

    void addingSavesAndAppends()
    {
        ScriptedDialogService service;
        QComboBox box;
        box.addItems({QStringLiteral("Home"), QStringLiteral("Work")});
        box.setCurrentIndex(0);
        // Adding has to start from an empty profile and not from the current one. The lambda
        // checks that this host does not turn up in the form.
        CurrentProfile().HostName = QStringLiteral("left over");
        service.answerModal([](QDialog &d) {
            auto &f = static_cast<TServerFrm &>(d);
            if (!ShowActive(f) || QApplication::focusWidget() != f.txtProfileName
                || f.txtProfileName->text() != QLatin1String("Untitled") || !f.txtHostName->text().isEmpty())
                return -1;
            TypeInto(f.txtProfileName, QStringLiteral("New Site"));
            // Leaving the field runs the name check, which "New Site" passes, and puts the focus
            // in txtUserName, where the next keys are sent.
            QTest::keyClick(f.txtProfileName, Qt::Key_Tab);
            QTest::keyClicks(f.txtUserName, QStringLiteral("jsmith"));
            TypeInto(f.txtPassword, QStringLiteral("s3cret"));
            TypeInto(f.txtHostName, QStringLiteral("ftp.example.net"));
            TypeInto(f.txtPort, QStringLiteral("2121"));
            TypeInto(f.txtHostDirName, QStringLiteral("public_html"));
            // Each click flips a default: passive mode goes off, TLS and the proxy go on. The
            // proxy box must be clicked before its field is filled, because a disabled field takes
            // no keys.
            ClickBox(f.chkPassiveMode);
            ClickBox(f.chkUseTLS);
            ClickBox(f.chkUseProxyServer);
            TypeInto(f.txtProxyServer, QStringLiteral("proxy.example.net"));
            QTest::mouseClick(f.btnOk, Qt::LeftButton);
            return f.result();
        });
        QVERIFY(EditServerProfile(nullptr, box, true));
        QCOMPARE(service.messageTexts(), QStringList());
        QCOMPARE(items(box), (QStringList{QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("New Site")}));
        QCOMPARE(box.currentIndex(), 2);
        // Fields not set here keep the defaults of TProfile. The whole object is compared twice,
        // with the profile in memory and with the one read back from the settings.
        TProfile expected;
        expected.Name = QStringLiteral("New Site");
        expected.UserName = QStringLiteral("jsmith");
        expected.Password = QStringLiteral("s3cret");
        expected.HostName = QStringLiteral("ftp.example.net");
        expected.Port = QStringLiteral("2121");
        expected.HostDirName = QStringLiteral("public_html");
        expected.PassiveMode = false;
        expected.UseTLS = true;
        expected.UseProxyServer = true;
        expected.ProxyServer = QStringLiteral("proxy.example.net");
        QCOMPARE(CurrentProfile(), expected);
        QCOMPARE(stored(QStringLiteral("New Site")), expected);
    }

    // Enter in the name field skips the check made when the field is left: OK on a
    // stored name asks before that profile is replaced, and No keeps the editor open.
    void addingAStoredNameWithEnterAsks_data()
    {
        QTest::addColumn<DialogButton>("answer");
        QTest::addColumn<QString>("storedHost");
        QTest::newRow("Yes replaces") << DialogButton::Yes << "new.example.net";
        QTest::newRow("No keeps the editor open") << DialogButton::No << "old.example.net";
    }
    void addingAStoredNameWithEnterAsks()
    {
        QFETCH(DialogButton, answer);
        QFETCH(QString, storedHost);
        // Saved as "Home", while the lambda types "home": the clash must be found in spite of the
        // different case.
        TProfile old;
        old.HostName = QStringLiteral("old.example.net");
        QVERIFY(old.Save(QStringLiteral("Home")));
        ScriptedDialogService service;
        QComboBox box;
        box.addItems({QStringLiteral("Home"), QStringLiteral("Work")});
        box.setCurrentIndex(1);
        const bool replace = answer == DialogButton::Yes;
        service.answerModal([replace](QDialog &d) {
            auto &f = static_cast<TServerFrm &>(d);
            if (!ShowActive(f))
                return -1;
            TypeInto(f.txtHostName, QStringLiteral("new.example.net"));
            TypeInto(f.txtProfileName, QStringLiteral("home"));
            QTest::keyClick(f.txtProfileName, Qt::Key_Return);
            // Yes has to close the editor and No has to leave it open, so visible together with
            // replace, or hidden without it, is the wrong outcome.
            if (f.isVisible() == replace)
                return -2;
            if (!replace) {
                // After No the typed name stays in the field, ready to be changed. The check made
                // on leaving the field, by contrast, erases a refused name.
                if (QApplication::focusWidget() != f.txtProfileName || f.txtProfileName->text() != QLatin1String("home"))
                    return -3;
                QTest::keyClick(&f, Qt::Key_Escape);
            }
            return f.result();
        });
        // The question appears while the editor's lambda is still running, so its answer is queued
        // after the editor and before EditServerProfile() starts.
        service.answerButton(answer);
        QCOMPARE(EditServerProfile(nullptr, box, true), replace);
        QCOMPARE(service.messageTexts(),
                 QStringList{"The server profile \"home\" already exists. Do you want to replace it?"});
        QCOMPARE(service.shown().back().icon, DialogIcon::Question);
        QCOMPARE(service.shown().back().buttons, DialogButtons(DialogButton::Yes | DialogButton::No));
        // No is the button that Enter triggers, so pressing Enter once more does not replace a
        // stored profile.
        QCOMPARE(service.shown().back().enterButton(), DialogButton::No);
        QCOMPARE(items(box), (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));
        QCOMPARE(box.currentIndex(), 1);
        QStringList names;
        LoadProfileNames(names);
        // "Work" is only an entry in the box and was never saved. Whatever the answer, the store
        // holds one profile under its first spelling, with no second entry "home".
        QCOMPARE(names, QStringList{QStringLiteral("Home")});
        QCOMPARE(stored(QStringLiteral("Home")).HostName, storedHost);
    }

    // Renaming onto another stored profile's name replaces it only when the user says
    // so, and the box then lists the name once.
    void editingRenamesTheSelectedItem_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<DialogButton>("answer");  // None: no question expected
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("homeHost");
        // Item 1, "Work", takes the name "Home" and the old "Home" at index 0 goes away, so the
        // selected item moves from 1 to 0. In the next row the removed entry lies after the
        // selected one, which therefore stays at 1.
        QTest::newRow("onto another, Yes") << "Home" << DialogButton::Yes << QStringList{"Home", "Away"} << 0
                                           << "ftp2.example.net";
        QTest::newRow("onto another in other case, Yes") << "AWAY" << DialogButton::Yes << QStringList{"Home", "AWAY"}
                                                         << 1 << "home.example.net";
        QTest::newRow("onto another, No, then a free name")
            << "Home" << DialogButton::No << QStringList{"Home", "Office", "Away"} << 1 << "home.example.net";
        QTest::newRow("a free name") << "Office" << DialogButton::None << QStringList{"Home", "Office", "Away"} << 1
                                     << "home.example.net";
        // A new spelling of the profile's own name is not a clash with another profile, so no
        // question is expected.
        QTest::newRow("its own name in other case") << "WORK" << DialogButton::None
                                                    << QStringList{"Home", "WORK", "Away"} << 1 << "home.example.net";
    }
    void editingRenamesTheSelectedItem()
    {
        QFETCH(QString, typed);
        QFETCH(DialogButton, answer);
        QFETCH(QStringList, listed);
        QFETCH(int, selected);
        QFETCH(QString, homeHost);
        // Each stored profile gets a host made from its name, such as "home.example.net", so the
        // final checks can tell whether "Home" was overwritten.
        for (const char *name : {"Home", "Away"}) {
            TProfile other;
            other.HostName = QString::fromLatin1(name).toLower() + QStringLiteral(".example.net");
            QVERIFY(other.Save(QLatin1String(name)));
        }
        TProfile p;
        p.UserName = QStringLiteral("jsmith");
        p.HostName = QStringLiteral("ftp.example.net");
        QVERIFY(p.Save(QStringLiteral("Work")));
        // When editing, the form is filled from CurrentProfile(), so the selected profile has to
        // be loaded before the call. The lambda checks for "Work" and "jsmith".
        CurrentProfile().Load(QStringLiteral("Work"));
        ScriptedDialogService service;
        QComboBox box;
        box.addItems({QStringLiteral("Home"), QStringLiteral("Work"), QStringLiteral("Away")});
        box.setCurrentIndex(1);
        const bool refused = answer == DialogButton::No;
        service.answerModal([typed, refused](QDialog &d) {
            auto &f = static_cast<TServerFrm &>(d);
            // Editing starts in the user name field, whereas adding starts in the profile name
            // field.
            if (!ShowActive(f) || QApplication::focusWidget() != f.txtUserName
                || f.txtProfileName->text() != QLatin1String("Work") || f.txtUserName->text() != QLatin1String("jsmith"))
                return -1;
            TypeInto(f.txtProfileName, typed);  // not checked when left while editing
            QTest::keyClick(f.txtProfileName, Qt::Key_Tab);
            TypeInto(f.txtHostName, QStringLiteral("ftp2.example.net"));
            QTest::mouseClick(f.btnOk, Qt::LeftButton);
            // After No the editor must still be open with the focus on the name. The second OK,
            // with the free name "Office", must go through without another question, as only one
            // answer is queued.
            if (refused) {
                if (!f.isVisible() || QApplication::focusWidget() != f.txtProfileName)
                    return -2;
                TypeInto(f.txtProfileName, QStringLiteral("Office"));
                QTest::mouseClick(f.btnOk, Qt::LeftButton);
            }
            return f.result();
        });
        if (answer != DialogButton::None)
            service.answerButton(answer);
        QVERIFY(EditServerProfile(nullptr, box, false));
        // Together with the queued button this proves that the question was asked in the rows that
        // expect it.
        QCOMPARE(service.pendingAnswers(), 0);
        if (answer == DialogButton::None) {
            QCOMPARE(service.messageTexts(), QStringList());
        } else {
            QCOMPARE(service.messageTexts(),
                     QStringList{QStringLiteral("The server profile \"%1\" already exists. Do you want to replace it?")
                                     .arg(typed)});
            QCOMPARE(service.shown().back().enterButton(), DialogButton::No);
        }
        QCOMPARE(items(box), listed);
        QCOMPARE(box.currentIndex(), selected);
        QCOMPARE(stored(listed.at(selected)).HostName, QStringLiteral("ftp2.example.net"));
        QCOMPARE(stored(QStringLiteral("Home")).HostName, homeHost);
        // Renaming stores a profile under the new name and leaves the old one with its old host.
        // The row "WORK" is left out because there both spellings mean the same profile.
        if (typed.compare(QLatin1String("work"), Qt::CaseInsensitive) != 0)
            QCOMPARE(stored(QStringLiteral("Work")).HostName, QStringLiteral("ftp.example.net"));  // still stored
    }

    void cancelSavesNothing_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::newRow("adding") << true;
        QTest::newRow("editing") << false;
    }
    void cancelSavesNothing()
    {
        QFETCH(bool, adding);
        TProfile p;
        p.HostName = QStringLiteral("ftp.example.net");
        QVERIFY(p.Save(QStringLiteral("Home")));
        CurrentProfile().Load(QStringLiteral("Home"));
        // Reads the settings file afresh on each call, through a new store object that is used
        // only to find its name.
        const auto fileBytes = [] {
            QFile file(SettingsStore(kFtp).fileName());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Taken after the profile is saved, so the only later writes it can reveal are those made
        // by the cancelled dialog.
        const QByteArray before = fileBytes();
        ScriptedDialogService service;
        QComboBox box;
        box.addItem(QStringLiteral("Home"));
        service.answerModal([](QDialog &d) {
            auto &f = static_cast<TServerFrm &>(d);
            if (!ShowActive(f))
                return -1;
            TypeInto(f.txtProfileName, QStringLiteral("Other"));
            TypeInto(f.txtHostName, QStringLiteral("changed.example.net"));
            QTest::mouseClick(f.Button2, Qt::LeftButton);
            return f.result();
        });
        QVERIFY(!EditServerProfile(nullptr, box, adding));
        QCOMPARE(items(box), QStringList{QStringLiteral("Home")});
        // The profile in memory must survive as well, even when adding, where the editor does not
        // start from it.
        QCOMPARE(CurrentProfile().HostName, QStringLiteral("ftp.example.net"));
        QStringList names;
        LoadProfileNames(names);
        QCOMPARE(names, QStringList{QStringLiteral("Home")});
        QCOMPARE(stored(QStringLiteral("Home")).HostName, QStringLiteral("ftp.example.net"));
        // Comparing the raw bytes also catches writes that the profile checks above would not
        // notice, such as an extra key.
        QCOMPARE(fileBytes(), before);
    }

    // Saves pictures for a person to look at and compares no pixels; it fails only if a form does
    // not become active or a file cannot be written.
    void screenshots()
    {
        const QString shots = QStringLiteral("/tmp/qvzip-shots");
        QVERIFY(QDir().mkpath(shots));
        // The scale becomes part of each file name, so runs at different scales do not overwrite
        // each other's pictures.
        const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
        TProfile p;
        p.Name = QStringLiteral("My Web Site");
        p.UserName = QStringLiteral("jsmith");
        p.Password = QStringLiteral("secret");
        p.HostName = QStringLiteral("ftp.example.net");
        p.HostDirName = QStringLiteral("public_html");
        TServerFrm f;
        f.SetProfile(p);
        QVERIFY(ShowActive(f));
        QVERIFY(f.grab().save(QDir(shots).filePath(QStringLiteral("serverfrm-%1.png").arg(scale))));
        ClickBox(f.chkUseProxyServer);
        QVERIFY(f.grab().save(QDir(shots).filePath(QStringLiteral("serverfrm-%1-proxy.png").arg(scale))));
        TServerFrm login;
        login.SetReLogin(QStringLiteral("jsmith"), QStringLiteral("secret"),
                         QStringLiteral("530 Login incorrect. Check your user name and password, then try again."));
        QVERIFY(ShowActive(login));
        QVERIFY(login.grab().save(QDir(shots).filePath(QStringLiteral("serverfrm-%1-relogin.png").arg(scale))));
        // Shows the prompt at its fullest, with a reply long enough to be cut and without a single
        // space among its 600 letters.
        TServerFrm longReason;
        longReason.SetReLogin(QStringLiteral("jsmith"), QString(), QStringLiteral("530 ") + QString(600, u'x'));
        QVERIFY(ShowActive(longReason));
        QVERIFY(longReason.grab().save(QDir(shots).filePath(QStringLiteral("serverfrm-%1-relogin-long.png").arg(scale))));
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so its moc output is included below, after
// the full definition. Without that include the program would not link.
QVZIP_WIDGET_TEST_MAIN(TestServerFrm)

#include "tst_serverfrm.moc"
