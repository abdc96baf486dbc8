#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvzip::engine {

// A few threads that run tasks in submission order. The submitting thread
// waits on a task's own completion flag, so results are consumed in order
// whatever order they finish in.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // The task must not throw; done is set (under the pool's lock) when it ran.
    void submit(std::function<void()> task, bool *done);
    void wait(const bool *done);

    static unsigned defaultThreads();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_taskReady;
    std::condition_variable m_taskDone;
    std::deque<std::pair<std::function<void()>, bool *>> m_tasks;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    const bool *m_awaited = nullptr;  // the flag the submitting thread sleeps on
};

} // namespace qvzip::engine
