/*
 * Installs a virtual clock as the process clock, binds the main run loop to this thread and points
 * SKELLIPER_HOME at a fresh temporary folder. settle drains the main loop and waits while Activity
 * reports busy work or clock waiters are due, within a real-time limit. runUntil alternates
 * settling with jumping the virtual clock to the earliest clock waiter or run-loop timer, capped
 * at its timeout. The destructor settles, runs the left-running checks and the busy check, runs
 * the restorers, settles again, then uninstalls the clock and removes the home.
 */
#include "tests/support/TestEnvironment.h"

#include "platform/foundation/RunLoop.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {
// Only a hang should reach this: a camera fixture under a sanitizer on an
// oversubscribed machine needs minutes of real time for seconds of virtual time.
constexpr auto kRealTimeLimit = std::chrono::seconds(180);
}

TestEnvironment::TestEnvironment()
    : m_clock(std::make_shared<VirtualClock>())
{
    Clock::setCurrent(m_clock);
    RunLoop::main().bindToCurrentThread();
    m_home = makeTemporaryDirectory("skelliper-test");
    setenv("SKELLIPER_HOME", m_home.c_str(), 1);
}

namespace {
// Created on first use, so registrations made while other files' statics initialise find the list
// ready; both lists last the whole process and are shared by every environment.
std::vector<std::function<void()>>& restorers()
{
    static std::vector<std::function<void()>> list;
    return list;
}
std::vector<std::function<std::string()>>& leftRunningChecks()
{
    static std::vector<std::function<std::string()>> list;
    return list;
}
}

void TestEnvironment::addRestorer(std::function<void()> restore)
{
    restorers().push_back(std::move(restore));
}

void TestEnvironment::addLeftRunningCheck(std::function<std::string()> check)
{
    leftRunningChecks().push_back(std::move(check));
}

TestEnvironment::~TestEnvironment()
{
    // Settling first lets work that ends on its own finish before the checks below count it as
    // left running.
    runUntilIdle();
    for (auto& check : leftRunningChecks())
        if (auto what = check(); !what.empty())
            ADD_FAILURE() << "the test left " << what << " running: stop it before the test ends";
    if (Activity::busyCount() > 0)
        ADD_FAILURE() << "the test left work running on a queue or thread: wait for it before the test ends";
    for (auto& restore : restorers())
        restore();
    // Runs work the restorers queued while the virtual clock is still installed.
    runUntilIdle();
    Clock::setCurrent(nullptr);
    std::error_code ec;
    if (!m_home.empty())
        std::filesystem::remove_all(m_home, ec);
    unsetenv("SKELLIPER_HOME");
}

bool TestEnvironment::settle()
{
    bool any = false;
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (RunLoop::main().runOnce()) {
            any = true;
            continue;
        }
        // A busy worker or a due waiter counts as progress, so runUntil retries its predicate
        // rather than moving the clock.
        if (Activity::busyCount() > 0 || m_clock->hasDueWaiters()) {
            if (std::chrono::steady_clock::now() - started > kRealTimeLimit)
                return any;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            any = true;
            continue;
        }
        // Let a worker that just woke from a timed wait register its work.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (RunLoop::main().hasReadyWork() || Activity::busyCount() > 0 || m_clock->hasDueWaiters())
            continue;
        return any;
    }
}

void TestEnvironment::runUntilIdle()
{
    settle();
}

bool TestEnvironment::runUntil(const std::function<bool()>& predicate, double timeoutSeconds)
{
    // Example: at virtual 4 s with timeout 10, end is 14; with a waiter due at 6 and a run-loop
    // timer at 5 the clock jumps to 5 first, and with neither it jumps straight to 14 and the next
    // pass returns false.
    auto end = m_clock->now() + Clock::fromSeconds(timeoutSeconds);
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (predicate())
            return true;
        if (settle())
            continue;
        if (predicate())
            return true;
        if (m_clock->now() >= end || std::chrono::steady_clock::now() - started > kRealTimeLimit)
            return false;
        // Waiters poll the virtual clock and are briefly unregistered between
        // polls: look a few times across more than one poll before jumping,
        // so a deadline is never missed.
        std::optional<Clock::Instant> next;
        bool woke = false;
        for (int look = 0; look < 3 && !woke; ++look) {
            if (look)
                std::this_thread::sleep_for(std::chrono::microseconds(600));
            auto seen = m_clock->earliestDeadline();
            if (seen && (!next || *seen < *next))
                next = seen;
            woke = Activity::busyCount() > 0 || m_clock->hasDueWaiters() || RunLoop::main().hasReadyWork();
        }
        if (woke)
            continue;
        auto timer = RunLoop::main().nextTimerDeadline();
        if (timer && (!next || *timer < *next))
            next = timer;
        if (!next || *next > end)
            next = end;
        m_clock->advanceTo(*next);
    }
}

void TestEnvironment::advance(double seconds)
{
    auto end = m_clock->now() + Clock::fromSeconds(seconds);
    // The timeout equals the span, so runUntil's cap lands exactly on end and earlier deadlines
    // fire in order; the final settle runs what became due at end.
    runUntil([&] { return m_clock->now() >= end; }, seconds);
    settle();
}

bool TestEnvironment::waitUntilReal(const std::function<bool()>& predicate, double realTimeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Sleeps 1 ms only when the main loop had nothing to run.
        if (!RunLoop::main().runOnce())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
