// The send-mail dialog as a window: its fields and their tips, the checks of Send, the
// attachment list, the settings it keeps, the result texts and its component. The
// deliveries themselves are in tst_smtpemailform_send.cpp.

#include "EmailFormTestKit.h"
#include "QVSMTPEmail.h"
#include "RecordingOpener.h"
#include "ScriptedDialogService.h"
#include "SettingsStore.h"
#include "SiteSettings.h"
#include "emailsettingsform.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>

using namespace qvzip;
using namespace qvzip::test;

namespace {

// Shows the send-mail window, types, clicks and drops into it, and compares its widgets, the
// recorded dialogs and the stored settings with exact expectations. Before each test or data row
// init() empties the store, saves loopback settings and creates new dialog and opener doubles; a
// test that needs something else stored writes it before showForm(). Dialogs do not wait for a
// user: m_dialogs records them and gives the answers a test has queued, so an answer must be
// queued before the click that needs it. The helpers ahead of the class read the attachment menu
// without its separators and imitate a file drop.
QList<QAction *> menuEntries(QMenu *menu)
{
    QList<QAction *> entries;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            entries << action;
    }
    return entries;
}

// Texts come in menu order and keep their "&" marks, so comparisons with this list check order,
// wording and mnemonics together.
QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menuEntries(menu))
        texts << action->text();
    return texts;
}

// Matches the whole text, "&" included, and returns the first hit. With a file attached twice, two
// entries read the same and this picks the upper one. The result is nullptr when nothing matches.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menuEntries(menu)) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Sends the enter event and then the drop straight to the widget, in the order a real drag has.
// sendEvent() returns only after the event is handled, so the mime data can live on the stack.
void dropFiles(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    // The paths are offered as text too, which a text field would normally insert. That lets
    // longPathsAndDropsOnFieldsAreAttachedWhole() prove that a field takes the drop as an
    // attachment and leaves its own text alone.
    mime.setText(paths.join(u'\n'));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

class TestSmtpEmailForm : public QObject {
    Q_OBJECT

    EmailFormHome m_home;
    // Held by pointer so that init() can replace them: answers queued or dialogs recorded in one
    // test do not carry over to the next.
    std::unique_ptr<ScriptedDialogService> m_dialogs;
    std::unique_ptr<RecordingOpener> m_opener;

    // The name may contain folders, as the long path test uses; the returned path is the one the
    // form is expected to list.
    QString file(const QString &name, const QByteArray &bytes = "content")
    {
        return writeFile(m_home.work() + u'/' + name, bytes);
    }

private slots:
    void initTestCase() { QVERIFY(m_home.valid()); }
    // Runs again for each data row. Clearing has to come before saving, or the loopback settings
    // would be wiped with the rest.
    void init()
    {
        m_home.clearStore();
        EmailSettingsStore::Save(loopbackSettings());
        m_dialogs = std::make_unique<ScriptedDialogService>();
        m_opener = std::make_unique<RecordingOpener>();
    }
    // Each form is a local of its test and is gone by now, so the doubles are released only after
    // the window that used them.
    void cleanup()
    {
        m_opener.reset();
        m_dialogs.reset();
    }

    void opensIdleWithTipsAndItsFixedSettings()
    {
        // Without being shown, the window has the bare title; the number of files appears only in
        // the title of the shown form below.
        TfrmSMTPEmail unshown;
        QCOMPARE(unshown.windowTitle(), QStringLiteral("Send E-mail - Files Attached:"));

        const auto form = showForm({file(QStringLiteral("a.zip"))});
        QCOMPARE(form->windowTitle(), QStringLiteral("Send E-mail - Files Attached: 1"));
        QCOMPARE(form->statStatus->text(), QStringLiteral(" "));
        QVERIFY(form->btnSend->isEnabled());
        QVERIFY(form->btnClose->isEnabled());
        QVERIFY(!form->btnCancel->isEnabled());
        // Only the Tab bit is tested, so the button may still take the focus by other means.
        QCOMPARE(form->btnConfigureSettings->focusPolicy() & Qt::TabFocus, 0);
        QCOMPARE(form->imgAdv->size(), QSize(100, 100));
        QCOMPARE(form->imgAdv->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form->SmtpRelayServer1->Connections(), 2);
        QCOMPARE(form->SmtpRelayServer1->TimeOut(), 60);
        QCOMPARE(form->SmtpRelayServer1->charSet(), QStringLiteral("iso-8859-1"));
        QCOMPARE(form->SmtpRelayServer1->ContentType(), TContentType::ctPlainText);
        // Tests for a fixed-width font by measuring: in a proportional font four "i" are narrower
        // than four "M". This holds whichever font family the platform supplies.
        const QFontMetricsF body(form->memoBody->font());
        QCOMPARE(body.horizontalAdvance(QStringLiteral("iiii")), body.horizontalAdvance(QStringLiteral("MMMM")));

        // The field that has the focus at opening is entered; every other one shows
        // its tip in grey, the body its greeting.
        const QWidget *focused = QApplication::focusWidget();
        const QList<QPair<QWidget *, QString>> tips = {{form->cboTo, TfrmSMTPEmail::kToTip},
                                                       {form->edFrom, TfrmSMTPEmail::kFromTip},
                                                       {form->edSenderMail, TfrmSMTPEmail::kSenderMailTip},
                                                       {form->edSubject, TfrmSMTPEmail::kSubjectTip},
                                                       {form->memoBody, QStringLiteral("Write your message here!")}};
        int shown = 0;
        for (const auto &[field, tip] : tips) {
            // The combo box passes its focus to an inner line edit, so the focused widget may be a
            // child of the listed field; isAncestorOf() catches that case.
            if (field == focused || field->isAncestorOf(focused))
                continue;
            ++shown;
            QCOMPARE(fieldText(field), tip);
            QVERIFY(textColour(field) != form->palette().color(QPalette::Text));
        }
        // At most one of the five fields can hold the focus, so at least four must have been
        // compared. Without this line, a loop that skipped everything would pass.
        QVERIFY(shown >= 4);
    }

    void fieldChecksInOrder_data()
    {
        QTest::addColumn<QStringList>("typed");  // To, name, address, subject; "" leaves it untouched
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        // Each row leaves one or more fields wrong, and the expected message belongs to the first
        // of them in the order To, name, address, subject. Here all four are missing, yet only To
        // is asked for.
        QTest::newRow("nothing typed") << QStringList{"", "", "", ""}
                                       << "Please enter the recipient in the \"To\" field." << "cboTo";
        QTest::newRow("only a subject") << QStringList{"", "", "", "Hi"}
                                        << "Please enter the recipient in the \"To\" field." << "cboTo";
        // The text is not empty, but splitting it at ";" and "," leaves only blanks, so it counts
        // as no recipient.
        QTest::newRow("separators are no recipient") << QStringList{" ;, ", "Ann", "a@b.test", "Hi"}
                                                     << "Please enter the recipient in the \"To\" field." << "cboTo";
        QTest::newRow("no sender name") << QStringList{"bob@example.test", "", "a@b.test", "Hi"}
                                        << "Please enter your name in the \"Sender Name\" field." << "edFrom";
        // Address and subject are both missing; the address is asked for because it is checked
        // first.
        QTest::newRow("no sender address") << QStringList{"bob@example.test", "Ann", "", ""}
                                           << "Please enter your e-mail address in the \"Sender E-Mail\" field."
                                           << "edSenderMail";
        QTest::newRow("no subject") << QStringList{"bob@example.test", "Ann", "a@b.test", ""}
                                    << "Please enter a subject in the \"Subject\" field." << "edSubject";
    }
    void fieldChecksInOrder()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        const auto form = showForm();
        const QList<QWidget *> fields = {form->cboTo, form->edFrom, form->edSenderMail, form->edSubject};
        // An untouched field still shows its tip as its text, so these rows also prove that a tip
        // does not count as input.
        for (int i = 0; i < fields.size(); ++i) {
            if (!typed.at(i).isEmpty())
                typeInto(*form, fields.at(i), typed.at(i));
        }
        // Takes the focus out of the fields first, so that the hasFocus() check below can only
        // succeed if Send moved it there.
        leaveField(*form);
        form->btnSend->click();

        // Compares the complete list of messages, so a second box for the next missing field would
        // fail the test as well.
        QCOMPARE(m_dialogs->messageTexts(), QStringList{message});
        const auto &box = m_dialogs->shown().back();
        QCOMPARE(box.icon, DialogIcon::Information);
        QCOMPARE(box.buttons, DialogButtons(DialogButton::Ok));
        QCOMPARE(form->statStatus->text(), QStringLiteral(" "));
        // The row names the field by its object name, which has to equal the member name used
        // elsewhere in these tests.
        QWidget *field = form->findChild<QWidget *>(focused);
        QVERIFY(field->hasFocus());
        QVERIFY(!form->Sending());
        QVERIFY(!form->SmtpRelayServer1->Busy());
        QVERIFY(form->btnSend->isEnabled());
        // A rejected form leaves no trace in the history. The address is stored once sending
        // really starts, as recipientGoesIntoTheHistoryEvenWhenItFails() shows.
        QVERIFY(EmailSettingsStore::AddressHistory().isEmpty());
    }

    void tipComesBackWhenAFieldIsLeftEmpty_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tip");
        QTest::newRow("To") << "cboTo" << TfrmSMTPEmail::kToTip;
        QTest::newRow("Sender Name") << "edFrom" << TfrmSMTPEmail::kFromTip;
        QTest::newRow("Sender E-Mail") << "edSenderMail" << TfrmSMTPEmail::kSenderMailTip;
        QTest::newRow("Subject") << "edSubject" << TfrmSMTPEmail::kSubjectTip;
    }
    void tipComesBackWhenAFieldIsLeftEmpty()
    {
        QFETCH(QString, name);
        QFETCH(QString, tip);
        const auto form = showForm();
        QWidget *field = form->findChild<QWidget *>(name);
        // The reference colour is what the application gives a line edit, not what the field has
        // at this moment, since that may be the grey of the tip.
        const QColor normal = QApplication::palette(form->edFrom).color(QPalette::Text);
        typeInto(*form, field, QStringLiteral("Ann"));
        QCOMPARE(fieldText(field), QStringLiteral("Ann"));
        QCOMPARE(textColour(field), normal);
        leaveField(*form);
        QCOMPARE(fieldText(field), QStringLiteral("Ann"));
        // Typed text survives entering again.
        typeInto(*form, field, QStringLiteral("e"));
        QCOMPARE(fieldText(field), QStringLiteral("Anne"));

        // Four key presses for the four letters of "Anne". For the combo box they go to its inner
        // line edit, which is the widget that holds the text.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(field == form->cboTo ? static_cast<QWidget *>(form->cboTo->lineEdit()) : field,
                            Qt::Key_Backspace);
        leaveField(*form);
        QCOMPARE(fieldText(field), tip);
        QVERIFY(textColour(field) != normal);
        // Typing an empty string only enters the field. That alone must remove the tip and bring
        // back the normal colour.
        typeInto(*form, field, QString());
        QCOMPARE(fieldText(field), QString());
        QCOMPARE(textColour(field), normal);
    }

    void senderNameLeftEmptyIsAskedFor()
    {
        const auto form = showForm();
        typeInto(*form, form->edFrom, QStringLiteral("Ann"));
        // Emptied while it has the focus, so the tip returns only when typeInto() moves on to the
        // To field.
        form->edFrom->clear();
        // With To filled in, the name is the first check that can fail. The field shows its tip
        // again by then, and Send must treat that as empty.
        typeInto(*form, form->cboTo, QStringLiteral("bob@example.test"));
        leaveField(*form);
        QCOMPARE(form->edFrom->text(), TfrmSMTPEmail::kFromTip);
        form->btnSend->click();
        QCOMPARE(m_dialogs->messageTexts(),
                 QStringList{QStringLiteral("Please enter your name in the \"Sender Name\" field.")});
        QVERIFY(form->edFrom->hasFocus());
        QCOMPARE(form->edFrom->text(), QString());  // entered by the check, so the tip went
    }

    // Unlike the tips of the fields, the greeting goes for good at the first entry. A body the
    // user left empty stays empty, so the greeting cannot slip in as the message.
    void bodyGreetingGoesWhenEnteredAndNeverComesBack()
    {
        const auto form = showForm();
        QCOMPARE(form->memoBody->toPlainText(), QStringLiteral("Write your message here!"));
        typeInto(*form, form->memoBody, QString());
        QCOMPARE(form->memoBody->toPlainText(), QString());
        leaveField(*form);
        QCOMPARE(form->memoBody->toPlainText(), QString());
        typeInto(*form, form->memoBody, QStringLiteral("Hello"));
        leaveField(*form);
        typeInto(*form, form->memoBody, QStringLiteral(" again"));
        QCOMPARE(form->memoBody->toPlainText(), QStringLiteral("Hello again"));
    }

    void storedSenderIsShownInNormalColourAndKept()
    {
        const QString name = QStringLiteral("Ann Example");
        const QString address = QStringLiteral("ann@example.org");
        // Stored before showForm(), because the form has to find the values when it opens.
        EmailSettingsStore::SaveSender(&name, &address);
        EmailSettingsStore::AddAddress(QStringLiteral("bob@example.test"));
        EmailSettingsStore::AddAddress(QStringLiteral("carol@example.test"));
        const auto form = showForm();
        QCOMPARE(form->edFrom->text(), name);
        QCOMPARE(form->edSenderMail->text(), address);
        QCOMPARE(textColour(form->edFrom), QApplication::palette(form->edFrom).color(QPalette::Text));
        // Entering must clear a tip only. A stored name is real text, and wiping it here would
        // lose the user's sender.
        typeInto(*form, form->edFrom, QString());
        QCOMPARE(form->edFrom->text(), name);
        QStringList listed;
        for (int i = 0; i < form->cboTo->count(); ++i)
            listed << form->cboTo->itemText(i);
        QCOMPARE(listed, EmailSettingsStore::AddressHistory());
        // Two empty lists would pass the comparison above, so the two addresses are looked for by
        // name as well.
        QVERIFY(listed.contains(QStringLiteral("bob@example.test")));
        QVERIFY(listed.contains(QStringLiteral("carol@example.test")));
    }

    void closingSavesTheSenderUnlessItShowsItsTip_data()
    {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("savedName");
        QTest::newRow("typed name is saved") << "Dora" << "Dora";
        // Nothing is typed, so leaving the emptied field brings the tip back. Closing must then
        // skip the name, and "Stored Name" survives instead of being overwritten by the tip or by
        // an empty string.
        QTest::newRow("tip is not saved") << "" << "Stored Name";
    }
    void closingSavesTheSenderUnlessItShowsItsTip()
    {
        QFETCH(QString, typedName);
        QFETCH(QString, savedName);
        const QString stored = QStringLiteral("Stored Name");
        // Only a name is stored. The address field therefore shows its tip throughout, and the
        // last check proves that this tip was not saved either.
        EmailSettingsStore::SaveSender(&stored, nullptr);
        const auto form = showForm();
        form->edFrom->setFocus(Qt::MouseFocusReason);
        // The form opens with "Stored Name" in the field; without clearing it, "Dora" would be
        // added to that text.
        form->edFrom->clear();
        QTest::keyClicks(form->edFrom, typedName);
        leaveField(*form);
        form->btnClose->click();
        QVERIFY(!form->isVisible());
        QCOMPARE(EmailSettingsStore::SenderName(), savedName);
        QCOMPARE(EmailSettingsStore::SenderEmail(), QString());
    }

    void recipientGoesIntoTheHistoryEvenWhenItFails()
    {
        {
            const auto form = showForm();
            // "nobody@" has no domain after the "@", so it passes the check for an empty field but
            // cannot be looked up, and the delivery fails without reaching a mail server.
            fillFields(*form, QStringLiteral("nobody@"));
            form->btnSend->click();
            // The delivery ends in the event loop after click() has returned, so the test has to
            // keep polling. The status is read only after the closing message has appeared.
            QTRY_COMPARE(m_dialogs->messageTexts(), QStringList{QStringLiteral("Finished!")});
            QCOMPARE(form->statStatus->text(), QStringLiteral("Failed: Invalid DNS"));
        }
        // The block above has destroyed the first form, so the address must come from the store
        // and not from a window that is still open.
        QCOMPARE(EmailSettingsStore::AddressHistory(), QStringList{QStringLiteral("nobody@")});
        const auto again = showForm();
        QCOMPARE(again->cboTo->count(), 1);
        QCOMPARE(again->cboTo->itemText(0), QStringLiteral("nobody@"));
    }

    void droppedFileTwiceIsListedTwiceAndRemovedAtOnce()
    {
        const QString path = file(QStringLiteral("report.pdf"));
        const QString other = file(QStringLiteral("other.txt"));
        const auto form = showForm();
        dropFiles(form.get(), {path});
        // Paths are not merged: one drop of the report and then a drop of both files give three
        // entries, and the title counts 3.
        dropFiles(form.get(), {path, other});
        QCOMPARE(form->AttachmentList(), (QStringList{path, path, other}));
        QCOMPARE(form->windowTitle(), QStringLiteral("Send E-mail - Files Attached: 3"));

        form->btnFiles->click();
        // click() returns with the menu still open, so the test can inspect it. Calling trigger()
        // on an entry does not close it, hence the explicit hide() after each use.
        QVERIFY(form->pumAttachments->isVisible());
        QCOMPARE(entryTexts(form->pumAttachments),
                 (QStringList{"&Add File(s)...", "&Remove All", "Remove: " + path, "Remove: " + path,
                              "Remove: " + other}));
        QVERIFY(entry(form->pumAttachments, QStringLiteral("&Remove All"))->isEnabled());
        // Two entries carry this text, and triggering one removes both copies of the path: of
        // three attachments only the other file is left.
        entry(form->pumAttachments, "Remove: " + path)->trigger();
        form->pumAttachments->hide();
        QCOMPARE(form->AttachmentList(), QStringList{other});
        QCOMPARE(form->windowTitle(), QStringLiteral("Send E-mail - Files Attached: 1"));

        // Built afresh each time: one entry per file left.
        form->btnFiles->click();
        QCOMPARE(entryTexts(form->pumAttachments),
                 (QStringList{"&Add File(s)...", "&Remove All", "Remove: " + other}));
        entry(form->pumAttachments, QStringLiteral("&Remove All"))->trigger();
        form->pumAttachments->hide();
        QVERIFY(form->AttachmentList().isEmpty());
        QCOMPARE(form->windowTitle(), QStringLiteral("Send E-mail - Files Attached: 0"));

        form->btnFiles->click();
        QCOMPARE(entryTexts(form->pumAttachments), (QStringList{"&Add File(s)...", "&Remove All"}));
        // With no files left there is nothing to remove, so the entry stays in the menu but is
        // disabled.
        QVERIFY(!entry(form->pumAttachments, QStringLiteral("&Remove All"))->isEnabled());
        // entryTexts() skips separators, so they need a check of their own: no line may be drawn
        // when no file entries follow it.
        for (QAction *action : form->pumAttachments->actions()) {
            if (action->isSeparator())
                QVERIFY(!action->isVisible());
        }
        form->pumAttachments->hide();
    }

    void longPathsAndDropsOnFieldsAreAttachedWhole()
    {
        // Two folder names of 120 characters bring the path beyond 250 even without the working
        // folder: 120 + 1 + 120 plus 18 for the file name is 259.
        const QString deep = m_home.work() + u'/' + QString(120, u'd') + u'/' + QString(120, u'e');
        // file() puts the working folder in front again, so it is cut off here together with its
        // slash. With "/tmp/x" as working folder, mid(7) leaves the text from the first "d" on.
        const QString path = file(deep.mid(m_home.work().size() + 1) + QStringLiteral("/a file & more.zip"));
        QVERIFY(path.size() > 250);
        const auto form = showForm();
        const QString before = form->memoBody->toPlainText();
        // In a text edit the viewport is the widget under the mouse, so that is where a real drop
        // would arrive.
        dropFiles(form->memoBody->viewport(), {path});
        dropFiles(form->edSubject, {path});
        QCOMPARE(form->AttachmentList(), (QStringList{path, path}));
        QCOMPARE(form->memoBody->toPlainText(), before);
        // A drop may or may not count as entering the field, so both an empty text and the tip are
        // accepted; what must not appear is the path.
        QVERIFY(form->edSubject->text().isEmpty() || form->edSubject->text() == TfrmSMTPEmail::kSubjectTip);

        // An "&" in a path is shown as it is, not as a mnemonic, and its entry removes it.
        form->btnFiles->click();
        // The file entries come after the two fixed ones, so the last entry belongs to an
        // attachment.
        QAction *remove = menuEntries(form->pumAttachments).last();
        // "a file & more.zip" has to be written "a file && more.zip" in the menu, because a single
        // "&" would be swallowed as a mnemonic mark. Removal must nevertheless use the real path.
        QCOMPARE(remove->text(), "Remove: " + QString(path).replace(u'&', QStringLiteral("&&")));
        remove->trigger();
        form->pumAttachments->hide();
        QVERIFY(form->AttachmentList().isEmpty());
    }

    void filesAreAddedThroughTheFileDialog()
    {
        const QString first = file(QStringLiteral("one.txt"));
        const QString second = file(QStringLiteral("two.txt"));
        const auto form = showForm({first});
        // Queued before the menu entry is triggered, since the form asks for the paths during that
        // call. One path is already attached, to show that chosen files are appended in the order
        // given and duplicates are kept.
        m_dialogs->answerPaths({second, first});
        form->btnFiles->click();
        entry(form->pumAttachments, QStringLiteral("&Add File(s)..."))->trigger();
        form->pumAttachments->hide();
        QCOMPARE(m_dialogs->count(ScriptedDialogService::Kind::OpenFiles), 1);
        const auto &request = m_dialogs->shown().back();
        QCOMPARE(request.caption, QStringLiteral("Attach File..."));
        QVERIFY(request.file.fileMustExist);
        QCOMPARE(form->AttachmentList(), (QStringList{first, second, first}));
        QCOMPARE(form->windowTitle(), QStringLiteral("Send E-mail - Files Attached: 3"));

        // Cancelled: nothing changes.
        form->btnFiles->click();
        // No second answer was queued, and the dialog double treats that as a cancelled choice.
        entry(form->pumAttachments, QStringLiteral("&Add File(s)..."))->trigger();
        form->pumAttachments->hide();
        QCOMPARE(form->AttachmentList().size(), 3);
    }

    void resultTexts_data()
    {
        QTest::addColumn<int>("err");
        QTest::addColumn<QString>("text");
        // Codes fall into three groups: 0 and the negative ones are the relay's own results,
        // three-digit ones are replies of a mail server, and five-digit ones are socket errors.
        QTest::newRow("0") << 0 << "Delivered and available to the recipient!";
        QTest::newRow("-1") << -1 << "Failed: Invalid DNS";
        QTest::newRow("-2") << -2 << "Failed: Time Out - Recipient's SMTP Server didn't respond";
        QTest::newRow("-3") << -3 << "Failed: Could not perform the OPEN command";
        QTest::newRow("-4") << -4 << "Failed: Could not perform the RCPT command";
        QTest::newRow("-5") << -5 << "Failed: Could not perform the MAILFROM command";
        QTest::newRow("-6") << -6 << "Failed: Could not perform the QUIT command";
        QTest::newRow("-7") << -7 << "Failed: Could not perform the DATA command";
        QTest::newRow("-8") << -8 << "Failed: Aborted by user";
        QTest::newRow("-9") << -9 << "Failed: DNS Server not responding";
        // First negative code without a text of its own, so the number itself is shown; -12345
        // shows that this holds far outside the known range too.
        QTest::newRow("-10") << -10 << "Failed: Error -10";
        QTest::newRow("-12345") << -12345 << "Failed: Error -12345";
        QTest::newRow("550") << 550 << "Failed: Mailbox unavailable";
        QTest::newRow("551") << 551 << "Failed: User not local";
        QTest::newRow("552") << 552 << "Failed: Exceeded storage allocation";
        QTest::newRow("554") << 554 << "Failed: Transaction failed";
        // A server reply without its own text falls back to the general sentence with its number.
        // The two blanks after "Recipient's" belong to the expected text.
        QTest::newRow("553") << 553 << "Failed: Recipient's  SMTP server returned error 553";
        QTest::newRow("421") << 421 << "Failed: Recipient's  SMTP server returned error 421";
        QTest::newRow("10061") << 10061 << "Failed: Error 10061: nothing answers on port 25 of that host";
        QTest::newRow("10060") << 10060 << "Failed: Error 10060: that host did not answer in time";
    }
    void resultTexts()
    {
        QFETCH(int, err);
        QFETCH(QString, text);
        const auto form = showForm();
        TSmtpRelayServer *relay = form->SmtpRelayServer1;
        // Calls the handler the form has installed on the relay, so each text is tested without a
        // delivery or a network.
        relay->OnEMailProcessed(relay, 0, err);
        QCOMPARE(form->statStatus->text(), text);
        // Only code 0 counts as delivered; every failure must leave the count at 0.
        QCOMPARE(form->GoodCount(), err == 0 ? 1 : 0);
    }

    void settingsButtonOpensTheSettingsDialog_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("OK takes and saves") << true;
        QTest::newRow("Cancel changes nothing") << false;
    }
    void settingsButtonOpensTheSettingsDialog()
    {
        QFETCH(bool, ok);
        const auto form = showForm();
        QString shownDns1;
        QString dialogClass;
        // Runs while the settings dialog is open inside click(), so the captured locals are still
        // alive. Any other dialog is rejected at once, and the class name check further down then
        // reports it.
        m_dialogs->answerModal([&](QDialog &dialog) {
            auto *settingsForm = qobject_cast<TfrmEmailSettings *>(&dialog);
            if (!settingsForm)
                return int(QDialog::Rejected);
            // Only recorded here and compared later: a failing QCOMPARE leaves with a plain
            // return, which does not fit a function that returns an int.
            shownDns1 = settingsForm->txtDNS1->text();
            settingsForm->txtDNS2->setText(QStringLiteral("10.9.9.9"));
            // click() toggles the box. It starts unticked, so the stored value has to be true
            // after OK and still false after Cancel.
            settingsForm->chkUsePopSettings->click();
            settingsForm->txtPopHost->setText(QStringLiteral("pop.example.test"));
            (ok ? settingsForm->btnOk : settingsForm->btnCancel)->click();
            return dialog.result();
        });
        form->btnConfigureSettings->click();
        QCOMPARE(m_dialogs->count(ScriptedDialogService::Kind::Modal), 1);
        QCOMPARE(m_dialogs->shown().back().dialogClass, QStringLiteral("qvzip::TfrmEmailSettings"));
        QCOMPARE(shownDns1, QStringLiteral("127.0.0.1"));
        const EmailSettings stored = EmailSettingsStore::Load();
        QCOMPARE(form->Settings().Dns2, ok ? QStringLiteral("10.9.9.9") : QString());
        // Holds in both rows: after OK the form and the store both have the new value, after
        // Cancel both still have the old one.
        QCOMPARE(stored.Dns2, form->Settings().Dns2);
        QCOMPARE(stored.PopHost, ok ? QStringLiteral("pop.example.test") : QString());
        QCOMPARE(stored.CheckMailBeforeSending, ok);
    }

    void storedPortThatIsNoNumberStillOpens()
    {
        {
            // The inner block ends the store's life, after sync() has written the value, before
            // the form opens and reads it.
            SettingsStore store(QStringLiteral("email"));
            // The last character is a letter "o", so the text does not convert to a number and the
            // form has to fall back to 110.
            store.writeString(QStringLiteral("POP"), QStringLiteral("Port"), QStringLiteral("11o"));
            QVERIFY(store.sync());
        }
        const auto form = showForm();
        QVERIFY(form->isVisible());
        QCOMPARE(form->Settings().PopPort, 110);
        form->btnClose->click();
        // Closing writes the settings back, so the unreadable text is replaced by the number in
        // use.
        QCOMPARE(SettingsStore(QStringLiteral("email")).readString(QStringLiteral("POP"), QStringLiteral("Port")),
                 QStringLiteral("110"));
    }

    void advertisementOpensItsAddress_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("opened");
        QTest::newRow("given address") << "https://ads.example.test/mail" << "https://ads.example.test/mail";
        // Takes the expected address from the site settings, so the test does not depend on which
        // site is configured there.
        QTest::newRow("none: the hosting site") << "" << siteSettings().HostingSiteUrl;
    }
    void advertisementOpensItsAddress()
    {
        QFETCH(QString, given);
        QFETCH(QString, opened);
        const auto form = showForm();
        form->setAdvertisementURL(given);
        QTest::mouseClick(form->imgAdv, Qt::LeftButton);
        // The expected address goes through QUrl as well, so a mere difference in spelling, such
        // as a slash QUrl treats differently, does not matter on this side.
        QCOMPARE(m_opener->opened, QStringList{QUrl(opened).toString()});
    }

    // Escape must save the sender just as the Close button does, even though the dialog's result
    // is Rejected.
    void escapeClosesWhenIdle()
    {
        const auto form = showForm();
        typeInto(*form, form->edSenderMail, QStringLiteral("ann@example.org"));
        QTest::keyClick(form->edSenderMail, Qt::Key_Escape);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Rejected));
        QCOMPARE(EmailSettingsStore::SenderEmail(), QStringLiteral("ann@example.org"));
    }

    void windowKeepsItsMinimumSizes()
    {
        const auto form = showForm();
        // Asks for less than the window allows. The width has to stop at 468, and the body must
        // keep 108 even though the requested height is only 150.
        form->resize(200, 150);
        QTRY_VERIFY(form->width() >= 468);
        QVERIFY(form->memoBody->height() >= 108);
        form->resize(900, 700);
        QTRY_COMPARE(form->width(), 900);
        // The fields and the body grow with the window.
        QVERIFY(form->edSubject->width() > 600);
        QVERIFY(form->memoBody->height() > 300);
        // The point lies just past the body's right edge, converted to window coordinates. In a
        // window 900 wide it must be at 892, which leaves the margin of 8.
        const int bodyRight = form->memoBody->mapTo(form.get(), QPoint(form->memoBody->width(), 0)).x();
        QCOMPARE(form->width() - bodyRight, 8);
    }

    void controlsLieInsideTheWindowAtAnySize_data()
    {
        QTest::addColumn<QSize>("size");
        // A default QSize is invalid, which the test reads as "do not resize"; 1 by 1 is valid and
        // lets the window settle at its minimum.
        QTest::newRow("opening size") << QSize();
        QTest::newRow("smallest") << QSize(1, 1);
    }
    void controlsLieInsideTheWindowAtAnySize()
    {
        QFETCH(QSize, size);
        const auto form = showForm({file(QStringLiteral("Holiday.zip"))});
        if (size.isValid())
            form->resize(size);
        // Gives the window system and the layouts time to apply the new size before positions are
        // measured.
        QTest::qWait(50);
        // A long result text, set last on purpose: it must not push the status line or the buttons
        // beside it out of the window.
        form->statStatus->setText(QStringLiteral("Failed: Recipient's  SMTP server returned error 553"));
        const QList<QWidget *> controls = {form->imgAdv, form->pnlInfo, form->cboTo, form->edFrom,
                                           form->edSenderMail, form->edSubject, form->btnFiles,
                                           form->btnConfigureSettings, form->btnSend, form->btnCancel,
                                           form->btnClose, form->memoBody, form->statStatus, form->btnStatusDetails,
                                           form->janEverGauge1};
        // The controls may sit in different panels, each with its own coordinates. Mapping them
        // all to the form makes the rectangles comparable.
        const auto placed = [&form](QWidget *w) { return QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()); };
        for (QWidget *control : controls) {
            QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
            QVERIFY2(form->rect().contains(placed(control)), qPrintable(control->objectName()));
            // A button can lie inside the window and still be too narrow for its caption, so its
            // width is checked against what it needs.
            if (auto *button = qobject_cast<QAbstractButton *>(control))
                QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(control->objectName()));
        }
        // Each label in full on the dark strip, left of its field.
        const QList<QPair<QLabel *, QWidget *>> rows = {{form->lblTo, form->cboTo},
                                                        {form->lblFrom, form->edFrom},
                                                        {form->lblSenderMail, form->edSenderMail},
                                                        {form->lblSubject, form->edSubject}};
        for (const auto &[label, field] : rows) {
            // Three conditions per row: inside the strip, no overlap with the field, and wide
            // enough for the whole text.
            QVERIFY(placed(form->pnlLabels).contains(placed(label)));
            QVERIFY(placed(label).right() < placed(field).left());
            QVERIFY(label->width() >= label->sizeHint().width());
        }
        QVERIFY(form->memoBody->height() >= 108);

        // For looking at: QVZIP_SCREENSHOT_DIR=<folder>, with QT_SCALE_FACTOR as wanted.
        if (const QString folder = qEnvironmentVariable("QVZIP_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
            const QString name = QStringLiteral("%1/sendmail-x%2-%3.png")
                                     .arg(folder, scale, size.isValid() ? QStringLiteral("smallest")
                                                                        : QStringLiteral("opening"));
            QVERIFY(form->grab().save(name));
        }
    }

    void componentShowsTheDialogWithWhatItWasGiven()
    {
        const QString archive = file(QStringLiteral("pack.zip"));
        // A QPointer becomes null when its object is destroyed, so it can show after Execute()
        // whether the dialog was released.
        QPointer<TfrmSMTPEmail> seen;
        QStringList attachments;
        QString signature;
        QString url;
        // The values are copied while the dialog exists, because after Execute() there is no form
        // left to ask.
        m_dialogs->answerModal([&](QDialog &dialog) {
            seen = qobject_cast<TfrmSMTPEmail *>(&dialog);
            if (seen) {
                attachments = seen->AttachmentList();
                signature = seen->Signature();
                url = seen->AdvertisementURL();
            }
            return int(QDialog::Rejected);
        });
        // Declared before the component, so it is destroyed after it and outlives everything that
        // refers to it.
        QWidget owner;
        TQVSMTPEmail email(&owner);
        email.Attachments << archive;
        email.Signature = QStringLiteral("\n-- \nsig\n");
        email.AdvertisementURL = QStringLiteral("https://ads.example.test/");
        email.Execute();
        QCOMPARE(m_dialogs->count(ScriptedDialogService::Kind::Modal), 1);
        QCOMPARE(m_dialogs->shown().back().dialogClass, QStringLiteral("qvzip::TfrmSMTPEmail"));
        QCOMPARE(attachments, QStringList{archive});
        QCOMPARE(signature, email.Signature);
        QCOMPARE(url, email.AdvertisementURL);
        QVERIFY(seen.isNull());  // released when Execute returns
    }
};

// The tests need real widgets, focus and palettes, so a full QApplication is created here.
QTEST_MAIN(TestSmtpEmailForm)
#include "tst_smtpemailform.moc"
