#pragma once
// Clock: where every timer, delay, animation and wait in the system reads the
// time.  The process has one current clock: the system's monotonic clock by
// default, or a VirtualClock that tests install and advance by hand so that
// behaviour over minutes runs in milliseconds without sleeping.
//
// Threading: all operations are safe from any thread.  Waiting goes through
// `waitUntil`; under a virtual clock it returns within a millisecond of real
// time, so callers re-check their condition and sleeps on worker threads
// follow virtual time too.

#include "platform/foundation/Value.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    // Monotonic instant: time since the clock's origin.
    using Instant = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    // Installs a clock for the whole process (tests); nullptr restores the
    // system clock.  A clock once installed lives until the process ends, so
    // the reference `current()` returns stays valid.
    static void setCurrent(std::shared_ptr<Clock> clock);

    virtual Instant now() const = 0;
    // Wall-clock date; a virtual clock starts at a fixed date and moves with `advance`.
    virtual Date date() const = 0;

    // Blocks (releasing `lock`) until `deadline`, a notification of `cv`, or a
    // spurious wake-up.  The caller re-checks its condition and the time.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline) = 0;

    // Sleeps the calling thread for `d` of this clock's time.
    void sleepFor(Duration d);

    // The longest duration `fromSeconds` gives: a century, so that an instant
    // plus any duration it made still fits in an Instant.
    static constexpr double MaximumSeconds = 100 * 365.25 * 24 * 3600;

    static double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }
    // Saturates at MaximumSeconds either way, and a NaN is no time at all:
    // converting a number beyond the range of nanoseconds would be undefined.
    static Duration fromSeconds(double s)
    {
        if (std::isnan(s))
            return Duration::zero();
        s = s < -MaximumSeconds ? -MaximumSeconds : s > MaximumSeconds ? MaximumSeconds : s;
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
    }
};

class SystemClock final : public Clock {
public:
    Instant now() const override;
    Date date() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline) override;
};

// Time stands still until `advance`.  Every thread blocked in `waitUntil` is
// woken when the time passes its deadline.  `earliestDeadline` tells a test
// loop where the next thing happens, so it can jump straight there.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(Date start = Date { 8.0e8 });

    Instant now() const override { return Instant(m_now.load()); }
    Date date() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline) override;

    void advance(Duration d);
    void advanceTo(Instant t);

    // The earliest deadline of anyone waiting (threads in waitUntil and
    // registered deadlines such as run-loop timers), if any lies ahead.
    std::optional<Instant> earliestDeadline() const;

    // Queues register their next deadline here (nullopt clears it): the test
    // loop jumps to it, and counts the owner as due once it has passed until
    // the owner registers its next one.
    void setDeadline(const void* owner, std::optional<Instant> deadline);

    // Whether a waiter or a registered deadline has come due without being
    // acted on yet: the test loop lets it run before jumping the clock again.
    bool hasDueWaiters() const;

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* cv;
        Instant deadline;
    };
    std::atomic<std::int64_t> m_now { 0 };
    Date m_start;
    mutable std::mutex m_mutex;
    std::vector<Waiter*> m_waiters;
    std::vector<std::pair<const void*, Instant>> m_deadlines;
};

// Counts work that is under way off the main thread (a task posted to a
// queue and not yet finished, an encoder thread at work), so a test loop on
// the virtual clock waits for it in real time before it jumps the clock.
// Hold an Activity for the span of such work.  Queues count the work that can
// make progress now (tasks running or ready for a free worker, `add`) and mark
// the thread running a task with `enterThread`/`leaveThread`: a thread that
// waits on the virtual clock does not count as busy while it waits, so the
// test loop can move the clock to its deadline.
class Activity {
public:
    Activity()
    {
        s_busy.fetch_add(1);
        enterThread();
    }
    ~Activity()
    {
        leaveThread();
        s_busy.fetch_sub(1);
    }
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    static void add(int n) { s_busy.fetch_add(n); }
    static void begin() { s_busy.fetch_add(1); }
    static void end() { s_busy.fetch_sub(1); }
    static void enterThread() { ++t_carried; }
    static void leaveThread() { --t_carried; }
    static int busyCount() { return s_busy.load(); }

private:
    friend class VirtualClock;
    static inline std::atomic<int> s_busy { 0 };
    static inline thread_local int t_carried = 0;
};
