#pragma once

#include "Boxes.h"
#include "ZipMstr.h"

#include <QElapsedTimer>
#include <QStringList>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;

namespace qvzip {

class ContentsModel;

// The unzipping wizard: the archive's contents, the destination and options, the
// extraction run and its closing page, and the Install action on the contents page.
// An extraction runs inside a button click and pumps the event loop through the
// archive component, so while one runs the panel refuses everything that could start
// another operation or leave the wizard, and isRunning() tells the owner not to
// destroy it.
//
// The panel and its pages are built in qvfkunzipctl.cpp, the page machine and the
// contents list are in qvfkunzipctl_steps.cpp, the runs (Un-Zip and Install) and the
// closing page in qvfkunzipctl_run.cpp, the password of an encrypted archive in
// qvfkunzipctl_password.cpp, the keyboard (first control, Enter, Tab) in
// qvfkunzipctl_keys.cpp. Encrypted entries are extracted only after their
// password has been asked for and proved on one of them.
class TQVFKunzip : public TBox {
    Q_OBJECT
public:
    explicit TQVFKunzip(QWidget *owner);
    ~TQVFKunzip() override;
    TQVFKunzip(const TQVFKunzip &) = delete;
    TQVFKunzip &operator=(const TQVFKunzip &) = delete;

    // --- the wizard panel contract ---
    // Stores the long form of the name and loads the contents. A name given while an
    // extraction runs is loaded once the run has ended.
    void setZipFileName(const QString &name) override;
    bool isRunning() const override { return m_running; }

    // The panel's state, for everybody to read; only the panel changes it.
    int CurrentStep() const { return m_currentStep; }  // page shown: 1 contents, 2 destination, 3 progress, 4 done
    int ExeCount() const { return m_exeCount; }        // entries whose extension is ".exe"
    int UnixProgramCount() const { return m_unixProgramCount; }  // other regular entries with a Unix execute permission
    bool HasSetupExe() const { return m_hasSetupExe; }
    bool HasFolders() const { return m_hasFolders; }
    // Run state, reset by every extraction.
    bool HasErrors() const { return m_hasErrors; }
    const QStringList &ErrorLines() const { return m_errorLines; }
    int FilesDone() const { return m_filesDone; }
    // Of the last run: files (not folders) extracted, and existing files left as
    // they were because "Overwrite Existing Files" was off.
    // A cancel stops the library inside a file, which it then removes: the last
    // one started is not counted.
    int FilesExtracted() const { return qMax(0, m_filesStarted - m_filesKept - (m_cancelled ? 1 : 0)); }
    bool Cancelled() const { return m_cancelled; }
    int FilesKept() const { return m_filesKept; }
    qint64 BytesSoFar() const { return m_bytesSoFar; }
    qint64 TotalBytes() const { return m_totalBytes; }

    // The archive component, owned by the panel.
    TZipMaster *zmUnZip = nullptr;
    ContentsModel *contents = nullptr;

    // Page 1
    QWidget *pnlSelectAction = nullptr;
    QLabel *Label2 = nullptr;
    QTreeView *lvContents = nullptr;
    // Page 2
    QWidget *pnlUnzip = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtDestFolder = nullptr;
    QToolButton *btnBrowseDestFolder = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QRadioButton *optAllFiles = nullptr;
    QRadioButton *optSelectedFiles = nullptr;
    QCheckBox *chkOverwrite = nullptr;
    QCheckBox *chkUseFolderNames = nullptr;
    // Page 3
    QWidget *pnlUnzipProgress = nullptr;
    QLabel *Label8 = nullptr;
    QProgressBar *pbCurrent = nullptr;
    QLabel *Label3 = nullptr;
    QProgressBar *pbTotal = nullptr;
    QLabel *lblZippedFilename = nullptr;
    QPushButton *btnCancel = nullptr;
    // Page 4
    QWidget *pnlDone = nullptr;
    QLabel *lblOutcome = nullptr;  // how many files went where, and how many were left
    QLabel *imgAd = nullptr;
    QToolButton *btnOpenZipFolder = nullptr;
    // Button bar, besides Back, Next and Close
    QPushButton *btnInstall = nullptr;
    QPushButton *btnUnzipToFolder = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // qvfkunzipctl.cpp: the panel
    void buildStepSelectAction();
    void buildStepUnzip();
    void buildStepUnzipProgress();
    void buildStepDone();
    void setUpArchiveComponent();

    // qvfkunzipctl_steps.cpp: the page machine and the contents list
    void ShowStep();
    void NextStep();
    // Fills the contents list from the archive and works out ExeCount, HasSetupExe
    // and HasFolders; enables Un-Zip and Install.
    void LoadContents();
    // Widens Size and Packed to the largest grouped size of the listing, and File by
    // the lock's room when there are locks.
    void fitColumns();
    // File and Path to their texts' widths, the folder kept in sight in a narrow list;
    // again whenever the list changes its width.
    void fitNameAndPath();
    int m_fileTextWidth = 0;
    int m_pathTextWidth = 0;
    int m_lockRoom = 0;
    bool hasSelection() const;
    void btnUnzipToFolderClick();
    void btnNextClick();
    void btnBackClick();
    void btnCloseClick();
    void btnBrowseDestFolderClick();

    // qvfkunzipctl_run.cpp: the runs and the closing page
    void RunExtraction();
    void showOutcome();
    // The rows page 2 asks for, in list order: the selected ones or all.
    std::vector<int> rowsToExtract() const;
    // Runs zmUnZip.Extract with every control that could leave the wizard or start
    // another operation disabled, then loads any archive name that came meanwhile.
    void extractGuarded();
    void setRunning(bool running);
    // Progress and message handlers bound to zmUnZip.
    void zmUnZipProgress(ProgressType kind, const QString &fileName, qint64 fileSize);
    void zmUnZipMessage(int errCode, const QString &message);
    void btnCancelClick();
    void btnOpenZipFolderClick();
    void imgAdClick();
    void btnInstallClick();
    // The program Install runs, chosen by the three rules; empty when none.
    QString chooseInstallProgram();
    // The first program row (path plus name), or the first one called `name`
    // (compared in lower case); empty when none matches.
    QString FindExeEntry(const QString &name = {}) const;

    // qvfkunzipctl_keys.cpp: the keyboard
    void setUpKeyboard();
    QWidget *stepFirstField() const override;
    // What Enter presses on the page when no push button has the focus.
    QAbstractButton *stepDefaultButton() const override;

    // qvfkunzipctl_password.cpp: the archive's password
    enum class PasswordCheck { Opens, Wrong, NotChecked };
    // Makes sure zmUnZip holds a password that opens the encrypted entries among
    // `rows` (indexes into the contents) before they are extracted: asks for it and
    // proves each answer on one of them, three tries in all. False when the user
    // cancelled, the password stayed wrong (after saying so) or the library could
    // not run; nothing may be extracted then.
    bool ensurePassword(const std::vector<int> &rows);
    void forgetPassword();
    // The encrypted row among `rows` to prove a password on; -1 when there is none.
    int passwordProbeRow(const std::vector<int> &rows) const;
    // Tests one entry with the component's password, writing nothing.
    PasswordCheck checkPassword(const QString &storedName, bool aes);
    void notePasswordCheckMessage(int errCode, const QString &message);
    void noteRunRefusedPassword(int errCode);

    int m_currentStep = 0;
    int m_exeCount = 0;
    int m_unixProgramCount = 0;
    bool m_hasSetupExe = false;
    bool m_hasFolders = false;
    bool m_hasErrors = false;
    QStringList m_errorLines;
    int m_filesDone = 0;
    int m_filesStarted = 0;  // FileStart reports of files, not folders
    int m_filesKept = 0;     // files the library left because they existed
    bool m_cancelled = false;  // the last run was cancelled by the user
    qint64 m_bytesSoFar = 0;
    qint64 m_totalBytes = 0;

    // Step counter of pbCurrent, which QProgressBar does not keep itself.
    int m_currentStepSize = 1;
    bool m_running = false;
    std::vector<bool> m_enabledBeforeRun;
    // While a run reports, the file name and the bars are painted a few times a
    // second rather than once per report: painting each of many small files
    // would cost far more than extracting it.
    QElapsedTimer m_sincePaint;
    QString m_currentName;  // the file name the label shows at its next paint
    void showProgress(bool now);
    bool m_hasPendingZipFileName = false;
    QString m_pendingZipFileName;
    QString m_browseFolder;  // where the folder dialog was last

    bool m_passwordKnown = false;       // zmUnZip's password opened this archive's entries
    bool m_checkingPassword = false;    // a password test runs: its reports are not the user's run
    bool m_checkReachedLibrary = false;
    int m_checkFailureCode = 0;         // the test's first library error, 0 when none
    QString m_checkFailureText;
};

}  // namespace qvzip
