#pragma once

#include <QString>
#include <QStringList>

namespace qvzip {

class FtpSession;

// How far a session's files have gone: bytes of the whole batch (files already sent
// plus the part of the current one), and which file of how many is on its way.
struct UploadProgress {
    qint64 bytesSent = 0;
    qint64 bytesTotal = 0;
    int fileNumber = 0;  // 1 for the first file; 0 before any
    int fileCount = 0;
};

// What the upload session needs of the window it runs in. The upload dialog implements
// it with its controls and the dialog service; tests implement it with a recording
// view. Every call that asks or tells the user may run a modal loop, in which anything
// can happen, the session's own deletion included.
class UploadView {
public:
    virtual ~UploadView() = default;

    // The publish list's entries, in order, and whether one goes in binary mode.
    virtual QStringList PublishEntries() const = 0;
    virtual bool IsBinaryFile(const QString &path) = 0;

    virtual void SetStatus(const QString &text) = 0;
    virtual void SetProgress(const UploadProgress &progress) = 0;
    // A session runs: Cancel is offered, the profile box is locked.
    virtual void SetRunning(bool running) = 0;
    virtual void SetHourglass(bool on) = 0;
    virtual void Beep() = 0;

    // An information box with Yes and No, Yes the default; true on Yes.
    virtual bool Ask(const QString &text) = 0;
    // A question box with Yes and No, Yes the default; true on Yes.
    virtual bool Confirm(const QString &text) = 0;
    // An information box, a warning box, each with OK.
    virtual void Inform(const QString &text) = 0;
    virtual void Warn(const QString &text) = 0;
    // The re-login prompt, filled with `user` and `password`, saying why it appeared.
    // True on OK, with the two changed as the user typed them.
    virtual bool AskLogin(QString &user, QString &password, const QString &reason) = 0;
    // Whether to trust a server certificate or SSH host key; No is the default, so
    // Enter never trusts.
    virtual bool AskTrustCertificate(const QString &text) = 0;
    // The passphrase of the SSH key file `keyFile`; true on OK with it typed.
    virtual bool AskPassphrase(const QString &keyFile, QString &passphrase)
    {
        Q_UNUSED(keyFile);
        Q_UNUSED(passphrase);
        return false;
    }

    // The host folder browser on the server's folder `path`, listing `listingFile` (MLSD
    // facts when `mlsd`). It has read the file when this returns. Replaces any open one.
    virtual void OpenBrowser(FtpSession &session, const QString &path, const QString &listingFile, bool mlsd) = 0;
    // Destroys the browser, if any; safe from inside the browser's own handlers.
    virtual void CloseBrowser() = 0;
};

}  // namespace qvzip
