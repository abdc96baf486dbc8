/*
 * Pushes a wait cursor on Qt's override stack and pops it again just when the constructor pushed
 * one, so nested objects stay balanced.
 */
#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace qvzip {

BusyCursor::BusyCursor()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_active = true;
    }
}

BusyCursor::~BusyCursor()
{
    if (m_active && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace qvzip
