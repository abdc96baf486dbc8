#include "PopCheck.h"

#include "Pop3Client.h"

namespace qvzip {

namespace {

// A stored port outside 1..65535 cannot be dialled; the protocol's own port is the
// only sensible reading of it.
quint16 UsablePort(int port, quint16 fallback)
{
    return port > 0 && port <= 65535 ? quint16(port) : fallback;
}

}  // namespace

PopCheck::PopCheck(QObject *parent) : QObject(parent)
{
    POP20001 = new net::Pop3Client(this);
    POP20001->setObjectName(QStringLiteral("POP20001"));
    POP20001->Port = 110;
    POP20001->TimeOut = 60;
    POP20001->UseProxy = false;
    POP20001->ProxyPort = 23;
    POP20001->ProxyTemplate = QStringLiteral("%h% %p%");
    POP20001->OnRequestDone = [this](net::Pop3Client *, net::Pop3Request request, int error) {
        requestDone(request, error);
    };
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &PopCheck::pauseEnded);
}

PopCheck::~PopCheck()
{
    OnStatus = nullptr;
    OnDone = nullptr;
    POP20001->OnRequestDone = nullptr;
    POP20001->Abort();
}

void PopCheck::Start(const EmailSettings &settings)
{
    if (Running())
        return;
    POP20001->Host = settings.PopHost;
    POP20001->Port = UsablePort(settings.PopPort, 110);
    POP20001->UserName = settings.PopUserName;
    POP20001->Password = settings.PopPassword;
    POP20001->UseProxy = settings.UseProxy;
    if (settings.UseProxy) {
        POP20001->ProxyHost = settings.ProxyHost;
        POP20001->ProxyPort = UsablePort(settings.ProxyPort, 23);
    }
    m_count = -1;
    m_step = Step::LoggingIn;
    if (!POP20001->Connect())
        loginEnded();
}

void PopCheck::Abort()
{
    m_pause.stop();
    m_step = Step::Idle;
    POP20001->Abort();
}

void PopCheck::requestDone(net::Pop3Request request, int error)
{
    if (m_step == Step::Quitting) {
        quitEnded();
        return;
    }
    if (m_step != Step::LoggingIn)
        return;
    // Each step of the log-in goes on only from a "+OK"; anything else ends it.
    bool issued = false;
    if (error == 0) {
        switch (request) {
        case net::Pop3Request::Connect: issued = POP20001->User(); break;
        case net::Pop3Request::User: issued = POP20001->Pass(); break;
        case net::Pop3Request::Pass: issued = POP20001->List(); break;
        case net::Pop3Request::List: m_count = POP20001->MessageCount(); break;
        default: break;
        }
    }
    if (!issued)
        loginEnded();
}

void PopCheck::loginEnded()
{
    m_step = Step::ShowingCount;
    tell(QString::number(m_count) + QStringLiteral(" messages on server..."));
}

void PopCheck::quitEnded()
{
    // Whatever the answer to QUIT, the connection ends here.
    POP20001->Abort();
    m_step = Step::ShowingQuitReply;
    tell(POP20001->LastResponse());
}

void PopCheck::tell(const QString &text)
{
    // The pause starts before the text is told, so a handler may still abort the check.
    m_pause.start(PauseMs);
    if (OnStatus) {
        auto handler = OnStatus;
        handler(text);
    }
}

void PopCheck::pauseEnded()
{
    switch (m_step) {
    case Step::ShowingCount:
        m_step = Step::ShowingReply;
        tell(POP20001->LastResponse());
        break;
    case Step::ShowingReply:
        m_step = Step::Quitting;
        if (!POP20001->Connected() || !POP20001->Quit())
            quitEnded();
        break;
    case Step::ShowingQuitReply:
        m_step = Step::Idle;
        if (OnDone) {
            auto handler = OnDone;
            handler();
        }
        break;
    case Step::Idle:
    case Step::LoggingIn:
    case Step::Quitting:
        break;
    }
}

}  // namespace qvzip
