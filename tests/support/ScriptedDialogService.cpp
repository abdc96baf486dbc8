/*
 * Answers dialogs from a queue without showing them. Each call first records what was asked and
 * then takes the front answer through next(). All kinds of dialog share the one queue, so an
 * answer goes to the next dialog whatever its kind; one that does not fit is still used up, and
 * the dialog gets its default result.
 */
#include "ScriptedDialogService.h"

namespace qvzip::test {

ScriptedDialogService::ScriptedDialogService()
{
    setDialogService(this);
}

ScriptedDialogService::~ScriptedDialogService()
{
    setDialogService(nullptr);
}

int ScriptedDialogService::count(Kind kind) const
{
    int n = 0;
    for (const auto &s : m_shown)
        n += s.kind == kind ? 1 : 0;
    return n;
}

QStringList ScriptedDialogService::messageTexts() const
{
    QStringList texts;
    for (const auto &s : m_shown) {
        if (s.kind == Kind::Message)
            texts << s.text;
    }
    return texts;
}

// nullopt means the script has run out, which differs from an answer whose fields are empty.
std::optional<ScriptedDialogService::Answer> ScriptedDialogService::next()
{
    if (m_answers.empty())
        return std::nullopt;
    Answer a = std::move(m_answers.front());
    m_answers.pop_front();
    return a;
}

DialogButton ScriptedDialogService::message(QWidget *, const MessageBoxRequest &request)
{
    // Filled by position, so the order must follow the fields of Shown; the three empty braces are
    // folder, dialogClass and file.
    m_shown.push_back({Kind::Message, request.caption, request.text, request.icon, request.buttons, {}, {}, {},
                       request.defaultButton});
    if (auto a = next(); a && a->button != DialogButton::None)
        return a->button;
    if (request.defaultButton != DialogButton::None)
        return request.defaultButton;
    // Without a default button the first one offered in this order wins: Yes and No give Yes,
    // Retry and Cancel give Cancel.
    for (auto b : {DialogButton::Ok, DialogButton::Yes, DialogButton::No, DialogButton::Cancel, DialogButton::Abort,
                   DialogButton::Retry, DialogButton::Ignore}) {
        if (request.buttons.testFlag(b))
            return b;
    }
    return DialogButton::Ok;
}

QString ScriptedDialogService::openFile(QWidget *, const FileDialogRequest &request)
{
    m_shown.push_back({Kind::OpenFile, request.caption, {}, DialogIcon::None, {}, request.folder, {}, request, {}});
    auto a = next();
    // Just the first path counts; an empty list reads as cancelled.
    return a && !a->paths.isEmpty() ? a->paths.first() : QString();
}

QStringList ScriptedDialogService::openFiles(QWidget *, const FileDialogRequest &request)
{
    m_shown.push_back({Kind::OpenFiles, request.caption, {}, DialogIcon::None, {}, request.folder, {}, request, {}});
    auto a = next();
    return a ? a->paths : QStringList();
}

QString ScriptedDialogService::saveFile(QWidget *, const FileDialogRequest &request)
{
    m_shown.push_back({Kind::SaveFile, request.caption, {}, DialogIcon::None, {}, request.folder, {}, request, {}});
    auto a = next();
    return a && !a->paths.isEmpty() ? a->paths.first() : QString();
}

QString ScriptedDialogService::chooseFolder(QWidget *, const QString &caption, const QString &startFolder)
{
    m_shown.push_back({Kind::ChooseFolder, caption, {}, DialogIcon::None, {}, startFolder, {}, {}, {}});
    auto a = next();
    return a && !a->paths.isEmpty() ? a->paths.first() : QString();
}

std::optional<QString> ScriptedDialogService::inputText(QWidget *, const QString &caption, const QString &label,
                                                        const QString &, bool)
{
    m_shown.push_back({Kind::InputText, caption, label, DialogIcon::None, {}, {}, {}, {}, {}});
    auto a = next();
    // A scripted empty string accepts the box with empty text, while a scripted nullopt cancels
    // it.
    return a ? a->text : std::nullopt;
}

int ScriptedDialogService::runModal(QDialog &dialog)
{
    m_shown.push_back({Kind::Modal, dialog.windowTitle(), dialog.objectName(), DialogIcon::None, {}, {},
                       QString::fromLatin1(dialog.metaObject()->className()), {}, {}});
    // The answer has left the queue before its handler runs, so dialogs opened from inside the
    // handler take the answers that follow it.
    if (auto a = next(); a && a->modal)
        return a->modal(dialog);
    return QDialog::Rejected;
}

}  // namespace qvzip::test
