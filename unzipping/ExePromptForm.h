#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace qvzip {

// "Select An Exe File To Run": lets the user pick the installation program when an
// archive holds several programs and none of them is a setup program.
class TfrmExePrompt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExePrompt(QWidget *parent = nullptr);
    TfrmExePrompt(const TfrmExePrompt &) = delete;
    TfrmExePrompt &operator=(const TfrmExePrompt &) = delete;

    void setCandidates(const QStringList &programs);

    // The chosen line; empty unless the dialog was left with OK.
    QString SelectedExe;

    QLabel *Label1 = nullptr;
    QListWidget *lstExes = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void btnOkClick();
    void btnCancelClick();
};

}  // namespace qvzip
