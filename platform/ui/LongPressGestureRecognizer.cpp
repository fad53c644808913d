/*
 * Counts the fingers that are down. When exactly the required number is down, it records where
 * they are and starts a timer that moves the recognizer from Possible to Began. Before that, an
 * extra finger, movement past the allowable distance or an early lift fails it; after it, moves
 * report Changed and the lift reports Ended. reset clears the finger count for the next gesture.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::create(Action action)
{
    auto r = std::shared_ptr<LongPressGestureRecognizer>(new LongPressGestureRecognizer());
    if (action)
        r->addTarget(std::move(action));
    return r;
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event)
{
    GestureRecognizer::touchesBegan(touches, event);
    // Fingers arriving after the gesture has begun or failed are not counted.
    if (state() != GestureRecognizerState::Possible)
        return;
    m_down += int(touches.size());
    // With one finger required, two fingers landing together give m_down 2, and the gesture fails.
    if (m_down > m_touchesRequired)
        return setState(GestureRecognizerState::Failed);
    if (m_down == m_touchesRequired) {
        m_start = locationInView(nullptr);
        startTimer(m_minimumDuration, [this] {
            // Movement or a lift may have failed the gesture before the timer fires, so the state
            // is checked again.
            if (state() == GestureRecognizerState::Possible)
                setState(GestureRecognizerState::Began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    if (state() == GestureRecognizerState::Possible) {
        // The distance is measured only once all required fingers are down, because m_start is set
        // only then.
        if (m_down == m_touchesRequired && locationInView(nullptr).distanceTo(m_start) > m_allowableMovement)
            setState(GestureRecognizerState::Failed);
        return;
    }
    if (isActive())
        setState(GestureRecognizerState::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&)
{
    m_down -= int(touches.size());
    if (isActive())
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible && !hasPendingRecognition())
        setState(GestureRecognizerState::Failed);
}

void LongPressGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    // The finger count must start at zero for each new gesture, or leftover fingers would distort
    // the next count.
    m_down = 0;
}
