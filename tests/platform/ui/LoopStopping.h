#pragma once
// Runs the main run loop until something stops it, as the app's entry does
// before it ends the application; a loop nobody stops is stopped after a
// bound, so that the test fails instead of hanging.

#include "platform/foundation/RunLoop.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

// Whether `run` (the main run loop, or a backend's run) returned within the
// bound, stopped by something else.
inline bool runsUntilStopped(
    const std::function<void()>& run = [] { RunLoop::main().run(); },
    std::chrono::seconds bound = std::chrono::seconds(20))
{
    std::promise<void> returned;
    auto done = returned.get_future();
    bool stoppedByBound = false;
    std::thread watchdog([&] {
        if (done.wait_for(bound) == std::future_status::timeout) {
            stoppedByBound = true;
            RunLoop::main().post([] { RunLoop::main().stop(); });
        }
    });
    run();
    returned.set_value();
    watchdog.join();
    return !stoppedByBound;
}
