// SftpClient against OpenSSH's own server on loopback.

#include "FtpTestServer.h"
#include "NetResult.h"
#include "SftpClient.h"
#include "SshTestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qvzip::testing;
using qvzip::net::code;
using qvzip::net::FtpRequest;
using qvzip::net::NetError;
using qvzip::net::SftpClient;

namespace {

constexpr int kWaitMs = 30000;

struct Completions {
    QList<QPair<FtpRequest, int>> done;
    void attach(SftpClient &client)
    {
        client.OnRequestDone = [this](SftpClient *, FtpRequest request, int error) { done.append({request, error}); };
    }
    int next(FtpRequest expected)
    {
        const qsizetype before = m_taken;
        if (!QTest::qWaitFor([&] { return done.size() > before; }, kWaitMs))
            return -1;
        const auto [request, error] = done.at(m_taken++);
        return request == expected ? error : -2;
    }

private:
    qsizetype m_taken = 0;
};

// A file of `size` bytes drawn quickly from `seed`.
bool WriteRandomFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator generator(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

QByteArray Sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// What the folder holds besides the names expected: temporary files left behind.
QStringList Leftovers(const QString &folder, const QStringList &expected)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

}  // namespace

class TestSftpClient : public QObject {
    Q_OBJECT

    SshTestServer server;
    QTemporaryDir home;   // the user's ~/.ssh: an empty known_hosts, no key files

    // A client for the test user, trusting the server's host key and logging in with
    // the password, its keys and agent out of the way.
    std::unique_ptr<SftpClient> client(Completions &completions)
    {
        auto c = std::make_unique<SftpClient>();
        c->HostName = QStringLiteral("127.0.0.1");
        c->Port = server.port();
        c->UserName = server.user();
        c->PassWord = server.password();
        c->TrustedHostKey = server.hostKeyFingerprint();
        c->KnownHostsFile = home.filePath(QStringLiteral("known_hosts"));
        c->KeyFolder = home.path();
        c->UseAgent = false;
        c->Timeout = 10;
        completions.attach(*c);
        return c;
    }

    bool connect(SftpClient &c, Completions &completions)
    {
        return c.Connect() && completions.next(FtpRequest::Connect) == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY2(!server.password().isEmpty(), "the password login needs root (a system user is made for it)");
        QVERIFY(home.isValid());
    }

    void fingerprintIsSshKeygens()
    {
        // ssh-keygen -l of a known key blob: the unpadded Base64 of its SHA-256.
        const QByteArray blob = QByteArray::fromBase64(
            "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgYWXZ7kBp3KNVoSmHo1");
        const QString expected = QStringLiteral("SHA256:")
                                 + QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha256)
                                                           .toBase64(QByteArray::OmitTrailingEquals));
        QCOMPARE(SftpClient::Fingerprint(blob), expected);
        QVERIFY(!expected.endsWith(u'='));
    }

    void uploadIsByteIdentical_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("small") << qint64(1000);
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("several blocks") << qint64(5 * 1024 * 1024 + 17);
        QTest::newRow("200 MB") << qint64(200) * 1024 * 1024;
    }

    void uploadIsByteIdentical()
    {
        QFETCH(qint64, size);
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("upload.bin"));
        QVERIFY(WriteRandomFile(source, size, quint32(size)));
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        QCOMPARE(c->LoginDescription(), QStringLiteral("with the password"));
        qint64 lastSent = -1;
        c->OnProgress = [&](SftpClient *, qint64 sent, qint64 total) {
            QVERIFY(sent >= lastSent);
            QCOMPARE(total, size);
            lastSent = sent;
        };
        c->LocalFileName = source;
        c->HostFileName = QStringLiteral("upload.bin");
        QVERIFY(c->Put());
        QCOMPARE(done.next(FtpRequest::Put), 0);
        QCOMPARE(lastSent, size);
        const QString stored = server.path(QStringLiteral("upload.bin"));
        QCOMPARE(QFileInfo(stored).size(), size);
        QCOMPARE(Sha256Of(stored), Sha256Of(source));
        QCOMPARE(Leftovers(server.root(), {QStringLiteral("upload.bin")}), QStringList());
        QVERIFY(c->Quit());
        QCOMPARE(done.next(FtpRequest::Quit), 0);
        QVERIFY(!c->Connected());
        QFile::remove(stored);
    }

    void replacedFileKeepsItsPermissions()
    {
        const QString stored = server.path(QStringLiteral("page.htm"));
        QVERIFY(WriteWholeFile(stored, "old"));
        QVERIFY(QFile::setPermissions(stored, QFile::ReadOwner | QFile::WriteOwner));
        QString out;
        RunProgram(QStringLiteral("chown"), {server.user(), stored}, &out);
        QTemporaryDir local;
        QVERIFY(WriteWholeFile(local.filePath(QStringLiteral("page.htm")), "new page\n"));
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        c->LocalFileName = local.filePath(QStringLiteral("page.htm"));
        c->HostFileName = QStringLiteral("page.htm");
        QVERIFY(c->Put());
        QCOMPARE(done.next(FtpRequest::Put), 0);
        QCOMPARE(ReadWholeFile(stored), QByteArray("new page\n"));
        QCOMPARE(QFileInfo(stored).permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(stored);
    }

    void listingTellsFoldersFilesAndSizes()
    {
        QVERIFY(QDir(server.root()).mkpath(QStringLiteral("list/my docs")));
        QVERIFY(QDir(server.root()).mkpath(QStringLiteral("list/Grüße")));
        QVERIFY(WriteWholeFile(server.path(QStringLiteral("list/a b ä.txt")), "12345"));
        QTemporaryDir local;
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        c->HostDirName = QStringLiteral("list");
        QVERIFY(c->Cwd());
        QCOMPARE(done.next(FtpRequest::Cwd), 0);
        QCOMPARE(c->LastReplyCode(), 250);
        QVERIFY(c->Pwd());
        QCOMPARE(done.next(FtpRequest::Pwd), 0);
        QCOMPARE(c->DirResult(), QDir(server.root()).canonicalPath() + QStringLiteral("/list"));
        c->HostFileName.clear();
        c->LocalFileName = local.filePath(QStringLiteral("listing.txt"));
        QVERIFY(c->Dir());
        QCOMPARE(done.next(FtpRequest::Dir), 0);
        QVERIFY(c->ListingIsMlsd());
        QStringList lines = QString::fromUtf8(ReadWholeFile(c->LocalFileName)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("type=dir;")) && lines.at(0).endsWith(QStringLiteral("; Grüße")), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("type=dir;")) && lines.at(1).endsWith(QStringLiteral("; my docs")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("type=file;size=5;modify=")) && lines.at(2).endsWith(QStringLiteral("; a b ä.txt")), qPrintable(lines.at(2)));
        QVERIFY(c->CDup());
        QCOMPARE(done.next(FtpRequest::CDup), 0);
        QCOMPARE(c->DirResult(), QDir(server.root()).canonicalPath());
    }

    void folders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("cwd");
        QTest::newRow("missing folder") << QStringLiteral("not here") << 550;
        QTest::newRow("a file") << QStringLiteral("file.txt") << 550;
        QTest::newRow("absolute") << QString() << 0;
    }

    void folders()
    {
        QFETCH(QString, folder);
        QFETCH(int, cwd);
        QVERIFY(WriteWholeFile(server.path(QStringLiteral("file.txt")), "x"));
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        c->HostDirName = folder.isEmpty() ? QDir(server.root()).canonicalPath() : folder;
        QVERIFY(c->Cwd());
        QCOMPARE(done.next(FtpRequest::Cwd), cwd);
        QVERIFY(c->Connected());
    }

    void makeFolder()
    {
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        c->HostFileName = QStringLiteral("neuer Ördner");
        QVERIFY(c->Mkd());
        QCOMPARE(done.next(FtpRequest::Mkd), 0);
        QVERIFY(QFileInfo(server.path(QStringLiteral("neuer Ördner"))).isDir());
        QVERIFY(c->Mkd());
        QCOMPARE(done.next(FtpRequest::Mkd), 550);
        QVERIFY(c->Connected());
        QVERIFY(!c->LastResponse().isEmpty());
    }

    void wrongPasswordIsRefused()
    {
        Completions done;
        auto c = client(done);
        c->PassWord = QStringLiteral("not the password");
        QVERIFY(c->Connect());
        QCOMPARE(done.next(FtpRequest::Connect), 530);
        QVERIFY(c->PasswordSent());
        QVERIFY(!c->Connected());
        QVERIFY2(c->LastResponse().contains(QStringLiteral("the password")), qPrintable(c->LastResponse()));
        // The same client logs in once it has the right one.
        c->PassWord = server.password();
        QVERIFY(connect(*c, done));
    }

    void noUsableLoginIsRefused()
    {
        Completions done;
        auto c = client(done);
        c->PassWord.clear();
        QVERIFY(c->Connect());
        QCOMPARE(done.next(FtpRequest::Connect), 530);
        QVERIFY(!c->PasswordSent());
        QVERIFY2(c->LastResponse().contains(QStringLiteral("refused every login")), qPrintable(c->LastResponse()));
    }

    void unknownHostKeyIsRefusedThenTrusted()
    {
        Completions done;
        auto c = client(done);
        c->TrustedHostKey.clear();
        QVERIFY(c->Connect());
        QCOMPARE(done.next(FtpRequest::Connect), code(NetError::HostKeyUnknown));
        QVERIFY(!c->Connected());
        QCOMPARE(c->PeerHostKey(), server.hostKeyFingerprint());
        QCOMPARE(c->PeerHostKeyType(), QStringLiteral("ssh-ed25519"));
        c->TrustedHostKey = c->PeerHostKey();
        QVERIFY(connect(*c, done));
    }

    void knownHostsIsReadNotWritten_data()
    {
        QTest::addColumn<bool>("hashed");
        QTest::newRow("host names as they are") << false;
        QTest::newRow("host names hashed (ssh-keygen -H)") << true;
    }

    void knownHostsIsReadNotWritten()
    {
        QFETCH(bool, hashed);
        QTemporaryDir dir;
        const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
        QVERIFY(WriteWholeFile(knownHosts, "# mine\nother.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgYWXZ7kBp3KNVoSmHo1\n"
                                               + server.knownHostsLine().toLatin1() + '\n'));
        if (hashed) {
            QCOMPARE(RunProgram(QStringLiteral("ssh-keygen"), {QStringLiteral("-H"), QStringLiteral("-f"), knownHosts}), 0);
            QVERIFY(ReadWholeFile(knownHosts).contains("|1|"));
        }
        const QByteArray content = ReadWholeFile(knownHosts);
        Completions done;
        auto c = client(done);
        c->TrustedHostKey.clear();
        c->KnownHostsFile = knownHosts;
        QVERIFY(connect(*c, done));
        QVERIFY(c->Quit());
        QCOMPARE(done.next(FtpRequest::Quit), 0);
        QCOMPARE(ReadWholeFile(knownHosts), content);
    }

    // A key known_hosts revokes is refused even where the profile trusts it.
    void revokedHostKeyIsRefused()
    {
        QTemporaryDir dir;
        const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
        const QString key = server.knownHostsLine().section(u' ', 1);
        QVERIFY(WriteWholeFile(knownHosts, "# old\n@revoked * " + key.toLatin1() + '\n'));
        Completions done;
        auto c = client(done);
        c->KnownHostsFile = knownHosts;
        QVERIFY(c->Connect());
        QCOMPARE(done.next(FtpRequest::Connect), code(NetError::HostKeyRevoked));
        QVERIFY(!c->Connected());
        QCOMPARE(c->ExpectedHostKeySource(), knownHosts + QStringLiteral(", line 2"));
    }

    void changedHostKeyIsRefused_data()
    {
        QTest::addColumn<bool>("inKnownHosts");
        QTest::newRow("trusted for the profile") << false;
        QTest::newRow("in known_hosts") << true;
    }

    void changedHostKeyIsRefused()
    {
        QFETCH(bool, inKnownHosts);
        SshTestServer changing;
        QVERIFY2(changing.start(), qPrintable(changing.output()));
        const QString before = changing.hostKeyFingerprint();
        QTemporaryDir dir;
        const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
        QVERIFY(WriteWholeFile(knownHosts, changing.knownHostsLine().toLatin1() + '\n'));
        QVERIFY2(changing.restart(true), qPrintable(changing.output()));
        const QString after = changing.hostKeyFingerprint();
        QVERIFY(before != after);
        Completions done;
        SftpClient c;
        done.attach(c);
        c.HostName = QStringLiteral("127.0.0.1");
        c.Port = changing.port();
        c.UserName = changing.user();
        c.PassWord = changing.password();
        c.UseAgent = false;
        c.KeyFolder = home.path();
        c.KnownHostsFile = inKnownHosts ? knownHosts : home.filePath(QStringLiteral("known_hosts"));
        c.TrustedHostKey = inKnownHosts ? QString() : before;
        QVERIFY(c.Connect());
        QCOMPARE(done.next(FtpRequest::Connect), code(NetError::HostKeyChanged));
        QVERIFY(!c.Connected());
        QCOMPARE(c.PeerHostKey(), after);
        QCOMPARE(c.ExpectedHostKey(), before);
        QVERIFY2(c.ExpectedHostKeySource().contains(inKnownHosts ? knownHosts : QStringLiteral("trusted host key")),
                 qPrintable(c.ExpectedHostKeySource()));
        // Trusting the new key for the profile does not overrule known_hosts.
        if (inKnownHosts) {
            c.TrustedHostKey = after;
            QVERIFY(c.Connect());
            QCOMPARE(done.next(FtpRequest::Connect), code(NetError::HostKeyChanged));
        }
    }

    void cancelLeavesNoFile()
    {
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("big.zip"));
        QVERIFY(WriteRandomFile(source, 64 * 1024 * 1024, 5));
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        c->OnProgress = [&](SftpClient *sender, qint64 sent, qint64) {
            if (sent > 0)
                sender->CancelTransfer();
        };
        c->LocalFileName = source;
        c->HostFileName = QStringLiteral("big.zip");
        QVERIFY(c->Put());
        QCOMPARE(done.next(FtpRequest::Put), 426);
        QVERIFY(!QFile::exists(server.path(QStringLiteral("big.zip"))));
        QCOMPARE(Leftovers(server.root(), {QStringLiteral("file.txt")}).join(u','), QString());
        // The connection stays for what comes next.
        QVERIFY(c->Pwd());
        QCOMPARE(done.next(FtpRequest::Pwd), 0);
    }

    void abortEndsTheTransferAtOnce()
    {
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("big.zip"));
        QVERIFY(WriteRandomFile(source, 128 * 1024 * 1024, 6));
        Completions done;
        auto c = client(done);
        QVERIFY(connect(*c, done));
        bool aborted = false;
        c->OnProgress = [&](SftpClient *sender, qint64 sent, qint64) {
            if (sent > 0 && !aborted)
                aborted = sender->Abort();
        };
        c->LocalFileName = source;
        c->HostFileName = QStringLiteral("big.zip");
        QVERIFY(c->Put());
        QVERIFY(QTest::qWaitFor([&] { return aborted; }, kWaitMs));
        QVERIFY(!c->Connected());
        QElapsedTimer clock;
        clock.start();
        // The temporary file is gone within a second, and nothing is completed.
        QVERIFY(QTest::qWaitFor([&] { return Leftovers(server.root(), {QStringLiteral("file.txt")}).isEmpty(); }, 1500));
        QVERIFY(clock.elapsed() < 1500);
        QTest::qWait(200);
        QCOMPARE(done.done.size(), 1);   // the Connect only: the Put completes nothing
        QVERIFY(!QFile::exists(server.path(QStringLiteral("big.zip"))));
        // A new connection works at once.
        QVERIFY(connect(*c, done));
    }

    void serverStoppedMidTransfer()
    {
        SshTestServer stopping;
        QVERIFY2(stopping.start(), qPrintable(stopping.output()));
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("big.zip"));
        QVERIFY(WriteRandomFile(source, 64 * 1024 * 1024, 7));
        Completions done;
        SftpClient c;
        done.attach(c);
        c.HostName = QStringLiteral("127.0.0.1");
        c.Port = stopping.port();
        c.UserName = stopping.user();
        c.PassWord = stopping.password();
        c.TrustedHostKey = stopping.hostKeyFingerprint();
        c.UseAgent = false;
        c.KeyFolder = home.path();
        c.Timeout = 10;
        QVERIFY(connect(c, done));
        bool stopped = false;
        c.OnProgress = [&](SftpClient *, qint64 sent, qint64) {
            if (sent > 0 && !std::exchange(stopped, true))
                stopping.stop();
        };
        c.LocalFileName = source;
        c.HostFileName = QStringLiteral("big.zip");
        QVERIFY(c.Put());
        const int error = done.next(FtpRequest::Put);
        QVERIFY2(error == code(NetError::ConnectionReset) || error == code(NetError::Interrupted), qPrintable(QString::number(error)));
        QVERIFY(!c.Connected());
        QVERIFY(!QFile::exists(stopping.path(QStringLiteral("big.zip"))));
    }

    // A server that stops answering mid-transfer: the step timer ends the upload, or
    // Abort does within a second, and the worker is free for the next connection.
    void stalledServer_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("step timer") << false;
        QTest::newRow("abort") << true;
    }

    void stalledServer()
    {
        QFETCH(bool, abort);
        SshTestServer stalling;
        QVERIFY2(stalling.start(), qPrintable(stalling.output()));
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("big.zip"));
        QVERIFY(WriteRandomFile(source, 64 * 1024 * 1024, 8));
        Completions done;
        SftpClient c;
        done.attach(c);
        c.HostName = QStringLiteral("127.0.0.1");
        c.Port = stalling.port();
        c.UserName = stalling.user();
        c.PassWord = stalling.password();
        c.TrustedHostKey = stalling.hostKeyFingerprint();
        c.UseAgent = false;
        c.KeyFolder = home.path();
        c.Timeout = 1;
        QVERIFY(connect(c, done));
        bool frozen = false;
        c.OnProgress = [&](SftpClient *, qint64 sent, qint64) {
            if (sent > 0 && !std::exchange(frozen, true))
                stalling.freezeConnections(true);
        };
        c.LocalFileName = source;
        c.HostFileName = QStringLiteral("big.zip");
        QVERIFY(c.Put());
        QVERIFY(QTest::qWaitFor([&] { return frozen; }, kWaitMs));
        QElapsedTimer clock;
        clock.start();
        if (abort) {
            QVERIFY(c.Abort());
            // The next connection waits only for the stalled upload to be cut off.
            c.Timeout = 10;
            c.Port = server.port();
            c.UserName = server.user();
            c.PassWord = server.password();
            c.TrustedHostKey = server.hostKeyFingerprint();
            QVERIFY(c.Connect());
            QCOMPARE(done.next(FtpRequest::Connect), 0);
            QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        } else {
            QCOMPARE(done.next(FtpRequest::Put), code(NetError::TimedOut));
            QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!c.Connected());
        }
        stalling.freezeConnections(false);
        QVERIFY(!QFile::exists(stalling.path(QStringLiteral("big.zip"))));
    }

    void keyFromTheAgent()
    {
        SshAgent agent;
        QVERIFY2(agent.start(), qPrintable(agent.output()));
        QVERIFY(agent.add(server.clientKey()));
        qputenv("SSH_AUTH_SOCK", agent.socket().toLocal8Bit());
        Completions done;
        auto c = client(done);
        c->PassWord.clear();
        c->UseAgent = true;
        QVERIFY(connect(*c, done));
        qunsetenv("SSH_AUTH_SOCK");
        QCOMPARE(c->LoginDescription(), QStringLiteral("with a key of the ssh-agent"));
        QVERIFY(!c->PasswordSent());
    }

    void keyFile()
    {
        Completions done;
        auto c = client(done);
        c->PassWord.clear();
        c->KeyFolder = server.keyFolder();
        bool asked = false;
        c->OnPassphrase = [&](SftpClient *, const QString &, QString &) { return asked = true; };
        QVERIFY(connect(*c, done));
        QCOMPARE(c->LoginDescription(), QStringLiteral("with the key file %1/id_ed25519").arg(server.keyFolder()));
        QVERIFY(!asked);
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<int>("error");
        QTest::newRow("refused") << QStringLiteral("127.0.0.1") << true << code(NetError::ConnectionRefused);
        QTest::newRow("no such host") << QStringLiteral("no-such-host.invalid") << false << code(NetError::HostNotFound);
    }

    void connectionFailures()
    {
        QFETCH(QString, host);
        QFETCH(bool, closedPort);
        QFETCH(int, error);
        Completions done;
        auto c = client(done);
        c->HostName = host;
        if (closedPort)
            c->Port = FreeTcpPort();
        QVERIFY(c->Connect());
        QCOMPARE(done.next(FtpRequest::Connect), error);
        QVERIFY(!c->Connected());
    }

    void deletedInsideItsCompletion()
    {
        Completions done;
        auto c = client(done).release();
        bool called = false;
        c->OnRequestDone = [&](SftpClient *sender, FtpRequest, int) {
            called = true;
            delete sender;
        };
        QVERIFY(c->Connect());
        QVERIFY(QTest::qWaitFor([&] { return called; }, kWaitMs));
    }
};

QTEST_GUILESS_MAIN(TestSftpClient)
#include "tst_sftpclient.moc"
