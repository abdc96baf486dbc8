#pragma once

#include <QString>

namespace qvzip {

// Where the upload session stands besides its requests.
enum class FtpSessionMode {
    Normal,          // an ordinary session
    CreatingFolder,  // a folder asked for in the host folder browser is being made
    Ending,          // closing after the user refused to go on
};

// What the host folder browser may do with the running upload session. The session
// implements it; the browser holds a reference for its lifetime.
class FtpSession {
public:
    virtual ~FtpSession() = default;

    // Status "Changing folder to <path>...", then CWD of the path (relative or absolute).
    virtual void ChangeFolder(const QString &path) = 0;
    // Hourglass cursor, status "Creating new folder...", then MKD of the name.
    virtual void CreateFolder(const QString &name) = 0;
    // Status "Disconnecting from <host>...", then QUIT.
    virtual void Disconnect() = 0;
    // Goes on uploading into the server's current folder.
    virtual void ContinueUpload() = 0;

    virtual void SetPendingFolderName(const QString &name) = 0;
    virtual void SetSessionMode(FtpSessionMode mode) = 0;
    virtual void SetBrowserActive(bool active) = 0;
    // Whether the FTP client's control connection is open.
    virtual bool ControlConnected() const = 0;
};

}  // namespace qvzip
