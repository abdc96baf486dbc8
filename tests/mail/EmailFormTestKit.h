#pragma once

// Helpers shared by the send-mail dialog's tests: a private settings store, a dialog
// shown and active on the offscreen screen, typing into its fields as a user does,
// and files of a given size.

#include "EmailSettingsStore.h"
#include "PopCheck.h"
#include "PrivateHome.h"
#include "SMTPEmailForm.h"
#include "StatusLabel.h"
#include "USmtpRelayServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace qvzip::test {

// The user's settings and sealing key live in a temporary folder for the whole
// program; each test starts from an empty "email" store.
class EmailFormHome {
public:
    bool valid() const { return m_home.isValid(); }
    QString work() const { return m_home.filePath(QStringLiteral("work")); }
    void clearStore() const
    {
        QFile::remove(m_home.filePath(QStringLiteral("config/Quorvane Software/email.conf")));
        QDir(work()).removeRecursively();
        QDir().mkpath(work());
    }

private:
    PrivateHome m_home;
};

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Settings that make the dialog ask the test's DNS server on loopback.
inline EmailSettings loopbackSettings()
{
    EmailSettings settings;
    settings.Dns1 = QStringLiteral("127.0.0.1");
    settings.Dns2 = QString();
    return settings;
}

// A dialog shown, active and centred, as Execute would show it.
inline std::unique_ptr<TfrmSMTPEmail> showForm(const QStringList &attachments = {}, const QString &signature = {})
{
    auto form = std::make_unique<TfrmSMTPEmail>();
    form->AttachmentList() << attachments;
    form->setSignature(signature);
    form->show();
    form->activateWindow();
    // Focus events, and with them the field tips, follow the active window.
    TfrmSMTPEmail *shown = form.get();
    if (!QTest::qWaitFor([shown] { return QApplication::activeWindow() == shown; }))
        qWarning("the send-mail dialog did not become active");
    return form;
}

// Enters a field (as a click would), types `text` into it, and nothing else.
inline void typeInto(TfrmSMTPEmail &form, QWidget *field, const QString &text)
{
    field->setFocus(Qt::MouseFocusReason);
    QWidget *target = field == form.cboTo ? static_cast<QWidget *>(form.cboTo->lineEdit()) : field;
    QTest::keyClicks(target, text);
}

// Leaves whatever field has the focus, for a button.
inline void leaveField(TfrmSMTPEmail &form)
{
    form.btnSend->setFocus(Qt::MouseFocusReason);
}

inline QColor textColour(QWidget *field)
{
    if (auto *combo = qobject_cast<QComboBox *>(field))
        field = combo->lineEdit();
    return field->palette().color(QPalette::Text);
}

inline QString fieldText(QWidget *field)
{
    if (auto *combo = qobject_cast<QComboBox *>(field))
        return combo->currentText();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(field))
        return memo->toPlainText();
    return static_cast<QLineEdit *>(field)->text();
}

// Fills the four one-line fields as the user would.
inline void fillFields(TfrmSMTPEmail &form, const QString &to, const QString &name = QStringLiteral("Ann Example"),
                       const QString &address = QStringLiteral("ann@example.org"),
                       const QString &subject = QStringLiteral("Holiday pictures"))
{
    typeInto(form, form.cboTo, to);
    typeInto(form, form.edFrom, name);
    typeInto(form, form.edSenderMail, address);
    typeInto(form, form.edSubject, subject);
    leaveField(form);
}

}  // namespace qvzip::test
