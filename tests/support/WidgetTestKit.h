#pragma once

// What the window tests share: a private home for the settings and data a test writes,
// a window on screen and active so that keys and focus changes reach it, and the
// usual ways a user fills a field or ticks a box.

#include "PrivateHome.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace qvzip::test {

inline bool ShowActive(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

inline void ClickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Replaces the field's text by typing, as a user would.
inline void TypeInto(QLineEdit *field, const QString &text)
{
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// A widget by its object name, for comparing focus and Tab stops.
inline QString WidgetName(const QWidget *w)
{
    return w ? w->objectName() : QStringLiteral("(none)");
}

inline QString FocusName()
{
    return WidgetName(QApplication::focusWidget());
}

// Tab (or Backtab) from the focus until it comes back, naming each stop; a stop that
// cannot be used is marked, and a walk that never returns ends in "(no cycle)".
inline QStringList TabStops(Qt::Key key = Qt::Key_Tab)
{
    QStringList stops;
    QWidget *start = QApplication::focusWidget();
    QWidget *w = start;
    for (int i = 0; i < 40 && w; ++i) {
        stops << WidgetName(w);
        if (!w->isVisible() || !w->isEnabled())
            stops.last() += QStringLiteral(" (hidden or disabled!)");
        QTest::keyClick(w, key);
        w = QApplication::focusWidget();
        if (w == start)
            return stops;
    }
    stops << QStringLiteral("(no cycle)");
    return stops;
}

// The stops Backtab meets from the same start as a Tab walk that met `tabStops`.
inline QStringList BacktabStops(const QStringList &tabStops)
{
    QStringList back = tabStops.mid(1);
    std::reverse(back.begin(), back.end());
    back.prepend(tabStops.value(0));
    return back;
}

// The push buttons under `root` drawn as the default, by name; empty when none is.
inline QString DefaultPushButton(const QWidget &root)
{
    QStringList names;
    for (QPushButton *b : root.findChildren<QPushButton *>()) {
        if (b->isDefault())
            names << b->objectName();
    }
    return names.join(QLatin1Char(','));
}

// The main of a window test: a private home, the application named as the program
// names itself, and the run.
template <typename Test>
int RunWidgetTest(int argc, char **argv)
{
    QTemporaryDir home;
    UsePrivateHome(home);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvane Free Fardelkit"));
    QApplication::setOrganizationName(QStringLiteral("Quorvane Software"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace qvzip::test

#define QVZIP_WIDGET_TEST_MAIN(Test) \
    int main(int argc, char **argv) { return qvzip::test::RunWidgetTest<Test>(argc, argv); }
