#pragma once

#include "Boxes.h"
#include "FileNameLabel.h"
#include "ZipMstr.h"

#include <QElapsedTimer>
#include <QStringList>

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QDropEvent;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressBar;
class QRadioButton;
class QPushButton;
class QSlider;
class QToolButton;
class QTreeWidget;

namespace qvzip {

// The zipping wizard: archive name, files, options, the zipping run and the
// follow-up actions, one step panel at a time. The run happens inside the click
// on "&Finish" and pumps the event loop through the archive component, so the
// panel guards itself against being left or restarted while it runs.
//
// The panel and its steps are built in qvfkzipctl.cpp, the step machine, the
// archive-name checks and the file list are in qvfkzipctl_steps.cpp, the run and
// the last step in qvfkzipctl_run.cpp, the keyboard (first field, Enter, Tab) in
// qvfkzipctl_keys.cpp.
class TQVFKzip : public TBox {
    Q_OBJECT
public:
    explicit TQVFKzip(QWidget *owner);
    ~TQVFKzip() override;
    TQVFKzip(const TQVFKzip &) = delete;
    TQVFKzip &operator=(const TQVFKzip &) = delete;

    // --- the wizard panel contract ---
    void setZipFileName(const QString &name) override;
    bool isRunning() const override { return m_running; }
    // One row of the file list: the name (or "*.*" for a whole folder) and its folder.
    // A path naming a folder becomes such a "*.*" row.
    void AddFileEntry(const QString &path) override;

    // The panel's state, for everybody to read; only the panel changes it.
    int CurrentStep() const { return m_currentStep; }  // the step shown, 1 to 5
    // Run state, reset by every run.
    int FilesDone() const { return m_filesDone; }
    bool Cancelled() const { return m_cancelled; }
    bool HasErrors() const { return m_hasErrors; }
    const QStringList &ErrorLines() const { return m_errorLines; }

    // The archive component, owned by the panel.
    TZipMaster *zmZip = nullptr;

    // Step 1
    QWidget *pnlSelectFileName = nullptr;
    QLineEdit *txtZipFileName = nullptr;
    QToolButton *btnBrowseZipFile = nullptr;
    QCheckBox *chkSelfExtract = nullptr;
    // Step 2
    QWidget *pnlSelectFiles = nullptr;
    QPushButton *btnAddFiles = nullptr;
    QPushButton *btnAddFolder = nullptr;  // a whole folder, its subfolders included
    QPushButton *btnRemoveSelectedFiles = nullptr;
    QTreeWidget *lvFiles = nullptr;
    // Step 3
    QWidget *pnlOptions = nullptr;
    QSlider *trbCompression = nullptr;
    QCheckBox *chkIncludeFolderPaths = nullptr;
    QLineEdit *txtPassword = nullptr;
    // How a password protects the files (qvfkzipctl_password.cpp).
    QRadioButton *rbStrongEncryption = nullptr;      // WinZip AES-256
    QRadioButton *rbCompatibleEncryption = nullptr;  // ZipCrypto
    // Step 4
    QWidget *pnlZipping = nullptr;
    QProgressBar *pbZippedFile = nullptr;
    QProgressBar *pbZipOverall = nullptr;
    FileNameLabel *lblZippedFilename = nullptr;
    // After a run that failed or made nothing: what to do next. Hidden otherwise.
    QLabel *lblRunAdvice = nullptr;
    QPushButton *btnCancel = nullptr;
    // Step 5
    QWidget *pnlDone = nullptr;
    QLabel *lblMadeFile = nullptr;  // the full path of the archive, or of its ".exe"
    QToolButton *btnDoEmail = nullptr;
    QToolButton *btnDoFTP = nullptr;
    QToolButton *btnOpenZipFolder = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // qvfkzipctl.cpp: the panel
    void buildStepSelectFileName();
    void buildStepSelectFiles();
    void buildStepOptions();
    void buildStepZipping();
    void buildStepDone();
    void setUpArchiveComponent();

    // qvfkzipctl_steps.cpp: the step machine, the archive name and the file list
    void ShowStep();
    void AdvanceStep();
    void StepBack();
    // Finds a free "MyZipFile<n>.zip" in the default zip folder and proposes it.
    void SetDefaultZipFileName();
    // Step 1's checks of an archive name; may ask to create its folder.
    bool ValidateZipFileName(const QString &name);
    // True for a file-name part the file system refuses: "." or "..", a NUL, or more
    // than kLongestFileName bytes.
    static bool HasInvalidFileNameChars(const QString &fileName);
    static constexpr int kLongestFileName = 255;
    // A name without a folder, or with a relative one, lies in the proposed folder.
    QString resolvedZipFileName(const QString &typed) const;
    void btnNextClick();
    void btnBackClick();
    void btnCloseClick();
    void btnBrowseZipFileClick();
    void btnAddFilesClick();
    void btnAddFolderClick();
    void btnRemoveSelectedFilesClick();
    void updateNextForFileList();
    void focusDefaultAfterChoosing(bool chose);
    void addDroppedFiles(const QMimeData *mime);

    // qvfkzipctl_run.cpp: the run and the last step
    void RunZipping();
    // The library's part of the run; the wizard is locked while it works.
    // True when at least one row named a file or a folder to zip.
    bool runLibrary();
    // Step 4 after a run that failed or made nothing: how the run ended, what happened,
    // what to do.
    void showRunOutcome(const QString &caption, const QString &headline, const QString &advice);
    void showMadeFile();
    void setRunning(bool running);
    // Progress and message handlers bound to zmZip.
    void zmZipProgress(ProgressType kind, const QString &fileName, qint64 fileSize);
    void zmZipMessage(int errCode, const QString &message);
    void resetFileBar();
    void pumpEvents(bool paintNow);
    void setProgressPainting(bool enabled);
    void btnCancelClick();
    void reportSelfExtractingResult(SfxResult result);
    void btnOpenZipFolderClick();
    void btnDoEmailClick();

    // qvfkzipctl_password.cpp: the choice of encryption
    void buildEncryptionChoice(QBoxLayout *layout);
    AddEncryptionMethod chosenEncryption() const;
    // Kept for the next wizard, after a run with a password.
    void rememberEncryption();
    // An existing archive with encrypted entries: their method is offered.
    void offerEncryptionOfArchive(const QString &archive);

    // qvfkzipctl_keys.cpp: the keyboard
    void setUpKeyboard();
    QWidget *stepFirstField() const override;
    // What Enter presses on the step when no push button has the focus.
    QAbstractButton *stepDefaultButton() const override;

    int m_currentStep = 0;  // 0 only while the panel is being created
    int m_filesDone = 0;
    bool m_cancelled = false;
    bool m_hasErrors = false;
    bool m_addedToExisting = false;  // the last run added to an archive that was there before
    QStringList m_errorLines;

    QString m_zipOpenFolder;        // where the archive-name dialog starts
    QString m_selectFilesFolder;    // remembered by the Add Files dialog
    QString m_encryptionOfferedFor; // the archive whose encryption step 3 last offered
    bool m_running = false;
    QElapsedTimer m_paintClock;  // since the step's last repaint during a run
    static constexpr qint64 kPaintIntervalMs = 100;
};

}  // namespace qvzip
