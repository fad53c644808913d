#pragma once
// RunLoop: the main thread's loop of posted tasks and timers.  The interface,
// main-queue work and timers all run here, one task at a time, in the order
// posted (timers in deadline order, ties in order of scheduling).
//
// Threading: `post` and `postAt` are safe from any thread; `run`, `runOnce`
// and `stop` belong to the thread bound as main.

#include "platform/foundation/Clock.h"

#include <functional>
#include <memory>
#include <mutex>

class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;

    static RunLoop& main();
    // Makes the calling thread the main thread (the process entry, or a test).
    void bindToCurrentThread();
    static bool isMainThread();
    // Whether any thread was bound as main.
    bool isBound() const;

    void post(Task task);
    // Runs `task` once the current clock reaches `deadline`; cancellable.
    TimerId postAt(Clock::Instant deadline, Task task);
    TimerId postAfter(Clock::Duration delay, Task task);
    // After cancel returns on the main thread the task never runs.
    void cancel(TimerId id);

    // Runs until `stop`.
    void run();
    void stop();
    // Runs every ready task and due timer once; waits up to `maxWait` for work
    // when there is none.  Returns whether anything ran.
    bool runOnce(Clock::Duration maxWait = Clock::Duration::zero());

    bool hasReadyWork() const;
    std::optional<Clock::Instant> nextTimerDeadline() const;

private:
    RunLoop() = default;
    struct State;
    State& state() const;
};
