#pragma once

#include "DialogService.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

namespace qvzip::test {

// A DialogService for tests: records every dialog shown and answers it from a script,
// so no test ever blocks on a modal dialog. Unscripted dialogs get a harmless answer:
// a message box its default button, a file or folder dialog "cancelled", an input box
// "cancelled" and a program dialog "rejected".
class ScriptedDialogService final : public DialogService {
public:
    enum class Kind { Message, OpenFile, OpenFiles, SaveFile, ChooseFolder, InputText, Modal };

    struct Shown {
        Kind kind = Kind::Message;
        QString caption;
        QString text;        // message text, input label, or the dialog's objectName for Modal
        DialogIcon icon = DialogIcon::None;
        DialogButtons buttons;
        QString folder;      // file and folder dialogs: where they started
        QString dialogClass; // Modal: the dialog's class name
        FileDialogRequest file; // file dialogs: the whole request
        DialogButton defaultButton = DialogButton::None;  // message boxes
        // The button Enter would press in the real message box.
        DialogButton enterButton() const { return defaultButtonOf(buttons, defaultButton); }
    };

    // An answer: for a message box the button; for file dialogs the paths; for an
    // input box the text (or cancel); for a program dialog a function that may work
    // its controls and returns the result code.
    struct Answer {
        DialogButton button = DialogButton::None;
        QStringList paths;
        std::optional<QString> text;
        std::function<int(QDialog &)> modal;
    };

    ScriptedDialogService();   // installs itself
    ~ScriptedDialogService() override;  // restores the Qt service

    // Answers are used in the order given, one per dialog shown.
    void answerButton(DialogButton button) { m_answers.push_back({button, {}, {}, {}}); }
    void answerPaths(const QStringList &paths) { m_answers.push_back({DialogButton::None, paths, {}, {}}); }
    void answerText(const std::optional<QString> &text) { m_answers.push_back({DialogButton::None, {}, text, {}}); }
    void answerModal(std::function<int(QDialog &)> handler) { m_answers.push_back({DialogButton::None, {}, {}, std::move(handler)}); }

    const std::vector<Shown> &shown() const { return m_shown; }
    int count(Kind kind) const;
    QStringList messageTexts() const;
    void clear() { m_shown.clear(); m_answers.clear(); }
    int pendingAnswers() const { return int(m_answers.size()); }

    DialogButton message(QWidget *parent, const MessageBoxRequest &request) override;
    QString openFile(QWidget *parent, const FileDialogRequest &request) override;
    QStringList openFiles(QWidget *parent, const FileDialogRequest &request) override;
    QString saveFile(QWidget *parent, const FileDialogRequest &request) override;
    QString chooseFolder(QWidget *parent, const QString &caption, const QString &startFolder) override;
    std::optional<QString> inputText(QWidget *parent, const QString &caption, const QString &label,
                                     const QString &initial, bool password) override;
    int runModal(QDialog &dialog) override;
    // Boxes are recorded and answered here, with or without a widget application.
    bool canShowMessageBoxes() const override { return true; }

private:
    std::optional<Answer> next();

    std::vector<Shown> m_shown;
    std::deque<Answer> m_answers;
};

}  // namespace qvzip::test
