/*
 * Keeps a touch's points in window coordinates and converts them into a view's space on request,
 * recording each phase update along with the point before it.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

Point Touch::locationInView(const View* view) const
{
    return view ? view->convertPointFromWindow(m_location) : m_location;
}

Point Touch::previousLocationInView(const View* view) const
{
    return view ? view->convertPointFromWindow(m_previous) : m_previous;
}

void Touch::update(TouchPhase phase, Point location, double timestamp, double force, double maximumForce)
{
    // The phase starts as Began, so the first Began update makes the previous point equal to the
    // landing point, giving zero movement; later updates keep the prior location.
    m_previous = m_phase == TouchPhase::Began && phase == TouchPhase::Began ? location : m_location;
    m_phase = phase;
    m_location = location;
    m_timestamp = timestamp;
    m_force = force;
    m_maximumForce = maximumForce;
}
