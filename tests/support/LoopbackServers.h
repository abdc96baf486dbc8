#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace qvzip::testing {

// Real servers for the network tests, started on free loopback ports and stopped when
// their object goes. A server that cannot be started fails the test: none is skipped.

// A loopback port nobody listens on right now (TCP or UDP).
quint16 FreeTcpPort();
quint16 FreeUdpPort();

// Debian's interpreter, the one that has python3-aiosmtpd and the other packages.
QString SystemPython();

// The folder of the servers' scripts (tests/support/servers).
QString ServerScriptsFolder();

// A child process that counts as started once a line of its output (stdout and
// stderr merged) contains `readyText`; killed (and reaped) on destruction.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments, const QString &readyText,
               int timeoutMs = 15000);
    void stop();
    bool running() const;
    // What the process wrote so far (for failure messages).
    QString output();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

// dnsmasq answering on 127.0.0.1:port from its command line only (no resolv.conf, no
// hosts file). `mxHosts` are "domain,host,preference" as --mx-host takes them;
// `extraArguments` adds other options (--cname=..., --address=...).
class Dnsmasq {
public:
    bool start(const QStringList &mxHosts, const QStringList &extraArguments = {});
    quint16 port() const { return m_port; }
    QString output() { return m_process.output(); }

private:
    ServerProcess m_process;
    quint16 m_port = 0;
};

// A self-signed certificate for "localhost" (also its subject alternative name) and its
// key, made with the openssl command as cert.pem and key.pem in `folder`.
bool MakeCertificate(const QString &folder, QString *certificate, QString *key);

}  // namespace qvzip::testing
