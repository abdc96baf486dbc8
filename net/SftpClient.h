#pragma once

#include "TransferClient.h"

#include <QString>

#include <functional>
#include <memory>

namespace qvzip::net {

// An SFTP client (SFTP version 3 over SSH, on libssh) behind TransferClient's request
// contract, so the upload session and the host folder browser use it as they use
// FtpClient.
//
// libssh's calls block, so they run on a worker thread the client owns, one request
// at a time; each completion is posted to the thread the client lives in and told from
// its event loop. The client's own state is touched only on its thread.
//
// Connect: opens the TCP connection to HostName:Port (22 by default), runs the SSH
// handshake, checks the server's host key, logs in as UserName, opens the SFTP channel
// and learns the folder the server starts in. The host key must be the one whose
// SHA-256 fingerprint is TrustedHostKey, or the one KnownHostsFile (the user's
// ~/.ssh/known_hosts, only ever read) names for the host; a key neither names ends
// Connect with HostKeyUnknown, a key that differs from either with HostKeyChanged
// (PeerHostKey and ExpectedHostKey then tell both fingerprints), and a key known_hosts
// marks @revoked with HostKeyRevoked (ExpectedHostKeySource names the line). The login tries, in
// this order: the keys of a running ssh-agent (SSH_AUTH_SOCK), the default key files
// in KeyFolder (id_ed25519, id_ecdsa, id_rsa; an encrypted one only when the server
// would take it and the profile has no password, its passphrase asked through
// OnPassphrase), then the password. When all were refused Connect ends with 530 and
// the connection is closed; LastResponse says what was tried.
//
// SFTP has no current folder of its own: the client keeps one, which Pwd tells, Cwd
// (to a folder that exists) and CDup move, and relative names are taken in. Dir writes
// the folder's entries into LocalFileName as MLSD lines ("type=dir;size=..;modify=..;
// name"). Put writes LocalFileName byte for byte (Binary makes no difference) under a
// temporary name beside HostFileName, renames it over HostFileName when it is complete,
// and removes it when the upload fails or is broken off, so no part of a file ever
// stands under its real name. CancelTransfer ends the upload under way at its next
// block with 426 (the temporary file removed) and keeps the connection; Abort drops the
// connection and completes nothing; a transfer it ends stops within a second.
//
// Completion codes: 0; 530 login refused; 550 a folder or file refused (LastResponse
// holds libssh's and the server's words); 451 the server failed a write; 426 broken off
// by CancelTransfer; or a code of NetResult.h (10060 when a step took longer than
// Timeout seconds).
class SftpClient : public TransferClient {
    Q_OBJECT
public:
    explicit SftpClient(QObject *parent = nullptr);
    ~SftpClient() override;

    // The SHA-256 fingerprint the user trusted for this server ("SHA256:" and the
    // unpadded Base64, as ssh-keygen -l prints it), or empty.
    QString TrustedHostKey;
    // Read, never written. Empty: ~/.ssh/known_hosts.
    QString KnownHostsFile;
    // The folder of the user's key files. Empty: ~/.ssh.
    QString KeyFolder;
    bool UseAgent = true;
    bool UseKeyFiles = true;
    // A listing that grows past this many bytes is broken off; Dir completes with
    // ListingTooLarge.
    qint64 MaxListingBytes = 32 * 1024 * 1024;

    bool Connect() override;
    // The login is part of Connect: User and Pass never start.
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
    bool Dele() override;
    bool CancelTransfer() override;
    bool Abort() override;

    bool Connected() const override;
    int LastReplyCode() const override;
    QString LastResponse() const override;
    QString DirResult() const override;
    bool PasswordSent() const override;
    bool ListingIsMlsd() const override { return true; }
    bool LeavesPartialFile() const override { return false; }
    QString LoginDescription() const override;

    // The server's host key at the last Connect: its fingerprint and type ("ssh-ed25519").
    QString PeerHostKey() const;
    QString PeerHostKeyType() const;
    // After HostKeyChanged: the fingerprint the key should have had, and where that
    // was said ("the trusted host key", or the known_hosts file and line); after
    // HostKeyRevoked the line that revokes it.
    QString ExpectedHostKey() const;
    QString ExpectedHostKeySource() const;

    std::function<void(SftpClient *sender, FtpRequest request, int error)> OnRequestDone;
    // Bytes of the local file sent so far during Put, and the file's size; posted like
    // the completions, and always before the Put's own.
    std::function<void(SftpClient *sender, qint64 sent, qint64 total)> OnProgress;
    // The passphrase of an encrypted key file; true with `passphrase` set to try it.
    // Told from the event loop while Connect waits; may run a modal loop.
    std::function<bool(SftpClient *sender, const QString &keyFile, QString &passphrase)> OnPassphrase;

    // The SHA-256 fingerprint of a public key in its wire form (RFC 4253), as
    // ssh-keygen -l prints it.
    static QString Fingerprint(const QByteArray &keyBlob);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace qvzip::net
