#pragma once

#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace qvzip {

// The panel base of both wizards. A subclass builds its children in its constructor
// (normally through buildWizardSkeleton() and its own step pages); TBox::create()
// then fires OnCreate once, after every child exists. Use TBox::destroy() (or let the
// owner delete the panel) to fire OnDestroy once before the panel goes away.
//
// The wizard panel contract, which is all the main window knows of a wizard:
// ZipFileName (through setZipFileName), OnCancelWizard, WantsToClose and isRunning.
class TBox : public QWidget {
    Q_OBJECT
public:
    using Notify = std::function<void(TBox *sender)>;

    explicit TBox(QWidget *owner = nullptr);
    ~TBox() override;

    // Builds a panel of type T inside `owner` and fires its OnCreate.
    template <typename T, typename... Args>
    static T *create(QWidget *owner, Args &&...args)
    {
        auto *box = new T(owner, std::forward<Args>(args)...);
        box->fireCreate();
        return box;
    }
    // Fires OnDestroy (once) and deletes the panel.
    static void destroy(TBox *box);

    Notify OnCreate;
    Notify OnDestroy;

    // --- the wizard panel contract ---
    QString ZipFileName() const { return m_zipFileName; }
    virtual void setZipFileName(const QString &name) { m_zipFileName = name; }
    Notify OnCancelWizard;
    bool WantsToClose = false;
    // True while an archive operation runs inside the panel; the owner must neither
    // destroy the panel nor close the program then.
    virtual bool isRunning() const { return false; }
    // The zipping wizard takes the command line's and the hand-over file's paths
    // through this; other panels ignore it.
    virtual void AddFileEntry(const QString &path) { Q_UNUSED(path); }

    // The common layout; null until buildWizardSkeleton() ran.
    QLabel *lblStepCaption = nullptr;
    QLabel *Image1 = nullptr;
    QStackedWidget *stepPages = nullptr;  // one step panel visible at a time
    QWidget *pnlButtonHost = nullptr;
    QLabel *lblMoreLink = nullptr;        // "Click Here to get more" / "really Cool Software"
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnClose = nullptr;

    static constexpr int kWidth = 522;
    static constexpr int kHeight = 314;

protected:
    // Step caption, picture, step area and the bottom strip with the link and the
    // Back, Next and Close buttons. `picture` is a resource path of the panel's image.
    void buildWizardSkeleton(const QString &picture);
    // Fires OnCancelWizard after setting WantsToClose.
    void leaveWizard(bool wantsToClose);

    // The keyboard of a wizard panel (Boxes_keyboard.cpp). The panel lives in a plain
    // window, not a dialog, so none of this comes from Qt by itself: the Tab order
    // (`order`: each step's controls top to bottom, then the strip left to right) stays
    // inside the panel and visits only what can be used; Enter presses a focused push
    // or tool button, else the step's default button, drawn as the default; Escape
    // presses Back (Cancel during a run); a step starts in its first field.
    void setUpPanelKeyboard(const QList<QWidget *> &order);
    // The step's first field and what Enter presses on it when no button has the focus.
    virtual QWidget *stepFirstField() const { return nullptr; }
    virtual QAbstractButton *stepDefaultButton() const { return nullptr; }
    QAbstractButton *enterButton() const;
    // What Escape presses: Back, or the step's Cancel while a run is in progress.
    virtual QAbstractButton *escapeButton() const;
    void focusStepField();
    void updateDefaultButton();
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;

    QString m_zipFileName;

private:
    void fireCreate();
    void fireDestroy();
    bool m_destroyFired = false;
};

}  // namespace qvzip
