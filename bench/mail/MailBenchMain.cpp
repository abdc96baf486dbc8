// mailbench: drives the mail component without a window, for the benchmarks and for
// checks from outside. Prints "INDEX CODE" for every recipient, in recipient order
// (and on standard error "INDEX: NOTE" where the component noted more), and exits 0 only when every recipient was delivered. With --relay every message goes
// to that mail server instead of to the recipients' exchangers.

#include "SystemServices.h"
#include "USmtpRelayServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSslCertificate>
#include <QStringDecoder>
#include <QTextStream>

#include <cstdio>

using qvzip::TSmtpRelayServer;
using qvzip::TSmtpRelayServerException;

namespace {

// Splits the file into lines without their endings. One final newline is dropped, so "a\r\nb\r\n"
// gives "a" and "b" with no empty third line, while an empty file gives a single empty line.
bool ReadBody(const QString &path, QStringList &lines, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    lines = text.split(u'\n');
    return true;
}

// Without the option, returns the fallback and leaves ok as it was, so the caller has to set ok to
// true beforehand.
quint16 PortValue(const QCommandLineParser &parser, const QString &name, quint16 fallback, bool &ok)
{
    if (!parser.isSet(name))
        return fallback;
    const uint value = parser.value(name).toUInt(&ok);
    // The range is tested on the wide value, before the cast: 65537 is refused here, where quint16
    // alone would turn it into 1.
    ok = ok && value > 0 && value < 65536;
    return quint16(value);
}

void AddOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Delivers one message to each recipient's mail exchanger."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("dns"), QStringLiteral("DNS servers, separated by commas."), QStringLiteral("ADDR")},
        {QStringLiteral("dns-port"), QStringLiteral("Port of the DNS servers (53)."), QStringLiteral("N")},
        {QStringLiteral("smtp-port"), QStringLiteral("Port of the mail exchangers (25)."), QStringLiteral("N")},
        {QStringLiteral("connections"), QStringLiteral("Workers at once (1)."), QStringLiteral("N")},
        {QStringLiteral("timeout"), QStringLiteral("Seconds of silence before a worker gives up (60)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("no-tls"), QStringLiteral("Never use STARTTLS.")},
        {QStringLiteral("from"), QStringLiteral("Envelope sender."), QStringLiteral("ADDR")},
        {QStringLiteral("header-from"), QStringLiteral("Text of the From header."), QStringLiteral("TEXT")},
        {QStringLiteral("subject"), QStringLiteral("Subject."), QStringLiteral("TEXT")},
        {QStringLiteral("body-file"), QStringLiteral("Body text (UTF-8)."), QStringLiteral("FILE")},
        {QStringLiteral("attach"), QStringLiteral("A file to attach; may repeat."), QStringLiteral("FILE")},
        {QStringLiteral("relay"), QStringLiteral("Send through this mail server (port 587, or 465 with tls)."),
         QStringLiteral("HOST[:PORT]")},
        {QStringLiteral("relay-security"), QStringLiteral("starttls (default), tls or none."), QStringLiteral("MODE")},
        {QStringLiteral("relay-user"), QStringLiteral("Log in to the relay as this user."), QStringLiteral("USER")},
        {QStringLiteral("relay-password-stdin"), QStringLiteral("Read the relay password from the first line of "
                                                                "standard input.")},
        {QStringLiteral("relay-ca"), QStringLiteral("Also trust the certificates in this PEM file."),
         QStringLiteral("FILE")},
    });
    parser.addPositionalArgument(QStringLiteral("RECIPIENT"), QStringLiteral("Addresses to deliver to."),
                                 QStringLiteral("RECIPIENT..."));
}

// The --relay options as the component's outgoing server; false, with the reason, for
// a bad one. The password never comes from the command line, where others can read it.
bool ConfigureRelay(TSmtpRelayServer &relay, const QCommandLineParser &parser, QString &error)
{
    if (!parser.isSet(QStringLiteral("relay")))
        return true;
    qvzip::OutgoingMailServer server;
    server.Use = true;
    const QString mode = parser.value(QStringLiteral("relay-security")).toLower();
    if (mode.isEmpty() || mode == QLatin1String("starttls"))
        server.Security = qvzip::RelaySecurity::StartTls;
    else if (mode == QLatin1String("tls"))
        server.Security = qvzip::RelaySecurity::SslTls, server.Port = 465;
    else if (mode == QLatin1String("none"))
        server.Security = qvzip::RelaySecurity::None;
    else {
        error = QStringLiteral("--relay-security is starttls, tls or none");
        return false;
    }
    const QString target = parser.value(QStringLiteral("relay"));
    const qsizetype colon = target.lastIndexOf(u':');
    server.Host = colon < 0 ? target : target.left(colon);
    if (colon >= 0) {
        bool ok = false;
        const uint port = target.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) {
            error = QStringLiteral("a port is 1 to 65535");
            return false;
        }
        server.Port = quint16(port);
    }
    server.UserName = parser.value(QStringLiteral("relay-user"));
    if (parser.isSet(QStringLiteral("relay-password-stdin"))) {
        QTextStream input(stdin);
        server.Password = input.readLine();
    }
    if (parser.isSet(QStringLiteral("relay-ca"))) {
        server.TrustedCaCertificates = QSslCertificate::fromPath(parser.value(QStringLiteral("relay-ca")));
        if (server.TrustedCaCertificates.isEmpty()) {
            error = QStringLiteral("no certificate in %1").arg(parser.value(QStringLiteral("relay-ca")));
            return false;
        }
    }
    relay.setOutgoingServer(server);
    return true;
}

// The component set up from the command line; false, with the reason, for a bad one.
// Raises what the component's setters raise.
bool Configure(TSmtpRelayServer &relay, const QCommandLineParser &parser, QString &error)
{
    // Has to begin as true, because PortValue does not write it for an option that is absent.
    bool ok = true;
    const quint16 dnsPort = PortValue(parser, QStringLiteral("dns-port"), 53, ok);
    const quint16 smtpPort = PortValue(parser, QStringLiteral("smtp-port"), 25, ok);
    if (!ok) {
        error = QStringLiteral("a port is 1 to 65535");
        return false;
    }
    relay.setDns(parser.value(QStringLiteral("dns")).replace(u',', u' '));
    relay.setDnsPort(dnsPort);
    relay.setSmtpPort(smtpPort);
    // Connections and timeout are set only when given, leaving the component's own defaults
    // otherwise. Text that is not a number reaches the setter as 0.
    if (parser.isSet(QStringLiteral("connections")))
        relay.setConnections(parser.value(QStringLiteral("connections")).toInt());
    if (parser.isSet(QStringLiteral("timeout")))
        relay.setTimeOut(parser.value(QStringLiteral("timeout")).toInt());
    relay.setUseTls(!parser.isSet(QStringLiteral("no-tls")));
    relay.setFrom(parser.value(QStringLiteral("from")));
    // Without --header-from, the visible From header repeats the envelope sender.
    relay.setHeaderFrom(parser.isSet(QStringLiteral("header-from")) ? parser.value(QStringLiteral("header-from"))
                                                                     : parser.value(QStringLiteral("from")));
    relay.setSubject(parser.value(QStringLiteral("subject")));
    relay.setRecipients(parser.positionalArguments());
    if (parser.isSet(QStringLiteral("body-file"))) {
        QStringList body;
        if (!ReadBody(parser.value(QStringLiteral("body-file")), body, error))
            return false;
        relay.setBody(body);
    }
    relay.setAttachments(parser.values(QStringLiteral("attach")));
    // Runs last and supplies the final result, with its reason for failure already in error.
    return ConfigureRelay(relay, parser, error);
}

}  // namespace

int main(int argc, char *argv[])
{
    qvzip::TuneProcessHeap();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    AddOptions(parser);
    parser.process(app);
    const QStringList recipients = parser.positionalArguments();
    if (recipients.isEmpty() || !parser.isSet(QStringLiteral("from"))) {
        std::fprintf(stderr, "mailbench: --from and at least one recipient are needed (see --help)\n");
        return 2;
    }

    TSmtpRelayServer relay;
    QMap<int, int> codes;
    // Every recipient reported is the end of the work; the component's own end comes
    // 100 ms later by design, which a benchmark need not wait for.
    relay.OnEMailProcessed = [&](TSmtpRelayServer *, int index, int err) {
        codes[index] = err;
        if (codes.size() == recipients.size())
            app.quit();
    };
    bool finished = false;
    relay.OnFinished = [&](TSmtpRelayServer *, bool) {
        finished = true;
        app.quit();
    };
    try {
        QString error;
        if (!Configure(relay, parser, error)) {
            std::fprintf(stderr, "mailbench: %s\n", qPrintable(error));
            return 2;
        }
        relay.Send();
    } catch (const TSmtpRelayServerException &e) {
        std::fprintf(stderr, "mailbench: %s\n", qPrintable(e.Message()));
        return 2;
    }
    if (!finished && codes.size() < recipients.size())
        app.exec();

    bool allDelivered = codes.size() == recipients.size();
    for (auto it = codes.cbegin(); it != codes.cend(); ++it) {
        std::printf("%d %d\n", it.key(), it.value());
        allDelivered = allDelivered && it.value() == 0;
        // What the dialog would add to the result: the server's reply, a TLS note.
        const QString note = relay.RecipientNoteText(it.key());
        if (!note.isEmpty())
            std::fprintf(stderr, "%d: %s\n", it.key(), qPrintable(note));
    }
    return allDelivered ? 0 : 1;
}
