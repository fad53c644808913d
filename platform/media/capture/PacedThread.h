#pragma once
// PacedThread: a thread of its own that runs a task at deadlines of
// Clock::current() — a camera's frames, a microphone's buffers.  The task
// answers its next deadline, or nothing to end.
//
// On a virtual clock the thread publishes each deadline (so the test loop
// steps to it and never past it) and counts as busy while the task runs, as
// the queues do.  It holds the clock it waits on, so replacing the process
// clock never pulls it from under a wait.
//
// Threading: `stop` (and the destructor) may be called from any thread: it
// returns after the task has run for the last time, except when called from
// the task itself, where the thread ends once the task returns.

#include "platform/foundation/Clock.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class PacedThread {
public:
    using Task = std::function<std::optional<Clock::Instant>()>;

    static std::unique_ptr<PacedThread> start(Clock::Instant firstDeadline, Task task);
    ~PacedThread();
    PacedThread(const PacedThread&) = delete;
    PacedThread& operator=(const PacedThread&) = delete;

    void stop();
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    explicit PacedThread(Task task);
    void run(Clock::Instant firstDeadline);

    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::condition_variable finishedCv;
        bool stopping = false;
        bool finished = false; // the thread has left its loop
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    Task m_task;
    std::thread m_thread;
};
