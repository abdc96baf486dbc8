/*
 * Turns one completion code into a short line of text: codes that need no words leave early, a
 * missing host or port gets a general wording, and a switch picks the phrase. Codes without a case
 * of their own get the system's errno text or a general phrase. No state is kept between calls.
 */
#include "NetErrorText.h"

#include "NetResult.h"

#include <QtGlobal>

namespace qvzip::net {

QString PlainNetError(int code, const QString &host, quint16 port)
{
    // 0 and a reply code such as 550 give an empty string; 10060 goes on to get words.
    if (code == 0 || (code >= 100 && code < 600))
        return {};
    const QString where = host.isEmpty() ? QStringLiteral("that host") : host;
    const QString portText = port ? QString::number(port) : QStringLiteral("the given port");
    QString words;
    switch (static_cast<NetError>(code)) {
    case NetError::Interrupted: words = QStringLiteral("the connection closed before the step was done"); break;
    case NetError::ConnectionAborted: words = QStringLiteral("the connection was dropped here, as the answer could not be read"); break;
    case NetError::ConnectionReset: words = QStringLiteral("the server broke off the connection"); break;
    case NetError::TimedOut: words = QStringLiteral("%1 did not answer in time").arg(where); break;
    case NetError::ConnectionRefused: words = QStringLiteral("nothing answers on port %1 of %2").arg(portText, where); break;
    case NetError::HostUnreachable: words = QStringLiteral("%1 cannot be reached from this computer").arg(where); break;
    case NetError::HostNotFound: words = QStringLiteral("no computer named \"%1\" was found").arg(where); break;
    case NetError::TlsHandshakeFailed: words = QStringLiteral("the encrypted connection could not be set up"); break;
    case NetError::CertificateUntrusted: words = QStringLiteral("the server's certificate is not trusted"); break;
    case NetError::TlsUnavailable: words = QStringLiteral("the server does not offer encryption"); break;
    case NetError::AuthUnavailable: words = QStringLiteral("the server offers no login that may be used here"); break;
    case NetError::LocalFileUnreadable: words = QStringLiteral("a file on this computer could not be read whole"); break;
    case NetError::ListingTooLarge: words = QStringLiteral("the folder listing was too large to show"); break;
    case NetError::HostKeyUnknown: words = QStringLiteral("the server's host key is not known"); break;
    case NetError::HostKeyChanged: words = QStringLiteral("the server's host key is not the one it had"); break;
    case NetError::HostKeyRevoked: words = QStringLiteral("the server's host key is marked revoked"); break;
    case NetError::SshHandshakeFailed: words = QStringLiteral("the secure shell connection could not be set up"); break;
    default:
        // The named cases are matched first, so only the rest of the errno range gets here. 10013
        // becomes errno 13 and takes the system's text for it; 10000 itself and codes from 10900
        // up lie outside the range.
        if (code > net::code(NetError::ErrnoBase) && code < net::code(NetError::ErrnoBase) + 900)
            words = qt_error_string(code - net::code(NetError::ErrnoBase)).toLower();
        else
            words = QStringLiteral("an unknown network error");
        break;
    }
    // Both markers are filled in one call, so a percent sign in the words, which may hold a host
    // name, is not taken for a marker.
    return QStringLiteral("%1: %2").arg(QString::number(code), words);
}

}  // namespace qvzip::net
