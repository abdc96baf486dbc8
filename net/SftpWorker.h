#pragma once

// The side of SftpClient that runs on its worker thread: the libssh session, the SFTP
// channel and the blocking calls on them. Nothing here touches the client object; each
// job gets its parameters by value and hands back an SftpOutcome, which the client
// applies on its own thread.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace qvzip::net {

struct SftpOutcome {
    int error = 0;
    int replyCode = 0;
    QString response;
    bool connected = true;    // the connection is still up afterwards
    bool dirKnown = false;
    QString dir;
    // Connect only.
    QString hostKey;
    QString hostKeyType;
    QString expectedKey;
    QString expectedSource;
    QString login;
    bool passwordSent = false;
};

struct SftpConnectParams {
    QByteArray host;
    quint16 port = 22;
    QByteArray user;
    QByteArray password;
    QString trustedKey;
    QString knownHostsFile;
    QString keyFolder;
    bool useAgent = true;
    bool useKeyFiles = true;
    int timeout = 60;
};

class SftpWorker {
public:
    // `post` runs a function on the client's thread, later (a queued call).
    explicit SftpWorker(std::function<void(std::function<void()>)> post);
    ~SftpWorker();
    SftpWorker(const SftpWorker &) = delete;
    SftpWorker &operator=(const SftpWorker &) = delete;

    using Job = std::function<SftpOutcome(SftpWorker &)>;
    // Runs `job` on the worker after those before it; `done` is posted with its outcome.
    void run(Job job, std::function<void(const SftpOutcome &)> done);

    // Ends what runs and what waits: queued jobs are dropped, the job under way stops at
    // its next step (an upload removes its temporary file), and the connection is
    // closed. Nothing of theirs is posted any more.
    void abort();
    // Shuts the socket of the connection now, so that a call blocked on it returns.
    // Only the connection of `epoch` (connectionEpoch() when it was taken) is hit.
    void interrupt(quint64 epoch);
    quint64 connectionEpoch() const { return m_connEpoch.load(); }
    void cancelTransfer() { ++m_cancelCount; }
    bool idle();
    // Waits up to `ms` for the worker to have nothing to do; true when it has not.
    bool waitIdle(int ms);

    // The passphrase of `keyFile` from the client's thread; `ask` is posted there and
    // must call answer(). False when the job was aborted meanwhile or no answer came.
    bool askPassphrase(const std::function<void()> &ask, QString &passphrase);
    void answer(bool given, const QString &passphrase);

    // Jobs, on the worker thread.
    SftpOutcome connect(const SftpConnectParams &params);
    SftpOutcome changeFolder(const QString &path);
    SftpOutcome parentFolder();
    SftpOutcome makeFolder(const QString &name);
    SftpOutcome remove(const QString &name);
    SftpOutcome list(const QString &path, const QString &localFile, qint64 maxBytes);
    SftpOutcome put(const QString &localFile, const QString &remoteName, quint64 cancelMark,
                    const std::function<void(qint64, qint64)> &progress);
    SftpOutcome quit();
    quint64 cancelMark() const { return m_cancelCount.load(); }

    // The worker's own passphrase asker, set by the client for Connect jobs.
    std::function<bool(const QString &keyFile, QString &passphrase)> passphraseAsker;

private:
    struct Ssh;
    void loop();
    bool stopped() const { return m_abortCount.load() != m_jobAbortMark; }
    void close();
    QByteArray resolve(const QString &path) const;
    SftpOutcome failure(int fallbackCode, const QString &what);
    // 250 and the folder now current, after a change of folder.
    SftpOutcome folderChanged() const;
    int login(const SftpConnectParams &params, SftpOutcome &out);

    std::function<void(std::function<void()>)> m_post;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settled;
    struct Queued {
        Job job;
        std::function<void(const SftpOutcome &)> done;
        quint64 abortMark;
    };
    std::deque<Queued> m_queue;
    bool m_busy = false;
    bool m_quit = false;
    std::atomic<quint64> m_abortCount{0};
    std::atomic<quint64> m_cancelCount{0};
    std::atomic<quint64> m_connEpoch{0};
    quint64 m_jobAbortMark = 0;   // worker thread only
    // The socket of the connection, for interrupt(); guarded by m_mutex.
    int m_fd = -1;
    // The passphrase hand-over; guarded by m_mutex.
    bool m_answered = false;
    bool m_given = false;
    QString m_passphrase;

    // Worker thread only.
    Ssh *m_ssh = nullptr;
    QByteArray m_cwd;
    std::thread m_thread;
};

}  // namespace qvzip::net
