#pragma once
// Timer: a one-shot or repeating timer on the main run loop, following the
// current Clock.  Repeating timers keep their phase (the next fire is the last
// deadline plus the interval), skipping missed beats rather than bunching.
// Threading: create, fire and invalidate on the main thread.

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;
    static std::shared_ptr<Timer> scheduled(double intervalSeconds, bool repeats, Callback callback);
    ~Timer();

    void invalidate();
    bool isValid() const { return m_valid; }
    double interval() const { return m_interval; }
    // Fires now (the callback runs inline); a one-shot timer is then invalid.
    void fire();

private:
    Timer(double interval, bool repeats, Callback callback);
    void schedule(Clock::Instant deadline);
    double m_interval;
    bool m_repeats;
    bool m_valid = true;
    Callback m_callback;
    RunLoop::TimerId m_pending = 0;
    Clock::Instant m_deadline {};
};
