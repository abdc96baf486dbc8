/*
 * Wraps a read-only text box and an OK button in a small modal window, which one static call fills
 * with the given lines, one per row, and runs.
 */
#include "FKErrorsForm.h"

#include "DialogService.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvzip {

TfrmFKErrors::TfrmFKErrors(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmFKErrors"));
    setWindowTitle(QStringLiteral("Errors"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(440, 275);

    memoErrors = new QPlainTextEdit(this);
    memoErrors->setObjectName(QStringLiteral("memoErrors"));
    memoErrors->setReadOnly(true);
    memoErrors->setMinimumSize(425, 223);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // With the read-only box refusing typed text, Enter is left to OK, which closes the dialog as
    // accepted.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(memoErrors, 1);
    layout->addLayout(buttons);
}

void TfrmFKErrors::showErrors(QWidget *parent, const QStringList &lines)
{
    // The dialog lives on the stack and owns its widgets as children, so all of them are gone on
    // return.
    TfrmFKErrors dialog(parent);
    dialog.memoErrors->setPlainText(lines.join(QLatin1Char('\n')));
    dialogs().runModal(dialog);
}

}  // namespace qvzip
