#pragma once

// The inside of SmtpClient, shared by its two source files: SmtpClient.cpp (the
// conversation) and SmtpClient_submission.cpp (checked TLS and AUTH for the user's own mail
// server).

#include "ClientConnection.h"
#include "SmtpClient.h"
#include "SmtpReply.h"

#include <QByteArray>
#include <QList>
#include <QSslSocket>
#include <QString>

#include <algorithm>
#include <functional>

namespace qvzip::net {

inline constexpr qint64 kSmtpReadChunk = 64 * 1024;
// The message goes out in chunks of about kSmtpChunk bytes.
inline constexpr qsizetype kSmtpChunk = 64 * 1024;

struct SmtpClient::Impl {
    enum class State {
        Idle,                  // no connection
        Connecting,            // resolving and connecting
        Greeting,              // connected, waiting for 220
        Ehlo,                  // EHLO sent (also again after the handshake)
        Helo,                  // EHLO was refused, HELO sent
        StartTls,              // STARTTLS sent
        AuthPlain,             // AUTH PLAIN with the credentials sent
        AuthLogin,             // AUTH LOGIN sent, waiting for the user name prompt
        AuthLoginUser,         // user name sent, waiting for the password prompt
        AuthLoginPassword,     // password sent
        TlsHandshake,          // 220 to STARTTLS, handshake running
        Ready,                 // open, no step outstanding
        MailFrom,              // MAIL FROM sent
        MailFromOverSize,      // MailFrom to end with 552, nothing sent
        RcptTo,                // RCPT TO sent
        DataCommand,           // DATA sent, waiting for 354
        DataStreaming,         // the message is going out
        DataEnd,               // "." sent, waiting for 250
        Quit,                  // QUIT sent
        Closing,               // QUIT answered, waiting for the connection to close
    };

    explicit Impl(SmtpClient *owner) : q(owner), conn(owner, [this] { onTimeout(); }) {}

    SmtpClient *const q;
    // Owns the socket and the timer that bounds connecting and the handshake; its epoch
    // tells work queued for one connection that it no longer belongs to the current one.
    ClientConnection conn;
    SmtpReplyReader reader;
    QByteArray readBuffer = QByteArray(kSmtpReadChunk, Qt::Uninitialized);
    State state = State::Idle;
    SmtpRequest request = SmtpRequest::None;

    QString host;
    quint16 port = 0;
    QByteArray signOn;
    bool tcpUp = false;            // this connection got as far as TCP
    bool tlsFailed = false;        // the handshake failed once during this Open
    bool tlsActive = false;
    bool ehloAccepted = false;
    bool startTlsOffered = false;
    bool authPlainOffered = false;
    bool authLoginOffered = false;
    bool certificateRefused = false;  // the handshake stopped at the certificate check
    bool sizeAnnounced = false;
    bool tlsFellBack = false;      // STARTTLS tried and given up during this Open
    bool bytesSeen = false;        // this connection received anything
    SmtpTlsHint tlsHint = SmtpTlsHint::None;
    qint64 sizeLimit = 0;
    int lastReplyCode = 0;
    SmtpReply lastReply;

    int lineNumber = 0;
    // Chunks handed to the socket stay shared with it until written; the spent ones are
    // reused, so a long message does not allocate (and fault in) fresh memory per chunk.
    QList<QByteArray> chunkPool;
    QByteArray line;

    QByteArray &spareChunk()
    {
        for (QByteArray &candidate : chunkPool) {
            if (candidate.isDetached()) {
                candidate.resize(0);
                return candidate;
            }
        }
        chunkPool.append(QByteArray());
        chunkPool.last().reserve(2 * kSmtpChunk);
        return chunkPool.last();
    }
    bool pumping = false;

    void startConnection();
    void retire(bool polite);
    void fail(int error, bool polite = false);
    void closed();
    void retryWithoutTls();

    void onLost(int error);
    void onEncrypted();
    void onTimeout();
    void onReply(const SmtpReply &reply);
    void onOpeningReply(const SmtpReply &reply);  // greeting, EHLO/HELO, STARTTLS
    bool readAvailable();

    QSslSocket *socket() const { return conn.socket(); }
    // RFC 5321, 4.5.3.2: how long a reply may take, by what it answers.
    static constexpr int kReplySeconds = 5 * 60;
    static constexpr int kDataInitSeconds = 2 * 60;
    static constexpr int kDataBlockSeconds = 3 * 60;
    static constexpr int kDataEndSeconds = 10 * 60;
    int replyLimit(int rfcSeconds) const
    {
        return q->ReplyTimeout > 0 ? std::min(rfcSeconds, q->ReplyTimeout) : rfcSeconds;
    }
    // Every command waits for its reply with a deadline of its own, armed once: a peer
    // that drips a line now and then does not move it.
    void send(const QByteArray &command, int rfcSeconds = kReplySeconds)
    {
        socket()->write(command + "\r\n");
        conn.arm(replyLimit(rfcSeconds));
    }
    bool awaitingReply() const
    {
        switch (state) {
        case State::Ehlo: case State::Helo: case State::StartTls: case State::AuthPlain:
        case State::AuthLogin: case State::AuthLoginUser: case State::AuthLoginPassword:
        case State::MailFrom: case State::RcptTo: case State::DataCommand: case State::DataStreaming:
        case State::DataEnd: case State::Quit:
            return true;
        default:
            return false;
        }
    }
    void armConnectTimer()
    {
        if (q->ConnectTimeout > 0)
            conn.arm(q->ConnectTimeout);
    }
    void readExtensions(const SmtpReply &reply);
    void forgetExtensions()
    {
        startTlsOffered = sizeAnnounced = authPlainOffered = authLoginOffered = false, sizeLimit = 0;
    }
    bool wantTls() const
    {
        return q->UseTls && startTlsOffered && !tlsActive && !tlsFailed && QSslSocket::supportsSsl();
    }
    void beginTls();

    // Submission (SmtpSecurity::StartTls, ImplicitTls): in SmtpClient_submission.cpp.
    bool verified() const { return q->Security == SmtpSecurity::StartTls || q->Security == SmtpSecurity::ImplicitTls; }
    void configureTls();
    void ehloAnswered();  // EHLO 250: STARTTLS, AUTH or done
    void readAuthMechanisms(const QList<QByteArray> &words);
    void beginAuth();
    void onAuthReply(const SmtpReply &reply);
    void tlsLost();       // the handshake failed: why, as a code

    void openDone() { conn.disarm(), finish(SmtpRequest::Open, 0); }
    void finish(SmtpRequest finished, int error) { conn.disarm(), state = State::Ready, complete(finished, error); }
    // Hands the step's end to the event loop; `after` runs there once the handler has
    // returned, if the client and its connection are still the ones they were.
    void complete(SmtpRequest finished, int error, std::function<void()> after = {});
    void raiseClosed();
    bool canIssue() const { return state == State::Ready && q->Connected(); }
    bool issue(SmtpRequest step, State sent, const QByteArray &command, int rfcSeconds = kReplySeconds);
    void pump();
};

}  // namespace qvzip::net
