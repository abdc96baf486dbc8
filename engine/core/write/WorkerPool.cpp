/*
 * Runs queued tasks on a fixed set of threads, with one mutex guarding the queue, the stop flag
 * and the completion flags. submit() pairs a task with the caller's bool; a worker runs the task
 * outside the lock, then sets that bool under it, which ends a wait() on it. The bool must outlive
 * its task, because the worker writes through the pointer.
 */
#include "WorkerPool.h"

#include <algorithm>

namespace qvzip::engine {

WorkerPool::WorkerPool(unsigned threads)
{
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_taskReady.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

unsigned WorkerPool::defaultThreads()
{
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 1 here; 16
    // becomes 4.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void WorkerPool::submit(std::function<void()> task, bool *done)
{
    {
        std::lock_guard lock(m_mutex);
        *done = false;
        m_tasks.emplace_back(std::move(task), done);
    }
    m_taskReady.notify_one();
}

void WorkerPool::wait(const bool *done)
{
    std::unique_lock lock(m_mutex);
    // There is room for one awaited flag, so one thread at a time may wait.
    m_awaited = done;
    m_taskDone.wait(lock, [&] { return *done; });
    m_awaited = nullptr;
}

void WorkerPool::work()
{
    for (;;) {
        std::pair<std::function<void()>, bool *> task;
        {
            std::unique_lock lock(m_mutex);
            m_taskReady.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
            // Stopping alone does not end a worker: tasks still queued at destruction run first.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task.first();
        bool awaited = false;
        {
            std::lock_guard lock(m_mutex);
            *task.second = true;
            awaited = task.second == m_awaited;
        }
        // Only the task being waited for wakes the waiter; the others are
        // found done when their turn comes.
        if (awaited)
            m_taskDone.notify_all();
    }
}

} // namespace qvzip::engine
