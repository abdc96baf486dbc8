#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace qvzip::net {

enum class Pop3Request { None, Connect, User, Pass, List, Quit };

// An asynchronous POP3 client (RFC 1939) for logging in before mail is sent: connect
// (straight to Host:Port, or to ProxyHost:ProxyPort, which is sent ProxyTemplate with
// "%h%" and "%p%" filled in and CR LF after its first reply), USER, PASS, LIST with
// the message count, QUIT. A step succeeds on a reply beginning "+OK ".
//
// Each step returns false, with nothing sent, when it cannot be issued (not connected,
// another step outstanding, a text holding CR, LF or NUL). A step that was issued ends
// in exactly one OnRequestDone with 0, Pop3Error::Refused for a "-ERR" (or any other) reply, a
// socket code of NetResult.h, or TimedOut (10060) after TimeOut seconds without the
// reply. OnRequestDone comes from the event loop, never from inside the call that
// started the step or from a socket's signal, so its handler may open a modal box, start
// the next step, Abort, or delete the client. Abort drops the connection without a
// completion, and drops one already on its way. The password is sent only
// with PASS and never kept in LastResponse or anywhere else the caller can show.
class Pop3Client : public QObject {
    Q_OBJECT
public:
    explicit Pop3Client(QObject *parent = nullptr);
    ~Pop3Client() override;

    QString Host;
    quint16 Port = 110;
    QString UserName;
    QString Password;
    bool UseProxy = false;
    QString ProxyHost;
    quint16 ProxyPort = 23;
    QString ProxyTemplate = QStringLiteral("%h% %p%");
    int TimeOut = 60;  // seconds a step may wait for its reply

    bool Connect();
    bool User();
    bool Pass();
    bool List();
    bool Quit();  // after +OK the connection is closed
    void Abort();

    bool Connected() const;
    int MessageCount() const;      // from the last LIST; -1 before one succeeded
    QString LastResponse() const;  // the last reply line, without CR LF

    std::function<void(Pop3Client *sender, Pop3Request request, int error)> OnRequestDone;

private:
    struct Impl;
    Impl *d = nullptr;
};

}  // namespace qvzip::net
