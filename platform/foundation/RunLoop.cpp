/*
 * Keeps one shared State: a queue of posted tasks and a deadline-ordered map of timers, both
 * guarded by one mutex and a condition variable that every producer notifies. post and postAt add
 * work under the lock from any thread. runOnce, called directly or from run, drains tasks and due
 * timers outside the lock, so a task may post, schedule or cancel without deadlocking. It then
 * waits through the current clock until the earlier of its wait limit and the next deadline.
 */
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>

// state() returns a single static, so one State serves every RunLoop. deadlines maps each pending
// timer's id back to its key in timers, so cancel can erase it by id alone.
struct RunLoop::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<Task> tasks;
    // Keyed by (deadline, id): ids grow, so equal deadlines run in order of scheduling.
    std::map<std::pair<Clock::Instant, TimerId>, Task> timers;
    std::unordered_map<TimerId, Clock::Instant> deadlines;
    TimerId nextId = 1;
    bool stopped = false;
    // The default thread id means no thread is bound, which is what isBound checks.
    std::atomic<std::thread::id> mainThread {};
};

// Never destroyed, as the shared queues that post to it.
RunLoop& RunLoop::main()
{
    static auto* loop = new RunLoop;
    return *loop;
}

// Never destroyed either: queue threads may still post while the process ends.
RunLoop::State& RunLoop::state() const
{
    static auto* s = new State;
    return *s;
}

void RunLoop::bindToCurrentThread()
{
    state().mainThread.store(std::this_thread::get_id());
}

bool RunLoop::isBound() const
{
    return state().mainThread.load() != std::thread::id {};
}

bool RunLoop::isMainThread()
{
    return main().state().mainThread.load() == std::this_thread::get_id();
}

void RunLoop::post(Task task)
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.tasks.push_back(std::move(task));
    }
    s.cv.notify_all();
}

RunLoop::TimerId RunLoop::postAt(Clock::Instant deadline, Task task)
{
    auto& s = state();
    TimerId id;
    {
        std::lock_guard lock(s.mutex);
        // Ids start at 1 and only grow under the lock, so no two pending timers share a key.
        id = s.nextId++;
        s.timers.emplace(std::make_pair(deadline, id), std::move(task));
        s.deadlines.emplace(id, deadline);
    }
    // Wakes a runOnce that is waiting, so it drains again instead of sleeping until its old
    // deadline.
    s.cv.notify_all();
    return id;
}

RunLoop::TimerId RunLoop::postAfter(Clock::Duration delay, Task task)
{
    return postAt(Clock::current().now() + delay, std::move(task));
}

void RunLoop::cancel(TimerId id)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An id that already ran or was already cancelled has no entry in deadlines, so cancelling it
    // does nothing.
    auto it = s.deadlines.find(id);
    if (it == s.deadlines.end())
        return;
    s.timers.erase({ it->second, id });
    s.deadlines.erase(it);
}

void RunLoop::stop()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.stopped = true;
    }
    s.cv.notify_all();
}

void RunLoop::run()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Cleared first so that a stop from an earlier run does not end this one. A later stop is
        // seen after one pass of at most 100 ms, or sooner, because stop also notifies the
        // condition variable the wait uses.
        s.stopped = false;
    }
    for (;;) {
        {
            std::lock_guard lock(s.mutex);
            if (s.stopped)
                return;
        }
        runOnce(std::chrono::milliseconds(100));
    }
}

bool RunLoop::hasReadyWork() const
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.tasks.empty())
        return true;
    return !s.timers.empty() && s.timers.begin()->first.first <= Clock::current().now();
}

std::optional<Clock::Instant> RunLoop::nextTimerDeadline() const
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.timers.empty())
        return std::nullopt;
    return s.timers.begin()->first.first;
}

bool RunLoop::runOnce(Clock::Duration maxWait)
{
    auto& s = state();
    auto& clock = Clock::current();
    bool ran = false;
    auto drain = [&] {
        std::deque<Task> batch;
        {
            std::lock_guard lock(s.mutex);
            // Swapping the queue out means that tasks posted while this batch runs wait for the
            // next drain rather than extending this one.
            batch.swap(s.tasks);
        }
        for (auto& task : batch) {
            task();
            ran = true;
        }
        // Due timers one at a time: a timer may cancel or schedule others.
        for (;;) {
            Task task;
            {
                std::lock_guard lock(s.mutex);
                if (s.timers.empty() || s.timers.begin()->first.first > clock.now())
                    break;
                auto it = s.timers.begin();
                task = std::move(it->second);
                s.deadlines.erase(it->first.second);
                s.timers.erase(it);
            }
            task();
            ran = true;
        }
    };
    drain();
    if (ran || maxWait <= Clock::Duration::zero())
        return ran;

    {
        std::unique_lock lock(s.mutex);
        auto deadline = clock.now() + maxWait;
        // Example: with maxWait 100 ms and a timer due in 30 ms, the wait ends at 30 ms and the
        // timer runs in the second drain.
        if (!s.timers.empty() && s.timers.begin()->first.first < deadline)
            deadline = s.timers.begin()->first.first;
        if (s.tasks.empty() && !s.stopped && clock.now() < deadline)
            clock.waitUntil(lock, s.cv, deadline);
    }
    drain();
    return ran;
}
