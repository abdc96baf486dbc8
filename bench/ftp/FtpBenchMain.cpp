// ftpbench: drives the FTP client (or with --sftp the SFTP client) without a window,
// for the benchmarks and for checks from outside. Runs one session of requests (connect, change folder, then upload each
// file in binary type or list a folder, quit), prints each request's name and error
// value, and exits 0 only when every request succeeded.
//
//   ftpbench --host H [--port N] --user U [--password-stdin] [--active]
//            [--proxy HOST[:PORT]] [--tls [--trust SHA256]] [--cwd DIR]
//            [--cancel-after BYTES] [--type-by-content] put FILE...
//   ftpbench ... list [DIR]
//   ftpbench --sftp --host H [--port N] --user U [--password-stdin] [--trust SHA256:...]
//            [--cwd DIR] put FILE... | list [DIR]
//
// With --sftp the host key must be in ~/.ssh/known_hosts or be the one --trust names
// (its fingerprint as ssh-keygen -l prints it); any other is refused and its
// fingerprint printed. The login tries the ssh-agent, the key files in ~/.ssh, then the
// password.
//
// --type-by-content sends each file in the type the upload dialog would choose (ASCII
// only for plain text outside binext.txt's extensions) instead of binary for all.
//
// --cancel-after breaks the upload off once that many bytes went out, as the upload
// dialog's Cancel does, removes the cut-off file (DELE) and logs out; the exit status
// is then 3.

#include "BinaryFiles.h"
#include "SystemServices.h"
#include "FtpClient.h"
#include "NetResult.h"
#include "SftpClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

using qvzip::net::FtpClient;
using qvzip::net::FtpConnectionType;
using qvzip::net::FtpRequest;
using qvzip::net::FtpRequestName;
using qvzip::net::SftpClient;
using qvzip::net::TransferClient;

namespace {

// One step of the session: prepares the client's fields and starts a request.
struct Step {
    std::function<bool(TransferClient &)> start;
    FtpRequest kind = FtpRequest::None;
};

void AddOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Uploads files to an FTP server, or lists a folder."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("host"), QStringLiteral("FTP server."), QStringLiteral("H")},
        {QStringLiteral("port"), QStringLiteral("Port (21)."), QStringLiteral("N")},
        {QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("U")},
        {QStringLiteral("password-stdin"), QStringLiteral("Read the password from the first line of standard input.")},
        {QStringLiteral("active"), QStringLiteral("Active data connections (PORT/EPRT) instead of passive.")},
        {QStringLiteral("proxy"), QStringLiteral("FTP proxy, logging in as user@host."), QStringLiteral("HOST[:PORT]")},
        {QStringLiteral("tls"), QStringLiteral("Explicit TLS (AUTH TLS, PROT P); the certificate must be trusted.")},
        {QStringLiteral("sftp"), QStringLiteral("SFTP over SSH (port 22 unless --port) instead of FTP.")},
        {QStringLiteral("trust"),
         QStringLiteral("Also trust the server certificate (--tls) or SSH host key (--sftp, SHA256:...) with this "
                        "SHA-256 fingerprint."),
         QStringLiteral("SHA256")},
        {QStringLiteral("cwd"), QStringLiteral("Folder to change to first."), QStringLiteral("DIR")},
        {QStringLiteral("type-by-content"),
         QStringLiteral("Send each file in the upload dialog's type (ASCII for plain text) instead of binary.")},
        {QStringLiteral("cancel-after"),
         QStringLiteral("Break the upload off after this many bytes and remove the cut-off file."),
         QStringLiteral("BYTES")},
    });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("put FILE... | list [DIR]"));
}

// The steps after Connect for the command line's command; empty, with a reason, when
// the command is not understood.
QList<Step> SessionSteps(const QCommandLineParser &parser, QString &listing, QString &error)
{
    QList<Step> steps;
    if (parser.isSet(QStringLiteral("cwd"))) {
        const QString folder = parser.value(QStringLiteral("cwd"));
        steps << Step{[folder](TransferClient &c) { c.HostDirName = folder; return c.Cwd(); }, FtpRequest::Cwd};
    }
    const QStringList words = parser.positionalArguments();
    const QString command = words.value(0);
    if (command == u"put" && words.size() > 1) {
        const bool byContent = parser.isSet(QStringLiteral("type-by-content"));
        QStringList extensions;
        if (!byContent)
            steps << Step{[](TransferClient &c) { return c.TypeBinary(); }, FtpRequest::TypeBinary};
        for (const QString &file : words.mid(1)) {
            if (byContent) {
                if (qvzip::IsBinaryFile(file, extensions, QCoreApplication::applicationDirPath()))
                    steps << Step{[](TransferClient &c) { return c.TypeBinary(); }, FtpRequest::TypeBinary};
                else
                    steps << Step{[](TransferClient &c) { return c.TypeAscii(); }, FtpRequest::TypeAscii};
            }
            steps << Step{[file](TransferClient &c) {
                              c.LocalFileName = file;
                              c.HostFileName = QFileInfo(file).fileName();
                              return c.Put();
                          },
                          FtpRequest::Put};
        }
    } else if (command == u"list" && words.size() <= 2) {
        const QString folder = words.value(1);
        steps << Step{[folder, &listing](TransferClient &c) {
                          c.HostFileName = folder;
                          c.LocalFileName = listing;
                          return c.Dir();
                      },
                      FtpRequest::Dir};
    } else {
        error = QStringLiteral("the command is put FILE... or list [DIR]");
    }
    return steps;
}

bool Configure(TransferClient &client, const QCommandLineParser &parser, QString &error)
{
    client.HostName = parser.value(QStringLiteral("host"));
    client.UserName = parser.value(QStringLiteral("user"));
    if (client.HostName.isEmpty() || client.UserName.isEmpty()) {
        error = QStringLiteral("--host and --user are needed (see --help)");
        return false;
    }
    bool ok = true;
    if (parser.isSet(QStringLiteral("port")))
        client.Port = quint16(parser.value(QStringLiteral("port")).toUInt(&ok));
    if (!ok || client.Port == 0) {
        error = QStringLiteral("a port is 1 to 65535");
        return false;
    }
    if (parser.isSet(QStringLiteral("password-stdin"))) {
        std::string line;
        std::getline(std::cin, line);
        client.PassWord = QString::fromStdString(line);
    }
    if (auto *sftp = qobject_cast<SftpClient *>(&client)) {
        sftp->TrustedHostKey = parser.value(QStringLiteral("trust"));
        return true;
    }
    auto &ftp = static_cast<FtpClient &>(client);
    ftp.Passive = !parser.isSet(QStringLiteral("active"));
    ftp.UseTLS = parser.isSet(QStringLiteral("tls"));
    ftp.TrustedCertificate = parser.value(QStringLiteral("trust"));
    if (parser.isSet(QStringLiteral("proxy"))) {
        const QString proxy = parser.value(QStringLiteral("proxy"));
        const qsizetype colon = proxy.lastIndexOf(u':');
        ftp.ConnectionType = FtpConnectionType::Proxy;
        ftp.ProxyServer = colon < 0 ? proxy : proxy.left(colon);
        if (colon >= 0)
            ftp.ProxyPort = quint16(proxy.mid(colon + 1).toUInt());
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    qvzip::TuneProcessHeap();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    AddOptions(parser);
    parser.process(app);

    const bool useSftp = parser.isSet(QStringLiteral("sftp"));
    std::unique_ptr<TransferClient> owned;
    if (useSftp)
        owned = std::make_unique<SftpClient>();
    else
        owned = std::make_unique<FtpClient>();
    TransferClient &client = *owned;
    QString error;
    QTemporaryFile listingFile;
    if (!listingFile.open()) {
        std::fprintf(stderr, "ftpbench: no temporary file for the listing\n");
        return 2;
    }
    QString listing = listingFile.fileName();
    const QList<Step> steps = SessionSteps(parser, listing, error);
    if (steps.isEmpty() || !Configure(client, parser, error)) {
        std::fprintf(stderr, "ftpbench: %s\n", qPrintable(error));
        return 2;
    }

    int next = 0;
    bool failed = false;
    bool quitting = false;
    const qint64 cancelAfter = parser.isSet(QStringLiteral("cancel-after"))
                                   ? parser.value(QStringLiteral("cancel-after")).toLongLong()
                                   : -1;
    bool cancelled = false;
    const auto progress = [&](qint64 sent) {
        if (cancelAfter >= 0 && sent >= cancelAfter && !cancelled) {
            cancelled = true;
            std::printf("CancelTransfer %s\n", client.CancelTransfer() ? "started" : "refused");
        }
    };
    const auto finish = [&] {
        if (quitting || !client.Connected() || !client.Quit())
            app.quit();
        quitting = true;
    };
    // Starts the next step, or quits; a step that cannot start counts as failed.
    const std::function<void()> advance = [&] {
        if (failed || next >= steps.size()) {
            finish();
            return;
        }
        const Step &step = steps.at(next++);
        if (!step.start(client)) {
            std::printf("%s refused\n", qPrintable(FtpRequestName(step.kind)));
            failed = true;
            finish();
        }
    };
    const auto done = [&](FtpRequest kind, int err) {
        std::printf("%s %d\n", qPrintable(FtpRequestName(kind)), err);
        std::fflush(stdout);
        if (kind == FtpRequest::Quit) {
            app.quit();
            return;
        }
        if (cancelled && kind == FtpRequest::Put) {
            // The cut-off file is removed, then the session ends; an SFTP upload
            // removed its temporary file itself.
            failed = true;
            if (!client.LeavesPartialFile()) {
                QMetaObject::invokeMethod(&app, finish, Qt::QueuedConnection);
                return;
            }
            if (!client.Dele())
                finish();
            return;
        }
        if (cancelled && kind == FtpRequest::Dele) {
            if (err != 0)
                std::fprintf(stderr, "%s\n", qPrintable(client.LastResponse()));
            QMetaObject::invokeMethod(&app, finish, Qt::QueuedConnection);
            return;
        }
        if (err != 0) {
            failed = true;
            auto *ftp = qobject_cast<FtpClient *>(&client);
            auto *sftp = qobject_cast<SftpClient *>(&client);
            if (sftp && err == qvzip::net::code(qvzip::net::NetError::HostKeyUnknown)) {
                std::fprintf(stderr, "host key not known, refused: %s %s\n", qPrintable(sftp->PeerHostKeyType()),
                             qPrintable(sftp->PeerHostKey()));
            } else if (sftp && err == qvzip::net::code(qvzip::net::NetError::HostKeyRevoked)) {
                std::fprintf(stderr, "HOST KEY REVOKED, refused: %s %s (%s)\n", qPrintable(sftp->PeerHostKeyType()),
                             qPrintable(sftp->PeerHostKey()), qPrintable(sftp->ExpectedHostKeySource()));
            } else if (sftp && err == qvzip::net::code(qvzip::net::NetError::HostKeyChanged)) {
                std::fprintf(stderr, "HOST KEY CHANGED, refused: the server shows %s %s, %s names %s\n",
                             qPrintable(sftp->PeerHostKeyType()), qPrintable(sftp->PeerHostKey()),
                             qPrintable(sftp->ExpectedHostKeySource()), qPrintable(sftp->ExpectedHostKey()));
            } else if (ftp && !ftp->PeerCertificateFingerprint().isEmpty()) {
                std::fprintf(stderr, "certificate not trusted (%s), SHA-256 %s\n",
                             qPrintable(ftp->CertificateProblem()), qPrintable(ftp->PeerCertificateFingerprint()));
            } else if (!client.LastResponse().isEmpty()) {
                std::fprintf(stderr, "%s\n", qPrintable(client.LastResponse()));
            }
        }
        if (kind == FtpRequest::Connect && err == 0 && !client.LoginDescription().isEmpty())
            std::fprintf(stderr, "logged in %s\n", qPrintable(client.LoginDescription()));
        QMetaObject::invokeMethod(&app, advance, Qt::QueuedConnection);
    };
    if (auto *sftp = qobject_cast<SftpClient *>(&client)) {
        sftp->OnRequestDone = [&](SftpClient *, FtpRequest kind, int err) { done(kind, err); };
        sftp->OnProgress = [&](SftpClient *, qint64 sent, qint64) { progress(sent); };
    } else {
        auto &ftp = static_cast<FtpClient &>(client);
        ftp.OnRequestDone = [&](FtpClient *, FtpRequest kind, int err) { done(kind, err); };
        ftp.OnProgress = [&](FtpClient *, qint64 sent, qint64) { progress(sent); };
    }
    if (!client.Connect()) {
        std::printf("%s refused\n", qPrintable(FtpRequestName(FtpRequest::Connect)));
        return 1;
    }
    app.exec();

    if (!failed && parser.positionalArguments().value(0) == u"list") {
        QFile file(listing);
        if (file.open(QIODevice::ReadOnly))
            std::fwrite(file.readAll().constData(), 1, size_t(file.size()), stdout);
    }
    return cancelled ? 3 : failed ? 1 : 0;
}
