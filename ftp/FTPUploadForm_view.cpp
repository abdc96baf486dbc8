// The upload dialog as its session's view: the status line, the progress bar, the
// boxes and the host folder browser.

#include "FTPUploadForm.h"

#include "DialogService.h"
#include "FTPDir.h"
#include "Servers.h"
#include "StatusLabel.h"
#include "SystemServices.h"

#include <QApplication>
#include <QComboBox>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>

namespace qvzip {

namespace {

// Returns the button the user chose, so the yes/no questions below compare it with Yes and take
// anything else as a refusal.
DialogButton Box(QWidget *parent, const QString &text, DialogIcon icon, DialogButtons buttons, DialogButton preset)
{
    return dialogs().message(parent, {QApplication::applicationDisplayName(), text, icon, buttons, preset});
}

}  // namespace

void TfrmFTPUpload::SetStatus(const QString &text)
{
    lblProgress->setStatus(text);
    // The details button shows the label's text, so it is enabled only while there is some.
    btnStatusDetails->setEnabled(!text.isEmpty());
}

void TfrmFTPUpload::btnStatusDetailsClick()
{
    if (!lblProgress->text().isEmpty())
        Box(this, lblProgress->text(), DialogIcon::Information, DialogButton::Ok, DialogButton::Ok);
}

void TfrmFTPUpload::SetProgress(const UploadProgress &progress)
{
    // The bar counts percent, not bytes: QProgressBar works in int, which a batch of several
    // gigabytes would overflow.
    ProgressBar->setRange(0, 100);
    // Leaving here also keeps the division by fileCount below from meeting a zero.
    if (progress.fileCount == 0) {
        ProgressBar->setValue(0);
        ProgressBar->setTextVisible(false);
        return;
    }
    // The bytes of the whole batch; files of no size count by their number.
    const int percent = progress.bytesTotal > 0
                            ? int(progress.bytesSent * 100 / progress.bytesTotal)
                            : progress.fileNumber * 100 / progress.fileCount;
    // 3 MB sent of 4 MB gives 75; with no bytes to send, file 2 of 4 gives 50. QProgressBar
    // ignores a value outside its range, so without the clamp a count past the total would leave
    // the bar standing.
    ProgressBar->setValue(std::clamp(percent, 0, 100));
    const QLocale locale;
    // arg() fills in %1 and %2 only; %p is left for the bar, which puts its own percentage there.
    ProgressBar->setFormat(QStringLiteral("%1 of %2 (%p%)")
                               .arg(locale.formattedDataSize(progress.bytesSent, 1, QLocale::DataSizeSIFormat),
                                    locale.formattedDataSize(progress.bytesTotal, 1, QLocale::DataSizeSIFormat)));
    ProgressBar->setTextVisible(true);
}

void TfrmFTPUpload::SetRunning(bool running)
{
    btnCancel->setEnabled(running);
    cbProfiles->setEnabled(!running);
}

void TfrmFTPUpload::SetHourglass(bool on)
{
    // Override cursors stack in QApplication. The flag allows one push and one pop, so two calls
    // with true still need just one with false.
    if (on == m_hourglass)
        return;
    m_hourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Unqualified, the name would find this member and call itself without end.
void TfrmFTPUpload::Beep() { qvzip::Beep(); }

bool TfrmFTPUpload::Ask(const QString &text)
{
    return Box(this, text, DialogIcon::Information, DialogButton::Yes | DialogButton::No, DialogButton::Yes)
           == DialogButton::Yes;
}

bool TfrmFTPUpload::Confirm(const QString &text)
{
    return Box(this, text, DialogIcon::Question, DialogButton::Yes | DialogButton::No, DialogButton::Yes)
           == DialogButton::Yes;
}

void TfrmFTPUpload::Inform(const QString &text)
{
    Box(this, text, DialogIcon::Information, DialogButton::Ok, DialogButton::Ok);
}

void TfrmFTPUpload::Warn(const QString &text)
{
    Box(this, text, DialogIcon::Warning, DialogButton::Ok, DialogButton::Ok);
}

bool TfrmFTPUpload::AskLogin(QString &user, QString &password, const QString &reason)
{
    return AskReLogin(this, user, password, reason);
}

bool TfrmFTPUpload::AskTrustCertificate(const QString &text)
{
    // Unlike the other yes/no boxes this one presets No, so trusting a certificate takes a
    // deliberate choice.
    return Box(this, text, DialogIcon::Warning, DialogButton::Yes | DialogButton::No, DialogButton::No)
           == DialogButton::Yes;
}

bool TfrmFTPUpload::AskPassphrase(const QString &keyFile, QString &passphrase)
{
    const std::optional<QString> typed =
        dialogs().inputText(this, QStringLiteral("SSH Key Passphrase"),
                            QStringLiteral("The server would take your key \"%1\". Enter its &passphrase:").arg(keyFile),
                            QString(), true);
    // Without an answer `passphrase` keeps its old value; an empty text that was typed counts as
    // an answer.
    if (!typed)
        return false;
    passphrase = *typed;
    return true;
}

void TfrmFTPUpload::OpenBrowser(FtpSession &session, const QString &path, const QString &listingFile, bool mlsd)
{
    // At most one browser is open: the previous one is hidden and given up first.
    CloseBrowser();
    SetHourglass(true);
    Browser = new TFTPDirFrm(session, this);
    Browser->setModal(false);
    Browser->show();
    Browser->SetPath(path);
    Browser->LoadListing(listingFile, mlsd);
    // The hourglass is off from here on, even if it was already on when the browser was opened.
    SetHourglass(false);
}

void TfrmFTPUpload::CloseBrowser()
{
    if (!Browser)
        return;
    // It may be the browser's own button that led here: it goes once its handler is done.
    TFTPDirFrm *browser = Browser.data();
    // Cleared before the deletion takes place, so OpenBrowser can store a new browser while the
    // old one still waits for the event loop.
    Browser = nullptr;
    browser->hide();
    browser->deleteLater();
}

}  // namespace qvzip
