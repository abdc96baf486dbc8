/*
 * Runs a private dovecot for tests that need a real POP3 server. start checks the preconditions,
 * has the folder with mail and passwords built once, then writes a configuration and launches the
 * server, up to three times with a newly chosen port. The configuration depends on both the folder
 * and the port, so these must be set first. Stopping ends the process but keeps the folder, which
 * lets another attempt reuse the mail and lets output still read the log. Reasons for failure and
 * the server's own words gather in m_output.
 */
#include "Dovecot.h"

#include "LoopbackServers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::testing {

namespace {

// Applies twice in launch, to starting the process and then to its port answering, so one attempt
// may take about 30 seconds.
constexpr int kStartMs = 15000;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as a failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Hands `root` and everything below it to the account dovecot serves the mail as.
bool giveToNobody(const QString &root, QByteArray &why)
{
    const passwd *account = ::getpwnam("nobody");
    if (!account) {
        why = "there is no user nobody";
        return false;
    }
    // The iterator yields only what lies below root, so root itself goes in first.
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths) {
        if (::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) != 0) {
            why = "cannot hand " + QFile::encodeName(path) + " to nobody (the tests must run as root)";
            return false;
        }
    }
    return true;
}

}  // namespace

Dovecot::~Dovecot()
{
    stop();
}

bool Dovecot::start(const QList<QPair<QString, QString>> &users, const QList<QByteArray> &messages)
{
    // Ends a server left from an earlier start. The output is cleared afterwards because stop
    // appends that server's last words to it.
    stop();
    m_output.clear();
    // With folders given, findExecutable searches only these and not PATH; launch repeats the same
    // lookup.
    if (QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty()) {
        m_output = "dovecot is not installed (Debian package dovecot-pop3d)";
        return false;
    }
    if (::geteuid() != 0) {
        m_output = "dovecot's POP3 server needs the tests to run as root (it serves the mail as nobody)";
        return false;
    }
    if (!prepare(users, messages))
        return false;
    // Another program may take the port between the probe and dovecot's bind.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = FreeTcpPort();
        if (writeConfiguration() && launch())
            return true;
        // Frees the failed process before the next port is tried; its output stays in m_output, so
        // a final failure shows what each launched attempt said.
        stop();
    }
    return false;
}

bool Dovecot::prepare(const QList<QPair<QString, QString>> &users, const QList<QByteArray> &messages)
{
    // Replacing the folder deletes the previous one with its mail and log.
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        m_output = "no temporary folder";
        return false;
    }
    const QDir root(m_folder->path());
    // The login and mail processes drop to dovecot's own users; a folder made private
    // to root would keep them out of their sockets and the mail.
    if (::chmod(QFile::encodeName(root.path()).constData(), 0755) != 0) {
        m_output = "cannot open the temporary folder to dovecot's users";
        return false;
    }
    QByteArray passwords;
    for (const auto &[name, password] : users) {
        // The name becomes both a folder name and the first field of a colon-separated line, so a
        // slash or colon in it would break one or the other.
        if (name.isEmpty() || name.contains(u':') || name.contains(u'/') || password.contains(u':')) {
            m_output = "unusable user " + name.toUtf8();
            return false;
        }
        // User "ann" with password "pw" gives "ann:{PLAIN}pw::::::"; {PLAIN} tells dovecot that
        // the password is not hashed.
        passwords += name.toUtf8() + ":{PLAIN}" + password.toUtf8() + "::::::\n";
        const QString maildir = root.filePath(QStringLiteral("home/%1/Maildir").arg(name));
        for (const char *sub : {"new", "cur", "tmp"}) {
            if (!root.mkpath(maildir + u'/' + QLatin1String(sub))) {
                m_output = "cannot make " + maildir.toUtf8();
                return false;
            }
        }
        // Maildir names: unique per message, as a delivery agent would make them.
        for (qsizetype i = 0; i < messages.size(); ++i) {
            // The index keeps names apart within one Maildir: the second message, written by
            // process 4242, becomes "1700000001.M1P4242.loopback".
            const QString file = QStringLiteral("%1/new/%2.M%3P%4.loopback")
                                     .arg(maildir)
                                     .arg(1700000000 + i)
                                     .arg(i)
                                     .arg(::getpid());
            if (!writeFile(file, messages.at(i))) {
                m_output = "cannot write " + file.toUtf8();
                return false;
            }
        }
    }
    // Has to follow the loop so that the ownership change reaches every message. Making home here
    // matters when there are no users, since the loop then creates nothing to hand over.
    if (!root.mkpath(QStringLiteral("home")) || !giveToNobody(root.filePath(QStringLiteral("home")), m_output))
        return false;
    if (!writeFile(root.filePath(QStringLiteral("passwd")), passwords) || !root.mkpath(QStringLiteral("run"))
        || !root.mkpath(QStringLiteral("state"))) {
        m_output = "cannot write dovecot's files";
        return false;
    }
    return true;
}

bool Dovecot::writeConfiguration()
{
    const QDir root(m_folder->path());
    const QByteArray folder = QFile::encodeName(root.path());
    QByteArray configuration;
    configuration += "protocols = pop3\n"
                     "listen = 127.0.0.1\n"
                     "ssl = no\n"
                     "disable_plaintext_auth = no\n"
                     // A wrong password is answered at once, not after the usual pause.
                     "auth_failure_delay = 0\n"
                     "default_internal_user = dovecot\n"
                     "default_login_user = dovenull\n";
    configuration += "base_dir = " + folder + "/run\n";
    configuration += "state_dir = " + folder + "/state\n";
    configuration += "log_path = " + folder + "/dovecot.log\n";
    configuration += "mail_location = maildir:~/Maildir\n";
    configuration += "passdb {\n  driver = passwd-file\n  args = " + folder + "/passwd\n}\n";
    // dovecot replaces %u with the login name, so ~/Maildir above resolves to the
    // home/<name>/Maildir folders that prepare filled.
    configuration += "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + folder + "/home/%u\n}\n";
    // Nor does a wrong password slow down the next logins from the loopback.
    configuration += "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n";
    configuration += "service pop3-login {\n  inet_listener pop3 {\n    port = " + QByteArray::number(m_port)
        + "\n  }\n}\n";
    if (writeFile(root.filePath(QStringLiteral("dovecot.conf")), configuration))
        return true;
    m_output = "cannot write dovecot.conf";
    return false;
}

bool Dovecot::launch()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -F keeps dovecot in the foreground as our direct child; if it went to the background,
    // state() would report it as ended and terminate() would miss it.
    m_process->start(program, {QStringLiteral("-F"), QStringLiteral("-c"), m_folder->filePath(QStringLiteral("dovecot.conf"))});
    if (!m_process->waitForStarted(kStartMs)) {
        m_output += "could not start dovecot: " + m_process->errorString().toUtf8();
        return false;
    }
    // dovecot says nothing on its output when it is up; it is once its port answers.
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired()) {
        // Besides pacing the loop, this lets QProcess notice output and an exit without a running
        // event loop.
        m_process->waitForReadyRead(20);
        m_output += m_process->readAll();
        // An early exit, as when the port is already taken, fails at once so that start can try
        // another port.
        if (m_process->state() == QProcess::NotRunning)
            return false;
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
    }
    m_output += "dovecot did not open its port in time\n";
    return false;
}

void Dovecot::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // A polite end lets dovecot take down its login and mail processes; kill follows only
        // after five seconds.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    // Must come before the reset, which would discard unread output.
    m_output += m_process->readAll();
    m_process.reset();
}

QString Dovecot::output()
{
    if (m_process)
        m_output += m_process->readAll();
    // The log is read afresh and not added to m_output, so repeated calls do not duplicate it.
    QByteArray log;
    if (m_folder) {
        QFile file(m_folder->filePath(QStringLiteral("dovecot.log")));
        if (file.open(QIODevice::ReadOnly))
            log = file.readAll();
    }
    return QString::fromUtf8(m_output + log);
}

}  // namespace qvzip::testing
