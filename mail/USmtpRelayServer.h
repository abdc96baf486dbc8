#pragma once

#include "ContentType.h"
#include "DeliveryNote.h"
#include "DeliveryRun.h"
#include "OutgoingMailServer.h"
#include "TSmtpRelayServerException.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace qvzip {

class TSmtpThread;

// Delivers one message to a list of recipients without an outgoing mail server: for
// each recipient a worker asks a DNS server for the domain's mail exchangers and speaks
// SMTP to them itself (or, when OutgoingServer is in use, hands it to that server). Up to Connections workers run at once, each taking the next
// recipient from a shared index until none is left; every recipient gets exactly one
// OnEMailProcessed, the run one OnFinished 100 ms after its last worker ended.
//
// Everything runs on the event loop of the calling thread; events may nest (a handler
// may call Abort, or destroy the component, from inside any event).
class TSmtpRelayServer : public QObject, private DeliveryRun {
    Q_OBJECT
public:
    explicit TSmtpRelayServer(QObject *parent = nullptr);
    // Ends a run that is still going first; its workers report nothing more.
    ~TSmtpRelayServer() override;

    // ---- Properties ("guarded": raises "Component is busy" during a run) ----
    int Connections() const { return m_connections; }
    void setConnections(int count);  // guarded; 0 or less stores 1
    int TimeOut() const { return m_timeOut; }
    void setTimeOut(int seconds);  // guarded; 0 or less stores 60
    const QString &Signon() const { return m_signon; }
    void setSignon(const QString &name) { m_signon = name; }
    const QString &From() const { return m_from; }
    void setFrom(const QString &address) { m_from = address; }
    const QString &HeaderFrom() const { return m_headerFrom; }
    void setHeaderFrom(const QString &text) { m_headerFrom = text; }
    const QString &Subject() const { return m_subject; }
    void setSubject(const QString &subject);  // guarded
    const QStringList &Recipients() const { return m_recipients; }
    void setRecipients(const QStringList &recipients);  // guarded
    QStringList &RecipientsRef() { return m_recipients; }  // direct change, not guarded
    const QStringList &Body() const { return m_body; }
    void setBody(const QStringList &lines);  // guarded
    QStringList &BodyRef() { return m_body; }
    const QString &charSet() const { return m_charSet; }
    void setcharSet(const QString &charset) { m_charSet = charset; }
    const QString &Dns() const { return m_dns; }
    void setDns(const QString &servers);  // guarded; stored trimmed
    TContentType ContentType() const { return m_contentType; }
    void setContentType(TContentType type) { m_contentType = type; }
    const QStringList &Attachments() const { return m_attachments; }
    void setAttachments(const QStringList &paths);  // guarded
    QStringList &AttachmentsRef() { return m_attachments; }

    // ---- Beyond the classic set ----
    bool UseTls() const { return m_useTls; }  // STARTTLS when the exchanger offers it
    void setUseTls(bool use) { m_useTls = use; }
    // Ports of the DNS servers and of the exchangers; tests run servers on others.
    quint16 DnsPort() const { return m_dnsPort; }
    void setDnsPort(quint16 port) { m_dnsPort = port; }
    quint16 SmtpPort() const { return m_smtpPort; }
    void setSmtpPort(quint16 port) { m_smtpPort = port; }
    // Where the machine's DNS servers are read when Dns is empty.
    const QString &ResolverConfig() const { return m_resolverConfig; }
    void setResolverConfig(const QString &path) { m_resolverConfig = path; }

    // Delivery through the user's own mail server instead of directly.
    const OutgoingMailServer &OutgoingServer() const { return m_outgoing; }
    void setOutgoingServer(const OutgoingMailServer &server);  // guarded

    bool Busy() const { return m_busy; }

    // How a recipient's delivery went beyond its code; ready when its OnEMailProcessed
    // comes, kept until the next Send. A recipient without a note gets the defaults.
    DeliveryNote RecipientNote(int recipientIndex) const { return m_notes.value(recipientIndex); }
    // The note in words for the dialog, empty when there is nothing to add.
    QString RecipientNoteText(int recipientIndex) const;

    // ---- Events (sender first) ----
    std::function<void(TSmtpRelayServer *Sender, int RecipientIndex, int Err)> OnEMailProcessed;
    std::function<void(TSmtpRelayServer *Sender, bool Aborted)> OnFinished;
    std::function<void(TSmtpRelayServer *Sender, int RecipientIndex, QString &HeaderTo, QString &Subject,
                       QStringList &Body)>
        OnGetData;

    // ---- Operations ----
    // Starts a run and returns at once. Raises TSmtpRelayServerException when it cannot
    // start; then nothing was sent and no event follows.
    void Send();
    // Stops every worker: each reports RecipientResult::Aborted for the recipient it is serving.
    void Abort();

private:
    void guard() const;
    QStringList buildDnsServerList() const;
    QStringList checkedAttachments() const;
    void startWorkers(const QStringList &attachments);
    void watchdogTick();
    void finishTick();

    // The run as its workers see it.
    int TakeRecipient() override;
    QString RecipientAddress(int recipientIndex) const override { return m_recipients.at(recipientIndex); }
    void GetMessage(int recipientIndex, QString &headerTo, QString &subject, QStringList &body) override;
    void ReportResult(int recipientIndex, int result) override;
    void NoteRecipient(int recipientIndex, const DeliveryNote &note) override
    {
        m_notes.insert(recipientIndex, note);
    }
    void WorkerEnded(TSmtpThread *worker) override;

    int m_connections = 1;
    int m_timeOut = 60;
    QString m_signon;
    QString m_from;
    QString m_headerFrom;
    QString m_subject;
    QStringList m_recipients;
    QStringList m_body;
    QString m_charSet = QStringLiteral("iso-8859-1");
    QString m_dns;
    TContentType m_contentType = TContentType::ctPlainText;
    QStringList m_attachments;
    bool m_useTls = true;
    quint16 m_dnsPort = 53;
    quint16 m_smtpPort = 25;
    QString m_resolverConfig = QStringLiteral("/etc/resolv.conf");
    OutgoingMailServer m_outgoing;

    // The run.
    bool m_busy = false;
    bool m_aborted = false;
    QStringList m_dnsServers;
    QList<QPointer<TSmtpThread>> m_workers;
    int m_nextRecipient = 0;
    int m_activeWorkers = 0;
    QTimer m_watchdog;
    QTimer m_finishTimer;
    QHash<int, DeliveryNote> m_notes;
};

}  // namespace qvzip
