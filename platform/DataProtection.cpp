/*
 * Encrypts secrets into storable text with libsodium's secretbox, under a random key kept in a
 * file in the user's data folder. Sealing and unsealing both start with userKey, which creates
 * that file when it is absent and then reads it. The sealed text is the Base64 of the nonce
 * followed by the authentication tag and ciphertext, so it opens only with the same key, and
 * losing the key file makes earlier texts unreadable. The QString functions convert to or from
 * UTF-8 around the byte ones and wipe the byte buffer they used.
 */
#include "DataProtection.h"

#include "SystemServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvzip {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
    Key key{};
    // sodium_memzero is not optimised away, as a plain memset on a dying object can be.
    ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

QString errnoText(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool readExact(int fd, unsigned char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of the file before the key was complete, and counts as failure;
        // a short read just goes round again.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool writeExact(int fd, const unsigned char *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads an existing key file after making sure it is ours and nobody else can read it.
bool readKeyFile(const QByteArray &native, Key &key, QString *error)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText(QStringLiteral("Cannot open"), QFile::decodeName(native));
        return false;
    }
    struct stat st {};
    // Checks the open descriptor and not the path, so the file examined is the one read. Mode 0600
    // passes, while 0640 leaves 040 under the mask and is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0
           && st.st_size == off_t(key.size());
    if (!ok && error)
        *error = QStringLiteral("%1 is not a private key file of this user").arg(QFile::decodeName(native));
    if (ok) {
        ok = readExact(fd, key.data(), key.size());
        if (!ok && error)
            *error = errnoText(QStringLiteral("Cannot read"), QFile::decodeName(native));
    }
    ::close(fd);
    return ok;
}

// Creates the key under a temporary name and links it into place, so two programs
// starting at once agree on one key and nobody ever reads a half-written file.
bool createKeyFile(const QByteArray &native, QString *error)
{
    // The process id keeps concurrent programs apart. A leftover of the same name is removed
    // first, because O_EXCL would refuse to open it.
    const QByteArray temp = native + ".new." + QByteArray::number(qint64(::getpid()));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = errnoText(QStringLiteral("Cannot create"), QFile::decodeName(temp));
        return false;
    }
    KeyHolder fresh;
    crypto_secretbox_keygen(fresh.key.data());
    // Synced before the link is made, so the final name does not appear ahead of the key's bytes
    // on disk.
    const bool written = writeExact(fd, fresh.key.data(), fresh.key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        if (error)
            *error = errnoText(QStringLiteral("Cannot write"), QFile::decodeName(temp));
        ::unlink(temp.constData());
        return false;
    }
    // link never replaces an existing file. EEXIST means another program got there first: its key
    // stands, and the fresh one goes away with the temporary file.
    const bool linked = ::link(temp.constData(), native.constData()) == 0 || errno == EEXIST;
    if (!linked && error)
        *error = errnoText(QStringLiteral("Cannot create"), QFile::decodeName(native));
    ::unlink(temp.constData());
    return linked;
}

bool userKey(Key &key, QString *error)
{
    if (sodium_init() < 0) {
        if (error)
            *error = QStringLiteral("The cryptography library could not be initialised");
        return false;
    }
    const QString folder = PerUserDataFolder(error);
    if (folder.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(UserKeyFile());
    struct stat st {};
    // lstat sees a symbolic link itself, so even a dangling one counts as present and is then
    // refused by O_NOFOLLOW. Only ENOENT leads to a new key; other errors end here.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT) {
            if (error)
                *error = errnoText(QStringLiteral("Cannot read"), UserKeyFile());
            return false;
        }
        if (!createKeyFile(native, error))
            return false;
    }
    // Read back even after creating it, since the key in place may be another program's.
    return readKeyFile(native, key, error);
}

}  // namespace

QString UserKeyFile()
{
    return PerUserDataFolder() + QStringLiteral("userkey.bin");
}

// Returns an empty string on failure only: even an empty secret yields a nonce and a tag.
QString SealForUser(const QByteArray &secret, QString *error)
{
    KeyHolder holder;
    if (!userKey(holder.key, error))
        return {};
    // With a 24-byte nonce and a 16-byte tag, a 10-byte secret needs 50 bytes, or 68 Base64
    // characters.
    QByteArray box(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + secret.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // The nonce must be new for each call, as reusing one under the same key would break the
    // encryption. The same secret therefore seals to a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(secret.constData()), size_t(secret.size()), nonce,
                          holder.key.data());
    return QString::fromLatin1(box.toBase64());
}

QString SealForUser(const QString &secret, QString *error)
{
    QByteArray bytes = secret.toUtf8();
    QString sealed = SealForUser(bytes, error);
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return sealed;
}

std::optional<QByteArray> UnsealBytesForUser(const QString &sealed, QString *error)
{
    const auto decoded = QByteArray::fromBase64Encoding(sealed.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    // Exactly 40 bytes is valid and unseals to an empty secret; anything shorter would make the
    // sizes below negative.
    if (!decoded || decoded.decoded.size() < overhead) {
        if (error)
            *error = QStringLiteral("The stored text is not a sealed secret");
        return std::nullopt;
    }
    KeyHolder holder;
    if (!userKey(holder.key, error))
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
    QByteArray plain(decoded.decoded.size() - overhead, '\0');
    // The length passed covers tag and ciphertext: 50 decoded bytes less the 24 of the nonce leave
    // 26, which open to 10.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   holder.key.data())
        != 0) {
        if (error)
            *error = QStringLiteral("The stored secret was sealed by another user or has been altered");
        return std::nullopt;
    }
    return plain;
}

std::optional<QString> UnsealForUser(const QString &sealed, QString *error)
{
    auto bytes = UnsealBytesForUser(sealed, error);
    if (!bytes)
        return std::nullopt;
    // Bytes that are not valid UTF-8 turn into replacement characters here, so binary secrets need
    // UnsealBytesForUser.
    QString text = QString::fromUtf8(*bytes);
    sodium_memzero(bytes->data(), size_t(bytes->size()));
    return text;
}

}  // namespace qvzip
