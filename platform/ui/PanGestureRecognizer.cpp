/*
 * Tracks a drag through the touch callbacks. touchesBegan records the landing point, touchesMoved
 * moves from Possible to Began once the fingers have travelled the hysteresis and reports Changed
 * after that, and touchesEnded ends or fails the gesture. Translation is measured from an origin
 * in window coordinates that setTranslation can rebase. Velocity comes from a short rolling buffer
 * of timestamped locations that every touch callback feeds.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(Action action)
{
    auto r = std::shared_ptr<PanGestureRecognizer>(new PanGestureRecognizer());
    if (action)
        r->addTarget(std::move(action));
    return r;
}

void PanGestureRecognizer::record()
{
    double now = mediaTime();
    m_samples.push_back({ now, locationInView(nullptr) });
    // Samples older than 0.1 s are dropped, but two are always kept so velocity still has a span
    // after a pause; e.g. samples at 0, 0.05 and 0.3 s leave the last two.
    while (m_samples.size() > 2 && now - m_samples.front().time > 0.1)
        m_samples.pop_front();
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event)
{
    GestureRecognizer::touchesBegan(touches, event);
    // Too many fingers fail the gesture only before it begins; an active pan accepts extra
    // fingers.
    if (int(numberOfTouches()) > m_maxTouches && state() == GestureRecognizerState::Possible)
        return setState(GestureRecognizerState::Failed);
    m_landing = locationInView(nullptr);
    if (isActive())
        m_origin = m_landing - translationInView(nullptr);
    m_samples.clear();
    record();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event&)
{
    record();
    Point here = locationInView(nullptr);
    if (state() == GestureRecognizerState::Possible) {
        // Began needs both enough fingers and the hysteresis distance from the landing point; the
        // origin is set where the threshold was crossed, so translation starts at zero rather than
        // at 10 points.
        if (int(numberOfTouches()) >= m_minTouches && here.distanceTo(m_landing) >= Hysteresis) {
            m_origin = here;
            setState(GestureRecognizerState::Began);
        }
        return;
    }
    if (isActive())
        setState(GestureRecognizerState::Changed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&)
{
    record();
    bool allUp = true;
    // Every tracked touch is checked, not only those ending in this call, to decide whether all
    // fingers are up.
    for (auto& t : this->touches())
        if (t->phase() != TouchPhase::Ended && t->phase() != TouchPhase::Cancelled)
            allUp = false;
    // An active pan ends when all fingers are up or when the touch count minus those ending now
    // falls below the minimum; a Possible pan fails only when all are up.
    if (isActive() && (allUp || int(numberOfTouches()) - int(touches.size()) < m_minTouches))
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible && allUp)
        setState(GestureRecognizerState::Failed);
}

void PanGestureRecognizer::reset()
{
    GestureRecognizer::reset();
    m_samples.clear();
}

Point PanGestureRecognizer::translationInView(const View* view) const
{
    // No translation before the pan begins or once no touches remain.
    if (state() == GestureRecognizerState::Possible || numberOfTouches() == 0)
        return {};
    Point here = locationInView(nullptr);
    if (!view)
        return here - m_origin;
    // Both ends are converted into the view, so the translation is in that view's own coordinates.
    return view->convertPointFromWindow(here) - view->convertPointFromWindow(m_origin);
}

void PanGestureRecognizer::setTranslation(Point t, const View* view)
{
    Point here = locationInView(nullptr);
    if (view) {
        Point local = view->convertPointFromWindow(here);
        // The origin is placed so that the current location minus it, in the view's coordinates,
        // equals t; converting back keeps m_origin in window coordinates.
        m_origin = view->convertPointToWindow(local - t);
    } else {
        m_origin = here - t;
    }
}

Point PanGestureRecognizer::velocityInView(const View* view) const
{
    // Velocity is the straight line from the oldest kept sample to the newest over their time
    // span; e.g. 30 points in 0.1 s gives 300 points per second.
    if (m_samples.size() < 2)
        return {};
    auto& a = m_samples.front();
    auto& b = m_samples.back();
    double dt = b.time - a.time;
    if (dt <= 0)
        return {};
    Point pa = a.location, pb = b.location;
    if (view) {
        pa = view->convertPointFromWindow(pa);
        pb = view->convertPointFromWindow(pb);
    }
    return (pb - pa) * (1 / dt);
}
