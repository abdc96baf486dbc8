/*
 * Runs a real sshd, and an ssh-agent, for tests by driving the system's own command line tools.
 * Starting the server readies the login user, the host key, the client key and then the
 * configuration, which names the user and paths from the steps before it. A restart launches again
 * from those same files, so the port and the accepted keys carry over. Stopping and freezing both
 * go through the pid file sshd writes, walking /proc from the listener down to the processes that
 * serve connections.
 */
#include "SshTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace qvzip::testing {

namespace {

// The same name is spelled out inside kPrepareUser, so a change here has to be made there too.
const QString kTestUser = QStringLiteral("qvzipsftp");

// Makes the user and its password once per machine; tests running side by side take
// turns under the lock and all read the same password.
const char kPrepareUser[] = R"SH(set -e
exec 9>/run/qvzip-sftp-test.lock
flock 9
id qvzipsftp >/dev/null 2>&1 || useradd -M -d /nonexistent -s /usr/sbin/nologin qvzipsftp
mkdir -p -m 700 /var/lib/qvzip-sftp-test
f=/var/lib/qvzip-sftp-test/password
if [ ! -s "$f" ]; then (umask 077; head -c 18 /dev/urandom | base64 > "$f"); fi
echo "qvzipsftp:$(cat "$f")" | chpasswd
cat "$f"
)SH";

// Every process below `parent`, from /proc.
QList<pid_t> Descendants(pid_t parent)
{
    // Breadth-first: each pid taken from `open` costs one scan of /proc for its children, which
    // then join the queue. The contains() test keeps a pid from being queued twice.
    QList<pid_t> found;
    QList<pid_t> open = {parent};
    while (!open.isEmpty()) {
        const pid_t at = open.takeFirst();
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool isPid = false;
            const pid_t pid = pid_t(entry.toLong(&isPid));
            if (!isPid)
                continue;
            // A process may end between the listing and this open; it is then simply skipped.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // "pid (name) state ppid ...": the name may hold spaces and parentheses.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // After the cut the first field is the state and the second the parent: "12 (a b) S 7
            // ..." leaves "S", "7", so 12 is a child of 7.
            if (fields.size() > 1 && pid_t(fields.at(1).toLong()) == at && !found.contains(pid)) {
                found << pid;
                open << pid;
            }
        }
    }
    return found;
}

}  // namespace

// The -1 covers a program that does not start within 10 seconds, runs longer than 30 or crashes.
// After a failed start or a timeout `output` is left untouched.
int RunProgram(const QString &program, const QStringList &arguments, QString *output, const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    // Gives the program end of file on its input, so one that reads to the end does not wait until
    // the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool SshTestServer::prepareUser()
{
    // Only root can create users and set passwords. Other users log in as themselves by key, so
    // the password is empty and an unset USER is a failure.
    if (::geteuid() != 0) {
        m_user = qEnvironmentVariable("USER");
        m_password.clear();
        return !m_user.isEmpty();
    }
    QString out;
    if (RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(kPrepareUser)}, &out) != 0)
        return false;
    m_user = kTestUser;
    // Both channels are merged, so messages of the tools may come first; the script prints the
    // password last, hence the last line.
    m_password = out.trimmed().section(u'\n', -1);
    // The user reads the key list and writes the folder it starts in.
    RunProgram(QStringLiteral("chown"), {kTestUser, m_root.path()});
    return !m_password.isEmpty();
}

bool SshTestServer::makeHostKey()
{
    // ssh-keygen asks before it overwrites a key, so the old pair goes first.
    const QString key = m_config.filePath(QStringLiteral("host_ed25519"));
    QFile::remove(key);
    QFile::remove(key + QStringLiteral(".pub"));
    return RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "test host", "-f", key}) == 0;
}

bool SshTestServer::start()
{
    if (!m_root.isValid() || !m_config.isValid() || !m_keys.isValid())
        return false;
    // QTemporaryDir makes folders for their owner alone; 0755 lets the login user, who is not
    // root, reach what is in them.
    for (const QTemporaryDir *dir : {&m_root, &m_config, &m_keys})
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                               | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    if (!prepareUser() || !makeHostKey())
        return false;
    // QFile::copy does not overwrite, so start() serves once per object; later launches go through
    // restart().
    if (RunProgram(QStringLiteral("ssh-keygen"), {"-q", "-t", "ed25519", "-N", "", "-C", "test client", "-f", clientKey()}) != 0
        || !QFile::copy(clientKey() + QStringLiteral(".pub"), m_config.filePath(QStringLiteral("authorized_keys"))))
        return false;
    m_port = FreeTcpPort();
    QDir().mkpath(QStringLiteral("/run/sshd"));   // sshd's privilege separation folder
    QFile config(m_config.filePath(QStringLiteral("sshd_config")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    const QString c = m_config.path();
    // The port fills %1 first; the second arg() then fills %2 to %4 in one pass, so a percent sign
    // in a path is not taken for a place marker.
    config.write(QStringLiteral("Port %1\n"
                                "ListenAddress 127.0.0.1\n"
                                "HostKey %2/host_ed25519\n"
                                "PidFile %2/sshd.pid\n"
                                "AuthorizedKeysFile %2/authorized_keys\n"
                                "StrictModes no\n"
                                "UsePAM no\n"
                                "PasswordAuthentication yes\n"
                                "KbdInteractiveAuthentication no\n"
                                "PermitRootLogin prohibit-password\n"
                                "AllowUsers %3\n"
                                "MaxAuthTries 12\n"
                                "LogLevel VERBOSE\n"
                                "Subsystem sftp internal-sftp\n"
                                "ForceCommand internal-sftp -d %4\n")
                     .arg(m_port)
                     .arg(c, m_user, m_root.path())
                     .toUtf8());
    // Flushes the text to disk before sshd reads it.
    config.close();
    return launch();
}

bool SshTestServer::launch()
{
    // -D keeps sshd in the foreground, so m_process holds the listener itself, and -e sends its
    // log to standard error, where the line about listening appears.
    return m_process.start(QStringLiteral("/usr/sbin/sshd"),
                           {"-D", "-e", "-f", m_config.filePath(QStringLiteral("sshd_config"))},
                           QStringLiteral("Server listening on"));
}

bool SshTestServer::restart(bool newHostKey)
{
    stop();
    if (newHostKey && !makeHostKey())
        return false;
    return launch();
}

void SshTestServer::stop()
{
    // sshd serves each connection in a process of its own, which outlives the
    // listener: those are found by their parent and ended too.
    QFile pidFile(m_config.filePath(QStringLiteral("sshd.pid")));
    // Collected while the listener still lives: once it is gone its children get another parent
    // and can no longer be found through it.
    QList<pid_t> family;
    if (pidFile.open(QIODevice::ReadOnly)) {
        const pid_t listener = pid_t(pidFile.readAll().trimmed().toLong());
        // Text that is no number reads as 0, and the descendants of 0 would be the whole system,
        // beginning with pid 1.
        if (listener > 0)
            family = Descendants(listener);
        pidFile.close();
    }
    for (pid_t child : family)
        ::kill(child, SIGKILL);
    m_process.stop();
    // A pid left behind could later belong to some other process.
    QFile::remove(pidFile.fileName());
}

bool SshTestServer::authorize(const QString &publicKeyFile)
{
    QFile from(publicKeyFile);
    QFile to(m_config.filePath(QStringLiteral("authorized_keys")));
    // sshd reads the key list at each login, so a running server takes the new key without a
    // restart. An empty key file counts as failure.
    return from.open(QIODevice::ReadOnly) && to.open(QIODevice::Append) && to.write(from.readAll()) > 0;
}

void SshTestServer::freezeConnections(bool frozen)
{
    QFile pidFile(m_config.filePath(QStringLiteral("sshd.pid")));
    if (!pidFile.open(QIODevice::ReadOnly))
        return;
    const pid_t listener = pid_t(pidFile.readAll().trimmed().toLong());
    if (listener <= 0)
        return;
    for (pid_t child : Descendants(listener))
        ::kill(child, frozen ? SIGSTOP : SIGCONT);
}

QString SshTestServer::hostKeyFingerprint() const
{
    QString out;
    if (RunProgram(QStringLiteral("ssh-keygen"), {"-l", "-E", "sha256", "-f", m_config.filePath("host_ed25519.pub")}, &out) != 0)
        return {};
    // The line reads "bits fingerprint comment (type)"; the second field is wanted.
    return out.section(u' ', 1, 1);
}

QString SshTestServer::knownHostsLine() const
{
    QFile pub(m_config.filePath(QStringLiteral("host_ed25519.pub")));
    if (!pub.open(QIODevice::ReadOnly))
        return {};
    const QStringList parts = QString::fromLatin1(pub.readAll()).split(u' ');
    // The .pub file holds "type key comment". known_hosts writes the host in brackets with its
    // port when that is not 22.
    return QStringLiteral("[127.0.0.1]:%1 %2 %3").arg(m_port).arg(parts.value(0), parts.value(1));
}

bool SshAgent::start()
{
    if (!m_dir.isValid())
        return false;
    return m_process.start(QStringLiteral("ssh-agent"), {"-D", "-a", socket()}, QStringLiteral("SSH_AUTH_SOCK"));
}

bool SshAgent::add(const QString &keyFile)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes ssh-add talk to this agent and not to one of the user's session.
    environment.insert(QStringLiteral("SSH_AUTH_SOCK"), socket());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("ssh-add"), {keyFile});
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace qvzip::testing
