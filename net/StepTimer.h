#pragma once

#include <functional>

class QTimer;

namespace qvzip::net {

// The one-shot timer that bounds each step of a network client. A client may be
// deleted from inside its own time-out handler, that is from inside the timer's
// signal, so the QTimer is not deleted with the StepTimer: it is cut loose and left to
// the event loop.
class StepTimer {
public:
    explicit StepTimer(std::function<void()> onTimeout);
    ~StepTimer();
    StepTimer(const StepTimer &) = delete;
    StepTimer &operator=(const StepTimer &) = delete;

    void start(int milliseconds);
    void stop();

private:
    QTimer *m_timer;
};

}  // namespace qvzip::net
