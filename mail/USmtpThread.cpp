#include "USmtpThread.h"

#include "DnsQuery.h"
#include "MailClock.h"
#include "MimeWriter.h"
#include "NetResult.h"
#include "SmtpClient.h"

#include <QUrl>

#include <algorithm>
#include <utility>

namespace qvzip {

using net::SmtpClient;
using net::SmtpRequest;

namespace {

constexpr int kMaxDomainLength = 10000;
// Limits both the aliases followed within one answer and, through m_cnameHops, the repeated
// queries for one recipient, so aliases that point at each other cannot hold a worker forever.
constexpr int kMaxCnameHops = 8;
constexpr int kLongLine = 1022;  // a line this long or longer is cut
constexpr int kKeptLength = 1021;

// The name as DNS carries it, for comparing owner names of answer records.
QString DnsForm(const QString &name)
{
    // toAce gives an empty result for a name it cannot convert; the name itself is then compared.
    // Case and trailing dots do not count: "MX1.Example." and "mx1.example" become equal. A lone
    // "." stays as it is.
    QString ace = QString::fromLatin1(QUrl::toAce(name));
    if (ace.isEmpty())
        ace = name;
    while (ace.endsWith(u'.') && ace.size() > 1)
        ace.chop(1);
    return ace.toLower();
}

bool UnsafeInCommand(const QString &address)
{
    return std::any_of(address.begin(), address.end(), [](QChar c) {
        return c == u'\r' || c == u'\n' || c == u'<' || c == u'>' || c == QChar(0);
    });
}

}  // namespace

TSmtpThread::TSmtpThread(DeliveryRun *run, DeliverySettings settings, int dnsTryBudget)
    : m_run(run), m_settings(std::move(settings)), m_dnsTryBudget(dnsTryBudget)
{
    touch();
    m_dns = new net::DnsQuery(this);
    m_dns->Port = m_settings.dnsPort;
    m_dns->OnRequestDone = [this](net::DnsQuery *sender, int error) { dnsDone(sender, error); };
    m_closeWait.setParent(this);
    m_closeWait.setSingleShot(true);
    connect(&m_closeWait, &QTimer::timeout, this, [this] {
        if (m_state != State::WaitingForClose)
            return;
        dropConnection();
        takeNextRecipient();
    });
}

TSmtpThread::~TSmtpThread() = default;

void TSmtpThread::touch()
{
    m_lastActivity = mail::NowMs();
}

void TSmtpThread::Start()
{
    touch();
    takeNextRecipient();
}

// The rest of a cut line goes to the front of the next one, which is then checked in its turn. A
// line of 1100 characters followed by "abc" becomes 1021 characters and then 79 + 3 = 82. A line
// is added only when the last one overflows.
void TSmtpThread::SplitLongLines(QStringList &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).size() < kLongLine)
            continue;
        qsizetype keep = kKeptLength;
        // Never cut between the halves of a surrogate pair.
        if (lines.at(i).at(keep - 1).isHighSurrogate())
            --keep;
        const QString rest = lines.at(i).mid(keep);
        lines[i].truncate(keep);
        if (i + 1 == lines.size())
            lines.append(QString());
        lines[i + 1].prepend(rest);
    }
}

void TSmtpThread::takeNextRecipient()
{
    m_exchangers.clear();
    m_message.reset();
    const int index = m_run ? m_run->TakeRecipient() : -1;
    if (index < 0) {
        end();
        return;
    }
    m_state = State::Idle;
    m_recipientIndex = index;
    m_reported = false;
    m_cnameHops = 0;
    m_recipient = m_run->RecipientAddress(index);
    m_headerTo = m_recipient;
    m_run->GetMessage(index, m_headerTo, m_subject, m_bodyCopy);
    if (m_state == State::Ended || !m_run)
        return;
    touch();
    SplitLongLines(m_bodyCopy);

    const QString address = m_recipient.trimmed();
    const qsizetype at = address.indexOf(u'@');
    const QString domain = (at < 0 ? address : address.mid(at + 1)).left(kMaxDomainLength);
    if (UnsafeInCommand(address)) {
        reportSoon(code(RecipientResult::RcptToRefused));  // no RCPT TO can carry it
    } else if (m_settings.outgoing.Use) {
        deliver({m_settings.outgoing.Host.trimmed()});
    } else if (domain.isEmpty() || net::BuildMxQuery(0, domain).isEmpty()) {
        reportSoon(code(RecipientResult::NoMailHost));  // no name to ask for
    } else {
        lookUp(domain);
    }
}

void TSmtpThread::lookUp(const QString &domain)
{
    m_domain = domain;
    m_dnsTries = 0;
    m_dnsServerIndex = 0;
    m_state = State::WaitingForDns;
    sendDnsQuery();
}

void TSmtpThread::sendDnsQuery()
{
    // The list cannot be empty here: Send throws when no server is found, and with an outgoing
    // server no lookup takes place.
    m_dns->Addr = m_settings.dnsServers.at(m_dnsServerIndex);
    // A query that cannot be sent is left to the watchdog, like one never answered.
    m_dns->MXLookup(m_domain);
}

// Moves to the next server until each has been asked once. Two servers give a budget of 1: the
// first time-out makes m_dnsTries 1 and asks the second server, the next makes it 2 and ends the
// lookup with -9.
void TSmtpThread::dnsTimedOut()
{
    m_dnsServerIndex = (m_dnsServerIndex + 1) % int(m_settings.dnsServers.size());
    ++m_dnsTries;
    if (m_dnsTries > m_dnsTryBudget) {
        m_dns->Cancel();
        endDnsPhase({}, true);
        return;
    }
    sendDnsQuery();
}

void TSmtpThread::dnsDone(net::DnsQuery *sender, int error)
{
    if (sender != m_dns || m_state != State::WaitingForDns)
        return;
    touch();
    if (error != 0) {  // the name does not exist, or the server could not say
        endDnsPhase({}, false);
        return;
    }
    // Must be looked at before the list, because a null MX record also puts its target "." among
    // the exchangers.
    bool nullMx = false;
    const QStringList exchangers = exchangersFromAnswer(&nullMx);
    if (nullMx) {  // the domain accepts no mail
        endDnsPhase({}, false);
        return;
    }
    if (!exchangers.isEmpty()) {
        endDnsPhase(exchangers, false);
        return;
    }
    QString canonical;
    if (nameAnsweredByCname(&canonical)) {
        // The answer named an alias but not its exchangers: ask for the canonical name.
        if (++m_cnameHops > kMaxCnameHops) {
            endDnsPhase({}, false);
            return;
        }
        // Starts again with the first server and a full budget of tries, but m_cnameHops goes on
        // counting until the next recipient.
        lookUp(canonical);
        return;
    }
    // No record at all: the domain is its own mail host (RFC 5321, 5.1).
    endDnsPhase(m_dns->ResponseANCount() <= 0 ? QStringList{m_domain} : QStringList{}, false);
}

// The end of the CNAME chain that starts at the name asked, when it leads elsewhere.
bool TSmtpThread::nameAnsweredByCname(QString *target) const
{
    QString name = DnsForm(m_domain);
    bool moved = false;
    const QList<net::DnsRecord> &answers = m_dns->Response().answers;
    // Aliases that form a circle have no last name, so the bound ends the walk; the caller's hop
    // count then keeps the query from being repeated without end.
    for (int hop = 0; hop <= kMaxCnameHops; ++hop) {
        const auto alias = std::find_if(answers.begin(), answers.end(), [&](const net::DnsRecord &r) {
            return r.type == quint16(net::DnsType::CNAME) && DnsForm(r.name) == name;
        });
        if (alias == answers.end())
            break;
        name = DnsForm(alias->target);
        moved = true;
    }
    if (moved)
        *target = name;
    return moved;
}

QStringList TSmtpThread::exchangersFromAnswer(bool *nullMx) const
{
    // The names that stand for the domain: itself and every alias the answer leads to.
    QStringList names{DnsForm(m_domain)};
    const QList<net::DnsRecord> &answers = m_dns->Response().answers;
    // With a an alias of b and b of c, names becomes a, b, c. MX records owned by other names are
    // ignored further down, and a name seen before ends the walk.
    for (int hop = 0; hop < kMaxCnameHops; ++hop) {
        const auto alias = std::find_if(answers.begin(), answers.end(), [&](const net::DnsRecord &r) {
            return r.type == quint16(net::DnsType::CNAME) && DnsForm(r.name) == names.last();
        });
        if (alias == answers.end() || names.contains(DnsForm(alias->target)))
            break;
        names << DnsForm(alias->target);
    }
    QList<net::DnsRecord> mx;
    for (const net::DnsRecord &record : answers) {
        if (record.type == quint16(net::DnsType::MX) && names.contains(DnsForm(record.name)))
            mx << record;
    }
    *nullMx = std::any_of(mx.begin(), mx.end(), [](const net::DnsRecord &r) { return r.target == u"."; });
    // The lowest preference is tried first, and equal ones keep the answer's order: 20, 10, 10
    // becomes the two 10s as they came, then 20.
    std::stable_sort(mx.begin(), mx.end(),
                     [](const net::DnsRecord &a, const net::DnsRecord &b) { return a.preference < b.preference; });
    QStringList exchangers;
    for (const net::DnsRecord &record : mx) {
        // A host listed twice is tried once, at its better preference.
        if (!record.target.isEmpty() && !exchangers.contains(record.target))
            exchangers << record.target;
    }
    return exchangers;
}

void TSmtpThread::endDnsPhase(const QStringList &exchangers, bool budgetExceeded)
{
    m_dnsTries = 0;
    if (exchangers.isEmpty()) {
        m_state = State::Idle;
        finishRecipient(code(budgetExceeded ? RecipientResult::DnsSilent : RecipientResult::NoMailHost));
        return;
    }
    deliver(exchangers);
}

void TSmtpThread::deliver(const QStringList &servers)
{
    net::MimeMessage message;
    message.headerFrom = m_settings.headerFrom;
    message.headerTo = m_headerTo;
    message.subject = m_subject;
    message.messageIdDomain = m_settings.messageIdDomain;
    message.html = m_settings.contentType == TContentType::ctHTML;
    message.charset = m_settings.charSet;
    message.body = m_bodyCopy;
    message.attachments = m_settings.attachments;
    m_message = std::make_unique<net::MimeWriter>(std::move(message));
    m_exchangers = servers;
    m_exchangerIndex = 0;
    m_walkStarted = mail::NowMs();
    connectToExchanger();
}

void TSmtpThread::useOutgoingServer(SmtpClient &smtp) const
{
    const OutgoingMailServer &server = m_settings.outgoing;
    smtp.Port = server.Port;
    smtp.Security = server.Security == RelaySecurity::SslTls   ? net::SmtpSecurity::ImplicitTls
                  : server.Security == RelaySecurity::StartTls ? net::SmtpSecurity::StartTls
                                                                  : net::SmtpSecurity::None;
    smtp.TrustedCaCertificates = server.TrustedCaCertificates;
    smtp.UserName = server.UserName.trimmed();
    smtp.Password = server.Password;
}

void TSmtpThread::connectToExchanger()
{
    dropConnection();
    m_smtp = new SmtpClient(this);
    m_smtp->Host = m_exchangers.at(m_exchangerIndex);
    m_smtp->Port = m_settings.smtpPort;
    m_smtp->SignOn = m_settings.signon;
    m_smtp->FromAddress = m_settings.from;
    m_smtp->RcptAddress = m_recipient.trimmed();
    m_smtp->UseTls = m_settings.useTls;
    m_smtp->MessageSize = m_message->sizeEstimate();
    m_smtp->ConnectTimeout = std::min(m_smtp->ConnectTimeout, m_settings.timeOut);
    m_smtp->ReplyTimeout = m_settings.timeOut;
    if (m_settings.outgoing.Use)
        useOutgoingServer(*m_smtp);
    m_smtp->OnRequestDone = [this](SmtpClient *sender, SmtpRequest request, int error) {
        smtpDone(sender, request, error);
    };
    m_smtp->OnGetData = [this](SmtpClient *sender, int, QByteArray &line, bool &more) {
        return smtpGetData(sender, line, more);
    };
    m_smtp->OnResponseLine = [this](SmtpClient *sender, const QByteArray &) {
        touch();
        if (sender == m_smtp)
            m_exchangerAnswered = true;
    };
    m_smtp->OnSessionClosed = [this](SmtpClient *sender) { smtpClosed(sender); };
    m_exchangerAnswered = false;
    m_state = State::Conversing;
    issue(&SmtpClient::Open, RecipientResult::OpenRefused);
}

bool TSmtpThread::issue(bool (SmtpClient::*step)(), RecipientResult refused)
{
    if ((m_smtp->*step)())
        return true;
    dropConnection();
    finishRecipient(code(refused));
    return false;
}

void TSmtpThread::smtpDone(SmtpClient *sender, SmtpRequest request, int error)
{
    if (sender != m_smtp || m_state != State::Conversing)
        return;  // a conversation given up meanwhile
    touch();
    if (error != 0) {
        // Only a connection that never got an answer moves on to the next exchanger, and
        // only while the walk is within its bounds.
        const bool connectionFailed = error >= net::code(net::NetError::ErrnoBase);
        const int walkable = std::min<int>(int(m_exchangers.size()), kMaxExchangers);
        const bool withinTime = mail::NowMs() - m_walkStarted < quint64(2) * quint64(m_settings.timeOut) * 1000;
        if (request == SmtpRequest::Open && connectionFailed && !m_exchangerAnswered
            && m_exchangerIndex + 1 < walkable && withinTime) {
            ++m_exchangerIndex;
            connectToExchanger();
            return;
        }
        noteOutcome(error);
        // A reply past the deadline in a conversation under way is the time-out the
        // watchdog would have found.
        const bool late = error == net::code(net::NetError::TimedOut) && m_exchangerAnswered;
        // After a refusal the exchanger still deserves its QUIT (RFC 5321, 4.1.1.10).
        dropConnection(error < net::code(net::NetError::ErrnoBase));
        finishRecipient(late ? code(RecipientResult::TimedOut) : error);
        return;
    }
    switch (request) {
    case SmtpRequest::Open: issue(&SmtpClient::MailFrom, RecipientResult::MailFromRefused); break;
    case SmtpRequest::MailFrom: issue(&SmtpClient::RcptTo, RecipientResult::RcptToRefused); break;
    case SmtpRequest::RcptTo: issue(&SmtpClient::Data, RecipientResult::DataRefused); break;
    case SmtpRequest::Data: issue(&SmtpClient::Quit, RecipientResult::QuitRefused); break;
    case SmtpRequest::Quit:
        m_message.reset();
        noteOutcome();
        m_state = State::WaitingForClose;
        report(code(RecipientResult::Delivered));
        if (m_state != State::WaitingForClose)
            return;  // the handler ended the run
        if (!m_smtp || !m_smtp->Connected()) {
            dropConnection();
            takeNextRecipient();
            return;
        }
        m_closeWait.start(kCloseWaitMs);
        break;
    case SmtpRequest::None: break;
    }
}

// Two different endings: more = false with a true result completes the message, while a false
// result means it broke off and must not pass as complete.
bool TSmtpThread::smtpGetData(SmtpClient *sender, QByteArray &line, bool &more)
{
    if (sender != m_smtp || !m_message) {
        more = false;
        return true;
    }
    // The client asks only as the connection takes the data: a long message is
    // progress, and the watchdog must not take it for silence.
    touch();
    if (m_message->nextLines(line))
        return true;
    if (m_message->failed())
        return false;  // an attachment could not be read: the message is not finished
    more = false;
    return true;
}

void TSmtpThread::smtpClosed(SmtpClient *sender)
{
    if (sender != m_smtp || m_state != State::WaitingForClose)
        return;
    m_closeWait.stop();
    dropConnection();
    takeNextRecipient();
}

void TSmtpThread::dropConnection(bool politely)
{
    if (!m_smtp)
        return;
    SmtpClient *client = m_smtp;
    m_smtp = nullptr;
    if (politely)
        client->Release();
    else
        client->Abort();
    client->deleteLater();
}

// What the dialog may show beside the recipient's code: after a refusal, the server's
// own words too.
void TSmtpThread::noteOutcome(int error)
{
    if (!m_run || !m_smtp)
        return;
    DeliveryNote note;
    note.sentInClear = m_smtp->TlsFellBack();
    if (error >= 400 && error <= 599 && m_smtp->LastReplyCode() == error)
        note.serverReply = m_smtp->LastReply();
    switch (m_smtp->TlsHint()) {
    case net::SmtpTlsHint::ServerExpectsTls: note.tlsHint = TlsHint::ServerExpectsTls; break;
    case net::SmtpTlsHint::ServerWithoutTls: note.tlsHint = TlsHint::ServerWithoutTls; break;
    case net::SmtpTlsHint::None: break;
    }
    m_run->NoteRecipient(m_recipientIndex, note);
}

void TSmtpThread::TimeOut()
{
    switch (m_state) {
    case State::WaitingForDns: dnsTimedOut(); break;
    case State::Conversing:
        noteOutcome();
        dropConnection();
        finishRecipient(code(RecipientResult::TimedOut));
        break;
    case State::WaitingForClose:
        m_closeWait.stop();
        dropConnection();
        takeNextRecipient();
        break;
    case State::Idle:
    case State::ReportPending:
    case State::Ended: break;
    }
}

void TSmtpThread::StopAsAborted()
{
    if (m_state == State::Ended)
        return;
    m_dns->Cancel();
    dropConnection();
    m_closeWait.stop();
    // A recipient already reported (delivered and waiting for the close) keeps its code.
    if (m_state != State::WaitingForClose && m_recipientIndex >= 0)
        report(code(RecipientResult::Aborted));
    end();
}

void TSmtpThread::finishRecipient(int code)
{
    report(code);
    // The report's handler may have aborted the run, and then no further recipient may be taken.
    if (m_state == State::Ended)
        return;
    takeNextRecipient();
}

void TSmtpThread::reportSoon(int code)
{
    // Reported from the event loop: a run of refused recipients does not recurse, and
    // no report comes from inside Send.
    m_state = State::ReportPending;
    m_pendingCode = code;
    const int index = m_recipientIndex;
    // The index is carried along so that a late call cannot finish a different recipient, and an
    // abort in between changes the state and cancels its effect.
    QTimer::singleShot(0, this, [this, index] {
        if (m_state == State::ReportPending && m_recipientIndex == index)
            finishRecipient(m_pendingCode);
    });
}

void TSmtpThread::report(int code)
{
    if (m_reported)
        return;
    m_reported = true;
    if (m_run)
        m_run->ReportResult(m_recipientIndex, code);
}

void TSmtpThread::end()
{
    if (m_state == State::Ended)
        return;
    m_state = State::Ended;
    m_dns->Cancel();
    dropConnection();
    m_closeWait.stop();
    m_message.reset();
    if (DeliveryRun *run = std::exchange(m_run, nullptr))
        run->WorkerEnded(this);
    deleteLater();
}

}  // namespace qvzip
