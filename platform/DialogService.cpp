/*
 * Shows modal dialogs through one replaceable service. dialogs() hands out the installed service
 * or, with none installed, a single shared Qt implementation; the pointer is a plain global read
 * at each call, so a change takes effect from the next one. A message request becomes a
 * QMessageBox: icon and buttons are mapped to Qt's, the Enter button is chosen, the box is widened
 * for its title, and the button clicked is mapped back. The pickers wrap Qt's own dialogs and give
 * an empty result, or nullopt for text, on cancel.
 */
#include "DialogService.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qvzip {

namespace {

// The production service: Qt's own dialogs.
class QtDialogService final : public DialogService {
public:
    DialogButton message(QWidget *parent, const MessageBoxRequest &request) override;
    QString openFile(QWidget *parent, const FileDialogRequest &request) override;
    QStringList openFiles(QWidget *parent, const FileDialogRequest &request) override;
    QString saveFile(QWidget *parent, const FileDialogRequest &request) override;
    QString chooseFolder(QWidget *parent, const QString &caption, const QString &startFolder) override;
    std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &label,
                                     const QString &initial, bool password) override;
    int runModal(QDialog &dialog) override;
    // Only in a widget application: a console program using the archive component
    // gets the component's messages through its events alone.
    bool canShowMessageBoxes() const override;
};

QtDialogService &qtService()
{
    static QtDialogService service;
    return service;
}

// Null stands for the Qt service. An installed service must outlive its stay here, because
// dialogs() dereferences the pointer without knowing whether the object still exists.
DialogService *g_service = nullptr;

struct ButtonMap {
    DialogButton ours;
    QMessageBox::StandardButton qt;
};
// Read in both directions by message(): ours to Qt's when the buttons are added, Qt's to ours for
// the result. A new DialogButton needs a row here, or it is never shown.
constexpr ButtonMap kButtons[] = {
    {DialogButton::Ok, QMessageBox::Ok},       {DialogButton::Cancel, QMessageBox::Cancel},
    {DialogButton::Yes, QMessageBox::Yes},     {DialogButton::No, QMessageBox::No},
    {DialogButton::Abort, QMessageBox::Abort}, {DialogButton::Retry, QMessageBox::Retry},
    {DialogButton::Ignore, QMessageBox::Ignore},
};

QMessageBox::Icon qtIcon(DialogIcon icon)
{
    switch (icon) {
    case DialogIcon::Information: return QMessageBox::Information;
    case DialogIcon::Warning: return QMessageBox::Warning;
    case DialogIcon::Critical: return QMessageBox::Critical;
    case DialogIcon::Question: return QMessageBox::Question;
    case DialogIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

DialogService &dialogs()
{
    return g_service ? *g_service : qtService();
}

void setDialogService(DialogService *service)
{
    g_service = service;
}

// Yes and No with a default of Cancel gives Yes, since Cancel is not in the set; Abort, Retry and
// Ignore without a default gives Retry. An empty set gives None.
DialogButton defaultButtonOf(DialogButtons buttons, DialogButton defaultButton)
{
    if (defaultButton != DialogButton::None && buttons.testFlag(defaultButton))
        return defaultButton;
    for (DialogButton b : {DialogButton::Ok, DialogButton::Yes, DialogButton::Retry, DialogButton::Abort,
                           DialogButton::No, DialogButton::Cancel, DialogButton::Ignore}) {
        if (buttons.testFlag(b))
            return b;
    }
    return DialogButton::None;
}

void DialogService::plainMessage(QWidget *parent, const QString &text)
{
    message(parent, {QApplication::applicationDisplayName(), text, DialogIcon::None, DialogButton::Ok});
}

void reportError(QWidget *parent, const QString &text)
{
    dialogs().message(parent, {QApplication::applicationDisplayName(), text, DialogIcon::Critical, DialogButton::Ok});
}

// A message box is only as wide as its text, and the window manager cuts a title that
// is wider than its window: a short message would be captioned "Quorv...delkit". A
// spacer across the box's grid makes it at least as wide as its title (in the bold face
// title bars use) and the title bar's buttons.
void KeepTitleWhole(QMessageBox &box)
{
    // The spacer needs a grid to span; with any other layout the box keeps its own width.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    constexpr int kTitleBarButtons = 150;
    // The title is read here, so it must be set before this call. A title 200 pixels wide in bold
    // asks for 350.
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
    // rowCount() is the index of the first row below the existing ones, so nothing is displaced,
    // and the span over all columns widens the box as a whole. The height of 0 adds no spacer
    // height. The layout takes ownership of the item.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

DialogButton QtDialogService::message(QWidget *parent, const MessageBoxRequest &request)
{
    // Starts without buttons, so that the loop below adds just the requested ones and can mark the
    // default as it goes.
    QMessageBox box(qtIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, parent);
    const DialogButton enter = defaultButtonOf(request);
    for (const auto &map : kButtons) {
        if (!request.buttons.testFlag(map.ours))
            continue;
        box.addButton(map.qt);
        if (map.ours == enter)
            box.setDefaultButton(map.qt);
    }
    KeepTitleWhole(box);
    // For a standard button exec() returns that button's enum value, which is what the table is
    // searched for.
    const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto &map : kButtons) {
        if (map.qt == clicked)
            return map.ours;
    }
    // Closed with the window's close box: the answer of Escape.
    return request.buttons.testFlag(DialogButton::Cancel) ? DialogButton::Cancel
         : request.buttons.testFlag(DialogButton::No)     ? DialogButton::No
                                                           : DialogButton::Ok;
}

QString QtDialogService::openFile(QWidget *parent, const FileDialogRequest &request)
{
    // A dialog object rather than Qt's static picker, because a name that does not exist yet, a
    // default suffix and hidden files all have to be set on it before it runs.
    QFileDialog dialog(parent, request.caption, request.folder, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile still insists that the folder exists; only the file may be new.
    dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    // Added to the filter already set, so that files and folders stay listed as before.
    if (request.showHidden)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // Checking the list as well keeps constFirst() from being called on an empty one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QStringList QtDialogService::openFiles(QWidget *parent, const FileDialogRequest &request)
{
    return QFileDialog::getOpenFileNames(parent, request.caption, request.folder, request.filter);
}

QString QtDialogService::saveFile(QWidget *parent, const FileDialogRequest &request)
{
    QString start = request.folder;
    // Folder "/a" and name "b.zip" start at "/a/b.zip". Without a folder the bare name is used,
    // since a leading slash would point to the root.
    if (!request.fileName.isEmpty())
        start = request.folder.isEmpty() ? request.fileName : request.folder + QLatin1Char('/') + request.fileName;
    // Qt does not ask before an existing file is chosen, so the caller has to settle overwriting
    // itself.
    return QFileDialog::getSaveFileName(parent, request.caption, start, request.filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtDialogService::chooseFolder(QWidget *parent, const QString &caption, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

std::optional<QString> QtDialogService::inputText(QWidget *parent, const QString &caption, const QString &label,
                                                  const QString &initial, bool password)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, label,
                                               password ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // The flag, not the text, tells a cancel: OK on an empty field returns an empty string, not
    // nullopt.
    if (!ok)
        return std::nullopt;
    return text;
}

int QtDialogService::runModal(QDialog &dialog)
{
    return dialog.exec();
}

bool QtDialogService::canShowMessageBoxes() const
{
    // The instance is null until an application object exists. Widgets need a QApplication, so a
    // QCoreApplication or a bare QGuiApplication gives false.
    return QCoreApplication::instance() && QCoreApplication::instance()->inherits("QApplication");
}

}  // namespace qvzip
