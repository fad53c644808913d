#include "platform/foundation/Clock.h"

#include <algorithm>

namespace {
// Never destroyed: worker threads of queues that are themselves statics may
// still read the clock while the process runs its exit-time destructors.
struct CurrentClock {
    std::mutex mutex;
    std::shared_ptr<Clock> installed;
    std::shared_ptr<Clock> system = std::make_shared<SystemClock>();
    // Clocks replaced by another: a thread may still be waiting on one
    // through the reference `current()` handed out, so none is ever freed.
    std::vector<std::shared_ptr<Clock>> retired;
};

CurrentClock& currentClock()
{
    static auto* clock = new CurrentClock;
    return *clock;
}
}

Clock& Clock::current()
{
    return *currentShared();
}

std::shared_ptr<Clock> Clock::currentShared()
{
    auto& c = currentClock();
    std::lock_guard lock(c.mutex);
    return c.installed ? c.installed : c.system;
}

void Clock::setCurrent(std::shared_ptr<Clock> clock)
{
    auto& c = currentClock();
    std::lock_guard lock(c.mutex);
    if (c.installed)
        c.retired.push_back(c.installed);
    c.installed = std::move(clock);
}

void Clock::sleepFor(Duration d)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    auto deadline = now() + d;
    while (now() < deadline)
        waitUntil(lock, cv, deadline);
}

Clock::Instant SystemClock::now() const
{
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

Date SystemClock::date() const
{
    return Date::now();
}

void SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline)
{
    cv.wait_until(lock, std::chrono::steady_clock::time_point(deadline));
}

VirtualClock::VirtualClock(Date start)
    : m_start(start)
{
}

Date VirtualClock::date() const
{
    return { m_start.secondsSinceReferenceDate + toSeconds(now()) };
}

void VirtualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline)
{
    if (now() >= deadline)
        return;
    Waiter waiter { lock.mutex(), &cv, deadline };
    {
        std::lock_guard guard(m_mutex);
        m_waiters.push_back(&waiter);
    }
    // A short real-time wait instead of a wake-up from `advance`: the clock
    // never touches a waiter's mutex or condition variable, so it can neither
    // deadlock with a waiter nor outlive one, and a jump of the clock is seen
    // within a millisecond.  The caller re-checks its condition and the time.
    int carried = Activity::t_carried;
    Activity::s_busy.fetch_sub(carried);
    cv.wait_for(lock, std::chrono::milliseconds(1));
    Activity::s_busy.fetch_add(carried);
    std::lock_guard guard(m_mutex);
    m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), &waiter));
}

void VirtualClock::advance(Duration d)
{
    advanceTo(now() + d);
}

void VirtualClock::advanceTo(Instant t)
{
    std::int64_t current = m_now.load();
    while (t.count() > current && !m_now.compare_exchange_weak(current, t.count())) { }
}

std::optional<Clock::Instant> VirtualClock::earliestDeadline() const
{
    std::lock_guard guard(m_mutex);
    std::optional<Instant> best;
    Instant current = now();
    for (auto* w : m_waiters) {
        if (w->deadline > current && (!best || w->deadline < *best))
            best = w->deadline;
    }
    for (auto& [owner, deadline] : m_deadlines) {
        if (deadline > current && (!best || deadline < *best))
            best = deadline;
    }
    return best;
}

void VirtualClock::setDeadline(const void* owner, std::optional<Instant> deadline)
{
    std::lock_guard guard(m_mutex);
    auto it = std::find_if(m_deadlines.begin(), m_deadlines.end(), [&](auto& p) { return p.first == owner; });
    if (it != m_deadlines.end())
        m_deadlines.erase(it);
    if (deadline)
        m_deadlines.emplace_back(owner, *deadline);
}

bool VirtualClock::hasDueWaiters() const
{
    std::lock_guard guard(m_mutex);
    Instant current = now();
    for (auto* w : m_waiters) {
        if (w->deadline <= current)
            return true;
    }
    for (auto& [owner, deadline] : m_deadlines) {
        if (deadline <= current)
            return true;
    }
    return false;
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's suppressions for the whole process, kept here because
// every program links the clock (one definition may exist per program).
// Fontconfig, Pango, GLib and their kin keep font and type caches for the
// life of the process on purpose; x265 3.5 keeps a few frame-filter buffers
// until the process ends.  SDL2 keeps what a failed sound-device probe
// allocated (no sound server in a container) until SDL_Quit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libfreetype.so\n"
           "leak:librsvg-2.so\n"
           "leak:libcairo.so\n"
           "leak:libx265.so\n"
           "leak:libSDL2-2.0.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// The race detector's suppressions, here for the same reason.  x265 and
// FFmpeg are not built with the detector; what it reports inside their own
// worker pools (x265's encoder, libavcodec's frame-threaded decoders and
// libavutil's buffer pools they allocate from) is about their frames, never
// ours.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libx265.so\n"
           "race:libavcodec.so\n"
           "race:libavutil.so\n";
}
#endif
