#pragma once

#include "ProgressObserver.h"
#include "ZipConstants.h"

namespace qvzip::engine {

// Turns byte counts into one bytesDone report per full 32 KiB step; flush()
// reports the remainder at the end of an item. Remembers a cancel answer.
class ProgressStepper {
public:
    explicit ProgressStepper(ProgressObserver &observer) : m_observer(observer) {}

    bool add(uint64_t bytes)
    {
        m_pending += bytes;
        while (!m_cancelled && m_pending >= zip::ProgressStep) {
            m_pending -= zip::ProgressStep;
            m_cancelled = !m_observer.bytesDone(zip::ProgressStep);
        }
        return !m_cancelled;
    }
    bool flush()
    {
        if (!m_cancelled && m_pending > 0)
            m_cancelled = !m_observer.bytesDone(m_pending);
        m_pending = 0;
        return !m_cancelled;
    }
    // Forgets an unreported remainder (an item that failed half way).
    void drop() { m_pending = 0; }
    bool cancelled() const { return m_cancelled; }
    void cancel() { m_cancelled = true; }

private:
    ProgressObserver &m_observer;
    uint64_t m_pending = 0;
    bool m_cancelled = false;
};

} // namespace qvzip::engine
