// The unzipping wizard by keyboard: which control a page starts in, which button
// Enter presses, and a Tab order that stays inside the panel and visits only what
// can be used. The panel lives in a plain window, not a dialog, so nothing of this
// comes from Qt by itself.

#include "qvfkunzipctl.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeView>

namespace qvzip {

void TQVFKunzip::setUpKeyboard()
{
    // The link stays a mouse target: a label in the Tab order is a stop that shows nothing.
    lblMoreLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lblMoreLink->setFocusPolicy(Qt::NoFocus);

    // Each page's controls from top to bottom, then the strip from left to right.
    const QList<QWidget *> order = {lvContents,       txtDestFolder,  btnBrowseDestFolder, optAllFiles,
                                    optSelectedFiles, chkOverwrite,   chkUseFolderNames,   btnCancel,
                                    btnOpenZipFolder, btnInstall,     btnUnzipToFolder,    btnBack,
                                    btnNext,          btnClose};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Enter is the panel's: a focused push button takes it, otherwise the page's
    // default does (keyPressEvent). Qt's own automatic defaults belong to dialogs.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now))
            updateDefaultButton();
    });
}

QWidget *TQVFKunzip::stepFirstField() const
{
    switch (m_currentStep) {
    case 1: return lvContents;
    case 2: return txtDestFolder;
    case 3: return btnCancel;
    case 4: return btnOpenZipFolder;
    default: return nullptr;
    }
}

QAbstractButton *TQVFKunzip::stepDefaultButton() const
{
    switch (m_currentStep) {
    case 1:
        // The page's main action; Install only where there is nothing else to do.
        return btnUnzipToFolder->isEnabled() || !btnInstall->isEnabled() ? btnUnzipToFolder : btnInstall;
    case 2: return btnNext;  // "Un-Zip It!"
    case 3: return btnCancel;
    case 4: return btnOpenZipFolder;
    default: return nullptr;
    }
}

void TQVFKunzip::focusStepField()
{
    if (QWidget *field = stepFirstField(); field && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
    updateDefaultButton();
}

QAbstractButton *TQVFKunzip::enterButton() const
{
    // A focused button is pressed by Enter as a dialog's would be; check boxes and
    // radio buttons leave Enter to the page.
    QWidget *focus = focusWidget();
    if (auto *button = qobject_cast<QAbstractButton *>(focus);
        button && (qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
        return button;
    return stepDefaultButton();
}

void TQVFKunzip::updateDefaultButton()
{
    QAbstractButton *chosen = enterButton();
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->window() == window())  // a dialog of the panel keeps its own default
            button->setDefault(button == chosen);
    }
}

void TQVFKunzip::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        TBox::keyPressEvent(event);
        return;
    }
    QAbstractButton *button = enterButton();
    if (button && button->isVisible() && button->isEnabled())
        button->click();
    event->accept();
}

bool TQVFKunzip::focusNextPrevChild(bool next)
{
    // Around the panel only: the window's other widgets lie under it or are hidden.
    // A panel being hidden hands the focus on to the window.
    QWidget *from = focusWidget();
    if (!isVisible() || !from || !isAncestorOf(from))
        return TBox::focusNextPrevChild(next);
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void TQVFKunzip::showEvent(QShowEvent *event)
{
    TBox::showEvent(event);
    QWidget *focus = focusWidget();
    if (!focus || !focus->isVisible() || !focus->isEnabled())
        focusStepField();
}

}  // namespace qvzip
