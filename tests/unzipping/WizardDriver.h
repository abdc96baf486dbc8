#pragma once

#include "qvfkunzipctl.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class QAbstractButton;

namespace qvzip::test {

// A private home and runtime folder for one test, a host window and an unzipping
// wizard in it, and the controls found by their names, as the main window would use
// them. HOME and XDG_RUNTIME_DIR point into the folder, so Install's temporary folder
// and the default zip folder stay inside the test.
class WizardDriver {
public:
    WizardDriver();
    ~WizardDriver();
    WizardDriver(const WizardDriver &) = delete;
    WizardDriver &operator=(const WizardDriver &) = delete;

    QString root() const { return m_dir.path(); }
    QString work() const;         // archives and destinations go here
    QString installFolder() const;  // "qvfkinst" in the per-user temporary folder

    // A fresh wizard (the previous one is destroyed), handed `archive` when given.
    TQVFKunzip *open(const QString &archive = {});
    TQVFKunzip *wizard() const { return m_wizard; }

    template <typename T>
    T *child(const char *name) const
    {
        return m_wizard->findChild<T *>(QLatin1String(name));
    }
    // Clicks a button as the user would: nothing happens when it is disabled.
    void click(const char *name) const;
    bool enabled(const char *name) const;
    bool shown(const char *name) const;  // visible in the window
    QString pageName() const;            // objectName of the visible page
    QString caption() const;

    int rows() const;
    QString cell(int row, int column) const;
    void selectRows(const QList<int> &rows) const;

    int cancelCount = 0;            // OnCancelWizard firings
    bool lastWantsToClose = false;  // WantsToClose seen by the last firing

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldRuntime;
    std::unique_ptr<QWidget> m_host;
    TQVFKunzip *m_wizard = nullptr;
};

}  // namespace qvzip::test
