/*
 * Splits one job into pieces shared by background threads and the calling thread. parallelFor
 * publishes the job under m_mutex and bumps m_generation, which wakes run() on each thread. work()
 * claims pieces one at a time under the lock but runs them unlocked. The caller waits on m_done
 * until every piece has completed, while m_jobMutex keeps a second job from overwriting the first.
 */
#include "platform/foundation/WorkerPool.h"

#include <algorithm>
#include <sched.h>

std::shared_ptr<WorkerPool> WorkerPool::create(int threadCount)
{
    return std::shared_ptr<WorkerPool>(new WorkerPool(std::max(1, threadCount)));
}

WorkerPool::WorkerPool(int threadCount)
{
    // Threads are numbered from 1 because the caller of parallelFor always works as worker 0.
    for (int i = 1; i < threadCount; ++i)
        m_threads.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void WorkerPool::parallelFor(int count, int maximumWorkers, const std::function<void(int, int)>& body)
{
    if (count <= 0)
        return;
    // Example: 100 pieces, maximumWorkers 8 and a 4-thread pool give 4 workers; a single worker
    // runs inline without touching the shared state.
    const int workers = std::clamp(std::min(maximumWorkers, count), 1, threadCount());
    if (workers == 1) {
        for (int i = 0; i < count; ++i)
            body(i, 0);
        return;
    }
    std::lock_guard job(m_jobMutex);
    {
        std::lock_guard lock(m_mutex);
        m_body = &body;
        m_count = count;
        m_next = 0;
        m_completed = 0;
        m_maximumWorkers = workers;
        ++m_generation;
    }
    m_wake.notify_all();
    work(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return m_completed == m_count; });
    m_body = nullptr;
    m_count = 0;
    m_next = 0;
    m_completed = 0;
}

void WorkerPool::run(int worker)
{
    unsigned seen = 0;
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        lock.unlock();
        work(worker);
        lock.lock();
    }
}

void WorkerPool::work(int worker)
{
    std::unique_lock lock(m_mutex);
    // Threads numbered at or above the job's limit leave at once, and so does a thread that wakes
    // after the job is cleared, because m_count is then 0.
    while (worker < m_maximumWorkers && m_next < m_count) {
        const int piece = m_next++;
        const auto* body = m_body;
        lock.unlock();
        (*body)(piece, worker);
        lock.lock();
        if (++m_completed == m_count)
            m_done.notify_all();
    }
}

int WorkerPool::usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}
