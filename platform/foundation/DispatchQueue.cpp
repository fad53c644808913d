#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/ProcessEnding.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

class MainQueue final : public DispatchQueue {
public:
    MainQueue()
        : DispatchQueue("main")
    {
    }
    void async(Task task) override { RunLoop::main().post(std::move(task)); }
    void after(Clock::Duration delay, Task task) override { RunLoop::main().postAfter(delay, std::move(task)); }
    bool isCurrent() const override { return RunLoop::isMainThread(); }
};

// The worker side of a queue: shared by the queue object and its threads so
// that the threads can finish posted work after the last queue reference goes.
struct WorkerState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<DispatchQueue::Task> ready;
    std::multimap<Clock::Instant, DispatchQueue::Task> delayed;
    int threads = 1;
    // The serial queue this worker serves, for `current()`; set once before any work is posted.
    std::weak_ptr<DispatchQueue> queue;
    int running = 0;
    int counted = 0; // our share of Activity: work that can make progress now
    bool closing = false;
    // The global pool's work may be abandoned: once the process is ending it
    // drops what waits and what is posted later.
    bool abandonedAtEnding = false;

    // Called with `mutex` held after any change of ready or running.
    void recount()
    {
        int target = std::min(static_cast<int>(ready.size()) + running, threads);
        Activity::add(target - counted);
        counted = target;
    }

    // Called with `mutex` held after any change of delayed (and after recount):
    // a virtual clock learns our next deadline, and counts us as due from the
    // moment it passes until the worker has moved the work to `ready`.
    void publishDeadline()
    {
        if (auto* clock = dynamic_cast<VirtualClock*>(&Clock::current())) {
            std::optional<Clock::Instant> next;
            if (!delayed.empty())
                next = delayed.begin()->first;
            clock->setDeadline(this, next);
        }
    }
};

thread_local const WorkerState* t_currentQueue = nullptr;

void workerLoop(std::shared_ptr<WorkerState> state)
{
    t_currentQueue = state.get();
    std::unique_lock lock(state->mutex);
    for (;;) {
        // Held, not borrowed: a test may uninstall its clock while this worker waits on it.
        auto clock = Clock::currentShared();
        auto now = clock->now();
        bool moved = false;
        while (!state->delayed.empty() && state->delayed.begin()->first <= now) {
            state->ready.push_back(std::move(state->delayed.begin()->second));
            state->delayed.erase(state->delayed.begin());
            moved = true;
        }
        if (moved) {
            state->recount();
            state->publishDeadline();
        }
        if (state->abandonedAtEnding && ProcessEnding::hasBegun()
            && (!state->ready.empty() || !state->delayed.empty())) {
            // Let go outside the lock: what a task holds may post again as it goes.
            auto ready = std::move(state->ready);
            auto delayed = std::move(state->delayed);
            state->ready.clear();
            state->delayed.clear();
            state->recount();
            state->publishDeadline();
            lock.unlock();
            ready.clear();
            delayed.clear();
            lock.lock();
            continue;
        }
        if (!state->ready.empty()) {
            auto task = std::move(state->ready.front());
            state->ready.pop_front();
            ++state->running;
            state->recount();
            lock.unlock();
            Activity::enterThread();
            task();
            task = nullptr; // captured objects die on this queue, before it counts as idle
            Activity::leaveThread();
            lock.lock();
            --state->running;
            state->recount();
            continue;
        }
        if (state->closing && state->delayed.empty())
            return;
        if (!state->delayed.empty())
            clock->waitUntil(lock, state->cv, state->delayed.begin()->first);
        else
            state->cv.wait(lock);
    }
}

class WorkerQueue final : public DispatchQueue {
public:
    WorkerQueue(std::string label, int threads, bool abandonedAtEnding = false)
        : DispatchQueue(std::move(label))
        , m_state(std::make_shared<WorkerState>())
    {
        m_state->threads = threads;
        m_state->abandonedAtEnding = abandonedAtEnding;
        for (int i = 0; i < threads; ++i)
            std::thread(workerLoop, m_state).detach();
    }

    ~WorkerQueue() override
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->closing = true;
        }
        m_state->cv.notify_all();
    }

    void async(Task task) override
    {
        if (m_state->abandonedAtEnding && ProcessEnding::hasBegun())
            return;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->ready.push_back(std::move(task));
            m_state->recount();
        }
        m_state->cv.notify_one();
    }

    void after(Clock::Duration delay, Task task) override
    {
        if (m_state->abandonedAtEnding && ProcessEnding::hasBegun())
            return;
        auto deadline = Clock::current().now() + delay;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->delayed.emplace(deadline, std::move(task));
            m_state->publishDeadline();
        }
        m_state->cv.notify_all();
    }

    bool isCurrent() const override { return t_currentQueue == m_state.get(); }

    // Lets go of what waits at once, so that whoever waits for it in `sync`
    // is answered now, not when a worker is next free to look.
    void dropWaiting()
    {
        std::deque<Task> ready;
        std::multimap<Clock::Instant, Task> delayed;
        {
            std::lock_guard lock(m_state->mutex);
            ready = std::move(m_state->ready);
            delayed = std::move(m_state->delayed);
            m_state->ready.clear();
            m_state->delayed.clear();
            m_state->recount();
            m_state->publishDeadline();
        }
        m_state->cv.notify_all();
    }

    void setServedQueue(const std::shared_ptr<DispatchQueue>& queue) { m_state->queue = queue; }

private:
    std::shared_ptr<WorkerState> m_state;
};

}

// The shared queues are never destroyed: a detached thread (a desktop
// hand-off waiting for its program, a buffer pool filling up) may still post
// to them while the process exits.
std::shared_ptr<DispatchQueue> DispatchQueue::main()
{
    static const auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

namespace {
// Set once the global queue is made: the ending reaches it without making one.
std::atomic<WorkerQueue*> s_global { nullptr };
}

std::shared_ptr<DispatchQueue> DispatchQueue::global()
{
    static const auto* queue = [] {
        auto made = std::make_shared<WorkerQueue>("global", 4, true);
        s_global.store(made.get());
        return new std::shared_ptr<DispatchQueue>(std::move(made));
    }();
    return *queue;
}

void DispatchQueue::endingBegan()
{
    if (auto* global = s_global.load())
        global->dropWaiting();
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label)
{
    auto queue = std::make_shared<WorkerQueue>(std::move(label), 1);
    queue->setServedQueue(queue);
    return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::current()
{
    if (RunLoop::isMainThread())
        return main();
    if (t_currentQueue && t_currentQueue->threads == 1)
        return t_currentQueue->queue.lock();
    return nullptr;
}

namespace {

// Answers whoever waits in `sync`: whether the queue ran the task, or let it
// go unrun (the global queue once the ending has begun), which the last
// copy of the posted task tells as it goes.
struct SyncAnswer {
    std::promise<bool> promise;
    bool answered = false;
    void answer(bool ran)
    {
        if (answered)
            return;
        answered = true;
        promise.set_value(ran);
    }
    ~SyncAnswer() { answer(false); }
};

}

void DispatchQueue::sync(const Task& task)
{
    if (isCurrent()) {
        task();
        return;
    }
    auto answer = std::make_shared<SyncAnswer>();
    auto ran = answer->promise.get_future();
    async([answer, &task] {
        task();
        answer->answer(true);
    });
    answer.reset();
    if (!ran.get())
        task();
}
