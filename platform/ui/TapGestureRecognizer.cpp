/*
 * Recognises a tap gesture: touches that land, lift within a time limit and barely move, repeated
 * a set number of times with a set finger count. touchesBegan counts fingers down in m_down and
 * the peak in m_maxTouches, records where each tap starts, and arms a timer that fails the gesture
 * if fingers stay down too long. touchesEnded, once every finger has lifted, checks the peak,
 * counts the tap, and then either ends the gesture or arms an interval timer for the next tap.
 * reset clears the counters between gestures.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include "platform/ui/Animation.h"

// A null action adds no target; the recognizer is still returned.
std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action)
{
    auto r = std::shared_ptr<TapGestureRecognizer>(new TapGestureRecognizer());
    if (action)
        r->addTarget(std::move(action));
    return r;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event)
{
    // A recognised tap waiting on a rival keeps the touches it was made of.
    if (state() != GestureRecognizerState::Possible || hasPendingRecognition())
        return;
    // Each tap reports where it happened, not the average of all taps.
    if (m_down == 0)
        removeTouches(TouchSet(this->touches()));
    // The base class records the new touches before locationInView is read below.
    GestureRecognizer::touchesBegan(touches, event);
    // Replaces either the duration timer of an earlier finger or the interval timer left after a
    // previous tap.
    cancelTimer();
    if (m_down == 0) {
        m_tapStart = locationInView(nullptr);
        m_tapStartTime = mediaTime();
        // The first tap fixes the anchor; later taps must land within MultiTapRadius of it, so a
        // second tap 50 points away fails.
        if (m_tapsDone == 0)
            m_firstLocation = m_tapStart;
        else if (m_tapStart.distanceTo(m_firstLocation) > MultiTapRadius)
            return setState(GestureRecognizerState::Failed);
    }
    // m_maxTouches keeps the most fingers seen during this tap, so a two-finger tap that lifts one
    // finger early still counts as two.
    m_down += int(touches.size());
    m_maxTouches = std::max(m_maxTouches, m_down);
    if (m_maxTouches > m_touchesRequired)
        return setState(GestureRecognizerState::Failed);
    // The timer fails only an undecided gesture that no pending recognition holds.
    startTimer(MaximumTapDuration, [this] {
        if (state() == GestureRecognizerState::Possible && !hasPendingRecognition())
            setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&)
{
    if (state() != GestureRecognizerState::Possible || hasPendingRecognition())
        return;
    for (auto& t : touches)
        if (t->locationInWindow().distanceTo(m_tapStart) > AllowableMovement && m_touchesRequired == 1)
            return setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&)
{
    if (state() != GestureRecognizerState::Possible || hasPendingRecognition())
        return;
    m_lastLocation = locationInView(nullptr);
    m_down -= int(touches.size());
    if (m_down > 0)
        return;
    cancelTimer();
    // A peak finger count other than the required one fails, e.g. one finger on a two-touch
    // recognizer.
    if (m_maxTouches != m_touchesRequired)
        return setState(GestureRecognizerState::Failed);
    ++m_tapsDone;
    // Cleared so the next tap of a multi-tap counts its own fingers.
    m_maxTouches = 0;
    if (m_tapsDone >= m_tapsRequired)
        return setState(GestureRecognizerState::Ended);
    // touchesBegan cancels this interval timer when the next tap lands in time.
    startTimer(MaximumTapInterval, [this] {
        if (state() == GestureRecognizerState::Possible)
            setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_tapsDone = 0;
    m_maxTouches = 0;
    m_down = 0;
}
