/*
 * Runs one-shot and repeating timers by posting a closure to the main run loop for each deadline.
 * The closure holds a shared_ptr to the timer, so a scheduled timer stays alive while it is
 * pending, and m_pending keeps the posted id so invalidate can cancel it. A repeating timer
 * reschedules itself before running its callback, so the callback can invalidate it and cancel the
 * new post.
 */
#include "platform/foundation/Timer.h"

#include <cmath>

Timer::Timer(double interval, bool repeats, Callback callback)
    : m_interval(interval > 0 ? interval : 0.0001)
    , m_repeats(repeats)
    , m_callback(std::move(callback))
{
}

Timer::~Timer()
{
    if (m_pending)
        RunLoop::main().cancel(m_pending);
}

std::shared_ptr<Timer> Timer::scheduled(double intervalSeconds, bool repeats, Callback callback)
{
    auto timer = std::shared_ptr<Timer>(new Timer(intervalSeconds, repeats, std::move(callback)));
    timer->schedule(Clock::current().now() + Clock::fromSeconds(timer->m_interval));
    return timer;
}

void Timer::schedule(Clock::Instant deadline)
{
    m_deadline = deadline;
    // The run loop holds the timer while it is scheduled, like a run loop
    // retains its timers; invalidate() releases it.
    std::shared_ptr<Timer> self = shared_from_this();
    m_pending = RunLoop::main().postAt(deadline, [self] {
        // Cleared first, since this post has already run and must not be cancelled later.
        self->m_pending = 0;
        if (!self->m_valid)
            return;
        if (self->m_repeats) {
            auto interval = Clock::fromSeconds(self->m_interval);
            auto next = self->m_deadline + interval;
            auto now = Clock::current().now();
            // When beats were missed, jumps to the first deadline past now on the original grid
            // instead of firing once per missed beat.
            if (next <= now) {
                auto missed = (now - self->m_deadline) / interval;
                next = self->m_deadline + interval * (missed + 1);
            }
            self->schedule(next);
        } else {
            self->m_valid = false;
        }
        self->m_callback(*self);
    });
}

void Timer::invalidate()
{
    m_valid = false;
    if (m_pending) {
        RunLoop::main().cancel(m_pending);
        m_pending = 0;
    }
}

void Timer::fire()
{
    if (!m_valid)
        return;
    auto self = shared_from_this();
    if (!m_repeats)
        invalidate();
    m_callback(*self);
}
