#pragma once
// TouchInjector: the offscreen backend's input.  It plays gestures into a
// window as touch events placed on the run loop's clock, exactly as a backend
// delivers them: each call schedules its events starting now and returns the
// number of seconds until the gesture is complete, so a test advances the
// (virtual) clock by that much and looks at the result.
//
// Threading: main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/ui/SwipeGestureRecognizer.h"

#include <memory>
#include <vector>

class Window;

class TouchInjector {
public:
    explicit TouchInjector(std::shared_ptr<Window> window);

    // Touches move in steps of this interval (60 per second, as a screen samples).
    static constexpr double StepInterval = 1.0 / 60;
    // A moving gesture takes at most this many steps (a minute's worth): each
    // step is an event waiting on the run loop, so a longer one is coarser.
    static constexpr int MaximumSteps = 3600;

    double tap(Point p, int fingers = 1);
    double doubleTap(Point p);
    double longPress(Point p, double duration = 1.0, int fingers = 1);
    double drag(Point from, Point to, double duration = 0.3);
    // Presses at `at`, holds, then drags to `to` (a long press that then moves).
    double pressAndDrag(Point from, Point to, double hold, double dragDuration = 0.3);
    double swipe(Point from, unsigned direction, double distance = 120, double duration = 0.15);
    // Two fingers around `center` moving from one spread (distance apart) to another.
    double pinch(Point center, double startSpread, double endSpread, double duration = 0.3);
    // One finger pressing with the forces given, one per step, then lifting.
    double pressWithForce(Point p, const std::vector<double>& forces, double maximumForce = 6.67, double stepSeconds = 0.05);

    // A wheel or trackpad scroll at `p` by `delta` notches, delivered now.
    bool wheel(Point p, Point delta);

    // Immediate single events, for hand-made sequences.
    void down(std::uint64_t id, Point p, double force = 0, double maximumForce = 0);
    void move(std::uint64_t id, Point p, double force = 0, double maximumForce = 0);
    void up(std::uint64_t id, Point p);
    void cancel(std::uint64_t id, Point p);

private:
    enum class Kind { Down, Move, Up };
    void at(double delay, Kind kind, std::uint64_t id, Point p, double force = 0, double maximumForce = 0);
    std::uint64_t nextId() { return m_nextId++; }
    static int stepsFor(double duration);
    std::weak_ptr<Window> m_window;
    std::uint64_t m_nextId = 1;
};
