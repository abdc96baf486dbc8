// Submission to the user's own mail server (RFC 6409): TLS that has to come up, either
// from the start (port 465, RFC 8314) or by STARTTLS (RFC 3207), with the server's
// certificate checked, and AUTH PLAIN (RFC 4616) or LOGIN inside it (RFC 4954). The
// credentials never go out before the handshake has finished.
#include "SmtpClientImpl.h"

#include "NetResult.h"

#include <QSslConfiguration>

namespace qvzip::net {

void SmtpClient::Impl::configureTls()
{
    QSslConfiguration configuration = socket()->sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (verified()) {
        // The system's trust store and the name the user gave, as a mail program does.
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!q->TrustedCaCertificates.isEmpty())
            configuration.addCaCertificates(q->TrustedCaCertificates);
        socket()->setPeerVerifyName(host);
    } else {
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    socket()->setSslConfiguration(configuration);
}

void SmtpClient::Impl::tlsLost()
{
    // TLS from the start that breaks down before anything of it came through, with no
    // certificate to blame: most likely a server that greets in clear on this port.
    if (q->Security == SmtpSecurity::ImplicitTls && tcpUp && !tlsActive && !certificateRefused)
        tlsHint = SmtpTlsHint::ServerWithoutTls;
    fail(code(certificateRefused ? NetError::CertificateUntrusted : NetError::TlsHandshakeFailed));
}

void SmtpClient::Impl::ehloAnswered()
{
    if (q->Security == SmtpSecurity::StartTls && !tlsActive) {
        if (!startTlsOffered || !QSslSocket::supportsSsl()) {
            fail(code(NetError::TlsUnavailable), true);
            return;
        }
        state = State::StartTls;
        send("STARTTLS");
        return;
    }
    if (q->Security == SmtpSecurity::Opportunistic && wantTls()) {
        state = State::StartTls;
        send("STARTTLS");
        return;
    }
    if (!q->UserName.isEmpty()) {
        beginAuth();
        return;
    }
    openDone();
}

void SmtpClient::Impl::readAuthMechanisms(const QList<QByteArray> &words)
{
    // "AUTH PLAIN LOGIN", or the older "AUTH=PLAIN LOGIN" some servers still send.
    for (qsizetype i = 0; i < words.size(); ++i) {
        QByteArray mechanism = words.at(i).toUpper();
        if (i == 0) {
            if (!mechanism.startsWith("AUTH="))
                continue;
            mechanism = mechanism.mid(5);
        }
        authPlainOffered = authPlainOffered || mechanism == "PLAIN";
        authLoginOffered = authLoginOffered || mechanism == "LOGIN";
    }
}

void SmtpClient::Impl::beginAuth()
{
    // Both mechanisms carry the password as it is typed: inside TLS only.
    if (!tlsActive || (!authPlainOffered && !authLoginOffered)) {
        fail(code(NetError::AuthUnavailable), true);
        return;
    }
    if (authPlainOffered) {
        QByteArray credentials;
        credentials += '\0';
        credentials += q->UserName.toUtf8();
        credentials += '\0';
        credentials += q->Password.toUtf8();
        state = State::AuthPlain;
        send("AUTH PLAIN " + credentials.toBase64());
        return;
    }
    state = State::AuthLogin;
    send("AUTH LOGIN");
}

void SmtpClient::Impl::onAuthReply(const SmtpReply &reply)
{
    const int c = reply.code;
    switch (state) {
    case State::AuthLogin:
        if (c != 334)
            break;
        state = State::AuthLoginUser;
        send(q->UserName.toUtf8().toBase64());
        return;
    case State::AuthLoginUser:
        if (c != 334)
            break;
        state = State::AuthLoginPassword;
        send(q->Password.toUtf8().toBase64());
        return;
    case State::AuthPlain:
    case State::AuthLoginPassword:
        if (c != 235)
            break;
        openDone();
        return;
    default:
        return;
    }
    // A refusal (535 for a wrong password) is the code Open ends with.
    fail(c >= 100 ? c : code(NetError::ConnectionAborted), true);
}

}  // namespace qvzip::net
