#pragma once

#include <QAbstractSocket>

namespace qvzip::net {

// Every code the network clients complete a request with. 0 is success. A code from
// 100 to 599 is a server's reply code (SMTP, FTP, POP3 use their own ranges). What went
// wrong with the connection itself is told with the Windows Sockets numbers, on every
// platform, so the codes a user or a caller sees do not depend on the system.
enum class NetError : int {
    None = 0,

    Interrupted = 10004,        // the connection closed before the step completed
    ConnectionAborted = 10053,  // we dropped the connection: the peer's answer could not be read
    ConnectionReset = 10054,    // reset by the peer
    TimedOut = 10060,
    ConnectionRefused = 10061,
    HostUnreachable = 10065,
    HostNotFound = 11001,

    // TLS has no Windows Sockets number; these sit beside them, above the errno range.
    TlsHandshakeFailed = 10900,    // the TLS handshake failed or the server refused AUTH TLS's result
    CertificateUntrusted = 10901,  // the server's certificate is not vouched for nor trusted by the user
    TlsUnavailable = 10902,        // TLS is required and the server does not offer STARTTLS
    AuthUnavailable = 10903,       // a login is required and no mechanism we may use is offered
    LocalFileUnreadable = 10910,   // an upload's local file could not be read whole
    ListingTooLarge = 10911,       // a folder listing passed the client's bound
    HostKeyUnknown = 10920,        // SSH: neither the profile nor known_hosts names the server's host key
    HostKeyChanged = 10921,        // SSH: the host key differs from the one the profile or known_hosts names
    SshHandshakeFailed = 10922,    // SSH: the handshake or the SFTP channel could not be set up
    HostKeyRevoked = 10923,        // SSH: known_hosts marks the server's host key @revoked

    ErrnoBase = 10000,  // any other socket error: 10000 + the system's errno
};

// Codes of a DNS query's completion besides None and the socket numbers above.
// 1 to 15 are the RCODE of the server's answer (3: the name does not exist).
enum class DnsError : int {
    FormatError = 1,
    ServerFailure = 2,
    NameError = 3,
    NotImplemented = 4,
    Refused = 5,
    BadAnswer = 100,  // an answer from the server asked, with our ID, that cannot be read
    Truncated = 101,  // the answer did not fit the datagram (TC set); it is not retried over TCP
};

// A POP3 step's completion besides None and the socket numbers: the server did not
// answer "+OK ".
enum class Pop3Error : int {
    Refused = 1,
};

constexpr int code(NetError e) { return static_cast<int>(e); }
constexpr int code(DnsError e) { return static_cast<int>(e); }
constexpr int code(Pop3Error e) { return static_cast<int>(e); }

// The number above for a socket's error (as Qt reports it) and the socket's last errno.
int SocketErrorCode(QAbstractSocket::SocketError error);

}  // namespace qvzip::net
