#pragma once
// Touch: one finger (or the mouse, or a pen) on the screen from the moment it
// lands until it lifts, with its location, phase, tap count and force.  The
// same Touch object is delivered at every phase.  Event: the touches that
// changed together, with their time.
//
// Threading: main thread only.

#include "platform/foundation/Geometry.h"

#include <memory>
#include <vector>

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    static std::shared_ptr<Touch> create(std::uint64_t identifier) { return std::shared_ptr<Touch>(new Touch(identifier)); }

    std::uint64_t identifier() const { return m_identifier; }
    TouchPhase phase() const { return m_phase; }
    double timestamp() const { return m_timestamp; }
    int tapCount() const { return m_tapCount; }
    // 0 when the device cannot measure force; the maximum is then 0 too.
    double force() const { return m_force; }
    double maximumPossibleForce() const { return m_maximumForce; }
    std::shared_ptr<View> view() const { return m_view.lock(); }
    Window* window() const { return m_window; }
    // Location in `view`'s coordinates (window coordinates for null).
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInWindow() const { return m_location; }

    const std::vector<std::weak_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // Set by the window as the touch moves.
    void update(TouchPhase phase, Point locationInWindow, double timestamp, double force, double maximumForce);
    void setTapCount(int n) { m_tapCount = n; }
    void setView(const std::shared_ptr<View>& v) { m_view = v; }
    void setWindow(Window* w) { m_window = w; }
    void setGestureRecognizers(std::vector<std::weak_ptr<GestureRecognizer>> r) { m_recognizers = std::move(r); }

private:
    explicit Touch(std::uint64_t id) : m_identifier(id) { }
    std::uint64_t m_identifier;
    TouchPhase m_phase = TouchPhase::Began;
    double m_timestamp = 0;
    int m_tapCount = 1;
    double m_force = 0;
    double m_maximumForce = 0;
    Point m_location;
    Point m_previous;
    std::weak_ptr<View> m_view;
    Window* m_window = nullptr;
    std::vector<std::weak_ptr<GestureRecognizer>> m_recognizers;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

struct Event {
    double timestamp = 0;
    // Every touch currently down in the window, changed or not.
    TouchSet allTouches;
};
