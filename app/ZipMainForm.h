#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace qvzip {

class TBox;
class FindZipFilesPanel;

// The program's one window. It shows the menu of three actions (or the Find Zip Files
// panel in its place), the zipping wizard or the unzipping wizard, and interprets the
// command line and the desktop's hand-over file at start-up.
//
// The window knows the wizards only through the TBox panel contract and a factory for
// each kind. A wizard whose run is in progress (TBox::isRunning) is never destroyed:
// replacing it is refused, and closing the window (its close box, or the wizard's own
// Close) is put off until the run has returned.
class TfrmZipMain : public QWidget {
    Q_OBJECT
public:
    using WizardFactory = std::function<TBox *(QWidget *owner)>;

    explicit TfrmZipMain(QWidget *parent = nullptr);
    ~TfrmZipMain() override;
    TfrmZipMain(const TfrmZipMain &) = delete;
    TfrmZipMain &operator=(const TfrmZipMain &) = delete;

    void setZippingWizardFactory(WizardFactory factory) { m_zippingFactory = std::move(factory); }
    void setUnzippingWizardFactory(WizardFactory factory) { m_unzippingFactory = std::move(factory); }

    // The creation steps that depend on the command line; `arguments` without the
    // program's own name. Run once, after the factories are set and before showing.
    void Start(const QStringList &arguments);

    // --- operations ---
    void SetCurrentZipFile(const QString &path);
    QString CurrentZipFile() const { return m_currentZipFile; }
    // Both give the new panel, or null when none could be made (no such wizard in this
    // build) or the previous one is still running.
    TBox *ShowZippingWizard();
    TBox *ShowUnzippingWizard();
    void ZippingWizardClosed(TBox *sender);
    void UnzippingWizardClosed(TBox *sender);
    void AddFileToZippingWizard(const QString &path);
    void ShowAboutBox();

    // --- the menu's and the Find panel's actions ---
    void btnCreateZipClick();
    void btnOpenExistingClick();
    void btnFindZipFilesClick();
    void btnBackToMainClick();
    void btnExitClick();
    // Chooses another archive with the open dialog, even when one is current, and
    // opens it in the unzipping wizard.
    void btnOpenAnotherClick();

    // The window's size is the user's to change (never below what its content
    // needs); with this on it is kept in the per-user settings when the window
    // closes and taken again by Start. Off by default, so that tests leave the
    // user's settings alone.
    void setRemembersSize(bool remember) { m_remembersSize = remember; }

    // Where "-shellex" reads the hand-over list: "ShellEx.dat" in the program folder.
    QString HandOverFile;

    // True while a closing of the window waits for a wizard's run to return.
    bool closePending() const { return m_closePending; }

    QPointer<TBox> ZippingWizard;
    QPointer<TBox> UnzippingWizard;

    QWidget *pnlMain = nullptr;
    QLabel *lblStepCaption = nullptr;
    QLabel *lblAbout = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *HTMLabel1 = nullptr;
    QWidget *pnlMainBtnHost = nullptr;
    QLabel *Label12 = nullptr;
    QToolButton *btnOpenExisting = nullptr;
    QToolButton *btnCreateZip = nullptr;
    QToolButton *btnFindZipFiles = nullptr;
    QToolButton *btnOpenAnother = nullptr;  // shown once an archive is current
    FindZipFilesPanel *pnlFindZipFiles = nullptr;
    QPushButton *btnBackToMain = nullptr;
    QPushButton *btnExit = nullptr;

    static constexpr int kWidth = 522;
    static constexpr int kHeight = 314;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMainPanel();
    void runHandOver();
    TBox *showWizard(QPointer<TBox> &slot, const WizardFactory &factory, void (TfrmZipMain::*closed)(TBox *),
                     const QString &missingText);
    void wizardClosed(TBox *sender);
    bool anyWizardRunning() const;
    // Runs `action` now, or as soon as no wizard's run is in progress.
    void whenIdle(std::function<void()> action);
    void runIdleActions();
    void fitToContent();
    void placeContent();

    WizardFactory m_zippingFactory;
    WizardFactory m_unzippingFactory;
    QString m_currentZipFile;
    QString m_openFolder;  // where the open dialog starts; empty until first used
    bool m_autoSize = false;
    bool m_remembersSize = false;
    void rememberSize();
    QSize rememberedSize() const;
    bool m_closePending = false;
    bool m_closeAllowed = false;
    std::vector<std::function<void()>> m_idleActions;
    QTimer m_idleTimer;
};

}  // namespace qvzip
