// FtpClient: explicit TLS (RFC 4217). After the greeting AUTH TLS, the handshake on the
// control connection, then PBSZ 0 and PROT P so that every data connection is
// encrypted too, before USER. We are the TLS client on every connection, also on the
// data connections of active mode that the server opens to us.

#include "FtpClientImpl.h"
#include "FtpReplyCode.h"
#include "NetResult.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

namespace qvzip::net {

namespace {

QString fingerprintOf(const QSslCertificate &certificate)
{
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

// Fingerprints compare without regard to letter case and separators, as people copy them.
bool sameFingerprint(const QString &a, const QString &b)
{
    auto bare = [](QString text) { return text.remove(u':').remove(u' ').toUpper(); };
    return !a.isEmpty() && bare(a) == bare(b);
}

}  // namespace

void FtpClient::Impl::onTlsReply(int c)
{
    if (c < 200)
        return;
    conn.disarm();
    if (state == State::AuthTls) {
        // 234 only: anything else means the server will not secure the login, and
        // it is not sent in clear instead.
        if (c != FtpReplyCode::SecurityAccepted) {
            fail(c);
            return;
        }
        startControlTls();
        return;
    }
    if (c >= 300) {
        fail(c);
        return;
    }
    if (state == State::Pbsz) {
        state = State::Prot;
        send("PROT P");
        return;
    }
    protectData = true;
    sendUser();
}

void FtpClient::Impl::startControlTls()
{
    // Whatever arrived after the 234 came before the handshake, in clear, and could
    // pass for an answer from behind it: dropped.
    reader.clear();
    control()->readAll();
    QSslConfiguration configuration = control()->sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The data connections resume this session; some servers insist on it.
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    control()->setSslConfiguration(configuration);
    state = State::TlsHandshake;
    arm();
    control()->startClientEncryption();
}

void FtpClient::Impl::startDataTls()
{
    QSslSocket *const secure = secureData();
    QSslConfiguration configuration = control()->sslConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    secure->setSslConfiguration(configuration);
    secure->setPeerVerifyName(control()->peerVerifyName().isEmpty() ? control()->peerName() : control()->peerVerifyName());
    secure->startClientEncryption();
}

void FtpClient::Impl::onControlSslErrors(const QList<QSslError> &errors)
{
    const QString fingerprint = fingerprintOf(control()->peerCertificate());
    if (sameFingerprint(fingerprint, q->TrustedCertificate)) {
        control()->ignoreSslErrors(errors);
        return;
    }
    certificateRefused = true;
    certificateChanged = !q->TrustedCertificate.isEmpty();
    peerCertificate = control()->peerCertificate();
    certificateFingerprint = fingerprint;
    QStringList problems;
    for (const QSslError &error : errors)
        problems << error.errorString();
    problems.removeDuplicates();
    certificateProblem = problems.join(QStringLiteral("; "));
}

void FtpClient::Impl::onDataSslErrors(const QList<QSslError> &errors)
{
    // The control connection's certificate was accepted, by the system or by the
    // user; the data connections must show that same one.
    QSslSocket *const secure = secureData();
    if (secure && control() && !control()->peerCertificate().isNull()
        && secure->peerCertificate() == control()->peerCertificate()) {
        secure->ignoreSslErrors(errors);
        return;
    }
    certificateRefused = true;
    certificateFingerprint = secure ? fingerprintOf(secure->peerCertificate()) : QString();
    certificateProblem = QStringLiteral("the data connection showed another certificate than the control connection");
}

int FtpClient::Impl::handshakeError() const
{
    return code(certificateRefused ? NetError::CertificateUntrusted : NetError::TlsHandshakeFailed);
}

QString FtpClient::PeerCertificateFingerprint() const { return d->certificateFingerprint; }
QString FtpClient::CertificateProblem() const { return d->certificateProblem; }
bool FtpClient::TlsActive() const { return d->control() && d->control()->isEncrypted(); }
bool FtpClient::CertificateChanged() const { return d->certificateRefused && d->certificateChanged; }

QSslCertificate FtpClient::PeerCertificate() const
{
    if (d->control() && d->control()->isEncrypted())
        return d->control()->peerCertificate();
    return d->peerCertificate;
}

}  // namespace qvzip::net
