#include "USmtpRelayServer.h"

#include "MailClock.h"
#include "SystemDns.h"
#include "USmtpThread.h"

#include <QFileInfo>

#include <utility>

namespace qvzip {

namespace {

// Splits on `separator`: each piece trimmed, so runs of separators give no empty server.
QStringList SplitServers(QString text, QChar separator)
{
    QStringList servers;
    text = text.trimmed();
    // The trim after each cut swallows repeated separators because the caller splits on a space:
    // "a  b" gives "a", and the rest " b" is trimmed to "b".
    while (!text.isEmpty()) {
        const qsizetype at = text.indexOf(separator);
        if (at < 0) {
            servers << text;
            break;
        }
        servers << text.left(at);
        text = text.mid(at + 1).trimmed();
    }
    return servers;
}

// An envelope address must not be able to end its command or hold another one.
bool UnsafeInCommand(const QString &address)
{
    for (QChar c : address) {
        if (c == u'\r' || c == u'\n' || c == u'<' || c == u'>' || c == QChar(0))
            return true;
    }
    return false;
}

}  // namespace

TSmtpRelayServer::TSmtpRelayServer(QObject *parent) : QObject(parent)
{
    // The timers are members and children at once. Members are destroyed before the QObject base
    // and then leave its child list, so neither is deleted twice.
    m_watchdog.setParent(this);
    m_finishTimer.setParent(this);
    m_finishTimer.setSingleShot(true);
    m_finishTimer.setInterval(100);
    connect(&m_watchdog, &QTimer::timeout, this, &TSmtpRelayServer::watchdogTick);
    connect(&m_finishTimer, &QTimer::timeout, this, &TSmtpRelayServer::finishTick);
}

TSmtpRelayServer::~TSmtpRelayServer()
{
    // Nobody is left to hear about the run: end it quietly.
    OnEMailProcessed = nullptr;
    OnFinished = nullptr;
    OnGetData = nullptr;
    if (m_busy)
        Abort();
    // Every worker has ended by now; none may reach back into a run that is gone.
    for (const QPointer<TSmtpThread> &worker : std::as_const(m_workers)) {
        if (worker)
            worker->RunGone();
    }
}

void TSmtpRelayServer::guard() const
{
    if (m_busy)
        throw TSmtpRelayServerException(QStringLiteral("Component is busy"));
}

void TSmtpRelayServer::setConnections(int count)
{
    guard();
    m_connections = count <= 0 ? 1 : count;
}

void TSmtpRelayServer::setTimeOut(int seconds)
{
    guard();
    m_timeOut = seconds <= 0 ? 60 : seconds;
}

void TSmtpRelayServer::setSubject(const QString &subject)
{
    guard();
    m_subject = subject;
}

void TSmtpRelayServer::setRecipients(const QStringList &recipients)
{
    guard();
    m_recipients = recipients;
}

void TSmtpRelayServer::setBody(const QStringList &lines)
{
    guard();
    m_body = lines;
}

void TSmtpRelayServer::setDns(const QString &servers)
{
    guard();
    m_dns = servers.trimmed();
}

void TSmtpRelayServer::setAttachments(const QStringList &paths)
{
    guard();
    m_attachments = paths;
}

QStringList TSmtpRelayServer::buildDnsServerList() const
{
    QStringList servers = m_dns.isEmpty() ? net::SystemDnsServers(m_resolverConfig) : SplitServers(m_dns, u' ');
    if (servers.isEmpty())
        throw TSmtpRelayServerException(QStringLiteral("No DNS SERVER Available"));
    return servers;
}

QStringList TSmtpRelayServer::checkedAttachments() const
{
    QStringList checked;
    for (const QString &entry : m_attachments) {
        const QString path = entry.trimmed();
        if (path.isEmpty())
            continue;
        if (!QFileInfo(path).isFile())
            throw TSmtpRelayServerException(QStringLiteral("File not found '%1'").arg(path));
        checked << path;
    }
    return checked;
}

void TSmtpRelayServer::setOutgoingServer(const OutgoingMailServer &server)
{
    guard();
    m_outgoing = server;
}

void TSmtpRelayServer::Send()
{
    // A second run over a running one would hand out the same recipients twice.
    guard();
    if (m_from.isEmpty())
        throw TSmtpRelayServerException(QStringLiteral("FROM property is empty"));
    if (UnsafeInCommand(m_from.trimmed()))
        throw TSmtpRelayServerException(
            QStringLiteral("FROM property holds a line break or an angle bracket"));

    m_busy = true;
    m_aborted = false;
    m_notes.clear();
    m_watchdog.setInterval(m_timeOut * 1000);
    m_watchdog.start();
    m_finishTimer.stop();
    m_activeWorkers = 0;
    QStringList attachments;
    try {
        if (m_outgoing.Use && m_outgoing.Host.trimmed().isEmpty())
            throw TSmtpRelayServerException(QStringLiteral("No outgoing mail server is named"));
        // Mail for the user's own server needs no exchanger looked up.
        m_dnsServers = m_outgoing.Use ? QStringList() : buildDnsServerList();
        attachments = checkedAttachments();
    } catch (...) {
        m_busy = false;
        m_watchdog.stop();
        throw;
    }
    startWorkers(attachments);
}

void TSmtpRelayServer::startWorkers(const QStringList &attachments)
{
    m_workers.clear();
    m_nextRecipient = 0;

    DeliverySettings settings;
    settings.signon = m_signon.trimmed();
    settings.from = m_from.trimmed();
    // The right side of a Message-ID has to be a name of the sender's: the Signon when
    // it is a qualified one, else the domain of the sender's address.
    const QString senderDomain = settings.from.mid(settings.from.lastIndexOf(u'@') + 1);
    settings.messageIdDomain = settings.signon.contains(u'.') && !settings.signon.startsWith(u'[')
        ? settings.signon : senderDomain;
    settings.headerFrom = m_headerFrom;
    settings.charSet = m_charSet;
    settings.contentType = m_contentType;
    settings.attachments = attachments;
    settings.dnsServers = m_dnsServers;
    settings.dnsPort = m_dnsPort;
    settings.smtpPort = m_smtpPort;
    settings.timeOut = m_timeOut;
    settings.useTls = m_useTls;
    settings.outgoing = m_outgoing;

    const int count = std::min<qsizetype>(m_connections, m_recipients.size());
    if (count == 0) {
        // Nothing to deliver: the run ends as any other does.
        m_busy = false;
        m_finishTimer.start();
        return;
    }
    const QPointer<TSmtpRelayServer> self(this);
    for (int i = 0; i < count; ++i) {
        auto *worker = new TSmtpThread(this, settings, int(m_dnsServers.size()) - 1);
        ++m_activeWorkers;
        m_workers << worker;
        worker->Start();
        // A get-data handler may have aborted the run (or more) while the worker started.
        if (!self || !m_busy)
            return;
    }
}

// The tick comes once per time-out, so silence is noticed after one to two of them: with 60 s, a
// worker silent since 1 s after a tick shows 59 s at the next and is caught at 119 s. The list is
// copied because TimeOut can end workers and run handlers that change it or destroy this object.
void TSmtpRelayServer::watchdogTick()
{
    const QPointer<TSmtpRelayServer> self(this);
    const quint64 now = mail::NowMs();
    const QList<QPointer<TSmtpThread>> workers = m_workers;
    for (const QPointer<TSmtpThread> &worker : workers) {
        if (!self)
            return;
        if (!worker || worker->state() == TSmtpThread::State::Ended)
            continue;
        const double silentSeconds = double(now - worker->LastActivity()) / 1000.0;
        if (silentSeconds > m_timeOut)
            worker->TimeOut();
    }
}

void TSmtpRelayServer::finishTick()
{
    m_watchdog.stop();
    m_finishTimer.stop();
    if (OnFinished) {
        // The copy keeps the function alive if the handler replaces OnFinished or destroys the
        // component; no member is touched after the call.
        auto handler = OnFinished;
        handler(this, m_aborted);
    }
}

void TSmtpRelayServer::Abort()
{
    m_aborted = true;
    const QPointer<TSmtpRelayServer> self(this);
    const QList<QPointer<TSmtpThread>> workers = m_workers;
    for (const QPointer<TSmtpThread> &worker : workers) {
        if (worker)
            worker->StopAsAborted();
        if (!self)
            return;
    }
    m_busy = false;
}

QString TSmtpRelayServer::RecipientNoteText(int recipientIndex) const
{
    const DeliveryNote note = RecipientNote(recipientIndex);
    QStringList parts;
    if (!note.serverReply.isEmpty())
        parts << tr("The server replied: %1").arg(note.serverReply);
    if (note.tlsHint == TlsHint::ServerExpectsTls)
        parts << tr("The server probably expects SSL/TLS on this port.");
    else if (note.tlsHint == TlsHint::ServerWithoutTls)
        parts << tr("The server probably does not expect SSL/TLS on this port.");
    else if (note.sentInClear)
        parts << tr("Sent without encryption: the server's STARTTLS failed.");
    return parts.join(u' ');
}

int TSmtpRelayServer::TakeRecipient()
{
    if (m_nextRecipient >= m_recipients.size())
        return -1;
    return m_nextRecipient++;
}

void TSmtpRelayServer::WorkerEnded(TSmtpThread *worker)
{
    for (QPointer<TSmtpThread> &entry : m_workers) {
        if (entry == worker)
            entry = nullptr;
    }
    if (--m_activeWorkers <= 0) {
        m_activeWorkers = 0;
        m_busy = false;
        m_finishTimer.start();
    }
}

void TSmtpRelayServer::ReportResult(int recipientIndex, int result)
{
    if (OnEMailProcessed) {
        auto handler = OnEMailProcessed;
        handler(this, recipientIndex, result);
    }
}

void TSmtpRelayServer::GetMessage(int recipientIndex, QString &headerTo, QString &subject, QStringList &body)
{
    subject = m_subject;
    body = m_body;
    if (OnGetData) {
        auto handler = OnGetData;
        handler(this, recipientIndex, headerTo, subject, body);
    }
}

}  // namespace qvzip
