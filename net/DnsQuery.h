#pragma once

#include "DnsMessage.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>

class QUdpSocket;

namespace qvzip::net {

// Asynchronous MX lookups over UDP, straight to one DNS server, on the event loop.
//
// Each lookup sends one datagram from a new socket with a new random 16-bit ID and
// never resends it; a lookup started while another is outstanding replaces it (the old
// socket is closed, its answer can no longer arrive). A datagram counts as the answer
// only when it comes from the address and port asked, carries the ID and echoes the
// question; anything else is dropped and the lookup keeps waiting. There is no
// time-out of its own: the caller decides how long to wait.
//
// Every lookup that MXLookup accepted ends in exactly one OnRequestDone, unless
// Cancel, another MXLookup or the destruction of the client comes first.
// Error codes: 0, a DnsError (the answer's RCODE, BadAnswer, Truncated) or a socket
// code of NetResult.h.
class DnsQuery : public QObject {
    Q_OBJECT
public:
    explicit DnsQuery(QObject *parent = nullptr);
    ~DnsQuery() override;

    // The server asked: an IPv4 or IPv6 address in text form, and its port.
    QString Addr;
    quint16 Port = 53;

    // Sends the query. False, with nothing sent and no completion to come, when Addr is
    // not an address, the domain cannot be written as a DNS name, or the socket fails.
    bool MXLookup(const QString &domain);
    // Forgets the outstanding lookup, if any; no completion follows.
    void Cancel();

    std::function<void(DnsQuery *sender, int error)> OnRequestDone;

    // The last answer (valid after OnRequestDone with error 0 or an RCODE error).
    const DnsResponse &Response() const { return m_response; }
    int ResponseANCount() const { return m_response.answerCount; }
    int AnswerCount() const { return int(m_response.answers.size()); }  // kept records
    quint16 AnswerType(int i) const { return m_response.answers.at(i).type; }
    quint16 MXPreference(int i) const { return m_response.answers.at(i).preference; }
    QString MXExchange(int i) const { return m_response.answers.at(i).target; }

private:
    void readPending();
    void finish(int error);
    void dropSocket(bool later);

    QPointer<QUdpSocket> m_socket;
    QHostAddress m_server;
    quint16 m_serverPort = 0;
    quint16 m_id = 0;
    QString m_domain;
    bool m_outstanding = false;
    DnsResponse m_response;
};

}  // namespace qvzip::net
