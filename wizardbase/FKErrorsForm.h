#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace qvzip {

// "Errors": the messages collected during a wizard run, one per line, in the order
// they arrived.
class TfrmFKErrors : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFKErrors(QWidget *parent = nullptr);

    // Creates the dialog with the lines, shows it modally through the dialog service
    // and releases it.
    static void showErrors(QWidget *parent, const QStringList &lines);

    QPlainTextEdit *memoErrors = nullptr;
    QPushButton *btnOK = nullptr;
};

}  // namespace qvzip
