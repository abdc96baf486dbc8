/*
 * Runs a callback when a single-shot QTimer expires; starting it while it runs begins the wait
 * afresh.
 */
#include "StepTimer.h"

#include <QObject>
#include <QTimer>

#include <utility>

namespace qvzip::net {

StepTimer::StepTimer(std::function<void()> onTimeout) : m_timer(new QTimer())
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, std::move(onTimeout));
}

StepTimer::~StepTimer()
{
    m_timer->stop();
    // The QTimer outlives this object briefly, and must not reach the callback then.
    m_timer->disconnect();
    m_timer->deleteLater();
}

void StepTimer::start(int milliseconds) { m_timer->start(milliseconds); }

void StepTimer::stop() { m_timer->stop(); }

}  // namespace qvzip::net
