/*
 * Turns gesture descriptions into timed touch events for a window. Each gesture method takes fresh
 * ids from a per-injector counter starting at 1, schedules Down, Move and Up events through `at`,
 * and returns the delay of its last event. `at` posts each event on the main run loop. Moving
 * gestures split their duration into StepInterval steps chosen by stepsFor. The window is held
 * weakly, so events sent or falling due after it is destroyed are dropped. The down, move, up and
 * cancel methods send one event at once instead.
 */
#include "platform/ui/TouchInjector.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include <cmath>

TouchInjector::TouchInjector(std::shared_ptr<Window> window) : m_window(window) { }

void TouchInjector::down(std::uint64_t id, Point p, double f, double m)
{
    if (auto w = m_window.lock())
        w->sendTouch(TouchPhase::Began, id, p, f, m);
}
void TouchInjector::move(std::uint64_t id, Point p, double f, double m)
{
    if (auto w = m_window.lock())
        w->sendTouch(TouchPhase::Moved, id, p, f, m);
}
void TouchInjector::up(std::uint64_t id, Point p)
{
    if (auto w = m_window.lock())
        w->sendTouch(TouchPhase::Ended, id, p);
}
void TouchInjector::cancel(std::uint64_t id, Point p)
{
    if (auto w = m_window.lock())
        w->sendTouch(TouchPhase::Cancelled, id, p);
}

// The lambda captures a weak copy of the window rather than this, so a pending event neither keeps
// the window alive nor depends on the injector still existing. Scheduled lifts are sent as Ended,
// never Cancelled.
void TouchInjector::at(double delay, Kind kind, std::uint64_t id, Point p, double f, double m)
{
    assertMainThread();
    std::weak_ptr<Window> weak = m_window;
    RunLoop::main().postAfter(Clock::fromSeconds(delay), [weak, kind, id, p, f, m] {
        auto w = weak.lock();
        if (!w)
            return;
        TouchPhase phase = kind == Kind::Down ? TouchPhase::Began : kind == Kind::Move ? TouchPhase::Moved : TouchPhase::Ended;
        w->sendTouch(phase, id, p, f, m);
    });
}

// Rounds the duration to whole frames, then clamps to 1..MaximumSteps. For example, 0.3 s gives 18
// steps, 0.001 s gives 1, and 100 s rounds to 6000 and is cut to 3600.
int TouchInjector::stepsFor(double duration)
{
    double steps = std::round(duration / StepInterval);
    return steps >= MaximumSteps ? MaximumSteps : steps >= 1 ? int(steps) : 1;
}

// Extra fingers sit 20 points apart to the right of p, on the same row. All press at 0 and lift at
// 0.05 s. With fingers of zero or less nothing is scheduled, yet 0.05 is still returned.
double TouchInjector::tap(Point p, int fingers)
{
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < fingers; ++i) {
        ids.push_back(nextId());
        at(0, Kind::Down, ids.back(), { p.x + 20.0 * i, p.y });
    }
    for (int i = 0; i < fingers; ++i)
        at(0.05, Kind::Up, ids[std::size_t(i)], { p.x + 20.0 * i, p.y });
    return 0.05;
}

double TouchInjector::doubleTap(Point p)
{
    auto a = nextId(), b = nextId();
    at(0, Kind::Down, a, p);
    at(0.05, Kind::Up, a, p);
    at(0.15, Kind::Down, b, p);
    at(0.2, Kind::Up, b, p);
    return 0.2;
}

double TouchInjector::longPress(Point p, double duration, int fingers)
{
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < fingers; ++i) {
        ids.push_back(nextId());
        at(0, Kind::Down, ids.back(), { p.x + 20.0 * i, p.y });
    }
    for (int i = 0; i < fingers; ++i)
        at(duration, Kind::Up, ids[std::size_t(i)], { p.x + 20.0 * i, p.y });
    return duration;
}

double TouchInjector::drag(Point from, Point to, double duration) { return pressAndDrag(from, to, 0, duration); }

// The press is at time 0 whatever hold is; move i falls at hold + duration·i/steps, and the lift
// one step after the last move. With hold 0 and duration 0.3, 18 moves end on `to` at 0.3 s and
// the lift and return value are about 0.317 s.
double TouchInjector::pressAndDrag(Point from, Point to, double hold, double duration)
{
    auto id = nextId();
    at(0, Kind::Down, id, from);
    int steps = stepsFor(duration);
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        at(hold + duration * t, Kind::Move, id, from + (to - from) * t);
    }
    at(hold + duration + StepInterval, Kind::Up, id, to);
    return hold + duration + StepInterval;
}

// Only one direction bit is used, tested in the order right, left, up. Anything else, including no
// bit, swipes down, towards positive y.
double TouchInjector::swipe(Point from, unsigned direction, double distance, double duration)
{
    Point d;
    if (direction & SwipeRight)
        d.x = distance;
    else if (direction & SwipeLeft)
        d.x = -distance;
    else if (direction & SwipeUp)
        d.y = -distance;
    else
        d.y = distance;
    return drag(from, from + d, duration);
}

// Both fingers stay on the horizontal line through the centre, spread/2 to each side: spread 100
// around x = 200 gives 150 and 250. At each step both move together to the interpolated spread.
double TouchInjector::pinch(Point c, double startSpread, double endSpread, double duration)
{
    auto a = nextId(), b = nextId();
    auto place = [c](double spread, int side) { return Point { c.x + side * spread / 2, c.y }; };
    at(0, Kind::Down, a, place(startSpread, -1));
    at(0, Kind::Down, b, place(startSpread, 1));
    int steps = stepsFor(duration);
    for (int i = 1; i <= steps; ++i) {
        double s = startSpread + (endSpread - startSpread) * double(i) / steps;
        at(duration * i / steps, Kind::Move, a, place(s, -1));
        at(duration * i / steps, Kind::Move, b, place(s, 1));
    }
    at(duration + StepInterval, Kind::Up, a, place(endSpread, -1));
    at(duration + StepInterval, Kind::Up, b, place(endSpread, 1));
    return duration + StepInterval;
}

double TouchInjector::pressWithForce(Point p, const std::vector<double>& forces, double maximumForce, double step)
{
    auto id = nextId();
    at(0, Kind::Down, id, p, forces.empty() ? 0 : forces.front(), maximumForce);
    for (std::size_t i = 1; i < forces.size(); ++i)
        at(step * double(i), Kind::Move, id, p, forces[i], maximumForce);
    double end = step * double(std::max<std::size_t>(forces.size(), 1));
    at(end, Kind::Up, id, p);
    return end;
}

// Delivered synchronously, unlike the gestures. Returns false when the window is gone, otherwise
// the window's own result.
bool TouchInjector::wheel(Point p, Point delta)
{
    auto w = m_window.lock();
    return w && w->sendScrollWheel(p, delta);
}
