#include "UploadSession.h"

#include "FtpClient.h"
#include "FtpDir.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTimer>

namespace qvzip {

// Placeholder until the session is built.
TUploadSession::TUploadSession(const Controls &controls, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    FtpClient = new net::FtpClient(this);
    TimerTimeout = new QTimer(this);
}

TUploadSession::~TUploadSession() = default;

void TUploadSession::StartUpload() {}
bool TUploadSession::Cancel() { return false; }
void TUploadSession::ChangeFolder(const QString &) {}
void TUploadSession::CreateFolder(const QString &) {}
void TUploadSession::Disconnect() {}
void TUploadSession::ContinueUpload() {}
bool TUploadSession::ControlConnected() const { return FtpClient->Connected(); }
void TUploadSession::SetStatus(const QString &text) { m_controls.lblProgress->setText(text); }
void TUploadSession::ListFolder(const QString &) {}
void TUploadSession::EndSession() {}
QString TUploadSession::ListingFileName() { return {}; }

}  // namespace qvzip

#include "moc_UploadSession.cpp"
