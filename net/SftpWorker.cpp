// SftpWorker: the worker thread and the connection itself (TCP, SSH handshake, host
// key, login). The folder and file requests are in SftpRequests.cpp.

#include "SftpWorker.h"

#include "NetResult.h"
#include "SftpClient.h"
#include "SftpWorkerSsh.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvzip::net {

namespace {

constexpr int kSliceMs = 100;   // how often a connect that waits looks at abort()

// libssh exports the key as Base64 of its wire form, which is decoded again because Fingerprint()
// hashes the raw bytes. An empty result means the key could not be exported; LookUpKnownHosts()
// skips such entries.
QString KeyFingerprint(ssh_key key)
{
    char *base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || !base64)
        return {};
    const QByteArray blob = QByteArray::fromBase64(QByteArray(base64));
    ssh_string_free_char(base64);
    return SftpClient::Fingerprint(blob);
}

// The socket number for a failed connect(), as NetResult.h counts them.
int ConnectErrorCode(int error)
{
    switch (error) {
    case ECONNREFUSED: return code(NetError::ConnectionRefused);
    case ETIMEDOUT: return code(NetError::TimedOut);
    case EHOSTUNREACH:
    case ENETUNREACH: return code(NetError::HostUnreachable);
    case ECONNRESET: return code(NetError::ConnectionReset);
    // Other errors keep their errno, added to a base: errno 13 becomes ErrnoBase + 13, so the
    // number can still be read back.
    default: return code(NetError::ErrnoBase) + error;
    }
}

// The entries of a known_hosts file for `host`: their fingerprints and lines.
struct KnownKeys {
    // True when a line for the host, not marked @revoked, names the key that was looked for.
    bool matched = false;
    QString revokedLine;   // where the key is marked @revoked, if it is
    // The first key the file names for the host that is not the one looked for, with its line. It
    // matters only when nothing matched: a host may have keys of several types on file.
    QString firstOther;
    QString firstOtherLine;
};

// Reads the file to its end even after a match, since a later @revoked line for the same key must
// still be found. A file that cannot be opened counts as one that does not name the host.
KnownKeys LookUpKnownHosts(const QString &file, const QByteArray &hostEntry, const QString &fingerprint)
{
    KnownKeys known;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return known;
    int number = 0;
    while (!f.atEnd()) {
        QByteArray line = f.readLine(64 * 1024).trimmed();
        // Counted before any line is skipped, so the number told to the user includes comments and
        // blank lines.
        ++number;
        // A key marked @revoked is refused whoever vouches for it; @cert-authority
        // (host certificates) is not acted on.
        const bool revoked = line.startsWith("@revoked ");
        // The marker with its space is 9 characters long; what follows is an ordinary entry that
        // libssh can parse. A line still starting with '@' after this carries another marker and
        // is passed over.
        if (revoked)
            line = line.mid(9).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('@'))
            continue;
        ssh_knownhosts_entry *entry = nullptr;
        // SSH_OK means the line parsed and its host pattern, plain or hashed, fits hostEntry.
        // Lines for other hosts and lines that cannot be read both end in the continue.
        if (ssh_known_hosts_parse_line(hostEntry.constData(), line.constData(), &entry) != SSH_OK || !entry) {
            if (entry)
                ssh_knownhosts_entry_free(entry);
            continue;
        }
        // Computed before the entry is freed, because the key belongs to the entry.
        const QString fp = entry->publickey ? KeyFingerprint(entry->publickey) : QString();
        ssh_knownhosts_entry_free(entry);
        if (fp.isEmpty())
            continue;
        if (revoked) {
            // A revoked line counts only against the very key it names; another revoked key of the
            // host says nothing about this one.
            if (fp == fingerprint && known.revokedLine.isEmpty())
                known.revokedLine = QStringLiteral("%1, line %2").arg(file).arg(number);
            continue;
        }
        if (fp == fingerprint) {
            known.matched = true;
        } else if (known.firstOther.isEmpty()) {
            known.firstOther = fp;
            known.firstOtherLine = QStringLiteral("%1, line %2").arg(file).arg(number);
        }
    }
    return known;
}

// Refuses every passphrase prompt of libssh: an encrypted key is only read with the
// passphrase the user gave us.
int NoPassphrase(const char *, char *, size_t, int, int, void *) { return -1; }

}  // namespace

// The thread is started in the body, not in the initialiser list, so the members loop() uses are
// all constructed by then.
SftpWorker::SftpWorker(std::function<void(std::function<void()>)> post) : m_post(std::move(post))
{
    m_thread = std::thread([this] { loop(); });
}

// Ends the thread in steps: abort() drops the queue and asks for a close, and the worker gets 300
// ms to do it. If it still hangs in a libssh call, shutting the socket makes that call return.
// After the join no other thread uses the session, so the last close() may run here.
SftpWorker::~SftpWorker()
{
    abort();
    if (!waitIdle(300))
        interrupt(m_connEpoch.load());
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
    close();
}

void SftpWorker::run(Job job, std::function<void(const SftpOutcome &)> done)
{
    {
        std::lock_guard lock(m_mutex);
        // The abort count is stored with the job under the same lock abort() takes, so a job is
        // clearly queued either before an abort, and dropped, or after it, and run.
        m_queue.push_back({std::move(job), std::move(done), m_abortCount.load()});
    }
    m_wake.notify_all();
}

// The worker thread: takes one job at a time and runs it without the lock, so run(), abort() and
// answer() do not wait for the network. libssh's session is used here and, once the thread has
// ended, by the destructor.
void SftpWorker::loop()
{
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(m_mutex);
            // Wakes waitIdle() after the previous pass cleared m_busy; on the first pass it does
            // no harm.
            m_settled.notify_all();
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the lock that took the job off the queue, so idle() cannot see an empty
            // queue and no busy worker while a job is in hand.
            m_busy = true;
        }
        m_jobAbortMark = next.abortMark;
        // True when abort() came between taking the job and this line. The job is not run and its
        // completion is not told.
        if (stopped()) {
            close();
        } else {
            const SftpOutcome outcome = next.job(*this);
            // Jobs do not close the connection on failure; they return connected = false and it is
            // done here, before the completion is posted.
            if (!outcome.connected || stopped())
                close();
            if (!stopped() && next.done)
                m_post([done = std::move(next.done), outcome] { done(outcome); });
        }
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
}

// Callable while the worker is busy: it touches no libssh state, only the queue and the flags. The
// job under way notices the new count at its next stopped().
void SftpWorker::abort()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_abortCount;
        m_queue.clear();
        // A close that runs after what was under way: the connection goes with it.
        m_queue.push_back({[](SftpWorker &) { SftpOutcome o; o.connected = false; return o; }, {}, m_abortCount.load()});
        // Lets go of a worker waiting in askPassphrase(), as if the user had declined.
        m_answered = true;
        m_given = false;
    }
    m_wake.notify_all();
    m_settled.notify_all();
}

// Breaks a blocked libssh call by shutting the socket down. The descriptor is not closed, as
// libssh still owns it. The epoch ties the call to one connection: if it was taken at 3 and
// close() has since made it 4, nothing happens.
void SftpWorker::interrupt(quint64 epoch)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0 && epoch == m_connEpoch.load())
        ::shutdown(m_fd, SHUT_RDWR);
}

bool SftpWorker::idle()
{
    std::lock_guard lock(m_mutex);
    return !m_busy && m_queue.empty();
}

// True when the worker came to rest within `ms`. The closing job abort() queues counts too, so
// after an abort this means the connection is gone.
bool SftpWorker::waitIdle(int ms)
{
    std::unique_lock lock(m_mutex);
    return m_settled.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_busy && m_queue.empty(); });
}

// Runs on the worker thread: posts the question, then waits without a time limit until answer() or
// abort() wakes it. The user may take as long as they like.
bool SftpWorker::askPassphrase(const std::function<void()> &ask, QString &passphrase)
{
    {
        std::lock_guard lock(m_mutex);
        if (stopped())
            return false;
        // Reset before the question is posted; done afterwards, it could wipe out an answer that
        // came at once.
        m_answered = false;
        m_given = false;
        m_passphrase.clear();
    }
    m_post(ask);
    std::unique_lock lock(m_mutex);
    m_settled.wait(lock, [this] { return m_answered || stopped(); });
    // abort() wins over an answer given at the same time, so the login does not go on with it.
    if (stopped() || !m_given)
        return false;
    // Moved out, so the member does not hold the passphrase any longer than needed.
    passphrase = std::exchange(m_passphrase, QString());
    return true;
}

void SftpWorker::answer(bool given, const QString &passphrase)
{
    {
        std::lock_guard lock(m_mutex);
        m_answered = true;
        m_given = given;
        m_passphrase = passphrase;
    }
    m_settled.notify_all();
}

// May be called again at any time; without a session it does nothing. The order matters: first
// m_fd is taken from interrupt(), then the session is deleted, which closes the socket.
void SftpWorker::close()
{
    if (!m_ssh)
        return;
    {
        // interrupt() must not shut a socket number that is given to another file.
        std::lock_guard lock(m_mutex);
        m_fd = -1;
        ++m_connEpoch;
    }
    // Done outside the lock: saying goodbye to the server can take time, and abort() and idle()
    // must not wait for it.
    delete std::exchange(m_ssh, nullptr);
    m_cwd.clear();
}

// The SFTP channel lives inside the session and must be freed before it. fd is still set only if
// the socket was not yet handed to libssh, which otherwise closes it.
SftpWorker::Ssh::~Ssh()
{
    if (sftp)
        sftp_free(sftp);
    if (session) {
        ssh_disconnect(session);
        ssh_free(session);
    }
    if (fd >= 0)
        ::close(fd);
}

// Makes the outcome of a failed request from `what` and the session's last error, as in "No such
// folder "x": ...". The connection is checked here once for all requests: if it is gone,
// fallbackCode is dropped for ConnectionReset, and connected = false makes loop() close.
SftpOutcome SftpWorker::failure(int fallbackCode, const QString &what)
{
    SftpOutcome out;
    const QString words = m_ssh && m_ssh->session ? QString::fromUtf8(ssh_get_error(m_ssh->session)) : QString();
    out.response = words.isEmpty() ? what : what + QStringLiteral(": ") + words;
    if (!m_ssh || !m_ssh->session || !ssh_is_connected(m_ssh->session)) {
        out.error = code(NetError::ConnectionReset);
        out.connected = false;
    } else {
        out.error = fallbackCode;
    }
    return out;
}

// Goes from name lookup through TCP, handshake, host key and login to the SFTP channel.
// out.connected stays false until the last step, so an early return from any stage makes loop()
// clean up what was opened so far.
SftpOutcome SftpWorker::connect(const SftpConnectParams &params)
{
    close();
    SftpOutcome out;
    out.connected = false;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray service = QByteArray::number(params.port);
    const int gai = ::getaddrinfo(params.host.constData(), service.constData(), &hints, &found);
    if (gai != 0) {
        out.error = (gai == EAI_NONAME || gai == EAI_NODATA || gai == EAI_FAIL) ? code(NetError::HostNotFound)
                                                                              : code(NetError::HostNotFound);
        out.response = QString::fromUtf8(gai_strerror(gai));
        return out;
    }
    int fd = -1;
    int lastError = ECONNREFUSED;
    // One deadline for the whole list of addresses: with a timeout of 30 and two addresses that
    // stay silent, the user waits about 30 seconds, not 60.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(params.timeout);
    for (addrinfo *a = found; a && fd < 0 && !stopped(); a = a->ai_next) {
        // Non-blocking, so the wait below can be cut into slices; a blocking connect() would not
        // notice abort() until the system gave up.
        const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) {
            lastError = errno;
            continue;
        }
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            fd = s;
            break;
        }
        if (errno != EINPROGRESS) {
            lastError = errno;
            ::close(s);
            continue;
        }
        for (;;) {
            if (stopped() || std::chrono::steady_clock::now() >= deadline) {
                lastError = ETIMEDOUT;
                break;
            }
            pollfd p{s, POLLOUT, 0};
            // Wakes at least every 100 ms to look at abort() and the deadline; no result and EINTR
            // both just go round again.
            const int r = ::poll(&p, 1, kSliceMs);
            if (r < 0 && errno != EINTR) {
                lastError = errno;
                break;
            }
            if (r > 0) {
                // A socket that polls writable has finished connecting, well or badly; SO_ERROR
                // tells which.
                int soError = 0;
                socklen_t len = sizeof soError;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
                if (soError == 0)
                    fd = s;
                else
                    lastError = soError;
                break;
            }
        }
        // fd equals s only after success, so this closes each socket that failed or timed out
        // before the next address is tried.
        if (fd != s)
            ::close(s);
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        out.error = ConnectErrorCode(lastError);
        out.response = QString::fromLocal8Bit(strerror(lastError));
        return out;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        std::lock_guard lock(m_mutex);
        // From here interrupt() can reach the connection; before this, the slices of the wait
        // above do that work.
        m_fd = fd;
    }

    m_ssh = new Ssh;
    m_ssh->fd = fd;
    m_ssh->session = ssh_new();
    ssh_session s = m_ssh->session;
    const long timeout = params.timeout;
    const int port = params.port;
    const int no = 0;
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);   // ~/.ssh/config must not redirect us
    ssh_options_set(s, SSH_OPTIONS_HOST, params.host.constData());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_USER, params.user.constData());
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &one);
    // libssh gets no known_hosts of its own, neither the system's nor the user's; the host key is
    // judged below by LookUpKnownHosts() and the trusted key.
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    socket_t handed = fd;
    // Given a connected socket, libssh does not open one itself, so the deadline and abort checks
    // above hold for the TCP part.
    ssh_options_set(s, SSH_OPTIONS_FD, &handed);
    m_ssh->fd = -1;   // libssh closes it with the session

    if (ssh_connect(s) != SSH_OK) {
        out = failure(code(NetError::SshHandshakeFailed), QStringLiteral("The SSH handshake failed"));
        if (out.error == code(NetError::ConnectionReset) && QString::fromUtf8(ssh_get_error(s)).isEmpty())
            out.error = code(NetError::SshHandshakeFailed);
        out.connected = false;
        return out;
    }

    // The host key.
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK || !key) {
        out.error = code(NetError::SshHandshakeFailed);
        out.response = QStringLiteral("The server showed no host key.");
        return out;
    }
    out.hostKey = KeyFingerprint(key);
    out.hostKeyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    // The form known_hosts uses: host "nas" on port 22 is looked up as "nas", on port 2222 as
    // "[nas]:2222".
    const QByteArray hostEntry =
        params.port == 22 ? params.host : "[" + params.host + "]:" + QByteArray::number(params.port);
    const KnownKeys known = LookUpKnownHosts(params.knownHostsFile, hostEntry, out.hostKey);
    // The order of these checks is the policy. Revoked comes first and beats even a trusted key.
    // Then the key must agree with each source that names one: a trusted key that matches still
    // ends in HostKeyChanged if known_hosts names only other keys for the host. Unknown is left
    // for a key neither source says anything about.
    if (!known.revokedLine.isEmpty()) {
        out.error = code(NetError::HostKeyRevoked);
        out.expectedSource = known.revokedLine;
    } else if (!params.trustedKey.isEmpty() && params.trustedKey != out.hostKey) {
        out.error = code(NetError::HostKeyChanged);
        out.expectedKey = params.trustedKey;
        out.expectedSource = QStringLiteral("the trusted host key");
    } else if (!known.matched && !known.firstOther.isEmpty()) {
        out.error = code(NetError::HostKeyChanged);
        out.expectedKey = known.firstOther;
        out.expectedSource = known.firstOtherLine;
    } else if (params.trustedKey.isEmpty() && !known.matched) {
        out.error = code(NetError::HostKeyUnknown);
    }
    // Returns before login(), so no key or password is offered to a server whose host key was not
    // accepted.
    if (out.error) {
        out.response = out.error == code(NetError::HostKeyRevoked)
                           ? QStringLiteral("The host key %1 %2 is marked revoked in %3.")
                                 .arg(out.hostKeyType, out.hostKey, out.expectedSource)
                       : out.error == code(NetError::HostKeyChanged)
                           ? QStringLiteral("The host key %1 %2 differs from %3 named in %4.")
                                 .arg(out.hostKeyType, out.hostKey, out.expectedKey, out.expectedSource)
                           : QStringLiteral("The host key %1 %2 is not known.").arg(out.hostKeyType, out.hostKey);
        return out;
    }

    const int loginResult = login(params, out);
    if (loginResult != 0) {
        out.error = loginResult;
        return out;
    }

    m_ssh->sftp = sftp_new(s);
    if (!m_ssh->sftp || sftp_init(m_ssh->sftp) != SSH_OK) {
        const SftpOutcome f = failure(code(NetError::SshHandshakeFailed), QStringLiteral("The server offers no SFTP"));
        // A lost connection keeps its own code; a server that is there but gives no SFTP channel
        // is told as a failed handshake. Fields are copied one by one so that the host key and
        // login already in `out` stay.
        out.error = f.error == code(NetError::ConnectionReset) ? f.error : code(NetError::SshHandshakeFailed);
        out.response = f.response;
        return out;
    }
    // "." is the folder the server puts the user in. If the server does not tell, the client
    // starts at the root.
    char *start = sftp_canonicalize_path(m_ssh->sftp, ".");
    m_cwd = start ? QByteArray(start) : QByteArray("/");
    ssh_string_free_char(start);
    out.connected = true;
    out.dirKnown = true;
    out.dir = QString::fromUtf8(m_cwd);
    out.replyCode = 230;
    out.response = QStringLiteral("Logged in %1.").arg(out.login);
    return out;
}

// 0 when logged in, else the completion code; out.login and out.response tell how.
int SftpWorker::login(const SftpConnectParams &params, SftpOutcome &out)
{
    ssh_session s = m_ssh->session;
    // Asking for "none" comes first because the server's refusal brings the list of methods that
    // ssh_userauth_list reads; a few servers let the user in at once.
    int rc = ssh_userauth_none(s, nullptr);
    if (rc == SSH_AUTH_SUCCESS) {
        out.login = QStringLiteral("without a password (the server asked for none)");
        return 0;
    }
    if (rc == SSH_AUTH_ERROR)
        return failure(code(NetError::ConnectionReset), QStringLiteral("The login failed")).error;
    const int methods = ssh_userauth_list(s, nullptr);
    QStringList tried;

    if (params.useAgent && (methods & SSH_AUTH_METHOD_PUBLICKEY) && std::getenv("SSH_AUTH_SOCK")) {
        tried << QStringLiteral("the keys of the ssh-agent");
        rc = ssh_userauth_agent(s, nullptr);
        if (rc == SSH_AUTH_SUCCESS) {
            out.login = QStringLiteral("with a key of the ssh-agent");
            return 0;
        }
        // An error that left the connection standing, such as an agent that does not answer, is no
        // reason to stop: the key files come next.
        if (rc == SSH_AUTH_ERROR && !ssh_is_connected(s))
            return code(NetError::ConnectionReset);
    }

    if (params.useKeyFiles && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
        for (const char *name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
            if (stopped())
                return code(NetError::Interrupted);
            // The name is appended as it is, so keyFolder must end with a slash.
            const QString path = params.keyFolder + QLatin1String(name);
            if (!QFile::exists(path))
                continue;
            const QByteArray native = QFile::encodeName(path);
            // The public half tells whether the server would take the key at all,
            // before a passphrase is asked for it.
            ssh_key pub = nullptr;
            // Without a readable .pub file this check is skipped and the private key is loaded
            // straight away.
            if (ssh_pki_import_pubkey_file((native + ".pub").constData(), &pub) == SSH_OK && pub) {
                rc = ssh_userauth_try_publickey(s, nullptr, pub);
                ssh_key_free(pub);
                if (rc != SSH_AUTH_SUCCESS) {
                    tried << QStringLiteral("the key file %1").arg(path);
                    continue;
                }
            }
            ssh_key priv = nullptr;
            // Tried without a passphrase first, which loads an unencrypted key. NoPassphrase makes
            // an encrypted one fail here instead of prompting on a terminal.
            if (ssh_pki_import_privkey_file(native.constData(), nullptr, NoPassphrase, nullptr, &priv) != SSH_OK) {
                priv = nullptr;
                // Encrypted (or unreadable): with a password to try, no one is asked.
                for (int attempt = 0; attempt < 3 && params.password.isEmpty() && passphraseAsker && !priv; ++attempt) {
                    QString passphrase;
                    if (!passphraseAsker(path, passphrase))
                        break;
                    if (ssh_pki_import_privkey_file(native.constData(), passphrase.toUtf8().constData(), NoPassphrase,
                                                    nullptr, &priv) != SSH_OK)
                        priv = nullptr;
                }
                // abort() also makes the question return false, so it has to be told apart from a
                // user who declined.
                if (stopped())
                    return code(NetError::Interrupted);
            }
            tried << QStringLiteral("the key file %1").arg(path);
            if (!priv)
                continue;
            rc = ssh_userauth_publickey(s, nullptr, priv);
            ssh_key_free(priv);
            if (rc == SSH_AUTH_SUCCESS) {
                out.login = QStringLiteral("with the key file %1").arg(path);
                return 0;
            }
        }
    }

    if ((methods & SSH_AUTH_METHOD_PASSWORD) && !params.password.isEmpty()) {
        tried << QStringLiteral("the password");
        // Set before the call, so it stays true when the password is refused or the connection
        // breaks: by then the server may have it.
        out.passwordSent = true;
        rc = ssh_userauth_password(s, nullptr, params.password.constData());
        if (rc == SSH_AUTH_SUCCESS) {
            out.login = QStringLiteral("with the password");
            return 0;
        }
    }
    // Some servers hang up after too many tries. That must not be told as 530, which says that the
    // login itself was refused.
    if (!ssh_is_connected(s))
        return code(NetError::ConnectionReset);

    QStringList offered;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        offered << QStringLiteral("keys");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        offered << QStringLiteral("a password");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        offered << QStringLiteral("keyboard-interactive");
    // Reads, for example: The server refused every login for "ann" (tried: the password; the
    // server takes: keys, a password).
    out.response = QStringLiteral("The server refused every login for \"%1\" (tried: %2; the server takes: %3).")
                       .arg(QString::fromUtf8(params.user),
                            tried.isEmpty() ? QStringLiteral("nothing we have") : tried.join(QStringLiteral(", ")),
                            offered.isEmpty() ? QStringLiteral("nothing named") : offered.join(QStringLiteral(", ")));
    out.replyCode = 530;
    return 530;
}

}  // namespace qvzip::net
