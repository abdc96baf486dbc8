/*
 * Finds free loopback ports, runs test servers as child processes and makes a short-lived
 * certificate. ServerProcess::start launches a program and gathers its output until the ready text
 * turns up, and Dnsmasq::start goes through it with a freshly probed port on each attempt. The
 * output buffer outlives the child: stop() drains the last bytes into it, so output() can still
 * explain a failure afterwards.
 */
#include "LoopbackServers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

namespace qvzip::testing {

quint16 FreeTcpPort()
{
    // Port 0 lets the system choose. The socket closes on return, so the port is only free at that
    // moment and another process may take it before the caller binds. 0 means that no port could
    // be had.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

quint16 FreeUdpPort()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return 0;
    return socket.localPort();
}

QString SystemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

QString ServerScriptsFolder()
{
    return QStringLiteral(QVZIP_TEST_SERVERS_DIR);
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QString &program, const QStringList &arguments, const QString &readyText,
                          int timeoutMs)
{
    // Ends a child left from an earlier start, which the retries in Dnsmasq::start rely on. The
    // buffer is cleared afterwards because stop() itself appends the old child's last output.
    stop();
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_output = "could not start " + program.toLocal8Bit() + ": " + m_process->errorString().toLocal8Bit();
        return false;
    }
    const QByteArray wanted = readyText.toUtf8();
    // Counts from here, after the wait for the launch, so the call can take up to about twice
    // timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Short waits let the loop notice an exit or the deadline soon; the result is not needed,
        // as the checks below decide.
        m_process->waitForReadyRead(50);
        m_output += m_process->readAll();
        // Searches everything gathered so far, since the text may arrive split over two reads.
        if (m_output.contains(wanted))
            return true;
        // Checked after the search, so a child that printed the text and then exited still counts
        // as started.
        if (m_process->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

void ServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // A polite request first, then a forced kill; each gets three seconds, so stop() can block
        // for about six.
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_output += m_process->readAll();
    m_process.reset();
}

bool ServerProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString ServerProcess::output()
{
    if (m_process)
        m_output += m_process->readAll();
    return QString::fromLocal8Bit(m_output);
}

bool Dnsmasq::start(const QStringList &mxHosts, const QStringList &extraArguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                            QStringLiteral("/usr/bin")});
    if (program.isEmpty())
        return false;
    // A port taken between the probe and the start makes dnsmasq fail; try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = FreeUdpPort();
        // Built anew for each attempt because the port is part of it. --no-daemon keeps dnsmasq a
        // direct child that QProcess can watch and end, and --log-facility=- sends its log to
        // stderr, where start() looks for the ready text.
        QStringList arguments = {
            QStringLiteral("--no-daemon"), QStringLiteral("--port=%1").arg(m_port),
            QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
            QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"), QStringLiteral("--conf-file=/dev/null"),
            QStringLiteral("--pid-file="), QStringLiteral("--log-facility=-"), QStringLiteral("--user="),
        };
        for (const QString &mx : mxHosts)
            arguments << QStringLiteral("--mx-host=") + mx;
        arguments << extraArguments;
        if (m_process.start(program, arguments, QStringLiteral("started, version")))
            return true;
    }
    return false;
}

bool MakeCertificate(const QString &folder, QString *certificate, QString *key)
{
    *certificate = folder + QStringLiteral("/cert.pem");
    *key = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost"), QStringLiteral("-keyout"), *key,
                   QStringLiteral("-out"), *certificate});
    // waitForFinished is also false when openssl could not be launched, so the exit values are
    // read only after a real run.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

}  // namespace qvzip::testing
