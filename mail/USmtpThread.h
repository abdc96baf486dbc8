#pragma once

#include "ContentType.h"
#include "DeliveryRun.h"
#include "OutgoingMailServer.h"
#include "RecipientResult.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace qvzip {

namespace net {
class DnsQuery;
class MimeWriter;
class SmtpClient;
enum class SmtpRequest;
}  // namespace net

// What a worker sends with every message of the run, fixed when the run starts.
struct DeliverySettings {
    QString signon;        // EHLO name; empty: the client's choice for each connection
    QString messageIdDomain;
    QString from;          // envelope sender
    QString headerFrom;
    QString charSet;
    TContentType contentType = TContentType::ctPlainText;
    QStringList attachments;  // checked: existing files
    QStringList dnsServers;   // at least one, unless the outgoing server is used
    quint16 dnsPort = 53;
    quint16 smtpPort = 25;
    int timeOut = 60;         // the component's TimeOut, seconds
    bool useTls = true;
    OutgoingMailServer outgoing;
};

// One delivery worker of a run: TSmtpRelayServer's, seen only through DeliveryRun. Not a
// thread: a state machine driven by its DNS and SMTP clients and the component's
// watchdog. It takes recipients one after another from the run, looks up each domain's
// mail exchangers, delivers over SMTP, reports one result per recipient
// (RecipientResult.h), and ends when none is left or the run is aborted.
//
// Through the user's own mail server (outgoing.Use) there is no lookup: each message
// goes to that server, secured and logged in as it says.
//
// Exchangers: a CNAME in the answer is followed to the MX records it leads to (or asked
// for again), MX records are used by preference, the next one is tried when a connection
// cannot be made (never after an exchanger answered; at most kMaxExchangers, within twice
// the TimeOut); a null MX or a name that does not exist is NoMailHost at once; an answer
// without records means the domain itself.
//
// Each reply of a conversation has a deadline of its own (the client's ReplyTimeout, the
// component's TimeOut); one missed after the exchanger spoke is TimedOut, like the
// watchdog's. A conversation ended by a refusal still says QUIT. Beside its result, each
// recipient can get a note on the run (DeliveryNote): the server's own reply to a
// refusal, sent in clear after STARTTLS failed, or what a failed connection suggests
// about TLS on the port.
class TSmtpThread : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, ReportPending, WaitingForDns, Conversing, WaitingForClose, Ended };

    TSmtpThread(DeliveryRun *run, DeliverySettings settings, int dnsTryBudget);
    ~TSmtpThread() override;

    void Start();
    // The watchdog found the worker silent for longer than the time-out.
    void TimeOut();
    void StopAsAborted();
    // The run is gone: nothing more is told to it.
    void RunGone() { m_run = nullptr; }

    quint64 LastActivity() const { return m_lastActivity; }
    State state() const { return m_state; }

    // Lines of 1022 characters or more are cut after 1021; the rest goes in front of the
    // next line (a new last line when needed), and is cut again when still too long.
    static void SplitLongLines(QStringList &lines);

    // How long the connection may stay open after QUIT was answered.
    static constexpr int kCloseWaitMs = 5000;
    // The most exchangers of one recipient that are tried; the walk also ends once it
    // has taken twice the TimeOut, whatever each failure did to the activity clock.
    static constexpr int kMaxExchangers = 5;

private:
    void takeNextRecipient();
    void lookUp(const QString &domain);
    void sendDnsQuery();
    void dnsDone(net::DnsQuery *sender, int error);
    void dnsTimedOut();
    void endDnsPhase(const QStringList &exchangers, bool budgetExceeded);
    void deliver(const QStringList &servers);
    void useOutgoingServer(net::SmtpClient &smtp) const;
    bool nameAnsweredByCname(QString *target) const;
    QStringList exchangersFromAnswer(bool *nullMx) const;
    void connectToExchanger();
    void smtpDone(net::SmtpClient *sender, net::SmtpRequest request, int error);
    bool smtpGetData(net::SmtpClient *sender, QByteArray &line, bool &more);
    void smtpClosed(net::SmtpClient *sender);
    bool issue(bool (net::SmtpClient::*step)(), RecipientResult refused);
    void dropConnection(bool politely = false);
    void noteOutcome(int error = 0);
    void finishRecipient(int code);
    void reportSoon(int code);
    void report(int code);
    void end();
    void touch();

    DeliveryRun *m_run = nullptr;  // null once ended or once the run is gone
    DeliverySettings m_settings;
    State m_state = State::Idle;

    // The recipient being served.
    int m_recipientIndex = -1;
    QString m_recipient;
    QString m_domain;       // the name asked for (after CNAMEs)
    QString m_headerTo;
    QString m_subject;
    QStringList m_bodyCopy;
    bool m_reported = false;
    int m_pendingCode = 0;

    // DNS phase.
    net::DnsQuery *m_dns = nullptr;
    int m_dnsTries = 0;
    int m_dnsServerIndex = 0;
    int m_dnsTryBudget = 0;
    int m_cnameHops = 0;

    // Conversation.
    QStringList m_exchangers;
    int m_exchangerIndex = 0;
    quint64 m_walkStarted = 0;
    bool m_exchangerAnswered = false;
    net::SmtpClient *m_smtp = nullptr;
    std::unique_ptr<net::MimeWriter> m_message;
    QTimer m_closeWait;

    quint64 m_lastActivity = 0;
};

}  // namespace qvzip
