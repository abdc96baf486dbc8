// The To field's address list: where it is split, what RCPT TO gets, what the To
// header keeps.

#include "AddressList.h"

#include <QtTest>

using namespace qvzip;

// Each test works on plain strings with no event loop or application object, which is why the
// APPLESS main at the end is enough.
class TestAddressList : public QObject {
    Q_OBJECT

private slots:
    // Pieces and addresses correspond by index, so each row needs both lists at the same length.
    void partsAndAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QStringList>("addresses");

        QTest::newRow("bare address") << "bob@example.org" << QStringList{"bob@example.org"}
                                      << QStringList{"bob@example.org"};
        QTest::newRow("name and address") << "  Alice <alice@example.org> "
                                          << QStringList{"Alice <alice@example.org>"}
                                          << QStringList{"alice@example.org"};
        QTest::newRow("comma inside quotes")
            << "\"Smith, John\" <j@example.org>, bob@example.org"
            << QStringList{"\"Smith, John\" <j@example.org>", "bob@example.org"}
            << QStringList{"j@example.org", "bob@example.org"};
        // A semicolon splits just as a comma does. The pieces between the two commas and after the
        // last semicolon are empty once trimmed and give no mailbox, so three remain.
        QTest::newRow("semicolons and empty pieces")
            << " carl@example.test; refused@example.test ,, dana@example.test ;"
            << QStringList{"carl@example.test", "refused@example.test", "dana@example.test"}
            << QStringList{"carl@example.test", "refused@example.test", "dana@example.test"};
        QTest::newRow("comment with separators is skipped")
            << "alice@example.org (home; not work, really), Bob (boss) <bob@example.org>"
            << QStringList{"alice@example.org (home; not work, really)", "Bob (boss) <bob@example.org>"}
            << QStringList{"alice@example.org", "bob@example.org"};
        // An escaped quote must not end the quoted name, or the comma after A would split it.
        // Comments nest, so the bracket after c closes only the inner one, and " d)" still belongs
        // to the comment and stays out of the address.
        QTest::newRow("escaped quote and nested comment")
            << "\"Ann \\\"A, B\\\" Lee\" <ann@example.org>; x@example.org (a (b, c) d)"
            << QStringList{"\"Ann \\\"A, B\\\" Lee\" <ann@example.org>", "x@example.org (a (b, c) d)"}
            << QStringList{"ann@example.org", "x@example.org"};
        QTest::newRow("quoted local part keeps its spaces")
            << "\"john smith\"@example.org" << QStringList{"\"john smith\"@example.org"}
            << QStringList{"\"john smith\"@example.org"};
        // Between angle brackets a comma is part of the address, not a separator.
        QTest::newRow("separator between angle brackets")
            << "Odd <a,b@example.org>" << QStringList{"Odd <a,b@example.org>"} << QStringList{"a,b@example.org"};
        QTest::newRow("separators alone") << " ;, ," << QStringList{} << QStringList{};
    }
    void partsAndAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, pieces);
        QFETCH(QStringList, addresses);
        const QList<AddressList::Mailbox> parsed = AddressList::Parse(typed);
        QStringList gotPieces, gotAddresses;
        for (const auto &mailbox : parsed) {
            gotPieces << mailbox.typed;
            gotAddresses << mailbox.addrSpec;
        }
        QCOMPARE(gotPieces, pieces);
        QCOMPARE(gotAddresses, addresses);
    }

    void headerKeepsTheNamesAsTyped()
    {
        // The semicolon typed between the two becomes a comma and a space in the header, while the
        // quotes around the first name stay, because they keep its own comma from splitting it.
        const auto parsed = AddressList::Parse(QStringLiteral("\"Smith, John\" <j@example.org>;Alice <a@example.org>"));
        QCOMPARE(AddressList::HeaderText(parsed),
                 QStringLiteral("\"Smith, John\" <j@example.org>, Alice <a@example.org>"));
    }
};

QTEST_APPLESS_MAIN(TestAddressList)
#include "tst_addresslist.moc"
