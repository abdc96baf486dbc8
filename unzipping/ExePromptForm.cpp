#include "ExePromptForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qvzip {

TfrmExePrompt::TfrmExePrompt(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmExePrompt"));
    setWindowTitle(QStringLiteral("Select a Program to Run"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    resize(356, 261);

    Label1 = new QLabel(QStringLiteral("This Zip file contains several programs. Please choose the one to run as "
                                       "the installation program."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);

    lstExes = new QListWidget(this);
    lstExes->setObjectName(QStringLiteral("lstExes"));
    lstExes->setSelectionMode(QAbstractItemView::SingleSelection);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setEnabled(false);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    // Selection changes come from the mouse and the keyboard alike.
    connect(lstExes, &QListWidget::itemSelectionChanged, this,
            [this] { btnOk->setEnabled(!lstExes->selectedItems().isEmpty()); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lstExes, 1);
    layout->addLayout(buttons);
}

void TfrmExePrompt::setCandidates(const QStringList &programs)
{
    lstExes->clear();
    lstExes->addItems(programs);
    // The new lines start unselected, so OK is switched off here without relying on a signal from
    // the list.
    btnOk->setEnabled(false);
}

void TfrmExePrompt::btnOkClick()
{
    const auto selected = lstExes->selectedItems();
    if (selected.isEmpty())
        return;
    // Stored before accept(), which emits the dialog's finishing signals, so a slot connected to
    // them already sees the choice.
    SelectedExe = selected.first()->text();
    accept();
}

void TfrmExePrompt::btnCancelClick()
{
    // Drops a choice left from an earlier showing, again before the finishing signals go out.
    SelectedExe.clear();
    reject();
}

}  // namespace qvzip
