/*
 * Scrolls content by moving the view's bounds origin, which is the content offset. A private pan
 * subclass drags it with rubber-banding past the edges, the wheel moves it directly, and one frame
 * timer runs animated offsets as well as deceleration or bounce after a release. Every offset
 * change passes through applyOffset, which places the indicators and tells the delegate. A
 * released drag and a paused wheel both end in endDragging, which picks a resting target,
 * page-snapped when paging, and starts the matching motion. Animated offsets hold the current
 * transaction's completion group until they end.
 */
#include "platform/ui/ScrollView.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/CompletionGroup.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Transaction.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double FrameInterval = 1.0 / 60;
constexpr double IndicatorThickness = 3;
constexpr double IndicatorMargin = 2;
// A paging fling faster than this goes to the next page whatever the position.
constexpr double PagingFlingVelocity = 300;
// How long after the last wheel event the wheel counts as released.
constexpr double WheelReleaseDelay = 0.12;
// Points per wheel notch (trackpads send fractions of a notch).
constexpr double WheelLineHeight = 40;

// Offset past an edge shown for a finger `excess` points past it: the
// content follows less and less the further it is pulled.
double rubberBand(double excess, double dimension)
{
    // A zero or negative dimension gives no overscroll at all.
    if (dimension <= 0)
        return 0;
    double sign = excess < 0 ? -1 : 1;
    double x = std::abs(excess);
    // The shown overscroll approaches the dimension but never reaches it; e.g. pulling 100 points
    // past the edge of a 200-point view shows 200 × (1 − 1/1.275) ≈ 43 points.
    return sign * (1 - 1 / (x * 0.55 / dimension + 1)) * dimension;
}

// Ease-out cubic: starts at 3 times the average speed and comes to rest.
double decelerationCurve(double t)
{
    // Clamping t holds the curve at 1 after the duration; its slope at 0 is 3, which endDragging
    // uses when it sets the duration to 3 × distance / speed.
    return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3);
}

} // namespace

// Reports each new touch to the owner, so a finger can stop a running deceleration before the pan
// has begun; the ScrollView's destructor clears the owner pointer.
class ScrollView::Pan final : public PanGestureRecognizer {
public:
    explicit Pan(ScrollView* owner)
        : m_owner(owner)
    {
    }
    void touchesBegan(const TouchSet& touches, const Event& event) override
    {
        PanGestureRecognizer::touchesBegan(touches, event);
        if (m_owner)
            m_owner->touchDown();
    }
    ScrollView* m_owner;
};

std::shared_ptr<ScrollView> ScrollView::create(const Rect& frame)
{
    return std::shared_ptr<ScrollView>(new ScrollView(frame));
}

PanGestureRecognizer& ScrollView::panGestureRecognizer() const
{
    return *m_pan;
}
std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizerShared() const
{
    return m_pan;
}

void ScrollView::didMoveToSuperview()
{
    View::didMoveToSuperview();
    // The pan needs the view's shared ownership, which its constructor lacks.
    if (m_pan->view().get() != this)
        addGestureRecognizer(m_pan);
}

ScrollView::ScrollView(const Rect& frame)
    : View(frame)
    , m_pan(new Pan(this))
{
    setClipsToBounds(true);
    // The target captures a raw this; the destructor removes all targets and clears m_owner before
    // the view goes.
    m_pan->addTarget([this](GestureRecognizer&) { handlePan(); });
    auto indicator = [] {
        auto v = View::create();
        v->setBackgroundColor(Color::rgb(1, 1, 1, 0.55));
        v->layer().setCornerRadius(IndicatorThickness / 2);
        v->setAlpha(0);
        v->setUserInteractionEnabled(false);
        return v;
    };
    // The indicators start hidden and outside the view hierarchy; flashIndicators adds them on
    // first use.
    m_verticalIndicator = indicator();
    m_horizontalIndicator = indicator();
}

ScrollView::~ScrollView()
{
    // The pan can outlive the view through other shared owners, so its links back to this view are
    // cut first.
    m_pan->m_owner = nullptr;
    m_pan->removeAllTargets();
    // Each of the three timers is stopped, and a pending completion group is left as not finished.
    for (auto* t : { &m_motionTimer, &m_wheelTimer, &m_indicatorTimer })
        if (*t)
            (*t)->invalidate();
    if (m_motionGroup)
        m_motionGroup->leave(false);
}

// Geometry -------------------------------------------------------------------

void ScrollView::setContentSize(Size size)
{
    assertMainThread();
    // An explicit size stops constraint layout from overwriting it; subclasses call
    // setContentSizeFromSubclass to set a size without that flag.
    m_contentSizeExplicit = true;
    setContentSizeFromSubclass(size);
}

void ScrollView::setContentSizeFromSubclass(Size size)
{
    if (m_contentSize == size)
        return;
    m_contentSize = size;
    setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets insets)
{
    m_contentInset = insets;
    setNeedsLayout();
}

Point ScrollView::minimumContentOffset() const
{
    // The inset lets the offset go negative: a top inset of 20 makes the lowest y offset −20.
    return { -m_contentInset.left, -m_contentInset.top };
}

Point ScrollView::maximumContentOffset() const
{
    Point lo = minimumContentOffset();
    Size b = bounds().size;
    // Clamped below by the minimum so content smaller than the view never gives a maximum under
    // it; e.g. 1000 points of content, no insets and a 400-point view give a maximum y of 600.
    return { std::max(lo.x, m_contentSize.width + m_contentInset.right - b.width),
        std::max(lo.y, m_contentSize.height + m_contentInset.bottom - b.height) };
}

bool ScrollView::scrollsHorizontally() const
{
    // Content must exceed the view by more than half a point before that axis scrolls, unless
    // always-bounce is set; disabled scrolling overrides both.
    return m_scrollEnabled
        && (m_alwaysBounceHorizontal
            || m_contentSize.width + m_contentInset.left + m_contentInset.right > bounds().width() + 0.5);
}

bool ScrollView::scrollsVertically() const
{
    return m_scrollEnabled
        && (m_alwaysBounceVertical
            || m_contentSize.height + m_contentInset.top + m_contentInset.bottom > bounds().height() + 0.5);
}

void ScrollView::setScrollEnabled(bool e)
{
    m_scrollEnabled = e;
    // Disabling scrolling also disables the pan, so no drag begins.
    m_pan->setEnabled(e);
}

void ScrollView::setShowsVerticalScrollIndicator(bool s)
{
    m_showsVertical = s;
    setNeedsLayout();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool s)
{
    m_showsHorizontal = s;
    setNeedsLayout();
}

// Offsets ----------------------------------------------------------------------

void ScrollView::applyOffset(Point offset)
{
    Rect b = bounds();
    // An unchanged offset returns before any layout or delegate call, so setting the same value
    // again is silent.
    if (b.origin == offset)
        return;
    // Applied without animation so the bounds move at once even inside an animation block; motion,
    // drag and wheel all set the offset through here.
    View::performWithoutAnimation([&] { setBounds(Rect(offset, b.size)); });
    setNeedsLayout();
    placeIndicators();
    didChangeContentOffset();
    if (auto d = m_delegate.lock())
        d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset)
{
    // A direct set cancels any running motion without reporting it as finished.
    stopMotion(false);
    applyOffset(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    assertMainThread();
    // Moves under a hundredth of a point are applied directly, with no animation and no
    // end-of-animation call.
    if (!animated || contentOffset().distanceTo(offset) < 0.01) {
        setContentOffset(offset);
        return;
    }
    stopMotion(false);
    // Entering the current transaction's completion group keeps it open until stopMotion leaves
    // it.
    if (auto group = Transaction::currentCompletionGroup()) {
        group->enter();
        m_motionGroup = group;
    }
    startMotion(Motion::Animating, offset, 0.3);
}

// Motion -----------------------------------------------------------------------

void ScrollView::startMotion(Motion kind, Point to, double duration)
{
    m_motion = kind;
    m_motionFrom = contentOffset();
    m_motionTo = to;
    m_motionStart = mediaTime();
    // At least one frame long, so the divisor in stepMotion stays above zero.
    m_motionDuration = std::max(duration, FrameInterval);
    flashIndicators();
    // A running timer is reused, so restarting a motion mid-flight replaces only its endpoints and
    // clock.
    if (!m_motionTimer || !m_motionTimer->isValid()) {
        std::weak_ptr<View> weak = weak_from_this();
        // The timer holds the view weakly and invalidates itself once the view is gone.
        m_motionTimer = Timer::scheduled(FrameInterval, true, [weak](Timer& timer) {
            auto self = std::static_pointer_cast<ScrollView>(weak.lock());
            if (!self) {
                timer.invalidate();
                return;
            }
            self->stepMotion();
        });
    }
}

void ScrollView::stepMotion()
{
    if (m_motion == Motion::None)
        return;
    // Progress t runs from 0 at the start to 1 at the duration; animations use ease-in-ease-out,
    // flings and bounces the deceleration curve.
    double t = (mediaTime() - m_motionStart) / m_motionDuration;
    double eased = m_motion == Motion::Animating ? TimingFunction::easeInEaseOut().evaluate(std::min(t, 1.0))
                                                 : decelerationCurve(t);
    Point p = m_motionFrom + (m_motionTo - m_motionFrom) * eased;
    if (t >= 1)
        p = m_motionTo; // rest exactly on the target, never a rounding away from it
    applyOffset(p);
    if (t >= 1)
        stopMotion(true);
}

void ScrollView::stopMotion(bool finished)
{
    if (m_motion == Motion::None)
        return;
    // The state and timer are cleared before the delegate calls, so a delegate that starts a new
    // motion from inside them is not then stopped by this call.
    Motion kind = m_motion;
    m_motion = Motion::None;
    if (m_motionTimer) {
        m_motionTimer->invalidate();
        m_motionTimer.reset();
    }
    auto group = std::move(m_motionGroup);
    m_motionGroup.reset();
    // Only a motion that reached its target tells the delegate; one cut short by a touch, a drag
    // or a new offset ends silently and leaves its group as not finished.
    if (finished) {
        if (auto d = m_delegate.lock()) {
            if (kind == Motion::Animating)
                d->scrollViewDidEndScrollingAnimation(*this);
            else
                d->scrollViewDidEndDecelerating(*this);
        }
    }
    if (group)
        group->leave(finished);
}

// Dragging ---------------------------------------------------------------------

void ScrollView::touchDown()
{
    // A finger on moving content catches it where it is.
    m_touchStoppedMotion = m_motion == Motion::Decelerating || m_motion == Motion::Bouncing;
    // Only deceleration and bounce are caught here; an animated offset runs on until the pan
    // begins and stops it.
    if (m_touchStoppedMotion)
        stopMotion(false);
}

Point ScrollView::rubberBanded(Point raw) const
{
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Each axis clamps when it cannot scroll or bouncing is off, and otherwise lets the offset
    // pass an edge by the rubber-band amount.
    auto axis = [&](double v, double min, double max, double dimension, bool scrolls) {
        if (!scrolls)
            return std::clamp(v, min, max);
        if (!m_bounces)
            return std::clamp(v, min, max);
        if (v < min)
            return min + rubberBand(v - min, dimension);
        if (v > max)
            return max + rubberBand(v - max, dimension);
        return v;
    };
    Point start = m_dragStartOffset;
    // An axis that does not scroll stays at the drag's starting offset.
    return { scrollsHorizontally() ? axis(raw.x, lo.x, hi.x, bounds().width(), true) : start.x,
        scrollsVertically() ? axis(raw.y, lo.y, hi.y, bounds().height(), true) : start.y };
}

void ScrollView::handlePan()
{
    auto& pan = *m_pan;
    switch (pan.state()) {
    case GestureRecognizerState::Began:
        stopMotion(false);
        // Dragging starts only when the pan begins, after its hysteresis, so a tap never reaches
        // scrollViewWillBeginDragging.
        m_dragging = true;
        m_dragStartOffset = contentOffset();
        flashIndicators();
        if (auto d = m_delegate.lock())
            d->scrollViewWillBeginDragging(*this);
        break;
    case GestureRecognizerState::Changed: {
        if (!m_dragging)
            return;
        // Measured in the superview because this view's own coordinates shift as its bounds origin
        // moves.
        Point t = pan.translationInView(this->superview());
        // The content moves against the finger: dragging down 50 points from offset 200 gives
        // offset 150.
        applyOffset(rubberBanded(m_dragStartOffset - t));
        flashIndicators();
        break;
    }
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
        if (!m_dragging)
            return;
        // The velocity is negated into offset terms; a cancelled pan releases with none, so it
        // only settles back inside the edges.
        Point v = pan.state() == GestureRecognizerState::Ended ? pan.velocityInView(this->superview()) * -1 : Point {};
        if (!scrollsHorizontally())
            v.x = 0;
        if (!scrollsVertically())
            v.y = 0;
        endDragging(v);
        break;
    }
    default:
        break;
    }
}

Point ScrollView::restingOffsetFor(Point target) const
{
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return { std::clamp(target.x, lo.x, hi.x), std::clamp(target.y, lo.y, hi.y) };
}

void ScrollView::endDragging(Point velocity)
{
    m_dragging = false;
    // The distance a fling travels before friction stops it.
    double reach = -1 / (1000 * std::log(std::clamp(m_decelerationRate, 0.5, 0.99999)));
    Point here = contentOffset();
    Point target = here + velocity * reach;
    if (m_pagingEnabled) {
        Size page = bounds().size;
        // Paging uses the current offset: a fast fling goes to the next page in its direction, a
        // slow release to the nearest page, and never more than one page from where the drag
        // began; e.g. 400-point pages, start 400, offset 500: slow rounds 1.25 to page 1, a
        // 500-point-per-second fling gives floor(1.25) + 1 = page 2.
        auto pageTarget = [&](double offset, double start, double v, double size) {
            // A zero-size page leaves that axis where it is.
            if (size <= 0)
                return offset;
            double p = offset / size;
            double startPage = std::round(start / size);
            double chosen
                = std::abs(v) > PagingFlingVelocity ? (v > 0 ? std::floor(p) + 1 : std::ceil(p) - 1) : std::round(p);
            chosen = std::clamp(chosen, startPage - 1, startPage + 1);
            return chosen * size;
        };
        target = { pageTarget(here.x, m_dragStartOffset.x, velocity.x, page.width),
            pageTarget(here.y, m_dragStartOffset.y, velocity.y, page.height) };
    }
    // Clamped before and after the delegate, so a target the delegate changes still rests inside
    // the range.
    target = restingOffsetFor(target);
    if (auto d = m_delegate.lock())
        d->scrollViewWillEndDragging(*this, velocity, target);
    target = restingOffsetFor(target);
    bool moves = here.distanceTo(target) >= 0.01;
    if (auto d = m_delegate.lock())
        d->scrollViewDidEndDragging(*this, moves);
    // Nothing to travel: the offset is set at once and no motion starts, so no end-of-deceleration
    // call follows.
    if (!moves) {
        applyOffset(target);
        flashIndicators();
        return;
    }
    Point rested = restingOffsetFor(here);
    if (rested == here) {
        // Inertia: the curve starts at the finger's speed, so a faster release
        // or a faster deceleration rate comes to rest sooner.
        double distance = here.distanceTo(target);
        double speed = std::hypot(velocity.x, velocity.y);
        // The speed matches the curve's starting slope of 3: 300 points at 1200 points per second
        // take 0.75 s; a speed of 1 or less uses 0.3 s.
        double duration = speed > 1 ? 3 * distance / speed : 0.3;
        // A page settles briskly whatever the finger's speed.
        startMotion(Motion::Decelerating, target, std::clamp(duration, 0.15, m_pagingEnabled ? 0.5 : 2.5));
    } else {
        // Past an edge: spring back to the resting place.
        startMotion(Motion::Bouncing, target, 0.45);
    }
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    // Only the scroll view's own pan is judged; every other recognizer is let through.
    if (&recognizer != m_pan.get())
        return true;
    bool h = scrollsHorizontally(), v = scrollsVertically();
    if (!h && !v)
        return false;
    if (h && v)
        return true;
    // With no translation yet, the direction of the recent velocity decides instead.
    Point t = m_pan->translationInView(nullptr);
    if (t == Point {})
        t = m_pan->velocityInView(nullptr);
    // One axis only: a movement mostly along the other belongs to someone else.
    return h ? std::abs(t.x) > std::abs(t.y) : std::abs(t.y) > std::abs(t.x);
}

// The wheel --------------------------------------------------------------------

bool ScrollView::handleScrollWheel(Point delta)
{
    bool h = scrollsHorizontally(), v = scrollsVertically();
    // Wheel deltas are in notches, e.g. 0.5 of a notch becomes 20 points; an axis that cannot
    // scroll contributes nothing.
    Point d { h ? delta.x * WheelLineHeight : 0, v ? delta.y * WheelLineHeight : 0 };
    // A wheel event during a finger drag, or one with nothing to move, is declined.
    if (d == Point {} || m_dragging)
        return false;
    // The first event of a burst acts as the start of a drag for the delegate.
    if (!m_wheelScrolling) {
        stopMotion(false);
        m_wheelScrolling = true;
        m_wheelSamples.clear();
        m_dragStartOffset = contentOffset();
        if (auto dl = m_delegate.lock())
            dl->scrollViewWillBeginDragging(*this);
    }
    double now = mediaTime();
    m_wheelSamples.push_back({ now, d });
    // Only the last tenth of a second of events is kept for the release velocity.
    std::erase_if(m_wheelSamples, [&](auto& s) { return now - s.time > 0.1; });
    // The wheel moves the content directly; it does not pull past the edges.
    applyOffset(restingOffsetFor(contentOffset() + d));
    flashIndicators();
    // Each event pushes the release timer back, so the burst ends 0.12 s after its last event.
    if (m_wheelTimer)
        m_wheelTimer->invalidate();
    std::weak_ptr<View> weak = weak_from_this();
    m_wheelTimer = Timer::scheduled(WheelReleaseDelay, false, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<ScrollView>(weak.lock()))
            self->finishWheel();
    });
    return true;
}

void ScrollView::finishWheel()
{
    if (!m_wheelScrolling)
        return;
    m_wheelScrolling = false;
    // Velocity over the last tenth of a second of wheel events, as a drag's is measured.
    Point sum;
    for (auto& s : m_wheelSamples)
        sum = sum + s.delta;
    // Deltas summed over 0.1 s times 10 give points per second; a single event gives no velocity.
    Point velocity = m_wheelSamples.size() > 1 ? sum * 10.0 : Point {};
    m_wheelSamples.clear();
    // Marked as dragging so endDragging treats the burst like a released finger; it coasts on a
    // quarter of the velocity, e.g. 400 points in the last tenth gives 4000 × 0.25 = 1000 points
    // per second.
    m_dragging = true;
    endDragging(velocity * 0.25);
}

// Layout and indicators ----------------------------------------------------------

void ScrollView::layoutSubviews()
{
    // If any subview uses constraints, layout runs in a pass with the bounds origin at zero.
    bool constrained = std::any_of(
        subviews().begin(), subviews().end(), [](auto& v) { return !v->translatesAutoresizingMaskIntoConstraints(); });
    if (!constrained) {
        View::layoutSubviews();
    } else {
        // Constraints to the scroll view's edges place content in content
        // coordinates, whatever the offset; the content they span sizes it.
        Rect b = bounds();
        View::performWithoutAnimation([&] { layer().setBounds(Rect(Point {}, b.size)); });
        View::layoutSubviews();
        // The real offset is restored at once, so nothing after the pass sees or animates the zero
        // origin.
        View::performWithoutAnimation([&] { layer().setBounds(b); });
        // Without an explicit size, the content size becomes the farthest right and bottom edges
        // of the constrained subviews, set directly with no further layout request.
        if (!m_contentSizeExplicit) {
            Size size;
            for (auto& v : subviews())
                if (!v->translatesAutoresizingMaskIntoConstraints()) {
                    size.width = std::max(size.width, v->frame().maxX());
                    size.height = std::max(size.height, v->frame().maxY());
                }
            m_contentSize = size;
        }
    }
    placeIndicators();
}

void ScrollView::flashIndicators()
{
    if (!m_showsVertical && !m_showsHorizontal)
        return;
    // The indicators join the view hierarchy only on their first flash.
    if (!m_indicatorsShown) {
        m_indicatorsShown = true;
        for (auto& i : { m_verticalIndicator, m_horizontalIndicator })
            if (i->superview() != this)
                addSubview(i);
        placeIndicators();
    }
    if (m_indicatorTimer)
        m_indicatorTimer->invalidate();
    std::weak_ptr<View> weak = weak_from_this();
    // Hides the indicators 0.6 s after the last flash; while a drag, motion or wheel burst goes
    // on, it flashes again instead, which reschedules it.
    m_indicatorTimer = Timer::scheduled(0.6, false, [weak](Timer&) {
        auto self = std::static_pointer_cast<ScrollView>(weak.lock());
        if (!self)
            return;
        if (self->m_dragging || self->m_motion != Motion::None || self->m_wheelScrolling) {
            self->flashIndicators();
            return;
        }
        self->m_indicatorsShown = false;
        self->placeIndicators();
    });
}

void ScrollView::placeIndicators()
{
    Rect b = bounds();
    auto place = [&](View& indicator, bool vertical, bool wanted) {
        // An indicator shows only when wanted, while flashing, and when the content is longer than
        // the view on its axis.
        bool show = wanted && m_indicatorsShown
            && (vertical ? m_contentSize.height > b.height() : m_contentSize.width > b.width());
        if (!show) {
            indicator.setAlpha(0);
            return;
        }
        // Content added since the indicators were shown must not cover them.
        auto& subs = subviews();
        std::size_t n = subs.size();
        // Either of the two topmost places counts as on top, so the two indicators do not keep
        // swapping in front of each other.
        bool onTop = (n >= 1 && subs[n - 1].get() == &indicator) || (n >= 2 && subs[n - 2].get() == &indicator);
        if (indicator.superview() == this && !onTop)
            bringSubviewToFront(&indicator);
        double view = vertical ? b.height() : b.width();
        double content = vertical ? m_contentSize.height : m_contentSize.width;
        double offset = vertical ? b.y() : b.x();
        double track = view - 2 * IndicatorMargin;
        // Length is the visible fraction of the track with a 20-point minimum; e.g. a 400-point
        // view over 1600 points of content: track 396, length 99, and at offset 600 progress is
        // 0.5, so the indicator starts at 2 + 297 × 0.5 = 150.5.
        double length = std::max(20.0, track * view / content);
        double progress = std::clamp(offset / std::max(1.0, content - view), 0.0, 1.0);
        double at = IndicatorMargin + (track - length) * progress;
        // Frames are in bounds coordinates, so the indicator stays at the visible edge whatever
        // the offset.
        View::performWithoutAnimation([&] {
            indicator.setAlpha(1);
            if (vertical)
                indicator.setFrame(
                    Rect(b.maxX() - IndicatorThickness - IndicatorMargin, b.y() + at, IndicatorThickness, length));
            else
                indicator.setFrame(
                    Rect(b.x() + at, b.maxY() - IndicatorThickness - IndicatorMargin, length, IndicatorThickness));
        });
    };
    place(*m_verticalIndicator, true, m_showsVertical);
    place(*m_horizontalIndicator, false, m_showsHorizontal);
}
