#pragma once

#include "TransferClient.h"

#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

namespace qvzip::net {

enum class FtpConnectionType { Direct, Proxy };

// The name a failure message gives a request ("ConnectAsync", "PutAsync", ...), one of
// FtpRequestNames.
QString FtpRequestName(FtpRequest request);
// The 42 request names of the failure messages, in their historical order.
const QStringList &FtpRequestNames();

// An asynchronous FTP client (RFC 959; EPSV and EPRT of RFC 2428) on the event loop,
// as an explicit state machine over FtpReplyReader.
//
// Requests: Connect (connect to HostName:Port, or with ConnectionType Proxy to
// ProxyServer:ProxyPort logging in as UserName@HostName in passive mode; greeting 220,
// USER, PASS unless USER was already answered 230, then FEAT, whose answer never fails
// the login), User, Pass, Pwd (the path in DirResult), Cwd (HostDirName), CDup, Mkd
// (HostFileName), Dir (MLSD, or LIST when FEAT did not offer MLST, of HostFileName, or
// of the current folder when it is empty, into the local file LocalFileName),
// TypeBinary / TypeAscii (set Binary, TYPE I / A), Put (STOR of LocalFileName as
// HostFileName; in ASCII type every bare LF goes out as CR LF), Quit, Dele,
// CancelTransfer, Abort.
//
// Each call returns false with nothing sent when its request cannot start: not
// connected (Connect: already connected), another request outstanding, a field it
// needs empty, a CR, LF or NUL in any field it sends, a local file that cannot be
// opened. A started request ends in exactly one OnRequestDone with 0, the server's
// reply code when it refused, a socket code of NetResult.h (10060 when a step took
// longer than Timeout seconds), or 426 for a transfer ended by CancelTransfer. The
// completion is told from the event loop, never from inside the call that started the
// request nor from inside a socket's signal, so its handler may open a modal box or
// delete the client; OnProgress is told at once.
//
// Data connections go to the control connection's peer whatever address a PASV reply
// names, and in active mode only a connection from that peer is taken.
class FtpClient : public TransferClient {
    Q_OBJECT
public:
    explicit FtpClient(QObject *parent = nullptr);
    ~FtpClient() override;
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // HostName, Port, UserName, PassWord, HostDirName, HostFileName, LocalFileName,
    // Binary and Timeout are TransferClient's.
    bool Passive = true;
    FtpConnectionType ConnectionType = FtpConnectionType::Direct;
    QString ProxyServer;
    quint16 ProxyPort = 21;
    // FTPS (RFC 4217, explicit): after the greeting AUTH TLS, then PBSZ 0 and PROT P, so
    // the login and every data connection are encrypted. The server's certificate must
    // be vouched for by the system's trust store and name the host connected to, or be
    // the one whose SHA-256 fingerprint is TrustedCertificate; otherwise Connect ends
    // with CertificateUntrusted and PeerCertificateFingerprint tells which it was.
    bool UseTLS = false;
    QString TrustedCertificate;  // fingerprint as PeerCertificateFingerprint gives it

    bool Connect() override;
    bool User() override;
    bool Pass() override;
    bool Pwd() override;
    bool Cwd() override;
    bool CDup() override;
    bool Mkd() override;
    bool Dir() override;
    bool TypeBinary() override;
    bool TypeAscii() override;
    bool Put() override;
    bool Quit() override;
    // DELE HostFileName.
    bool Dele() override;
    // Ends the listing or upload under way and keeps the session: the data connection
    // is reset (so the server records the transfer as broken off, not as complete), ABOR
    // is sent, and once the server has answered both, the transfer completes with 426
    // and the client is ready for the next request (a DELE of the cut-off file, say).
    // False when no transfer is outstanding.
    bool CancelTransfer() override;
    // Drops the control and data connections at once and completes nothing, not even a
    // completion already queued. The data connection is reset; the server is sent ABOR,
    // then (while an upload was outstanding) DELE of HostFileName, then QUIT, without
    // waiting for the answers. False when there is no connection.
    bool Abort() override;

    bool Connected() const override;
    int LastReplyCode() const override;
    // The last line of the last reply; the password never appears in it.
    QString LastResponse() const override;
    // The folder the last PWD named.
    QString DirResult() const override;
    // After a certificate was refused: its SHA-256 fingerprint ("AB:01:..", 32 bytes
    // in upper-case hex pairs) and why the system did not vouch for it.
    QString PeerCertificateFingerprint() const;
    QString CertificateProblem() const;
    // Whether the control connection is encrypted.
    bool TlsActive() const;
    // The server's certificate: after a refusal, or while connected under TLS.
    QSslCertificate PeerCertificate() const;
    // After CertificateUntrusted: TrustedCertificate was set and the server showed
    // another certificate.
    bool CertificateChanged() const;
    // Whether the last login (Connect, or User and Pass) got as far as sending PASS; a
    // 530 before it is no verdict on the password (a server that requires TLS says so).
    bool PasswordSent() const override;
    // Whether the last Dir used MLSD (RFC 3659 facts, one entry per line) rather than
    // LIST (the server's own layout). MLSD is used when FEAT offered MLST.
    bool ListingIsMlsd() const override;

    // A listing that grows past this many bytes is broken off (as CancelTransfer does)
    // and Dir completes with ListingTooLarge.
    qint64 MaxListingBytes = 32 * 1024 * 1024;

    std::function<void(FtpClient *sender, FtpRequest request, int error)> OnRequestDone;
    // Bytes of the local file sent so far during Put, and the file's size.
    std::function<void(FtpClient *sender, qint64 sent, qint64 total)> OnProgress;

private:
    struct Impl;
    Impl *d = nullptr;
};

}  // namespace qvzip::net
