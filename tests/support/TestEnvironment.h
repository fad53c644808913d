#pragma once
// TestEnvironment: what every test runs in — a VirtualClock installed as the
// process clock, the calling thread bound as the main thread, and a temporary
// app home removed afterwards.  runUntilIdle/runUntil drive the main run loop
// and jump the virtual clock to the next deadline when nothing else is under
// way, so no test sleeps and none can hang (real time is bounded too).
//
// Tests of one binary run in one process, in any order: what outlives a test
// (shared instances, the device registry) is put back as each environment
// ends, by the restorers the test support of each layer registers, and a
// test that leaves something running (a camera, queued work) fails.

#include "platform/foundation/Clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    VirtualClock& clock() { return *m_clock; }
    const std::filesystem::path& home() const { return m_home; }

    // Runs main-thread work and waits for queued work, without moving the clock.
    void runUntilIdle();
    // Runs until `predicate` holds, advancing the virtual clock from deadline
    // to deadline up to `timeout` of virtual time.  Returns the predicate.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds = 10);
    // Advances virtual time by `seconds`, running everything due on the way.
    void advance(double seconds);
    // Runs main-thread work until `predicate` holds, waiting in real time
    // without moving the virtual clock: for threads the queues do not know
    // (a socket listener, a library's completion thread).
    bool waitUntilReal(const std::function<bool()>& predicate, double realTimeoutSeconds = 20);

    // Called as every environment ends, after the checks, in the order added.
    static void addRestorer(std::function<void()> restore);
    // Names what a test left running ("the camera sim.wide"), empty when nothing.
    static void addLeftRunningCheck(std::function<std::string()> check);

private:
    bool settle(); // runs main work, waits for workers; returns whether anything ran
    std::shared_ptr<VirtualClock> m_clock;
    std::filesystem::path m_home;
};
