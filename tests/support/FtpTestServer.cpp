/*
 * Runs a Python FTP server script on a free loopback port for the transfer tests, with a newly
 * made certificate if TLS is asked for, and supplies helpers that create, write and read the files
 * being transferred.
 */
#include "FtpTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

namespace qvzip::testing {

bool FtpTestServer::start(bool tls)
{
    if (!m_root.isValid() || !m_keys.isValid())
        return false;
    m_port = FreeTcpPort();
    const QString script = QDir(ServerScriptsFolder()).filePath(QStringLiteral("ftp_server.py"));
    QStringList arguments = {script, "--port", QString::number(m_port), "--root", m_root.path(), "--user",
                             "writer:secret:elradfmw", "--user", "reader:secret:elr"};
    if (tls) {
        QString key;
        if (!MakeCertificate(m_keys.path(), &m_certificate, &key))
            return false;
        arguments << "--tls-cert" << m_certificate << "--tls-key" << key << "--tls-required";
    }
    return m_process.start(SystemPython(), arguments, QStringLiteral("READY"));
}

QString FtpTestServer::fingerprint() const
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {"x509", "-in", m_certificate, "-noout", "-fingerprint", "-sha256"});
    if (!openssl.waitForFinished(10000))
        return {};
    const QString out = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // "sha256 Fingerprint=AB:CD" becomes "AB:CD". Without an equals sign indexOf gives -1, and the
    // whole text is returned.
    return out.mid(out.indexOf(u'=') + 1);
}

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The same size and seed give the same bytes again, so a failing transfer can be repeated.
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly alone truncates, so shorter content leaves no old tail.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    // The marker tells an unreadable file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace qvzip::testing
