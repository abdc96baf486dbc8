// SftpWorker: the folder and file requests on an open SFTP channel.

#include "NetResult.h"
#include "SftpWorker.h"
#include "SftpWorkerSsh.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip::net {

namespace {

// Below OpenSSH's bound of 256 KiB for one SFTP message, header included. Large
// writes keep the round trips few: one write waits for its answer before the next.
constexpr size_t kWriteBlock = 252 * 1024;
// What every server must take (draft-ietf-secsh-filexfer-02 asks for 34000 bytes); used
// when a first large write is refused.
constexpr size_t kSmallWriteBlock = 32 * 1024;

// These are the FTP reply numbers for what can fail on an open channel. Where one is handed to
// failure(), it is only the fallback: if the connection turns out to be gone, the outcome carries
// ConnectionReset instead.
constexpr int kRefused = 550;
constexpr int kWriteFailed = 451;
constexpr int kCancelled = 426;

// libssh hands out attributes that the caller must free. Held in Attributes, they are released on
// each continue, break and return of the loops and checks below.
struct AttributesFree {
    void operator()(sftp_attributes a) const { sftp_attributes_free(a); }
};
using Attributes = std::unique_ptr<sftp_attributes_struct, AttributesFree>;

// Works on the text alone. "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and
// gives "/"; "/" and an empty path give "/" too, so going up from the root stays there.
QByteArray ParentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return "/";
    return path.left(slash);
}

}  // namespace

// Makes the absolute path a request needs, since SFTP knows no current folder. With m_cwd
// "/home/u", "sub" becomes "/home/u/sub" and "/tmp" stays as it is. ".." is not worked out here;
// the server does that when it gets the path.
QByteArray SftpWorker::resolve(const QString &path) const
{
    const QByteArray name = path.toUtf8();
    if (name.startsWith('/'))
        return name;
    // The root already ends in a slash, so joining it like other folders would give "//sub".
    if (m_cwd.isEmpty() || m_cwd == "/")
        return "/" + name;
    return m_cwd + "/" + name;
}

SftpOutcome SftpWorker::changeFolder(const QString &path)
{
    if (!m_ssh || !m_ssh->sftp)
        return failure(code(NetError::Interrupted), QStringLiteral("Not connected"));
    // The server turns the path into its canonical form, so ".." and links do not pile up in m_cwd
    // and parentFolder() can go up by cutting text.
    char *canonical = sftp_canonicalize_path(m_ssh->sftp, resolve(path).constData());
    if (!canonical)
        return failure(kRefused, QStringLiteral("No such folder \"%1\"").arg(path));
    const QByteArray target(canonical);
    ssh_string_free_char(canonical);
    // A canonical path need not exist or be a folder: some servers tidy up any path they are
    // given. The stat settles both before m_cwd is changed, so a refused change leaves the current
    // folder as it was.
    Attributes attributes(sftp_stat(m_ssh->sftp, target.constData()));
    if (!attributes)
        return failure(kRefused, QStringLiteral("No such folder \"%1\"").arg(path));
    if (attributes->type != SSH_FILEXFER_TYPE_DIRECTORY) {
        // Built by hand because no request failed here: failure() would add whatever error text
        // the session last held.
        SftpOutcome out;
        out.error = kRefused;
        out.response = QStringLiteral("\"%1\" is not a folder.").arg(path);
        return out;
    }
    m_cwd = target;
    return folderChanged();
}

SftpOutcome SftpWorker::parentFolder()
{
    if (!m_ssh || !m_ssh->sftp)
        return failure(code(NetError::Interrupted), QStringLiteral("Not connected"));
    // Asks the server nothing, so whether the parent may be read shows only at the next request.
    m_cwd = ParentOf(m_cwd);
    return folderChanged();
}

// The common answer of changeFolder() and parentFolder(). It reads m_cwd, so it must be called
// after the new folder is set.
SftpOutcome SftpWorker::folderChanged() const
{
    SftpOutcome out;
    out.replyCode = 250;
    out.dirKnown = true;
    out.dir = QString::fromUtf8(m_cwd);
    out.response = QStringLiteral("Folder changed to \"%1\".").arg(out.dir);
    return out;
}

SftpOutcome SftpWorker::makeFolder(const QString &name)
{
    if (!m_ssh || !m_ssh->sftp)
        return failure(code(NetError::Interrupted), QStringLiteral("Not connected"));
    // The mode is octal: all rights for the owner, read and enter for the others. The server's
    // umask may still take bits away.
    if (sftp_mkdir(m_ssh->sftp, resolve(name).constData(), 0755) != SSH_OK)
        return failure(kRefused, QStringLiteral("The folder \"%1\" could not be made").arg(name));
    SftpOutcome out;
    out.replyCode = 257;
    out.response = QStringLiteral("Folder \"%1\" made.").arg(name);
    return out;
}

SftpOutcome SftpWorker::remove(const QString &name)
{
    if (!m_ssh || !m_ssh->sftp)
        return failure(code(NetError::Interrupted), QStringLiteral("Not connected"));
    // SFTP's remove request is for files; a folder given here is refused by the server and ends
    // with 550.
    if (sftp_unlink(m_ssh->sftp, resolve(name).constData()) != SSH_OK)
        return failure(kRefused, QStringLiteral("\"%1\" could not be removed").arg(name));
    SftpOutcome out;
    out.replyCode = 250;
    out.response = QStringLiteral("\"%1\" removed.").arg(name);
    return out;
}

// Writes one MLSD line per entry into localFile. The local file is opened and emptied before the
// server is asked, so a folder that is refused leaves an empty listing file, not an older listing.
SftpOutcome SftpWorker::list(const QString &path, const QString &localFile, qint64 maxBytes)
{
    if (!m_ssh || !m_ssh->sftp)
        return failure(code(NetError::Interrupted), QStringLiteral("Not connected"));
    const QByteArray folder = path.isEmpty() ? m_cwd : resolve(path);
    QFile out(localFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        SftpOutcome o;
        o.error = code(NetError::LocalFileUnreadable);
        o.response = QStringLiteral("The listing file could not be written: %1").arg(out.errorString());
        return o;
    }
    sftp_dir dir = sftp_opendir(m_ssh->sftp, folder.constData());
    if (!dir)
        return failure(kRefused, QStringLiteral("The folder \"%1\" could not be listed").arg(QString::fromUtf8(folder)));
    qint64 written = 0;
    int entries = 0;
    SftpOutcome result;
    // sftp_readdir gives null both at the end of the folder and on an error; the loop ends alike
    // for both, and sftp_dir_eof below tells them apart.
    while (Attributes entry{sftp_readdir(m_ssh->sftp, dir)}) {
        // After abort() the loop ends early and the result becomes a failure, which loop() drops
        // without telling anyone.
        if (stopped())
            break;
        const QByteArray name(entry->name ? entry->name : "");
        // A name that cannot stand on one listing line is left out.
        if (name.isEmpty() || name == "." || name == ".." || name.contains('\n') || name.contains('\r'))
            continue;
        // Kept apart from entry->type because a link takes the type of its target. A link whose
        // target cannot be read keeps the link type and is listed as "OS.unix=other". Size and
        // time below are still those of the entry itself.
        quint8 type = entry->type;
        if (type == SSH_FILEXFER_TYPE_SYMLINK) {
            // What a link leads to decides whether it can be entered.
            if (Attributes target{sftp_stat(m_ssh->sftp, (folder == "/" ? "/" + name : folder + "/" + name).constData())})
                type = target->type;
        }
        // A finished line reads, for a file of 12 bytes changed 86400 seconds after the epoch,
        // "type=file;size=12;modify=19700102000000; a.txt". The size and modify facts are left out
        // when the server did not send them.
        QByteArray line = type == SSH_FILEXFER_TYPE_DIRECTORY ? "type=dir;" : type == SSH_FILEXFER_TYPE_REGULAR ? "type=file;" : "type=OS.unix=other;";
        if (entry->flags & SSH_FILEXFER_ATTR_SIZE)
            line += "size=" + QByteArray::number(quint64(entry->size)) + ';';
        if (entry->flags & SSH_FILEXFER_ATTR_ACMODTIME)
            line += "modify=" + QDateTime::fromSecsSinceEpoch(qint64(entry->mtime), Qt::UTC).toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + ';';
        line += ' ' + name + "\r\n";
        // Counted before the write, so the file does not grow past the bound. With maxBytes 100
        // and 90 bytes written, a line of 20 makes 110: it is not written and the listing ends
        // with ListingTooLarge.
        written += line.size();
        if (written > maxBytes) {
            result.error = code(NetError::ListingTooLarge);
            result.response = QStringLiteral("The listing passed %1 bytes.").arg(maxBytes);
            break;
        }
        if (out.write(line) != line.size()) {
            result.error = code(NetError::LocalFileUnreadable);
            result.response = QStringLiteral("The listing file could not be written: %1").arg(out.errorString());
            break;
        }
        ++entries;
    }
    // Must be asked before sftp_closedir, which frees the handle.
    const bool complete = sftp_dir_eof(dir);
    sftp_closedir(dir);
    // Looked at before `complete`: a listing broken off by its size or a local write error has not
    // reached the end either, and its own code must win.
    if (result.error)
        return result;
    if (!complete)
        return failure(kRefused, QStringLiteral("The listing of \"%1\" broke off").arg(QString::fromUtf8(folder)));
    result.replyCode = 226;
    result.response = QStringLiteral("%1 entries listed.").arg(entries);
    return result;
}

// Uploads in three steps: write a temporary file, close it, rename it to its real name. cancelMark
// is compared with m_cancelCount before each block, so a cancel counted after the mark was taken
// ends the upload even if it came before the first block.
SftpOutcome SftpWorker::put(const QString &localFile, const QString &remoteName, quint64 cancelMark,
                            const std::function<void(qint64, qint64)> &progress)
{
    if (!m_ssh || !m_ssh->sftp)
        return failure(code(NetError::Interrupted), QStringLiteral("Not connected"));
    sftp_session sftp = m_ssh->sftp;
    const int local = ::open(QFile::encodeName(localFile).constData(), O_RDONLY | O_CLOEXEC);
    if (local < 0) {
        SftpOutcome o;
        o.error = code(NetError::LocalFileUnreadable);
        o.response = QStringLiteral("\"%1\" could not be opened: %2").arg(localFile, QString::fromLocal8Bit(strerror(errno)));
        return o;
    }
    struct stat info {};
    ::fstat(local, &info);
    const qint64 total = info.st_size;

    const QByteArray target = resolve(remoteName);
    // A file being replaced keeps its permissions, as a STOR over it would.
    mode_t mode = 0644;
    // No attributes means there is nothing to replace or it cannot be seen; the upload then goes
    // on with mode 0644. A folder is refused here, before anything is written.
    if (Attributes existing{sftp_stat(sftp, target.constData())}) {
        if (existing->type == SSH_FILEXFER_TYPE_DIRECTORY) {
            ::close(local);
            SftpOutcome o;
            o.error = kRefused;
            o.response = QStringLiteral("\"%1\" is a folder on the server.").arg(remoteName);
            return o;
        }
        if (existing->flags & SSH_FILEXFER_ATTR_PERMISSIONS)
            mode = existing->permissions & 07777;
    }
    const QByteArray base = remoteName.toUtf8().right(100);
    // For "a.zip" and the random number 0x1f this gives ".a.zip.0000001f.part". Only the last 100
    // bytes of the name are used, which leaves room for the additions within a server's limit on
    // name length.
    const QByteArray temporary = resolve(QStringLiteral(".%1.%2.part")
                                             .arg(QString::fromUtf8(base))
                                             .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
    // O_EXCL makes the open fail if the temporary name is taken, so a file that is already there
    // is not written over.
    sftp_file file = sftp_open(sftp, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!file) {
        ::close(local);
        return failure(kRefused, QStringLiteral("\"%1\" could not be written").arg(remoteName));
    }

    // Gives up the upload on the server. The handle is closed before the file is removed; callers
    // pass nullptr when sftp_close has already freed it.
    const auto discard = [&](sftp_file open) {
        if (open)
            sftp_close(open);
        if (m_ssh && ssh_is_connected(m_ssh->session))
            sftp_unlink(sftp, temporary.constData());
    };

    std::unique_ptr<char[]> buffer(new char[kWriteBlock]);
    // Starts at 258048 bytes and can drop once to 32768; it is not raised again during this
    // upload.
    size_t block = kWriteBlock;
    qint64 sent = 0;
    bool firstWrite = true;
    progress(0, total);
    for (;;) {
        if (stopped() || m_cancelCount.load() != cancelMark) {
            ::close(local);
            // abort() counts for more than a cancel: if both came, the outcome is Interrupted, not
            // 426.
            const bool cancelled = !stopped();
            discard(file);
            SftpOutcome o;
            o.error = cancelled ? kCancelled : code(NetError::Interrupted);
            o.response = QStringLiteral("The upload of \"%1\" was broken off; its partial file was removed.").arg(remoteName);
            return o;
        }
        const ssize_t got = ::read(local, buffer.get(), block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // errno is saved first because closing and the requests in discard() may change it.
            const int why = errno;
            ::close(local);
            discard(file);
            SftpOutcome o;
            o.error = code(NetError::LocalFileUnreadable);
            o.response = QStringLiteral("\"%1\" could not be read: %2").arg(localFile, QString::fromLocal8Bit(strerror(why)));
            return o;
        }
        // The end of the file. An empty file comes here on the first pass and is stored with no
        // bytes.
        if (got == 0)
            break;
        const ssize_t put = sftp_write(file, buffer.get(), size_t(got));
        if (put != got) {
            // Tried again only while no block has gone through, so `sent` is still 0 and both
            // files can start over at their beginning. The new block size makes the last condition
            // false, so a second refusal ends the upload.
            if (firstWrite && ssh_is_connected(m_ssh->session) && block > kSmallWriteBlock) {
                // A server with a smaller bound on a message: again in small blocks.
                block = kSmallWriteBlock;
                ::lseek(local, 0, SEEK_SET);
                sftp_seek64(file, 0);
                continue;
            }
            ::close(local);
            // Taken before discard(), whose own requests could replace the error text that
            // failure() reads from the session.
            SftpOutcome o = failure(kWriteFailed, QStringLiteral("Writing \"%1\" failed").arg(remoteName));
            // The handle goes in any case; the file only while the connection is there.
            discard(file);
            return o;
        }
        firstWrite = false;
        sent += got;
        progress(sent, total);
    }
    ::close(local);
    // A server may report a failed write only at the close, so the rename has to wait for this
    // answer. The handle is freed whatever the answer is, hence nullptr below.
    if (sftp_close(file) != SSH_OK) {
        SftpOutcome o = failure(kWriteFailed, QStringLiteral("Closing \"%1\" failed").arg(remoteName));
        if (o.connected)
            discard(nullptr);
        return o;
    }
    // The whole file is there: it takes its real name. sftp_rename replaces a file
    // where the server offers posix-rename@openssh.com; elsewhere the old one goes
    // first, as a STOR would overwrite it.
    if (sftp_rename(sftp, temporary.constData(), target.constData()) != SSH_OK) {
        if (!ssh_is_connected(m_ssh->session))
            return failure(kWriteFailed, QStringLiteral("Renaming the upload failed"));
        // Its result is not looked at: the target may not exist, and the second rename decides.
        sftp_unlink(sftp, target.constData());
        if (sftp_rename(sftp, temporary.constData(), target.constData()) != SSH_OK) {
            SftpOutcome o = failure(kRefused, QStringLiteral("\"%1\" could not take its name").arg(remoteName));
            if (o.connected)
                discard(nullptr);
            return o;
        }
    }
    SftpOutcome out;
    out.replyCode = 226;
    out.response = QStringLiteral("\"%1\" stored, %2 bytes.").arg(remoteName).arg(sent);
    return out;
}

// close() has already dropped the session; connected = false makes loop() call it once more, which
// then finds nothing to do.
SftpOutcome SftpWorker::quit()
{
    close();
    SftpOutcome out;
    out.connected = false;
    out.replyCode = 221;
    out.response = QStringLiteral("Disconnected.");
    return out;
}

}  // namespace qvzip::net
