/*
 * Runs an unzipping wizard inside a visible host window and works it through child widgets looked
 * up by object name. The constructor redirects the environment into a temporary folder and the
 * destructor puts it back; this affects the whole process, so two drivers should not overlap. Call
 * open() before using the controls, since the look-ups go through the current wizard.
 */
#include "WizardDriver.h"

#include "ContentsModel.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

namespace qvzip::test {

WizardDriver::WizardDriver()
{
    m_oldHome = qgetenv("HOME");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("home"));
    root.mkpath(QStringLiteral("runtime"));
    root.mkpath(QStringLiteral("work"));
    // The XDG rules demand that the runtime folder be accessible to its owner alone.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toLocal8Bit());
    m_host = std::make_unique<QWidget>();
    new QVBoxLayout(m_host.get());
    m_host->resize(TBox::kWidth + 40, TBox::kHeight + 40);
    // A child widget counts as visible only when its ancestors are shown, so shown() depends on
    // this.
    m_host->show();
}

WizardDriver::~WizardDriver()
{
    // The layout made the wizard a child of the host, so it goes too, while the private folders
    // are still in force.
    m_host.reset();
    qputenv("HOME", m_oldHome);
    // An empty saved value is taken to mean that the variable was not set.
    if (m_oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    // Extraction moves the process into its destination; leave it before removal.
    QDir::setCurrent(QDir::tempPath());
}

QString WizardDriver::work() const
{
    return m_dir.path() + QStringLiteral("/work");
}

QString WizardDriver::installFolder() const
{
    return m_dir.path() + QStringLiteral("/runtime/qvfkinst");
}

TQVFKunzip *WizardDriver::open(const QString &archive)
{
    if (m_wizard)
        TBox::destroy(m_wizard);
    m_wizard = TBox::create<TQVFKunzip>(m_host.get());
    m_host->layout()->addWidget(m_wizard);
    // Connected before the archive is handed over, so a cancel during loading is counted. The
    // count runs on across calls to open().
    m_wizard->OnCancelWizard = [this](TBox *sender) {
        ++cancelCount;
        lastWantsToClose = sender->WantsToClose;
    };
    m_wizard->show();
    if (!archive.isEmpty())
        m_wizard->setZipFileName(archive);
    return m_wizard;
}

void WizardDriver::click(const char *name) const
{
    auto *button = child<QAbstractButton>(name);
    // On a missing button this records the failure and leaves click() only; the calling test
    // carries on.
    QVERIFY2(button, name);
    button->click();
}

bool WizardDriver::enabled(const char *name) const
{
    auto *w = child<QWidget>(name);
    // A missing control gives false, just like a disabled one.
    return w && w->isEnabled();
}

bool WizardDriver::shown(const char *name) const
{
    auto *w = child<QWidget>(name);
    return w && w->isVisible();
}

QString WizardDriver::pageName() const
{
    auto *pages = m_wizard->stepPages;
    return pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
}

QString WizardDriver::caption() const
{
    return m_wizard->lblStepCaption->text();
}

int WizardDriver::rows() const
{
    return child<QTreeView>("lvContents")->model()->rowCount();
}

QString WizardDriver::cell(int row, int column) const
{
    auto *model = child<QTreeView>("lvContents")->model();
    return model->data(model->index(row, column)).toString();
}

void WizardDriver::selectRows(const QList<int> &rows) const
{
    auto *view = child<QTreeView>("lvContents");
    view->clearSelection();
    // Each row is added to the selection across all its columns; an empty list leaves nothing
    // selected.
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace qvzip::test
