#include "AddressList.h"

namespace qvzip {

namespace {

// Walks a text as a header does: a backslash takes the next character as it is inside
// quotes and comments, comments nest, and nothing inside quotes or comments counts as
// structure. `visit` sees every character outside quotes and comments, with whether
// it lies inside angle brackets; the brackets themselves are passed too.
template<typename Visit>
void Walk(const QString &text, Visit visit)
{
    bool quoted = false;
    int commentDepth = 0;
    bool angled = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted || commentDepth > 0) {
            if (c == u'\\') {
                if (quoted)
                    visit(i, c, angled, true);
                ++i;
                if (quoted && i < text.size())
                    visit(i, text.at(i), angled, true);
                continue;
            }
            if (quoted) {
                visit(i, c, angled, true);
                if (c == u'"')
                    quoted = false;
            } else if (c == u'(') {
                ++commentDepth;
            } else if (c == u')') {
                --commentDepth;
            }
            continue;
        }
        if (c == u'(') {
            commentDepth = 1;
            continue;
        }
        if (c == u'"') {
            quoted = true;
            visit(i, c, angled, true);
            continue;
        }
        if (c == u'<')
            angled = true;
        visit(i, c, angled, false);
        if (c == u'>')
            angled = false;
    }
}

}  // namespace

QList<AddressList::Mailbox> AddressList::Parse(const QString &text)
{
    QList<Mailbox> mailboxes;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QString piece = text.mid(start, end - start).trimmed();
        start = end + 1;
        if (piece.isEmpty())
            return;
        mailboxes.append({piece, AddrSpecOf(piece)});
    };
    Walk(text, [&](qsizetype i, QChar c, bool angled, bool literal) {
        if (!literal && !angled && (c == u',' || c == u';'))
            take(i);
    });
    take(text.size());
    return mailboxes;
}

QString AddressList::HeaderText(const QList<Mailbox> &mailboxes)
{
    QStringList typed;
    for (const Mailbox &mailbox : mailboxes)
        typed << mailbox.typed;
    return typed.join(QStringLiteral(", "));
}

QString AddressList::AddrSpecOf(const QString &mailbox)
{
    QString whole;   // everything outside comments
    QString inside;  // what the first pair of angle brackets holds
    bool sawAngle = false;
    bool angleClosed = false;
    Walk(mailbox, [&](qsizetype, QChar c, bool angled, bool literal) {
        if (!literal && c.isSpace())
            return;
        if (!literal && c == u'<') {
            sawAngle = true;
            return;
        }
        if (!literal && c == u'>') {
            angleClosed = angleClosed || sawAngle;
            return;
        }
        whole += c;
        if (angled && sawAngle && !angleClosed)
            inside += c;
    });
    return sawAngle ? inside : whole;
}

}  // namespace qvzip
