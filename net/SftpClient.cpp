// SftpClient: the requests and their completions on the client's own thread. The
// connection and the blocking calls live on the worker (SftpWorker.cpp,
// SftpRequests.cpp).

#include "SftpClient.h"

#include "NetResult.h"
#include "SftpWorker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace qvzip::net {

namespace {

// How long Abort leaves the worker to stop by itself before the connection is interrupted.
constexpr int kAbortGraceMs = 1000;

// Empty text passes, so a caller that needs a name tests for that as well.
bool Sendable(const QString &text) { return !text.contains(QChar(0)); }

QString WithSlash(const QString &folder) { return folder.endsWith(u'/') ? folder : folder + u'/'; }

}  // namespace

// Except for the generation and the progress atomics, the fields belong to the client's thread.
// The worker hands its results over as posted calls.
struct SftpClient::Impl {
    enum class State { Idle, Connecting, Ready, Busy };

    explicit Impl(SftpClient *owner)
        : q(owner),
          worker([owner](std::function<void()> call) {
              QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
          })
    {
        watchdog.setSingleShot(true);
        // Running out of time does not complete the request. It only marks it and interrupts the
        // connection; the request ends when the worker's outcome reaches finish, which then
        // reports TimedOut.
        QObject::connect(&watchdog, &QTimer::timeout, owner, [this] {
            timedOut = true;
            worker.interrupt(worker.connectionEpoch());
        });
    }

    SftpClient *const q;
    QTimer watchdog;
    State state = State::Idle;
    FtpRequest request = FtpRequest::None;
    // Abort changes it: whatever was posted for an earlier one is forgotten. Read on
    // the worker too, where progress and passphrase requests are posted from.
    std::atomic<quint64> generation{0};
    bool timedOut = false;

    int lastReplyCode = 0;
    QString lastResponse;
    // The last folder the worker reported; an outcome that does not know the folder leaves it as
    // it was.
    QString dirResult;
    QString login;
    bool passwordSent = false;
    QString hostKey;
    QString hostKeyType;
    QString expectedKey;
    QString expectedSource;

    // The newest progress of the upload, handed from the worker; at most one posted
    // report waits for it.
    std::atomic<qint64> progressSent{0};
    std::atomic<qint64> progressTotal{0};
    std::atomic<bool> progressPosted{false};

    // Last, so that it goes first: no posted call outlives it.
    SftpWorker worker;

    // Starting a running timer begins its count anew. A Timeout of 0 or less counts as one second.
    void arm() { watchdog.start(std::max(1, q->Timeout) * 1000); }

    // The callers check state and arguments first; from here on the request is taken and the
    // result is true. The job runs on the worker, and its outcome comes back through finish with
    // the generation it was started under.
    bool start(FtpRequest kind, SftpWorker::Job job, State during = State::Busy)
    {
        request = kind;
        state = during;
        timedOut = false;
        arm();
        const quint64 gen = generation;
        worker.run(std::move(job), [this, gen, kind](const SftpOutcome &outcome) { finish(gen, kind, outcome); });
        return true;
    }

    void finish(quint64 gen, FtpRequest kind, const SftpOutcome &outcome)
    {
        // An outcome from before an Abort carries an older generation and is dropped, as is one
        // for a request that is no longer outstanding.
        if (gen != generation || kind != request)
            return;
        watchdog.stop();
        // Request and state are settled before the handler runs, so it can start the next request
        // from inside the call.
        request = FtpRequest::None;
        state = outcome.connected ? State::Ready : State::Idle;
        // An error that is itself a reply code wins: 550 is stored as 550, while for 10060 the
        // outcome's own reply code is kept.
        lastReplyCode = outcome.error >= 100 && outcome.error < 600 ? outcome.error : outcome.replyCode;
        lastResponse = outcome.response;
        if (outcome.dirKnown)
            dirResult = outcome.dir;
        int error = outcome.error;
        // Only a failure is renamed. A job that succeeded just as the time ran out still counts as
        // a success.
        if (error != 0 && timedOut)
            error = code(NetError::TimedOut);
        // Stored for a failed Connect too, so the caller can show the key the server gave beside
        // the expected one.
        if (kind == FtpRequest::Connect) {
            login = outcome.login;
            passwordSent = outcome.passwordSent;
            hostKey = outcome.hostKey;
            hostKeyType = outcome.hostKeyType;
            expectedKey = outcome.expectedKey;
            expectedSource = outcome.expectedSource;
        }
        // A copy, called as the last step: nothing of the client is touched after the handler
        // returns.
        if (auto handler = q->OnRequestDone)
            handler(q, kind, error);
    }

    // A request with nothing to do on the worker still completes from the event loop.
    bool completeLater(FtpRequest kind, int replyCode)
    {
        request = kind;
        const quint64 gen = generation;
        QMetaObject::invokeMethod(
            q,
            [this, gen, kind, replyCode] {
                SftpOutcome outcome;
                outcome.replyCode = replyCode;
                // The caller has put its text in lastResponse beforehand; passing it through the
                // outcome keeps finish from replacing it.
                outcome.response = lastResponse;
                finish(gen, kind, outcome);
            },
            Qt::QueuedConnection);
        return true;
    }

    bool noteType(FtpRequest kind, bool binary)
    {
        if (state != State::Ready)
            return false;
        q->Binary = binary;
        lastResponse = QStringLiteral("Files go byte for byte.");
        return completeLater(kind, 200);
    }

    // Called on the worker thread. Reports are merged: if 10, 20 and 30 bytes come in before the
    // event loop gets to the first, one call is posted and the handler sees 30.
    void progress(qint64 sent, qint64 total)
    {
        progressSent.store(sent);
        progressTotal.store(total);
        if (progressPosted.exchange(true))
            return;
        const quint64 gen = generation;
        QMetaObject::invokeMethod(
            q,
            [this, gen] {
                // Cleared before the values are loaded, so a report stored after this point posts
                // a call of its own and the newest figure is not lost.
                progressPosted.store(false);
                if (gen != generation || request != FtpRequest::Put)
                    return;
                // Each delivered report restarts the time limit, so Timeout bounds the silence
                // between reports, not the whole upload.
                arm();
                if (auto handler = q->OnProgress)
                    handler(q, progressSent.load(), progressTotal.load());
            },
            Qt::QueuedConnection);
    }

    // On the worker thread, while Connect waits.
    bool askPassphrase(const QString &keyFile, QString &passphrase)
    {
        const quint64 gen = generation;
        return worker.askPassphrase(
            [this, gen, keyFile] {
                if (gen != generation)
                    return;
                // The time the user takes to type does not count against Timeout; the watchdog is
                // armed again once the handler returns.
                watchdog.stop();
                bool given = false;
                QString typed;
                // The handler may delete the client or call Abort while it waits for the user. In
                // either case no answer is given for the old request.
                QPointer<SftpClient> alive(q);
                if (auto handler = q->OnPassphrase)
                    given = handler(q, keyFile, typed);
                if (!alive || gen != generation)
                    return;
                arm();
                // Without a handler this still answers, with given false, so the worker is told
                // that there is no passphrase.
                worker.answer(given, typed);
            },
            passphrase);
    }
};

SftpClient::SftpClient(QObject *parent) : TransferClient(parent), d(std::make_unique<Impl>(this))
{
    Port = 22;
    d->worker.passphraseAsker = [this](const QString &keyFile, QString &passphrase) {
        return d->askPassphrase(keyFile, passphrase);
    };
}

SftpClient::~SftpClient()
{
    // Calls posted under the old generation count as stale from here on.
    d->generation++;
    // The worker is stopped and joined before anything of the client goes.
}

// The 32 bytes of the hash make 44 base64 characters, the last a padding sign; without it 43
// follow the prefix, the form OpenSSH prints.
QString SftpClient::Fingerprint(const QByteArray &keyBlob)
{
    QByteArray base64 = QCryptographicHash::hash(keyBlob, QCryptographicHash::Sha256).toBase64();
    while (base64.endsWith('='))
        base64.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(base64);
}

bool SftpClient::Connect()
{
    // An empty password is allowed, since the agent or key files may log in instead; host and user
    // must be given.
    if (d->state != Impl::State::Idle || HostName.isEmpty() || UserName.isEmpty() || !Sendable(HostName)
        || !Sendable(UserName) || !Sendable(PassWord))
        return false;
    // The settings are copied here, so the worker does not read the client's public fields while
    // the caller may be changing them.
    SftpConnectParams params;
    params.host = HostName.toUtf8();
    params.port = Port;
    params.user = UserName.toUtf8();
    params.password = PassWord.toUtf8();
    params.trustedKey = TrustedHostKey.trimmed();
    params.knownHostsFile =
        KnownHostsFile.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh/known_hosts") : KnownHostsFile;
    params.keyFolder = WithSlash(KeyFolder.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : KeyFolder);
    params.useAgent = UseAgent;
    params.useKeyFiles = UseKeyFiles;
    params.timeout = std::max(1, Timeout);
    // Results of an earlier connection are cleared, so they cannot be taken for those of this
    // attempt while it runs.
    d->login.clear();
    d->passwordSent = false;
    d->hostKey.clear();
    d->hostKeyType.clear();
    d->expectedKey.clear();
    d->expectedSource.clear();
    return d->start(
        FtpRequest::Connect, [params](SftpWorker &w) { return w.connect(params); }, Impl::State::Connecting);
}

// Connect already hands over the user name and password, so there is no separate login step to
// issue.
bool SftpClient::User() { return false; }
bool SftpClient::Pass() { return false; }

bool SftpClient::Pwd()
{
    if (d->state != Impl::State::Ready)
        return false;
    // Answered from the folder already known, without asking the server; 257 is the reply FTP
    // gives to PWD.
    d->lastResponse = QStringLiteral("\"%1\" is the current folder.").arg(d->dirResult);
    return d->completeLater(FtpRequest::Pwd, 257);
}

bool SftpClient::Cwd()
{
    if (d->state != Impl::State::Ready || HostDirName.isEmpty() || !Sendable(HostDirName))
        return false;
    return d->start(FtpRequest::Cwd, [path = HostDirName](SftpWorker &w) { return w.changeFolder(path); });
}

bool SftpClient::CDup()
{
    if (d->state != Impl::State::Ready)
        return false;
    return d->start(FtpRequest::CDup, [](SftpWorker &w) { return w.parentFolder(); });
}

bool SftpClient::Mkd()
{
    if (d->state != Impl::State::Ready || HostFileName.isEmpty() || !Sendable(HostFileName))
        return false;
    return d->start(FtpRequest::Mkd, [name = HostFileName](SftpWorker &w) { return w.makeFolder(name); });
}

bool SftpClient::Dir()
{
    // HostFileName may be empty here, unlike in the other requests that use it; the local file for
    // the listing must be named.
    if (d->state != Impl::State::Ready || LocalFileName.isEmpty() || !Sendable(HostFileName))
        return false;
    return d->start(FtpRequest::Dir, [path = HostFileName, local = LocalFileName, max = MaxListingBytes](SftpWorker &w) {
        return w.list(path, local, max);
    });
}

// SFTP has no transfer types: either request is only noted.
bool SftpClient::TypeBinary() { return d->noteType(FtpRequest::TypeBinary, true); }
bool SftpClient::TypeAscii() { return d->noteType(FtpRequest::TypeAscii, false); }

bool SftpClient::Put()
{
    if (d->state != Impl::State::Ready || HostFileName.isEmpty() || !Sendable(HostFileName) || LocalFileName.isEmpty())
        return false;
    // Opened only as a test, so a file that cannot be read fails at once with false and no
    // completion. The worker is given the name, not this handle.
    QFile probe(LocalFileName);
    if (!probe.open(QIODevice::ReadOnly))
        return false;
    probe.close();
    // Taken before the job is queued, so a CancelTransfer meant for this upload always comes after
    // the mark, even if the worker has not begun.
    const quint64 mark = d->worker.cancelMark();
    // The bare pointer stays valid for the job because the worker is destroyed before the rest of
    // Impl.
    Impl *impl = d.get();
    return d->start(FtpRequest::Put, [local = LocalFileName, name = HostFileName, mark, impl](SftpWorker &w) {
        return w.put(local, name, mark, [impl](qint64 sent, qint64 total) { impl->progress(sent, total); });
    });
}

bool SftpClient::Quit()
{
    if (d->state != Impl::State::Ready)
        return false;
    return d->start(FtpRequest::Quit, [](SftpWorker &w) { return w.quit(); });
}

bool SftpClient::Dele()
{
    if (d->state != Impl::State::Ready || HostFileName.isEmpty() || !Sendable(HostFileName))
        return false;
    return d->start(FtpRequest::Dele, [name = HostFileName](SftpWorker &w) { return w.remove(name); });
}

bool SftpClient::CancelTransfer()
{
    // The upload stays outstanding after this: its completion still arrives through finish once
    // the worker ends the job.
    if (d->request != FtpRequest::Put)
        return false;
    d->worker.cancelTransfer();
    return true;
}

bool SftpClient::Abort()
{
    if (d->state == Impl::State::Idle && d->request == FtpRequest::None)
        return false;
    // With the generation moved on and the state Idle, late outcomes are ignored and Connect can
    // be called again at once.
    ++d->generation;
    d->request = FtpRequest::None;
    d->state = Impl::State::Idle;
    d->watchdog.stop();
    // Read before the abort, so the delayed interrupt names the connection being dropped and not
    // one opened within the grace time.
    const quint64 epoch = d->worker.connectionEpoch();
    d->worker.abort();
    // A call blocked on a server that no longer answers is cut off.
    QTimer::singleShot(kAbortGraceMs, this, [this, epoch] { d->worker.interrupt(epoch); });
    return true;
}

// Busy counts because those requests start only from Ready; Connecting does not.
bool SftpClient::Connected() const { return d->state == Impl::State::Ready || d->state == Impl::State::Busy; }
int SftpClient::LastReplyCode() const { return d->lastReplyCode; }
QString SftpClient::LastResponse() const { return d->lastResponse; }
QString SftpClient::DirResult() const { return d->dirResult; }
bool SftpClient::PasswordSent() const { return d->passwordSent; }
QString SftpClient::LoginDescription() const { return d->login; }
QString SftpClient::PeerHostKey() const { return d->hostKey; }
QString SftpClient::PeerHostKeyType() const { return d->hostKeyType; }
QString SftpClient::ExpectedHostKey() const { return d->expectedKey; }
QString SftpClient::ExpectedHostKeySource() const { return d->expectedSource; }

}  // namespace qvzip::net

#include "moc_SftpClient.cpp"
