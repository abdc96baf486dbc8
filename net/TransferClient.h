#pragma once

#include <QObject>
#include <QString>

namespace qvzip::net {

enum class FtpRequest { None, Connect, User, Pass, Pwd, Cwd, CDup, Mkd, Dir, TypeBinary, TypeAscii, Put, Quit, Abort, Dele };

// What the upload session and the host folder browser need of a file transfer client,
// whatever protocol carries it: FtpClient (FTP, FTPS) and SftpClient (SFTP over SSH).
//
// The contract every client keeps: a request call returns false with nothing sent when
// it cannot start; a started request ends in exactly one completion (0, a server's
// reply code, or a code of NetResult.h), told from the event loop of the client's
// thread, never from inside the call that started it nor from inside a socket's
// signal, so its handler may open a modal box or delete the client. Abort completes
// nothing, not even a completion already queued. The completion handlers themselves
// are members of each client, typed with the client as sender.
//
// Reply codes are FTP's (RFC 959) for both protocols, so the session reads either the
// same way: 530 the login was refused, 550 a folder or file was refused, 426 a
// transfer broken off by CancelTransfer.
class TransferClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TransferClient() override = default;
    TransferClient(const TransferClient &) = delete;
    TransferClient &operator=(const TransferClient &) = delete;

    QString HostName;
    quint16 Port = 21;
    QString UserName;
    QString PassWord;
    QString HostDirName;
    QString HostFileName;
    QString LocalFileName;
    bool Binary = true;
    int Timeout = 60;   // seconds any one step may take

    virtual bool Connect() = 0;
    virtual bool User() = 0;
    virtual bool Pass() = 0;
    virtual bool Pwd() = 0;
    virtual bool Cwd() = 0;
    virtual bool CDup() = 0;
    virtual bool Mkd() = 0;
    virtual bool Dir() = 0;
    virtual bool TypeBinary() = 0;
    virtual bool TypeAscii() = 0;
    virtual bool Put() = 0;
    virtual bool Quit() = 0;
    virtual bool Dele() = 0;
    virtual bool CancelTransfer() = 0;
    virtual bool Abort() = 0;

    virtual bool Connected() const = 0;
    virtual int LastReplyCode() const = 0;
    virtual QString LastResponse() const = 0;
    virtual QString DirResult() const = 0;
    virtual bool PasswordSent() const = 0;
    virtual bool ListingIsMlsd() const = 0;
    // Whether an upload that was broken off may leave its part under the file's own
    // name on the server, for the caller to remove with Dele. A client that writes
    // under a temporary name and removes it itself says false.
    virtual bool LeavesPartialFile() const { return true; }
    // How the last login was made, in words ("with the password"), or empty.
    virtual QString LoginDescription() const { return {}; }
};

}  // namespace qvzip::net
