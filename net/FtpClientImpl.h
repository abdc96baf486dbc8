#pragma once

// The inside of FtpClient, shared by its three source files: FtpClient.cpp (requests
// and the control connection), FtpClient_data.cpp (listings and uploads) and
// FtpClient_tls.cpp (AUTH TLS and the certificate checks).

#include "ClientConnection.h"
#include "FtpClient.h"
#include "FtpReply.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QSslSocket;
class QTcpSocket;
class QTcpServer;

namespace qvzip::net {

struct FtpClient::Impl {
    enum class State {
        Idle,          // no control connection
        Connecting,    // resolving and connecting
        Greeting,      // waiting for 220
        AuthTls,       // AUTH TLS sent
        TlsHandshake,  // the control connection's handshake is under way
        Pbsz,          // PBSZ 0 sent
        Prot,          // PROT P sent
        LoginUser,     // Connect: USER sent
        LoginPass,     // Connect: PASS sent
        Feat,          // logged in, FEAT sent to learn whether MLSD may be used
        Ready,         // connected, no request outstanding
        Command,       // a one-line request sent, waiting for its final reply
        Epsv,          // EPSV sent for a data connection
        Pasv,          // PASV sent (EPSV refused)
        Port,          // PORT or EPRT sent, our listener waits
        Opening,       // passive: the data connection is being opened
        Transfer,      // LIST, MLSD or STOR sent
        Cancelling,    // the data connection was reset; the replies still owed are awaited
        Quitting,      // QUIT sent
    };

    explicit Impl(FtpClient *owner) : q(owner), conn(owner, [this] { onTimeout(); }) {}

    FtpClient *const q;
    ClientConnection conn;
    // A QSslSocket when data connections are protected, else a plain one, which spares
    // every byte of a clear upload a pass through the TLS layer.
    QTcpSocket *data = nullptr;
    QTcpServer *listener = nullptr;
    FtpReplyReader reader;
    State state = State::Idle;
    FtpRequest request = FtpRequest::None;

    int lastReplyCode = 0;
    QString lastResponse;
    QString dirResult;
    QByteArray password;   // what PASS sent, to be kept out of LastResponse
    bool passwordSent = false;   // the last login got as far as PASS
    bool listingIsMlsd = false;  // the last Dir used MLSD
    bool offersMlst = false;     // FEAT named MLST
    bool passiveOnly = false;
    bool epsvRefused = false;

    // TLS: whether data connections are protected (PROT P answered 200), and what is
    // known of a certificate that was refused.
    bool protectData = false;
    bool certificateRefused = false;
    bool certificateChanged = false;
    QSslCertificate peerCertificate;
    QString certificateFingerprint;
    QString certificateProblem;

    // The transfer under way.
    QByteArray transferCommand;
    QFile file;
    qint64 total = 0;
    qint64 sent = 0;
    bool dataTcpUp = false;   // the data connection's TCP connection is established
    bool dataUp = false;      // the data connection is ready: connected and, under TLS, encrypted
    bool dataDone = false;    // the data connection finished
    bool replyDone = false;   // the transfer's final reply arrived
    bool mayWrite = false;    // the server said 1xx: the file may go
    bool fileEnded = false;
    bool lastWasCr = false;   // ASCII: the previous block ended in CR
    bool transferSent = false;  // LIST, MLSD or STOR went out
    QByteArray putName;       // what STOR named, for the DELE of an aborted upload
    qint64 listingBytes = 0;
    // Breaking a transfer off: the final replies still owed (the transfer's, ABOR's)
    // and what the request then completes with.
    int repliesOwed = 0;
    int cancelResult = 0;

    QSslSocket *control() const { return conn.socket(); }

    // FtpClient.cpp: requests and the control connection.
    void send(const QByteArray &command);
    void arm();
    bool canIssue() const { return state == State::Ready && control(); }
    bool issue(FtpRequest kind, const QByteArray &command);
    void retire(bool polite, QByteArrayView farewell = {});
    void fail(int error);
    void complete(FtpRequest finished, int error);
    void finish(int error);
    void onTimeout();
    void remember(const FtpReply &reply);
    void onReadyRead();
    void onReply(const FtpReply &reply);
    void onLoginReply(int c);
    void loggedIn();
    void onFeatReply(const FtpReply &reply);
    void sendUser();
    void onControlError(QAbstractSocket::SocketError error);
    void onControlClosed();

    // FtpClient_data.cpp: the data connection of LIST and STOR.
    bool startTransfer(FtpRequest kind, const QByteArray &command, QIODevice::OpenMode mode);
    bool listenForData();
    void dropData(bool reset = false);
    void breakOff(int result);
    void onCancelReply(int c);
    void onDataReply(const FtpReply &reply);
    void onTransferReply(int c);
    void openDataSocket(quint16 port);
    void sendTransferCommand();
    void adoptData(QTcpSocket *socket);
    QSslSocket *secureData() const;
    QIODevice::OpenMode dataOpenMode() const;
    void onDataTcpConnected();
    void onDataReady();
    void onDataReadyRead();
    void onDataClosed();
    void pump();
    void closeWhenSent();
    void checkTransferDone();

    // FtpClient_tls.cpp: AUTH TLS, PBSZ, PROT and the certificate checks.
    void onTlsReply(int c);
    void startControlTls();
    void startDataTls();
    void onControlSslErrors(const QList<QSslError> &errors);
    void onDataSslErrors(const QList<QSslError> &errors);
    int handshakeError() const;
};

}  // namespace qvzip::net
