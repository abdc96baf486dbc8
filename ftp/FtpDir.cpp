#include "FtpDir.h"

namespace qvzip {

// Placeholder until the browser is built: the session can already create and feed it.
TFTPDirFrm::TFTPDirFrm(IFtpSession &session, QWidget *parent) : QDialog(parent), m_session(session) {}

void TFTPDirFrm::SetPath(const QString &path) { CurrentPath = path; }

void TFTPDirFrm::LoadListing(const QString &) {}

}  // namespace qvzip

#include "moc_FtpDir.cpp"
