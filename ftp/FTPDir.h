#pragma once

#include "FtpSession.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace qvzip {

// "Select the Host Folder": the window in which the user picks or creates the folder on
// the FTP server that the upload goes to. Shown without being modal by the upload
// session after each listing; every move and every new folder is a request of that
// session, whose next listing replaces this window with a fresh one. "&Open" stores the
// shown folder in the current profile and lets the session upload into it; Cancel (and
// Escape) ends the session; the title bar's close button only hides the window.
class TFTPDirFrm : public QDialog {
    Q_OBJECT
public:
    TFTPDirFrm(FtpSession &session, QWidget *parent = nullptr);
    TFTPDirFrm(const TFTPDirFrm &) = delete;
    TFTPDirFrm &operator=(const TFTPDirFrm &) = delete;

    // The current folder as the server named it (PWD); shown with a trailing "/".
    void SetPath(const QString &path);
    // Fills the folder list from the local listing file: MLSD lines when `mlsd`, else
    // the server's LIST layout. The file is read as a stream; at most MaxListingFolders
    // folders are listed, and lblListCut tells when there were more.
    void LoadListing(const QString &listingFile, bool mlsd = false);

    QString CurrentPath;    // ends with "/" unless empty
    int CurrentLevel = -1;  // the chain item of the current folder

    // cbFolders items carry their depth in the chain (0 for the top) under this role.
    static constexpr int IndentRole = Qt::UserRole + 1;

    QLabel *Label1 = nullptr;
    QComboBox *cbFolders = nullptr;
    QToolButton *btnUpLevel = nullptr;
    QToolButton *btnMkDir = nullptr;
    QListWidget *lvFolders = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *txtHostDir = nullptr;
    QLabel *lblListCut = nullptr;  // shown when the listing held more folders than are listed
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void layOut();
    void connectControls();
    void cbFoldersChosen(int position);
    void moveTo(int position);
    void btnUpLevelClick();
    void btnMkDirClick();
    bool folderNameRefused(const QString &name);
    void enterSelectedFolder();
    void btnOkCancelClick(bool open);

    FtpSession &m_session;
};

}  // namespace qvzip
