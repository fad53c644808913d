/*
 * Counts fingers itself in m_down and, once two are down, measures their spread from the first two
 * touch locations. It stays Possible until the spread has changed by the hysteresis, then reports
 * scale against the spread first measured, plus a velocity from consecutive moves. setScale
 * rebases that reference spread, and reset returns every value to rest.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include "platform/ui/Animation.h"

#include <cmath>

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::create(Action action)
{
    auto r = std::shared_ptr<PinchGestureRecognizer>(new PinchGestureRecognizer());
    if (action)
        r->addTarget(std::move(action));
    return r;
}

double PinchGestureRecognizer::spread() const
{
    // With fewer than two touches the spread is 0, which the callers treat as no measurement.
    if (numberOfTouches() < 2)
        return 0;
    return locationOfTouch(0, nullptr).distanceTo(locationOfTouch(1, nullptr));
}

void PinchGestureRecognizer::setScale(double s)
{
    // Rebase so the next report continues from the scale given.
    double current = spread();
    if (current > 0 && s > 0)
        m_beganSpread = current / s;
    m_scale = s;
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event)
{
    GestureRecognizer::touchesBegan(touches, event);
    m_down += int(touches.size());
    // A third finger fails the gesture only while it is still Possible.
    if (m_down > 2 && state() == GestureRecognizerState::Possible)
        return setState(GestureRecognizerState::Failed);
    if (m_down == 2)
        m_startSpread = spread();
    m_lastTime = mediaTime();
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    if (m_down < 2)
        return;
    double s = spread();
    double now = mediaTime();
    if (state() == GestureRecognizerState::Possible) {
        // Example: starting 100 points apart, the gesture begins at 108 or 92 with a first scale
        // of 1.08 or 0.92, measured from the starting spread and not from the crossing point.
        if (m_startSpread > 0 && std::abs(s - m_startSpread) >= Hysteresis) {
            m_beganSpread = m_startSpread;
            m_scale = s / m_beganSpread;
            m_lastTime = now;
            setState(GestureRecognizerState::Began);
        }
        return;
    }
    if (!isActive() || m_beganSpread <= 0)
        return;
    double next = s / m_beganSpread;
    double dt = now - m_lastTime;
    // Velocity is the change in scale over the time since the last report, e.g. 1.0 to 1.1 in 0.05
    // s gives 2 per second; a zero interval keeps the previous velocity.
    if (dt > 0)
        m_velocity = (next - m_scale) / dt;
    m_scale = next;
    m_lastTime = now;
    setState(GestureRecognizerState::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&)
{
    m_down -= int(touches.size());
    // Lifting any finger ends an active pinch; a Possible one fails only once every counted finger
    // is up.
    if (isActive())
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible && m_down <= 0)
        setState(GestureRecognizerState::Failed);
}

void PinchGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_down = 0;
    m_scale = 1;
    m_velocity = 0;
    m_startSpread = m_beganSpread = 0;
}
