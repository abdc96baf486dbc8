// The keyboard of the wizard panels: which field a step starts in, which button Enter
// presses, and a Tab order that stays inside the panel and visits only what can be
// used.

#include "Boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace qvzip {

void TBox::setUpPanelKeyboard(const QList<QWidget *> &order)
{
    // The link stays a mouse target: a label in the Tab order is a stop that shows nothing.
    if (lblMoreLink) {
        lblMoreLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        lblMoreLink->setFocusPolicy(Qt::NoFocus);
    }
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // Enter is the panel's: a focused push button takes it, otherwise the step's
    // default does (keyPressEvent). Qt's own automatic defaults belong to dialogs.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now))
            updateDefaultButton();
    });
}

void TBox::focusStepField()
{
    if (QWidget *field = stepFirstField(); field && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
    updateDefaultButton();
}

QAbstractButton *TBox::enterButton() const
{
    // A focused button is pressed by Enter as a dialog's would be; check boxes are
    // toggled by Space and leave Enter to the step.
    QWidget *focus = focusWidget();
    if (auto *button = qobject_cast<QAbstractButton *>(focus);
        button && (qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
        return button;
    return stepDefaultButton();
}

void TBox::updateDefaultButton()
{
    QAbstractButton *chosen = enterButton();
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->window() == window())  // a dialog of the panel keeps its own default
            button->setDefault(button == chosen);
    }
}

QAbstractButton *TBox::escapeButton() const
{
    // During a run the step's own button is its Cancel; otherwise Back, which on the
    // first step leaves the wizard.
    return isRunning() ? stepDefaultButton() : btnBack;
}

void TBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        QAbstractButton *button = escapeButton();
        if (button && button->isVisible() && button->isEnabled())
            button->click();
        event->accept();  // never on to the window, which would close
        return;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    QAbstractButton *button = enterButton();
    if (button && button->isVisible() && button->isEnabled())
        button->click();
    event->accept();
}

bool TBox::focusNextPrevChild(bool next)
{
    // Around the panel only: the window's other widgets lie under it or are hidden.
    // A panel being hidden hands the focus on to the window.
    QWidget *from = focusWidget();
    if (!isVisible() || !from || !isAncestorOf(from))
        return QWidget::focusNextPrevChild(next);
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void TBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *focus = focusWidget();
    if (!focus || !focus->isVisible() || !focus->isEnabled())
        focusStepField();
}

}  // namespace qvzip
