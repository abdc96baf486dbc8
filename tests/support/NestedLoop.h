#pragma once

// What a modal box does to the code that opened it, for the network clients' tests: an
// event loop of its own, and an action that runs just as a chosen event arrives.

#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace qvzip::testing {

// Runs `action` when the object it filters first gets an event of `type`, before the
// event is delivered.
class OnceOnEvent : public QObject {
public:
    OnceOnEvent(QEvent::Type type, std::function<void()> action) : m_type(type), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type && m_action)
            std::exchange(m_action, nullptr)();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_action;
};

// What a modal box does to its caller: an event loop of its own, here for `ms`
// milliseconds or until `until` holds.
inline void RunNestedLoop(int ms, const std::function<bool()> &until = {})
{
    QEventLoop loop;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    stop.start(ms);
    QTimer poll;
    if (until) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (until())
                loop.quit();
        });
        poll.start(5);
    }
    loop.exec();
}

}  // namespace qvzip::testing
