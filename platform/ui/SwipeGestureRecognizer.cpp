/*
 * Recognises a swipe by recording the start point and start time once fingers land, then judging
 * each move by the offset from that start. A move recognises the swipe when the offset runs far
 * enough along an allowed direction and within that direction's sideways limit, before
 * MaximumDuration has passed. A timer started on touch-down fails a recognizer that is still
 * possible after MaximumDuration, and lifting fingers before recognition also fails it. m_down
 * counts the fingers down; reset clears it for the next gesture.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include "platform/ui/Animation.h"

#include <cmath>

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::create(unsigned direction, Action action)
{
    // The constructor is protected, so the object is made with new here rather than through
    // make_shared.
    auto r = std::shared_ptr<SwipeGestureRecognizer>(new SwipeGestureRecognizer());
    r->m_direction = direction;
    if (action)
        r->addTarget(std::move(action));
    return r;
}

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event)
{
    GestureRecognizer::touchesBegan(touches, event);
    // Touches that land after recognition or failure are not counted.
    if (state() != GestureRecognizerState::Possible)
        return;
    m_down += int(touches.size());
    // Even one finger more than required fails at once; with the default of one, a second finger
    // landing ends the gesture.
    if (m_down > m_touchesRequired)
        return setState(GestureRecognizerState::Failed);
    // Each finger that lands resets the start point, the start time and the timer, so the clock
    // runs from the last finger down.
    m_start = locationInView(nullptr);
    m_startTime = mediaTime();
    // When the timer fires, a recognizer still possible and with no pending recognition fails.
    startTimer(MaximumDuration, [this] {
        if (state() == GestureRecognizerState::Possible && !hasPendingRecognition())
            setState(GestureRecognizerState::Failed);
    });
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    // Moves are judged only while exactly the required number of fingers is down.
    if (state() != GestureRecognizerState::Possible || hasPendingRecognition() || m_down != m_touchesRequired)
        return;
    Point d = locationInView(nullptr) - m_start;
    struct Axis {
        unsigned dir;
        double along;
        double across;
    } axes[] = { { SwipeRight, d.x, d.y }, { SwipeLeft, -d.x, d.y }, { SwipeUp, -d.y, d.x }, { SwipeDown, d.y, d.x } };
    for (auto& a : axes) {
        if (!(m_direction & a.dir))
            continue;
        if (a.along >= MinimumDistance && std::abs(a.across) <= a.along / 2 && mediaTime() - m_startTime <= MaximumDuration)
            return setState(GestureRecognizerState::Ended);
    }
    // Travel that clearly goes elsewhere ends any chance.
    double travel = std::hypot(d.x, d.y);
    // Example: with only SwipeRight allowed, d = (-30, 35) travels about 46 points, but along is
    // -30, so no allowed cone holds it and the gesture fails. A stroke that stays inside an
    // allowed cone but is still short keeps waiting.
    if (travel >= MinimumDistance) {
        bool anyAllowed = false;
        for (auto& a : axes)
            if ((m_direction & a.dir) && a.along > 0 && std::abs(a.across) <= a.along / 2)
                anyAllowed = true;
        if (!anyAllowed)
            setState(GestureRecognizerState::Failed);
    }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&)
{
    // The count drops before the state check, so lifting any finger before recognition fails the
    // gesture.
    m_down -= int(touches.size());
    if (state() == GestureRecognizerState::Possible && !hasPendingRecognition())
        setState(GestureRecognizerState::Failed);
}

void SwipeGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    // m_down is cleared so the next gesture starts counting from zero.
    m_down = 0;
}
