/*
 * Keeps one shared engine that reports animation starts and stops for the layers it tracks. It
 * holds layers only through weak pointers and runs a single run-loop timer set for the earliest
 * pending begin or end time. track registers a layer and schedules a pass now. process marks
 * starts and stops, removes finished animations, drops layers with nothing left, sets the next
 * timer, and only then calls the callbacks. discardAll cancels the timer and drops all animations
 * without reporting anything.
 */
#include "platform/ui/AnimationEngine.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"

#include <cmath>
#include <utility>

AnimationEngine& AnimationEngine::shared()
{
    static AnimationEngine engine;
    return engine;
}

void AnimationEngine::track(const std::shared_ptr<Layer>& layer)
{
    assertMainThread();
    // A linear scan keeps each layer in the list at most once.
    bool known = false;
    for (auto& w : m_layers)
        if (w.lock() == layer)
            known = true;
    if (!known)
        m_layers.push_back(layer);
    // Starts are reported on the next turn of the loop, as the platform does.
    schedule(mediaTime());
}

bool AnimationEngine::hasRunningAnimations()
{
    double now = mediaTime();
    for (auto& w : m_layers)
        if (auto layer = w.lock())
            for (auto& e : layer->m_animations)
                if (now < e.animation->endTime())
                    return true;
    return false;
}

void AnimationEngine::discardAll()
{
    assertMainThread();
    if (m_timer)
        RunLoop::main().cancel(m_timer);
    m_timer = 0;
    m_timerAt = std::numeric_limits<double>::infinity();
    // Taken out first and freed after: freeing them may free the layers themselves.
    std::vector<std::shared_ptr<Layer>> layers;
    std::vector<Layer::Entry> dropped;
    // std::exchange leaves m_layers empty before any layer is touched.
    for (auto& w : std::exchange(m_layers, {}))
        if (auto layer = w.lock()) {
            for (auto& e : layer->m_animations)
                dropped.push_back(std::move(e));
            layer->m_animations.clear();
            layers.push_back(std::move(layer));
        }
    layers.clear();
    dropped.clear();
}

void AnimationEngine::process()
{
    assertMainThread();
    m_timer = 0;
    m_timerAt = std::numeric_limits<double>::infinity();
    double now = mediaTime();
    struct Event {
        std::shared_ptr<Layer> layer;
        std::shared_ptr<Animation> animation;
        bool start;
    };
    // Events are collected and delivered only after the bookkeeping, so no callback runs while the
    // entry vectors are being walked.
    std::vector<Event> events;
    double next = std::numeric_limits<double>::infinity();
    std::vector<std::weak_ptr<Layer>> alive;
    for (auto& w : m_layers) {
        auto layer = w.lock();
        if (!layer || layer->m_animations.empty())
            continue;
        auto& entries = layer->m_animations;
        for (std::size_t i = 0; i < entries.size();) {
            auto& e = entries[i];
            // One pass can both start and stop an animation, and the start event is queued first.
            if (!e.started && now >= e.animation->beginTime) {
                e.started = true;
                events.push_back({ layer, e.animation, true });
            }
            double end = e.animation->endTime();
            if (!e.stopped && now >= end) {
                e.stopped = true;
                events.push_back({ layer, e.animation, false });
                if (e.animation->removedOnCompletion) {
                    // Erasing leaves i unchanged, so the entry that moves into slot i is checked
                    // next.
                    entries.erase(entries.begin() + std::ptrdiff_t(i));
                    Layer::noteChange();
                    continue;
                }
            }
            // Stopped entries kept by removedOnCompletion being off add no wake-up time.
            if (!e.started)
                next = std::min(next, e.animation->beginTime);
            else if (!e.stopped)
                next = std::min(next, end);
            ++i;
        }
        // Layers with no entries left, and layers already freed, drop out of tracking.
        if (!entries.empty())
            alive.push_back(layer);
    }
    m_layers = std::move(alive);
    // When every remaining end is infinite, no timer is set.
    if (std::isfinite(next))
        schedule(next);
    for (auto& ev : events) {
        auto delegate = ev.animation->delegate.lock();
        if (ev.start) {
            if (ev.animation->onStart)
                ev.animation->onStart(*ev.animation);
            if (delegate)
                delegate->animationDidStart(*ev.animation);
        } else {
            if (ev.animation->onStop)
                ev.animation->onStop(*ev.animation, true);
            if (delegate)
                delegate->animationDidStop(*ev.animation, true);
        }
    }
}

void AnimationEngine::schedule(double at)
{
    // An existing timer at or before the requested time already covers it: a timer at 5 stays when
    // 7 is requested.
    if (m_timer && at >= m_timerAt)
        return;
    if (m_timer)
        RunLoop::main().cancel(m_timer);
    m_timerAt = at;
    auto deadline = Clock::Instant(Clock::fromSeconds(at));
    // Round up so the timer never fires a hair before the animation's end.
    deadline += Clock::Duration(1);
    m_timer = RunLoop::main().postAt(deadline, [this] { process(); });
}
