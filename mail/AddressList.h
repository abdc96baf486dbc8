#pragma once

#include <QList>
#include <QString>

namespace qvzip {

// The recipients typed into a To field, read as an address list the way mail programs
// write them: `Alice <alice@example.org>, "Smith, John" <j@example.org>; bob@example.org`.
// Commas and semicolons separate the mailboxes only outside double quotes, angle brackets
// and comments in parentheses, so a name may hold either.
class AddressList {
public:
    struct Mailbox {
        QString typed;     // the mailbox as the user wrote it, trimmed: what the To header shows
        QString addrSpec;  // the bare address, without name and comments: what RCPT TO is given
    };

    static QList<Mailbox> Parse(const QString &text);
    // The mailboxes as one To header: each as typed, between them ", ".
    static QString HeaderText(const QList<Mailbox> &mailboxes);
    // The bare address of one mailbox: what is between its angle brackets when it has
    // them, otherwise the whole text; comments and white space left out.
    static QString AddrSpecOf(const QString &mailbox);
};

}  // namespace qvzip
