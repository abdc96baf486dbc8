#pragma once

// What the window tests share: a private home for the settings and data a test writes,
// a window on screen and active so that keys and focus changes reach it, and the
// usual ways a user fills a field or ticks a box.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace qvzip::test {

// Points the user's settings and data folders into `home`; before the first settings
// object or data folder look-up of the process.
inline void UsePrivateHome(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
}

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
