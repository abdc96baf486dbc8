#pragma once

#include "SmtpReply.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

class QSslSocket;

namespace qvzip::net {

enum class SmtpRequest { None, Open, MailFrom, RcptTo, Data, Quit };

// How a conversation is protected. Opportunistic is for mail exchangers: STARTTLS when
// offered and UseTls is set, nothing checked, in clear when it fails. The other two are
// for the user's own mail server: TLS must come up, from the start (ImplicitTls, port
// 465) or by STARTTLS, and the server's certificate must be vouched for by the system's
// trust store (or TrustedCaCertificates) and name Host. None never starts TLS.
enum class SmtpSecurity { Opportunistic, StartTls, ImplicitTls, None };

// An asynchronous SMTP client (RFC 5321) for one conversation with a mail exchanger,
// on the event loop, as an explicit state machine over SmtpReplyReader.
//
// Steps: Open (resolve Host with the system resolver, connect to Port, greeting 220,
// EHLO 250 or, when EHLO is refused, HELO 250; with UseTls and STARTTLS offered, the
// conversation is encrypted without a certificate check and EHLO said again; a failed
// handshake connects once more without TLS), MailFrom, RcptTo (250 or 251), Data (354,
// the message pulled line by line through OnGetData, dot transparency, ".", 250),
// Quit (221).
//
// With a UserName, Open also logs in once TLS is up (the next EHLO answered): AUTH PLAIN
// when offered, else AUTH LOGIN; 235 completes Open, a refusal ends it with its code
// (535: wrong user name or password). Without TLS, or without either mechanism, Open
// ends with AuthUnavailable and no credentials are sent. Security failures end Open
// with TlsUnavailable (no STARTTLS offered), CertificateUntrusted or TlsHandshakeFailed,
// never in clear.
//
// Each step returns false, with nothing sent, when it cannot be issued (not connected,
// another step outstanding, an address holding CR, LF, "<" or ">"). A step that was
// issued ends in exactly one OnRequestDone with 0, the reply code when it was not the
// one expected, or a socket code of NetResult.h; Abort drops the connection at once and
// ends the outstanding step without a completion.
//
// OnRequestDone and OnSessionClosed come from the event loop, never from inside the
// call that started the step or from a socket's signal, so their handlers may open a
// modal box, start the next step, Abort, or delete the client. Abort also drops a
// completion or close that was already on its way. OnGetData and OnResponseLine are
// asked at once, while the client works; they too may delete it or call Abort.
// What a failed Open suggests about TLS on the port asked: a server that waits without
// a greeting (or answers with TLS records) probably expects TLS from the start (port
// 465); one whose TLS handshake fails at once after TCP came up probably speaks SMTP in
// clear there (port 25 or 587, STARTTLS).
enum class SmtpTlsHint { None, ServerExpectsTls, ServerWithoutTls };

class SmtpClient : public QObject {
    Q_OBJECT
public:
    explicit SmtpClient(QObject *parent = nullptr);
    ~SmtpClient() override;

    QString Host;
    quint16 Port = 25;
    QString SignOn;          // name given with EHLO/HELO; empty: GreetingName() of the connection
    QString FromAddress;     // MAIL FROM:<...>, trimmed
    QString RcptAddress;     // RCPT TO:<...>, trimmed
    bool UseTls = true;      // for Opportunistic
    SmtpSecurity Security = SmtpSecurity::Opportunistic;
    // Vouched for beside the system's trust store (a company's own authority, tests).
    QList<QSslCertificate> TrustedCaCertificates;
    QString UserName;        // empty: no login
    QString Password;
    int ConnectTimeout = 30; // seconds to connect and be greeted (and for a TLS handshake,
                             // which, when late, counts as failed); 0: no limit of its own
    // Seconds a reply may take, whole, from the command (or, while the message goes out,
    // from the last block written): RFC 5321 4.5.3.2's limits (5 minutes, DATA 2, a
    // block 3, the final "." 10), each cut to ReplyTimeout when that is smaller and above
    // 0. A late reply ends the step with 10060 and drops the connection.
    int ReplyTimeout = 0;
    // Size of the message in bytes, when known, for the SIZE extension: announced with
    // MAIL FROM, and when it is over the exchanger's limit MailFrom ends with 552
    // without sending anything.
    qint64 MessageSize = -1;

    bool Open();
    bool MailFrom();
    bool RcptTo();
    bool Data();
    bool Quit();
    void Abort();
    // Ends the conversation as RFC 5321 wants it ended: when the connection is open and
    // no step is outstanding, QUIT is sent and the connection is left to close by itself
    // (its answer awaited a few seconds, outside the client); otherwise as Abort. No
    // completion and no close follow, and the client may be deleted at once.
    void Release();

    // The name a client gives with EHLO when none is set: `hostName` when it is fully
    // qualified (holds a dot, is no address and not of the localhost family), else the
    // address literal of the connection's local address, "[192.0.2.1]" or
    // "[IPv6:2001:db8::1]" (RFC 5321, 4.1.3).
    static QString GreetingName(const QString &hostName, const QHostAddress &localAddress);

    bool Connected() const;
    bool TlsActive() const;
    bool EhloAccepted() const;
    qint64 SizeLimit() const;   // the exchanger's SIZE, 0 when none was announced
    int LastReplyCode() const;
    // The last whole reply as the server wrote it, its code first and its lines joined
    // by spaces ("452 4.2.2 Mailbox full, try again later"), for telling the user why a
    // step was refused. Control characters are left out and a long reply is cut.
    QString LastReply() const;
    // With Opportunistic security: STARTTLS was offered and tried during the last Open,
    // and failed or was refused, so the conversation went on in clear.
    bool TlsFellBack() const;
    // Set when the last Open failed in a way that suggests the wrong kind of port; while
    // Open still waits for the greeting, what the wait so far suggests.
    SmtpTlsHint TlsHint() const;

    std::function<void(SmtpClient *sender, SmtpRequest request, int error)> OnRequestDone;
    // Asks for message line `lineNumber` (from 1) without CR LF; set `more` false when
    // there is none (then `line` is not sent). Return false to give up the message: the
    // connection is dropped without the final "." and Data ends with 10004.
    // A CR or LF inside a line ends that line: the rest goes out as a line of its own,
    // dot transparency applied to each. So one call may hand over many lines at once;
    // lines already ending in CR LF and not starting with "." cost almost nothing.
    std::function<bool(SmtpClient *sender, int lineNumber, QByteArray &line, bool &more)> OnGetData;
    std::function<void(SmtpClient *sender, const QByteArray &line)> OnResponseLine;
    // The TCP connection closed: by the peer, or by the client itself after an error
    // or after QUIT was answered (once QUIT's handler has returned); not after Abort. It
    // comes after the completion of the step that ended with the connection, and not at
    // all when the connection never came up or when that completion's handler already
    // called Open again.
    std::function<void(SmtpClient *sender)> OnSessionClosed;

private:
    struct Impl;
    Impl *d = nullptr;
};

}  // namespace qvzip::net
