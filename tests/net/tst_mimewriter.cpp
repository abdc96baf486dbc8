/*
 * Writes mails with MimeWriter line by line and checks them twice: against the exact lines
 * expected, and by what Python's email package reads back from them. Message builds a default mail
 * that a test then changes, Write runs the writer to its end and collects lines, size and outcome,
 * and parsed hands the lines to mime_check.py and returns its JSON summary. The exact lines pin
 * the form on the wire, and the summary shows that an independent reader gets the same subject,
 * names, text and file bytes. Attachments are real files in a temporary folder that the tests
 * share.
 */
#include "LoopbackServers.h"
#include "MimeEncoding.h"
#include "MimeWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <time.h>

using qvzip::net::MimeEncoding;
using qvzip::net::MimeMessage;
using qvzip::net::MimeWriter;

namespace {

// The outcome of one run of the writer. The lines are kept without their line ends, while wireSize
// counts them, so that it can be compared with the estimate.
struct Written {
    QList<QByteArray> lines;
    bool failed = false;
    qint64 estimate = 0;
    qint64 wireSize = 0;
};

const QDateTime kSent(QDate(2024, 5, 6), QTime(7, 8, 9));
// Follows from kSent as month, day, year, hour and minute in two digits each: 05 06 24 07 08. The
// seconds are not in it, so changing kSent by a minute or more means changing this too.
const QByteArray kSentBoundary = "= Multipart Boundary 0506240708";

// The estimate is asked for before the first line, as a sender has to announce the size up front.
// nextLine returns false both at the end and on a failure, so failed has to be read after the
// loop.
Written Write(MimeMessage message)
{
    MimeWriter writer(std::move(message));
    Written written;
    written.estimate = writer.sizeEstimate();
    QByteArray line;
    while (writer.nextLine(line)) {
        written.lines.append(line);
        // The two bytes are the CR LF that a line gets when it is sent.
        written.wireSize += line.size() + 2;
    }
    written.failed = writer.failed();
    return written;
}

// A mail in plain ASCII with a fixed date, so that the date and the boundary can be foretold.
// Without attachments it has a single part; with them it becomes multipart.
MimeMessage Message(const QStringList &attachments = {})
{
    MimeMessage message;
    message.headerFrom = QStringLiteral("\"Ann Lee\" <ann@example.org>");
    message.headerTo = QStringLiteral("bob@example.net");
    message.subject = QStringLiteral("Your archive");
    message.messageIdDomain = QStringLiteral("example.org");
    message.body = QStringList{QStringLiteral("Hello Bob,"), QString(), QStringLiteral("the archive is attached.")};
    message.attachments = attachments;
    message.date = kSent;
    return message;
}

// The header ends at the first empty line. If there is none, the whole list counts as header.
QList<QByteArray> HeaderLines(const QList<QByteArray> &lines)
{
    const qsizetype end = lines.indexOf(QByteArray());
    return lines.mid(0, end < 0 ? lines.size() : end);
}

// The seed makes the bytes the same in each run, so a failure can be repeated. The array starts
// uninitialized because the loop overwrites it in full.
QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

QString Sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// What a header value with line breaks is expected to become. CR and LF are replaced one by one,
// so a CR LF leaves two spaces.
QString Spaced(QString text)
{
    return text.replace(u'\r', u' ').replace(u'\n', u' ');
}

// A value that is not an array gives an empty list.
QStringList Strings(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray())
        strings << item.toString();
    return strings;
}

}  // namespace

// The message as Python's email package reads it; fails the test when it cannot.
#define PARSE_MESSAGE(summary, lines)                  \
    QString problem_;                                  \
    const QJsonObject summary = parsed(lines, &problem_); \
    QVERIFY2(problem_.isEmpty(), qPrintable(problem_))

class TestMimeWriter : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the folders that makeFile creates. With a folder to itself a file can have exactly
    // the name a test wants, even if another test has used that name.
    int m_files = 0;

    // Returns a path, so the QVERIFY macros, which leave with a plain return, cannot be used here;
    // a fixture that cannot be written ends the whole run instead.
    QString makeFile(const QString &name, const QByteArray &data)
    {
        const QString folder = m_dir.filePath(QString::number(++m_files));
        QDir().mkpath(folder);
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write the fixture %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    // Tells success by leaving problem empty; the PARSE_MESSAGE macro turns any text in it into a
    // test failure. The same message.eml is overwritten on each call, so just the latest message
    // is on disk.
    QJsonObject parsed(const QList<QByteArray> &lines, QString *problem)
    {
        const QString path = m_dir.filePath(QStringLiteral("message.eml"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            *problem = QStringLiteral("cannot write ") + path;
            return {};
        }
        for (const QByteArray &line : lines)
            file.write(line + "\r\n");
        // Closing flushes the file. Python opens it by its path and could otherwise find it
        // incomplete.
        file.close();
        QProcess python;
        python.start(qvzip::testing::SystemPython(),
                     {qvzip::testing::ServerScriptsFolder() + QStringLiteral("/mime_check.py"), path});
        // Covers a script that does not start, hangs for more than 30 seconds, crashes or exits
        // with an error. Its standard error goes into the message, since that is where Python
        // prints a traceback.
        if (!python.waitForFinished(30000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
            *problem = QStringLiteral("mime_check.py failed: ") + python.errorString() + u' '
                + QString::fromUtf8(python.readAllStandardError());
            return {};
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(python.readAllStandardOutput(), &error);
        // Output that is no JSON object sets the problem and still returns an object, an empty
        // one.
        if (!document.isObject())
            *problem = QStringLiteral("mime_check.py printed no JSON: ") + error.errorString();
        return document.object();
    }

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so a machine without
    // Python reports that once instead of failing in test after test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(qvzip::testing::SystemPython()).isExecutable(), "/usr/bin/python3 is missing");
        // Importing the modules in a process of its own tells a Python without the email package
        // from a fault in the script.
        QProcess probe;
        probe.start(qvzip::testing::SystemPython(), {QStringLiteral("-c"), QStringLiteral("import email.policy, email.utils")});
        QVERIFY(probe.waitForFinished(30000));
        QVERIFY2(probe.exitCode() == 0, "Python's email package is missing");
        QVERIFY(QFileInfo::exists(qvzip::testing::ServerScriptsFolder() + QStringLiteral("/mime_check.py")));
    }

    void headersComeInOrder_data()
    {
        QTest::addColumn<bool>("html");
        QTest::addColumn<QStringList>("body");
        QTest::addColumn<bool>("attach");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QByteArray>("contentType");

        const QStringList plain{"From", "To", "Subject", "Mime-Version", "Content-Type", "Date", "Message-ID"};
        QStringList quoted = plain;
        // Position 5 is right after Content-Type. The field is expected just when the single body
        // part needs an encoding.
        quoted.insert(5, QStringLiteral("Content-Transfer-Encoding"));
        QTest::newRow("plain text, 7bit") << false << QStringList{"Hi"} << false << plain
                                          << QByteArray("Content-Type: text/plain; charset=\"iso-8859-1\"");
        QTest::newRow("html, quoted-printable") << true << QStringList{"<p>Grüße</p>"} << false << quoted
                                                << QByteArray("Content-Type: text/html; charset=\"iso-8859-1\"");
        // The body is outside ASCII, yet the message's own header has no
        // Content-Transfer-Encoding: in a multipart mail that field belongs to the text part.
        QTest::newRow("with an attachment") << false << QStringList{"Grüße"} << true << plain
                                            << QByteArray("Content-Type: multipart/mixed;");
    }
    void headersComeInOrder()
    {
        QFETCH(bool, html);
        QFETCH(QStringList, body);
        QFETCH(bool, attach);
        QFETCH(QStringList, names);
        QFETCH(QByteArray, contentType);
        MimeMessage message = Message(attach ? QStringList{makeFile("a.txt", "abc")} : QStringList{});
        message.html = html;
        message.body = body;
        const Written written = Write(message);
        QVERIFY(!written.failed);

        // The first five lines are the same in form for each row because the boundary parameter of
        // a multipart mail stands on a line of its own after Content-Type.
        QCOMPARE(HeaderLines(written.lines).mid(0, 5),
                 (QList<QByteArray>{"From: \"Ann Lee\" <ann@example.org>", "To: bob@example.net", "Subject: Your archive",
                                    "Mime-Version: 1.0", contentType}));
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(Strings(summary["header_names"]), names);
        QCOMPARE(Strings(summary["defects"]), QStringList());
        QCOMPARE(summary["is_multipart"].toBool(), attach);
        // The first part is the text in both forms: the only part of a simple mail, or the one
        // before the attachments.
        QCOMPARE(summary["parts"][0]["text"].toString(), body.join(u'\n'));
    }

    void dateHasZoneAndEnglishNames_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("zoneText");
        QTest::addColumn<int>("offset");
        for (int month = 1; month <= 12; ++month) {  // each month on another weekday
            // In this zone rule summer time runs from the last Sunday in March to the last in
            // October. The days used are 13 March and 20 October, both before the change, so March
            // is still winter and October still summer.
            const bool summer = month >= 4 && month <= 10;
            QTest::addRow("Berlin, month %d", month) << QByteArray("CET-1CEST,M3.5.0,M10.5.0/3") << QDate(2025, month, month + 10)
                                                     << QTime(9, 5, 7) << (summer ? "+0200" : "+0100") << (summer ? 7200 : 3600);
        }
        // The sign in a TZ value is the reverse of the one in a mail: 3:30 means west of
        // Greenwich, which is written -0330, and -(3 * 3600 + 30 * 60) = -12600 seconds.
        QTest::newRow("west, half hour") << QByteArray("<-0330>3:30") << QDate(2023, 1, 9) << QTime(0, 0) << "-0330" << -12600;
        QTest::newRow("UTC, leap day") << QByteArray("UTC0") << QDate(2024, 2, 29) << QTime(23, 59, 59) << "+0000" << 0;
    }
    void dateHasZoneAndEnglishNames()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, day);
        QFETCH(QTime, time);
        QFETCH(QString, zoneText);
        QFETCH(int, offset);
        // qgetenv gives an empty array for an unset variable and for an empty one. This flag lets
        // the guard unset TZ again instead of leaving it empty.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const QByteArray oldZone = qgetenv("TZ");
        const QLocale oldLocale;
        // A guard and not plain code at the end, because a failing check returns early and the
        // zone and locale would leak into the tests that follow.
        const auto restore = qScopeGuard([&] {
            hadZone ? qputenv("TZ", oldZone) : qunsetenv("TZ");
            tzset();
            QLocale::setDefault(oldLocale);
        });
        qputenv("TZ", zone);  // Qt reads the local zone through the C library
        tzset();
        // With a German default locale, day or month names taken from the default instead of the
        // fixed English ones would show up in the Date line.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        MimeMessage message = Message();
        // Without a zone of its own the value is local time, so it is built after the zone has
        // been switched.
        message.date = QDateTime(day, time);
        const Written written = Write(message);

        const QLocale english = QLocale::c();
        const QString date = QStringLiteral("Date: %1, %2 %3 %4 %5 %6")
                                 .arg(english.dayName(day.dayOfWeek(), QLocale::ShortFormat), QString::number(day.day()),
                                      english.monthName(day.month(), QLocale::ShortFormat), QString::number(day.year()),
                                      time.toString(u"hh:mm:ss"), zoneText);
        QVERIFY2(HeaderLines(written.lines).contains(date.toLatin1()), qPrintable(date));
        PARSE_MESSAGE(summary, written.lines);
        const QJsonArray parts = summary["date_tz"].toArray();
        // The first six entries are the date and time, and the last is the offset from UTC in
        // seconds.
        QCOMPARE(parts.size(), 10);
        QCOMPARE(QDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()), day);
        QCOMPARE(QTime(parts[3].toInt(), parts[4].toInt(), parts[5].toInt()), time);
        // toInt turns null into 0, which the UTC row would accept as its offset, so a missing zone
        // has to be caught first.
        QVERIFY2(!parts[9].isNull(), "the date has no zone");
        QCOMPARE(parts[9].toInt(), offset);
    }

    void boundaryForKnownValue_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("boundary");
        // 7 March 2024, 09:05:59 gives 03 07 24 09 05: single digits are padded, and the seconds
        // are dropped and not rounded up.
        QTest::newRow("padded") << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59)) << QStringLiteral("= Multipart Boundary 0307240905");
        QTest::newRow("late in the year") << QDateTime(QDate(2009, 12, 31), QTime(23, 59)) << QStringLiteral("= Multipart Boundary 1231092359");
    }
    void boundaryForKnownValue()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, boundary);
        QCOMPARE(MimeWriter::BoundaryFor(time), boundary);
    }

    void messageIdIsUnique_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("rightSide");
        QTest::newRow("domain") << QStringLiteral("mail.example.org") << QStringLiteral("mail.example.org");
        QTest::newRow("empty") << QString() << QStringLiteral("localhost");
        // A domain that would break out of the header line is not repaired but replaced as a whole
        // by localhost, like one that is empty or is no host name.
        QTest::newRow("line break") << QStringLiteral("x.org\r\nBcc: y@z") << QStringLiteral("localhost");
        QTest::newRow("not a name") << QStringLiteral("a b>c") << QStringLiteral("localhost");
        // A name outside ASCII is still a valid domain; it goes out in its ASCII form, with the
        // label that starts with xn--.
        QTest::newRow("international") << QStringLiteral("bücher.example") << QStringLiteral("xn--bcher-kva.example");
    }
    void messageIdIsUnique()
    {
        QFETCH(QString, domain);
        QFETCH(QString, rightSide);
        MimeMessage message = Message();
        message.messageIdDomain = domain;
        const Written first = Write(message);
        // The same message is written twice, dates and all, so a difference between the two IDs
        // can come only from the writer.
        const Written second = Write(message);
        const QRegularExpression form(QStringLiteral("^Message-ID: <[0-9a-f]{32}\\.[0-9]+@%1>$").arg(QRegularExpression::escape(rightSide)));
        // The seventh header line is Message-ID, as this mail has an ASCII body and no folded
        // fields. value gives an empty line if the header is shorter, and the match then fails
        // with a plain message.
        const QByteArray firstId = HeaderLines(first.lines).value(6);
        QVERIFY2(form.match(QString::fromLatin1(firstId)).hasMatch(), firstId.constData());
        QVERIFY(form.match(QString::fromLatin1(HeaderLines(second.lines).value(6))).hasMatch());
        QVERIFY(firstId != HeaderLines(second.lines).value(6));
        PARSE_MESSAGE(summary, first.lines);
        // "Message-ID: " has 12 characters; what follows, angle brackets included, is the ID as
        // the reader reports it.
        QCOMPARE(summary["message_id"].toString().toLatin1(), firstId.mid(12));
    }

    void textOutsideAsciiRoundTrips_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Addresses are compared as "name|address"; one without a name starts with the bar.
        QTest::addColumn<QStringList>("fromAddresses");
        QTest::addColumn<QStringList>("toAddresses");

        QTest::newRow("German") << QStringLiteral("Grüße aus Köln – 50 € für Straße")
                                << QStringLiteral("\"Jürgen Müller\" <juergen@example.org>") << QStringLiteral("bob@example.net")
                                << QStringList{"Jürgen Müller|juergen@example.org"} << QStringList{"|bob@example.net"};
        // The comma belongs to the name. A writer that split the field there would produce two
        // broken addresses from one.
        QTest::newRow("quoted name with a comma") << QStringLiteral("Ærø")
                                                  << QStringLiteral("\"Lee, Änn\" <ann@example.org>") << QStringLiteral("Zoë <zoe@example.org>")
                                                  << QStringList{"Lee, Änn|ann@example.org"} << QStringList{"Zoë|zoe@example.org"};
        // Encoded names and an address in plain ASCII stand in one list, and the long name needs
        // more than one encoded word, which the reader must join without a gap.
        QTest::newRow("long name with plain words between")
            << QStringLiteral("x") << QStringLiteral("Maximilian Ölschläger von und zu Überlingen-Großweiler am Bodensee <max@example.org>")
            << QStringLiteral("Zoë <zoe@example.org>, plain@example.net, \"Ærø, Ole\" <ole@example.dk>")
            << QStringList{"Maximilian Ölschläger von und zu Überlingen-Großweiler am Bodensee|max@example.org"}
            << QStringList{"Zoë|zoe@example.org", "|plain@example.net", "Ærø, Ole|ole@example.dk"};
        // The characters take one to four bytes in UTF-8, and the text is long enough to be cut
        // many times. A cut inside a character would damage it, as an encoded word has to be
        // decodable on its own.
        QTest::newRow("long subject, characters of every width")
            << QStringLiteral("日本語のテキスト 😀 ä€ ").repeated(12) << QStringLiteral("ann@example.org") << QStringLiteral("bob@example.net")
            << QStringList{"|ann@example.org"} << QStringList{"|bob@example.net"};
        // Sent as it is, this ASCII text would be decoded by the reader and come back changed, so
        // it has to be encoded although no character requires it.
        QTest::newRow("ASCII that looks encoded") << QStringLiteral("=?UTF-8?B?SGk=?= there") << QStringLiteral("ann@example.org")
                                                  << QStringLiteral("bob@example.net") << QStringList{"|ann@example.org"}
                                                  << QStringList{"|bob@example.net"};
    }
    void textOutsideAsciiRoundTrips()
    {
        QFETCH(QString, subject);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, fromAddresses);
        QFETCH(QStringList, toAddresses);
        MimeMessage message = Message();
        message.subject = subject;
        message.headerFrom = from;
        message.headerTo = to;
        const Written written = Write(message);
        // The estimate must not be too low for what is really sent; here the encoded header fields
        // are what makes the mail grow.
        QVERIFY(written.estimate >= written.wireSize);

        static const QRegularExpression encodedWord(QStringLiteral("=\\?UTF-8\\?B\\?[A-Za-z0-9+/=]*\\?="));
        for (const QByteArray &line : HeaderLines(written.lines)) {
            QVERIFY2(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }), line.constData());
            auto words = encodedWord.globalMatch(QString::fromLatin1(line));
            // The mail standards allow 76 characters for a line with encoded words and 75 for one
            // such word. hasNext does not move the iterator, so the loop below still sees the
            // first word.
            if (words.hasNext())
                QVERIFY2(line.size() <= 76, line.constData());
            while (words.hasNext())
                QVERIFY(words.next().capturedLength() <= 75);
        }
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(summary["subject"].toString(), subject);
        QCOMPARE(Strings(summary["from"]), fromAddresses);
        QCOMPARE(Strings(summary["to"]), toAddresses);
        QCOMPARE(Strings(summary["defects"]), QStringList());
    }

    void displayNamesAreQuotedByTheRules_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reader");
        // The outer quotes delimit the name and the inner ones are part of it, so just the inner
        // ones get a backslash.
        QTest::newRow("quotes inside a quoted name")
            << QStringLiteral("\"John \"JJ\" Doe\" <jj@example.org>") << QByteArray("From: \"John \\\"JJ\\\" Doe\" <jj@example.org>")
            << QStringLiteral("John \"JJ\" Doe|jj@example.org");
        QTest::newRow("quotes in a bare name")
            << QStringLiteral("John \"JJ\" Doe <jj@example.org>") << QByteArray("From: \"John \\\"JJ\\\" Doe\" <jj@example.org>")
            << QStringLiteral("John \"JJ\" Doe|jj@example.org");
        // Without the C++ escapes the name is typed as "C:\\Temp", which is already correct
        // quoting. Escaping it again would give the reader two backslashes.
        QTest::newRow("backslash") << QStringLiteral("\"C:\\\\Temp\" <t@example.org>")
                                   << QByteArray("From: \"C:\\\\Temp\" <t@example.org>") << QStringLiteral("C:\\Temp|t@example.org");
        // A dot is not allowed in a bare name, and parentheses would be taken for a comment, so
        // the reader would lose "(Ret.)" without the quotes.
        QTest::newRow("specials force quoting") << QStringLiteral("Dr. Who (Ret.) <who@example.org>")
                                                << QByteArray("From: \"Dr. Who (Ret.)\" <who@example.org>")
                                                << QStringLiteral("Dr. Who (Ret.)|who@example.org");
        // Quotes are added only when a name needs them; a name of simple words goes out as typed.
        QTest::newRow("atoms stay bare") << QStringLiteral("Ann Lee <ann@example.org>")
                                         << QByteArray("From: Ann Lee <ann@example.org>") << QStringLiteral("Ann Lee|ann@example.org");
        QTest::newRow("well quoted stays") << QStringLiteral("\"Lee, Ann\" <ann@example.org>")
                                           << QByteArray("From: \"Lee, Ann\" <ann@example.org>")
                                           << QStringLiteral("Lee, Ann|ann@example.org");
    }
    void displayNamesAreQuotedByTheRules()
    {
        QFETCH(QString, from);
        QFETCH(QByteArray, line);
        QFETCH(QString, reader);
        MimeMessage message = Message();
        message.headerFrom = from;
        const Written written = Write(message);
        QCOMPARE(HeaderLines(written.lines).value(0), line);
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(Strings(summary["from"]), QStringList{reader});
        QCOMPARE(Strings(summary["defects"]), QStringList());
    }

    // To is an address list as the user typed it: names that are already well formed
    // (quoted-strings, comments) stay as they are; a name that is not is quoted.
    void toKeepsWellFormedNamesAsTyped_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("reader");
        // The comma in the quoted name must not split the list, which has two recipients. The
        // comment in parentheses stays on the line, but the reader does not count it as part of
        // the name.
        QTest::newRow("quoted comma and a comment")
            << QStringLiteral("Alice <a@example.org>, \"Smith, John\" (work) <j@example.org>")
            << QByteArray("To: Alice <a@example.org>, \"Smith, John\" (work) <j@example.org>")
            << QStringList{QStringLiteral("Alice|a@example.org"), QStringLiteral("Smith, John|j@example.org")};
        // The backslashes are there already and must not be doubled, unlike the bare inner quotes
        // that the From test has to repair.
        QTest::newRow("escaped quotes") << QStringLiteral("\"John \\\"JJ\\\" Doe\" <jj@example.org>")
                                        << QByteArray("To: \"John \\\"JJ\\\" Doe\" <jj@example.org>")
                                        << QStringList{QStringLiteral("John \"JJ\" Doe|jj@example.org")};
        QTest::newRow("specials quoted") << QStringLiteral("Dr. Who <who@example.org>")
                                         << QByteArray("To: \"Dr. Who\" <who@example.org>")
                                         << QStringList{QStringLiteral("Dr. Who|who@example.org")};
    }
    void toKeepsWellFormedNamesAsTyped()
    {
        QFETCH(QString, to);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, reader);
        MimeMessage message = Message();
        message.headerTo = to;
        const Written written = Write(message);
        const QList<QByteArray> headers = HeaderLines(written.lines);
        const auto found = std::find_if(headers.begin(), headers.end(), [](const QByteArray &l) { return l.startsWith("To: "); });
        QVERIFY(found != headers.end());
        QCOMPARE(*found, line);
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(Strings(summary["to"]), reader);
        QCOMPARE(Strings(summary["defects"]), QStringList());
    }

    void lineBreaksNeverStartAHeader_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("fileName");
        const QString bcc = QStringLiteral("Bcc: victim@example.org");
        const QString from = QStringLiteral("ann@example.org");
        const QString to = QStringLiteral("bob@example.net");
        // If the line break got through, the reader would find a Bcc field and the mail would have
        // a recipient nobody entered.
        QTest::newRow("subject") << "Hi\r\n" + bcc << from << to << "a.txt";
        QTest::newRow("subject outside ASCII, bare LF") << "Grüße\n" + bcc << from << to << "a.txt";
        QTest::newRow("to") << "Hi" << from << to + "\r\n" + bcc << "a.txt";
        // The break sits inside quotes, where a writer might copy the text through unchecked
        // because it is well formed otherwise.
        QTest::newRow("from, in the quoted name") << "Hi" << "\"Eve\r\n" + bcc + "\" <eve@example.org>" << to << "a.txt";
        QTest::newRow("from, after a name outside ASCII") << "Hi" << "Evé <eve@example.org>\n" + bcc << to << "a.txt";
        QTest::newRow("file name") << "Hi" << from << to << "report\r\n" + bcc + ".txt";
        QTest::newRow("file name outside ASCII") << "Hi" << from << to << "Bericht\r\nÜbersicht: " + bcc + ".txt";
    }
    void lineBreaksNeverStartAHeader()
    {
        QFETCH(QString, subject);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, fileName);
        // The file really has the CR and LF in its name, which needs a file system that allows
        // them. The name reaches the mail through the path of the attachment.
        MimeMessage message = Message({makeFile(fileName, "data")});
        message.subject = subject;
        message.headerFrom = from;
        message.headerTo = to;
        const Written written = Write(message);

        PARSE_MESSAGE(summary, written.lines);
        // Comparing the whole list of names catches a smuggled field of any name, and also one
        // that the break cut off or doubled.
        QCOMPARE(Strings(summary["header_names"]),
                 (QStringList{"From", "To", "Subject", "Mime-Version", "Content-Type", "Date", "Message-ID"}));
        const QJsonArray parts = summary["parts"].toArray();
        QCOMPARE(parts.size(), 2);
        // The same check for the attachment's own header, where a break in the file name would do
        // its harm.
        QCOMPARE(Strings(parts[1]["header_names"]),
                 (QStringList{"Content-Type", "Content-Transfer-Encoding", "Content-Disposition"}));
        // The text after the break is kept, on the same line and after spaces, so nothing of the
        // subject is silently lost.
        QCOMPARE(summary["subject"].toString(), Spaced(subject));
        QCOMPARE(parts[1]["filename"].toString(), Spaced(fileName));
    }

    void longAsciiHeaderIsFolded_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("recipients");
        QString words;
        // 400 words of nine characters, the space included, make 3600 characters, several times
        // what one header line may hold.
        for (int i = 0; i < 400; ++i)
            words += QStringLiteral("word%1 ").arg(i, 4, 10, QLatin1Char('0'));
        QTest::newRow("words") << words.trimmed() << 1;
        // Runs of three spaces, also at the end, must come back as they were, so folding may
        // neither swallow a space nor add one.
        QTest::newRow("spaces in runs") << QString(words).replace(u' ', QStringLiteral("   ")) << 1;
        // There is no space to fold at and the text is longer than a line may be, yet it has to be
        // split and come back whole.
        QTest::newRow("no space") << QString(1500, u'x') << 1;
        QTest::newRow("many recipients") << QStringLiteral("x") << 120;
    }
    void longAsciiHeaderIsFolded()
    {
        QFETCH(QString, subject);
        QFETCH(int, recipients);
        MimeMessage message = Message();
        message.subject = subject;
        QStringList to;
        for (int i = 0; i < recipients; ++i)
            to << QStringLiteral("recipient-number-%1@example.net").arg(i);
        message.headerTo = to.join(QStringLiteral(", "));
        const Written written = Write(message);
        // 998 characters is the limit of the mail standard for a line without its CR LF.
        for (const QByteArray &line : HeaderLines(written.lines))
            QVERIFY2(line.size() <= 998, line.left(40).constData());
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(summary["subject"].toString(), subject);
        // Puts a bar before each address, the form the summary has for addresses without a name.
        // This changes the list in place, after it has been joined into the header.
        QCOMPARE(Strings(summary["to"]), to.replaceInStrings(QRegularExpression(QStringLiteral("^")), QStringLiteral("|")));
    }

    void multipartLayout()
    {
        // 100 bytes give 136 Base64 characters, which makes lines of 60, 60 and 16 below.
        const QByteArray first = RandomBytes(100, 1);
        const QString firstPath = makeFile("first.bin", first);
        const QString secondPath = makeFile("second.txt", "two");
        const Written written = Write(Message({firstPath, secondPath}));
        QVERIFY(!written.failed);

        const QByteArray &boundary = kSentBoundary;
        const QByteArray base64 = first.toBase64();
        // The empty line before a boundary belongs to the boundary and not to the part above it,
        // so the reader does not see it as content. The closing boundary has two more dashes at
        // its end.
        QList<QByteArray> expected{"This is a multipart MIME message.", "", "--" + boundary,
                                   "Content-Type: text/plain; charset=\"iso-8859-1\"", "Content-Transfer-Encoding: 7bit", "",
                                   "Hello Bob,", "", "the archive is attached.",
                                   "", "--" + boundary, "Content-Type: application/octet-stream;", "\tname=\"first.bin\"",
                                   "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                                   "\tfilename=\"first.bin\"", "", base64.left(60), base64.mid(60, 60), base64.mid(120),
                                   "", "--" + boundary, "Content-Type: application/octet-stream;", "\tname=\"second.txt\"",
                                   "Content-Transfer-Encoding: base64", "Content-Disposition: attachment;",
                                   "\tfilename=\"second.txt\"", "", "dHdv",
                                   "", "--" + boundary + "--"};
        const qsizetype headerEnd = written.lines.indexOf(QByteArray());
        // Compares the body from the preamble to the closing boundary line by line, so an added,
        // missing or moved line anywhere fails.
        QCOMPARE(written.lines.mid(headerEnd + 1), expected);
        const QList<QByteArray> header = HeaderLines(written.lines);
        QVERIFY(header.contains("Content-Type: multipart/mixed;"));
        QVERIFY(header.contains("\tboundary=\"" + boundary + '"'));

        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(Strings(summary["defects"]), QStringList());
        const QJsonArray parts = summary["parts"].toArray();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0]["content_type"].toString(), QStringLiteral("text/plain"));
        QCOMPARE(parts[1]["filename"].toString(), QStringLiteral("first.bin"));
        QCOMPARE(parts[1]["disposition"].toString(), QStringLiteral("attachment"));
        QCOMPARE(parts[1]["sha256"].toString(), Sha256(first));
        QCOMPARE(parts[2]["filename"].toString(), QStringLiteral("second.txt"));
        // The file has just the three bytes of "two"; a counted line end would make it larger.
        QCOMPARE(parts[2]["size"].toInt(), 3);
    }

    void attachmentBytesSurvive_data()
    {
        QTest::addColumn<int>("size");
        // A line carries 45 bytes of the file, so 44, 45, 46 and 90 lie around its edges. 65520 is
        // 1456 full lines, and 65521 leaves one byte over for a line of its own.
        for (int size : {0, 1, 44, 45, 46, 90, 65520, 65521, 1024 * 1024, 3 * 1024 * 1024 + 7})
            QTest::addRow("%d bytes", size) << size;
    }
    void attachmentBytesSurvive()
    {
        QFETCH(int, size);
        // The seed depends on the size, so the files are not just longer or shorter cuts of the
        // same bytes.
        const QByteArray data = RandomBytes(size, quint32(size) + 17);
        const Written written = Write(Message({makeFile("data.bin", data)}));
        QVERIFY(!written.failed);
        QVERIFY2(written.estimate >= written.wireSize, qPrintable(QStringLiteral("%1 < %2").arg(written.estimate).arg(written.wireSize)));
        // The estimate may be too high, but by no more than one percent and 4096 bytes; a loose
        // guess would pass the check above and still be of little use.
        QVERIFY(written.estimate <= written.wireSize + written.wireSize / 100 + 4096);

        // Steps over the filename line and the empty line that ends the part's header.
        const qsizetype start = written.lines.indexOf("\tfilename=\"data.bin\"") + 2;
        // Rounds up to whole lines: 46 bytes need (46 + 44) / 45 = 2, and an empty file needs 44 /
        // 45 = 0.
        const qsizetype lineCount = (size + 44) / 45;
        for (qsizetype i = 0; i < lineCount; ++i) {
            const QByteArray &line = written.lines.at(start + i);
            // Lines before the last must be full, 45 bytes as 60 characters. The last may be
            // shorter but not empty, which would happen if a full line were followed by an empty
            // rest.
            QVERIFY2(i + 1 == lineCount ? line.size() > 0 && line.size() <= 60 : line.size() == 60, line.constData());
        }
        // The Base64 text is over here, and this is the empty line that goes with the next
        // boundary.
        QCOMPARE(written.lines.at(start + lineCount), QByteArray());
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(summary["parts"][1]["size"].toInt(), size);
        QCOMPARE(summary["parts"][1]["sha256"].toString(), Sha256(data));
    }

    void fileNamesKeepTheirCharacters_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QList<QByteArray>>("nameLines");
        // A name outside ASCII is sent in two forms: in full as percent-encoded UTF-8, and as a
        // plain fallback in which each such character becomes an underscore, here one for ö and
        // one for ß.
        QTest::newRow("German") << QStringLiteral("Größe.zip")
                                << QList<QByteArray>{"\tname*=utf-8''Gr%C3%B6%C3%9Fe.zip;", "\tname=\"Gr__e.zip\""};
        // The emoji takes two UTF-16 units in the QString but is one character, so the fallback
        // must have one underscore and not two.
        QTest::newRow("emoji, one stand-in") << QStringLiteral("smile 😀 (1).txt")
                                             << QList<QByteArray>{"\tname*=utf-8''smile%20%F0%9F%98%80%20%281%29.txt;", "\tname=\"smile _ (1).txt\""};
        // This name is ASCII, so there is no second form; the quotes and the backslash are escaped
        // in the plain one.
        QTest::newRow("quote and backslash") << QStringLiteral("say \"hi\" \\ now.txt")
                                             << QList<QByteArray>{"\tname=\"say \\\"hi\\\" \\\\ now.txt\""};
        // An empty list leaves the lines unchecked, and just the name as read back counts.
        QTest::newRow("Japanese, quote") << QStringLiteral("日本語 \"レポート\".pdf") << QList<QByteArray>{};
    }
    void fileNamesKeepTheirCharacters()
    {
        QFETCH(QString, fileName);
        QFETCH(QList<QByteArray>, nameLines);
        const Written written = Write(Message({makeFile(fileName, "content")}));
        QVERIFY(!written.failed);
        if (!nameLines.isEmpty()) {
            const qsizetype at = written.lines.indexOf("Content-Type: application/octet-stream;") + 1;
            QCOMPARE(written.lines.mid(at, nameLines.size()), nameLines);
        }
        PARSE_MESSAGE(summary, written.lines);
        QCOMPARE(summary["parts"][1]["filename"].toString(), fileName);
    }

    void bodyIsEncodedForItsCharset_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("html");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QStringList>("body");
        QTest::addColumn<QString>("sentCharset");
        // An empty text means that the header has no Content-Transfer-Encoding field at all, as
        // opposed to one that says 7bit.
        QTest::addColumn<QString>("encoding");

        // Lines that a careless encoder would change: a lone dot, trailing spaces, an equals sign
        // and leading spaces. As ASCII they must go out untouched.
        const QStringList ascii{"Hello,", "", "  indented, = sign, trailing space ", ".", "-- "};
        // Traps for quoted-printable: blanks at the end of a line, which may be lost on the way
        // unless encoded, and a literal "=41", which would come back as "A" if its equals sign
        // were not encoded.
        const QStringList latin1{"Grüße aus Köln, süß & schön", "trailing space ", "trailing tab\t", "a=b", "ÿ", "", "=41"};
        const QStringList beyond{"Привет, мир", "€uro", "😀 smile", "plain"};
        QTest::newRow("ASCII: 7bit, lines as they are") << false << false << "iso-8859-1" << ascii << "iso-8859-1" << "";
        QTest::newRow("ASCII in a part: 7bit declared") << true << false << "iso-8859-1" << ascii << "iso-8859-1" << "7bit";
        QTest::newRow("Latin-1 text") << false << false << "iso-8859-1" << latin1 << "iso-8859-1" << "quoted-printable";
        QTest::newRow("Latin-1 text in a part") << true << false << "ISO-8859-1" << latin1 << "iso-8859-1" << "quoted-printable";
        // The 1020 characters are full of escapes, as both ä and the equals sign take three
        // characters each. A soft line break must not fall inside one of them.
        QTest::newRow("longest line, soft breaks") << false << false << "iso-8859-1"
                                                   << QStringList{QStringLiteral("äbc=d ").repeated(170).left(1021)} << "iso-8859-1" << "quoted-printable";
        QTest::newRow("longest line, plain letters") << false << false << "iso-8859-1" << QStringList{QString(1020, u'a') + u'\xe4'}
                                                     << "iso-8859-1" << "quoted-printable";
        QTest::newRow("beyond Latin-1: UTF-8") << true << false << "iso-8859-1" << beyond << "utf-8" << "quoted-printable";
        // The body would fit any charset, but the name that cannot be used must not be declared,
        // so UTF-8 takes its place.
        QTest::newRow("unknown charset: UTF-8") << false << false << "x-no-such-charset" << QStringList{"plain"} << "utf-8" << "";
        // Text in UTF-16 contains zero bytes and is not a superset of ASCII, so it cannot serve as
        // the charset of a text part.
        QTest::newRow("UTF-16 is no mail charset") << false << false << "utf-16" << QStringList{"Grüße"} << "utf-8" << "quoted-printable";
        QTest::newRow("UTF-8 asked for") << true << false << "utf-8" << beyond << "utf-8" << "quoted-printable";
        QTest::newRow("html") << true << true << "iso-8859-1" << QStringList{"<p>Grüße</p>"} << "iso-8859-1" << "quoted-printable";
        QTest::newRow("998 ASCII characters: 7bit") << false << false << "iso-8859-1" << QStringList{QString(998, u'a')}
                                                    << "iso-8859-1" << "";
        // The line has 1021 characters, over the limit of 998, so it needs the soft breaks of
        // quoted-printable although it is pure ASCII. The second line shows that the real line end
        // is kept apart from them.
        QTest::newRow("999 ASCII characters: no 7bit line may be that long")
            << true << false << "iso-8859-1" << QStringList{QString(1021, u'a'), "b"} << "iso-8859-1" << "quoted-printable";
        // CR, LF and NUL stand inside one line of the body. They have to be encoded, or the line
        // would fall into several on the wire.
        QTest::newRow("control characters in a line") << false << false << "utf-8" << QStringList{QStringLiteral("a\rb\nc") + QChar(0) + u'd'}
                                                      << "utf-8" << "quoted-printable";
    }
    void bodyIsEncodedForItsCharset()
    {
        QFETCH(bool, attach);
        QFETCH(bool, html);
        QFETCH(QString, charset);
        QFETCH(QStringList, body);
        QFETCH(QString, sentCharset);
        QFETCH(QString, encoding);
        MimeMessage message = Message(attach ? QStringList{makeFile("a.bin", "abc")} : QStringList{});
        message.html = html;
        message.charset = charset;
        message.body = body;
        const Written written = Write(message);
        QVERIFY(written.estimate >= written.wireSize);

        // The body runs from the empty line after its fields (the message's, or after the
        // preamble the text part's) to the end, or to the empty line before a boundary.
        const qsizetype start = written.lines.indexOf(QByteArray(), attach ? written.lines.indexOf(QByteArray()) + 3 : 0) + 1;
        // With an attachment, the search for the start skips three lines from the header's end:
        // the empty line, the preamble and the empty line after it. Here the minus one leaves out
        // the empty line that belongs to the boundary.
        const qsizetype end = attach ? written.lines.indexOf("--" + kSentBoundary, start) - 1 : written.lines.size();
        const QList<QByteArray> sent = written.lines.mid(start, end - start);
        // Text that needs no encoding must be sent exactly as given. Converting to Latin-1 loses
        // nothing, as these rows are pure ASCII.
        if (encoding != QLatin1String("quoted-printable")) {
            QList<QByteArray> plain;
            for (const QString &line : body)
                plain << line.toLatin1();
            QCOMPARE(sent, plain);
        }
        for (const QByteArray &line : sent) {
            // The comparison with 0 rules out NUL and, where char is signed, the bytes from 0x80
            // up as well.
            QVERIFY2(std::all_of(line.begin(), line.end(), [](char c) { return c > 0 && c != '\r' && c != '\n'; }), line.constData());
            if (!encoding.isEmpty() && encoding != QLatin1String("7bit"))
                QVERIFY2(line.size() <= 76, line.constData());
        }

        PARSE_MESSAGE(summary, written.lines);
        const QJsonObject part = summary["parts"][0].toObject();
        QCOMPARE(part["content_type"].toString(), html ? QStringLiteral("text/html") : QStringLiteral("text/plain"));
        QCOMPARE(part["charset"].toString(), sentCharset);
        QCOMPARE(part["cte"].toString(), encoding);
        // The reader joins the lines with a line feed, so this also shows that soft breaks have
        // vanished and the real ones are still there.
        QCOMPARE(part["text"].toString(), body.join(u'\n'));
        QCOMPARE(Strings(summary["defects"]), QStringList());
    }

    void attachmentThatCannotBeReadFails_data()
    {
        QTest::addColumn<QString>("name");      // empty: a folder
        QTest::addColumn<int>("size");          // -1: no such file
        QTest::addColumn<int>("sizeOnceSent");  // what the file is cut or grown to after its first line, or -1
        QTest::addColumn<bool>("fails");
        QTest::newRow("missing") << "no such file.zip" << -1 << -1 << true;
        QTest::newRow("a folder") << "" << -1 << -1 << true;
        // The file is cut to 1000 bytes after the header and the size are settled. The writer
        // finds less than it counted on and has to fail instead of sending a short file.
        QTest::newRow("shrinks while sent") << "shrinking.bin" << 300000 << 1000 << true;
        // The 200000 bytes present at the start are sent and the added ones are left out, so a log
        // that is still being written can be attached.
        QTest::newRow("grows while sent: sent as it was") << "growing.log" << 200000 << 300000 << false;
    }
    void attachmentThatCannotBeReadFails()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(int, sizeOnceSent);
        QFETCH(bool, fails);
        // The size is -1 in the rows without a file, and max turns that into an empty array.
        const QByteArray data = RandomBytes(std::max(size, 0), 4);
        const QString path = name.isEmpty() ? m_dir.path() : size < 0 ? m_dir.filePath(name) : makeFile(name, data);
        // A readable attachment comes first, so the failure strikes in the middle of a mail whose
        // beginning has already been handed out.
        MimeWriter writer(Message({makeFile("good.bin", RandomBytes(1000, 3)), path}));
        const QByteArray fileNameLine = "\tfilename=\"" + name.toLatin1() + '"';
        QList<QByteArray> lines;
        QByteArray line;
        while (writer.nextLine(line)) {
            // The line is stored before the test below, which looks three from the end: filename
            // line, empty line, first Base64 line. That pattern fits once, so the file is resized
            // once.
            lines << line;
            // The first Base64 line: the part has started and its first block is read.
            if (sizeOnceSent >= 0 && lines.size() > 2 && lines.at(lines.size() - 3) == fileNameLine)
                QVERIFY(QFile::resize(path, sizeOnceSent));
        }
        QCOMPARE(writer.failed(), fails);
        // After the end nextLine keeps returning false, and after a failure too, so a caller
        // cannot go on by accident.
        QVERIFY(!writer.nextLine(line));
        QVERIFY(lines.contains("\tfilename=\"good.bin\""));
        if (fails) {
            QVERIFY2(writer.error().contains(path), qPrintable(writer.error()));
            // The closing boundary must be missing after a failure, or the truncated mail would
            // look complete to whoever gets it.
            QVERIFY(!lines.last().startsWith("--= Multipart Boundary "));
            return;
        }
        PARSE_MESSAGE(summary, lines);
        // Part 0 is the text, part 1 good.bin and part 2 the file that grew. The hash is that of
        // the data before the growth.
        QCOMPARE(summary["parts"][2]["sha256"].toString(), Sha256(data));
    }

    // Longer than a file system allows a name to be, so only the parameter can be tried.
    void longFileNameIsContinued()
    {
        // 30 times 23 characters and 6 more make 696, and percent-encoding lengthens them further,
        // past what one header line can hold.
        const QString name = QStringLiteral("Überweisung für € 100, ").repeated(30) + QStringLiteral("日本.pdf");
        // A minimal mail put together by hand, since the parameter lines come straight from
        // MimeEncoding and not from a MimeWriter.
        QList<QByteArray> lines{"Mime-Version: 1.0", "Content-Type: application/octet-stream", "Content-Disposition: attachment;"};
        lines += MimeEncoding::FileNameParameter("filename", name);
        // Three lines are given, so the parameter must take at least three of its own, more than
        // the two of a short name outside ASCII.
        QVERIFY(lines.size() > 5);
        for (const QByteArray &line : lines)
            QVERIFY2(line.size() <= 998, line.left(40).constData());
        // The empty line ends the header, and a little text gives the reader a body.
        lines += {QByteArray(), "AAAA"};
        PARSE_MESSAGE(summary, lines);
        QCOMPARE(summary["parts"][0]["filename"].toString(), name);
    }
};

QTEST_GUILESS_MAIN(TestMimeWriter)
#include "tst_mimewriter.moc"
