#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;

namespace qvzip {

enum class DialogIcon { None, Information, Warning, Critical, Question };

enum class DialogButton {
    None = 0,
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
};
Q_DECLARE_FLAGS(DialogButtons, DialogButton)

struct MessageBoxRequest {
    QString caption;
    QString text;
    DialogIcon icon = DialogIcon::None;
    DialogButtons buttons = DialogButton::Ok;
    DialogButton defaultButton = DialogButton::None;  // None: see defaultButtonOf()
};

// The button Enter presses in a message box: `defaultButton` when it is one of
// `buttons`, otherwise the first of them in the order OK, Yes, Retry, Abort, No,
// Cancel, Ignore, so that a question's default is its affirmative answer.
DialogButton defaultButtonOf(DialogButtons buttons, DialogButton defaultButton = DialogButton::None);
inline DialogButton defaultButtonOf(const MessageBoxRequest &request)
{
    return defaultButtonOf(request.buttons, request.defaultButton);
}

struct FileDialogRequest {
    QString caption;
    QString folder;    // where the dialog starts
    QString fileName;  // proposed name (save) or selection (open)
    QString filter;    // Qt filter text, e.g. "Zip files (*.zip);;All files (*)"
    QString defaultSuffix;       // added to a typed name without one, e.g. "zip"
    bool fileMustExist = true;   // open: false lets a new name in an existing folder through
    bool showHidden = false;     // list hidden files too
};

// Every modal dialog of the program goes through this service: message boxes, file
// and folder dialogs, input boxes and the program's own modal dialogs. Production
// shows Qt dialogs; tests install a scripted double that records and answers them.
class DialogService {
public:
    virtual ~DialogService() = default;

    virtual DialogButton message(QWidget *parent, const MessageBoxRequest &request) = 0;
    // Empty when cancelled.
    virtual QString openFile(QWidget *parent, const FileDialogRequest &request) = 0;
    virtual QStringList openFiles(QWidget *parent, const FileDialogRequest &request) = 0;
    virtual QString saveFile(QWidget *parent, const FileDialogRequest &request) = 0;
    virtual QString chooseFolder(QWidget *parent, const QString &caption, const QString &startFolder) = 0;
    // nullopt when cancelled. `password` hides what is typed.
    virtual std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &label,
                                             const QString &initial, bool password = false) = 0;
    // Shows one of the program's own dialogs modally and returns its result code
    // (QDialog::Accepted or QDialog::Rejected, or the code given to done()).
    virtual int runModal(QDialog &dialog) = 0;

    // Whether message boxes can be shown at all. A service that answers them itself
    // always can; one that needs windows says whether there can be any.
    virtual bool canShowMessageBoxes() const { return true; }

    // The message box every subsystem means by "a plain message": the application's
    // title as caption, one OK button, no icon.
    void plainMessage(QWidget *parent, const QString &text);
};

// The service in use. Defaults to the Qt one; tests replace it. The service is not
// owned by this registry.
DialogService &dialogs();
void setDialogService(DialogService *service);  // nullptr restores the Qt service

// The application's error reporter: shows an error text in a message box.
void reportError(QWidget *parent, const QString &text);

// Widens `box` so that its window title is not cut by the title bar.
void KeepTitleWhole(QMessageBox &box);

}  // namespace qvzip

Q_DECLARE_OPERATORS_FOR_FLAGS(qvzip::DialogButtons)
