#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace qvzip {

// How the connection to the user's own mail server is protected: STARTTLS (port 587),
// TLS from the start (465), or not at all (then no login is sent).
enum class RelaySecurity { StartTls, SslTls, None };

// The user's own (provider's) mail server. When Use is set, every recipient's message
// goes to it instead of to the recipient's mail exchanger, with no DNS lookup; the
// server's certificate is checked and the login goes only inside TLS.
struct OutgoingMailServer {
    bool Use = false;
    QString Host;
    quint16 Port = 587;
    RelaySecurity Security = RelaySecurity::StartTls;
    QString UserName;  // empty: no login
    QString Password;
    // Vouched for beside the system's trust store (a company's own authority, tests).
    QList<QSslCertificate> TrustedCaCertificates;

    bool operator==(const OutgoingMailServer &) const = default;
};

}  // namespace qvzip
