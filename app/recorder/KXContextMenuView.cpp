/*
 * Runs the radial menu that a long press opens. reloadData builds one hidden layer per data-source
 * item. longPressDetected then drives everything else: on Began it moves the view into the key
 * window, draws the ring and dot, lays the items on an arc and animates them out. On Changed it
 * highlights an item, and on release or cancel it goes through
 * dismissWithSelectedIndexForMenuAtPoint, which reports the choice and calls hideMenu to fly the
 * items back. When the last item's hide stops, the ring shrinks away, or it pulses instead while a
 * delegate asked to wait. m_prevIndex, changed through setPrevIndex, holds the one highlighted
 * item. m_generation lets late callbacks from an earlier opening tell they are stale and do
 * nothing.
 */
#include "app/recorder/KXContextMenuView.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;
constexpr double ItemCornerRadius = 22;
constexpr double RingRadius = 25;
constexpr double DotInset = 20;
constexpr double ItemStagger = 0.04;
constexpr double ItemAnimationDuration = 0.2;
// On show the ring's oval grows by 15 on every side and autoreverses back.
constexpr double RingGrowth = 15;
constexpr double HighlightBand = 15.909902576697318;
constexpr double ItemHalfSide = 17.677669529663685;
constexpr double HighlightOutwardShift = 10;
// A press within 70 of the left, right or bottom edge, or within 80 of the top, bends the bearing
// away from that edge.
constexpr double EdgeDistance = 70;
constexpr double TopEdgeDistance = 80;
constexpr double BearingStep = 20;
constexpr double CloseDelay = 0.2;
constexpr const char* ShowKey = "ShowMenuItemsAnimationKey";
constexpr const char* HideKey = "HideMenuItemsAnimationKey";

// A negative `by` shrinks around the same centre: the 50 × 50 ring grown by -20 gives the 10 × 10
// dot.
Rect grown(const Rect& r, double by) { return Rect(r.x() - by, r.y() - by, r.width() + 2 * by, r.height() + 2 * by); }

// Animates a shape layer's path between the ovals of two rects; fill mode and removal are left to
// the caller.
std::shared_ptr<BasicAnimation> pathAnimation(const Rect& from, const Rect& to, double duration)
{
    auto animation = BasicAnimation::create("path");
    animation->fromValue = BezierPath::ovalInRect(from);
    animation->toValue = BezierPath::ovalInRect(to);
    animation->duration = duration;
    return animation;
}

} // namespace

std::shared_ptr<KXContextMenuView> KXContextMenuView::create()
{
    // The screen bounds are only a first frame; showInKeyWindow replaces them with the key
    // window's bounds.
    return std::shared_ptr<KXContextMenuView>(new KXContextMenuView(Screen::main().bounds()));
}

KXContextMenuView::KXContextMenuView(const Rect& frame)
    : View(frame)
{
    // Interaction stays on so touchesBegan sees taps on the menu itself, which either close it or,
    // in mode 1, choose an item.
    setUserInteractionEnabled(true);
    setBackgroundColor(Color::clearColor());
}

void KXContextMenuView::setDataSource(std::weak_ptr<KXContextOverlayViewDataSource> dataSource)
{
    // Held weakly; the reload makes the item layers match the new source at once.
    m_dataSource = std::move(dataSource);
    reloadData();
}

std::shared_ptr<Layer> KXContextMenuView::layerWithImage(std::shared_ptr<const Image> image) const
{
    auto item = Layer::create();
    item->setBounds(Rect(0, 0, ItemSize, ItemSize));
    item->setCornerRadius(ItemCornerRadius);
    item->setShadowColor(Color::blackColor());
    item->setShadowOffset({ 0, -1 });
    // A soft shadow keeps the white buttons apart from a bright picture.
    item->setShadowOpacity(0.45);
    item->setShadowRadius(3);
    item->setBackgroundColor(m_itemBGColor);
    auto picture = Layer::create();
    picture->setBounds(Rect(0, 0, ImageSize, ImageSize));
    picture->setPosition({ 22, 22 });
    // The picture must stay the item's first sublayer: setPrevIndex swaps highlighted and normal
    // images through sublayers().front().
    picture->setContents(std::move(image));
    item->addSublayer(picture);
    return item;
}

void KXContextMenuView::reloadData()
{
    for (auto& item : m_menuItems)
        item->removeFromSuperlayer();
    m_menuItems.clear();
    m_itemLocations.clear();
    // Cleared directly rather than through setPrevIndex, so the just-removed layers get no image
    // swap and the delegate gets no touch-out.
    m_prevIndex = -1;
    auto dataSource = m_dataSource.lock();
    if (!dataSource)
        return;
    // A negative count from the data source is treated as zero items.
    long count = std::max(0L, dataSource->numberOfMenuItemsForContextMenu(*this));
    // Added with no implicit animation and at opacity 0; an item only becomes visible when its
    // show animation starts.
    Transaction::withoutActions([&] {
        for (long i = 0; i < count; ++i) {
            auto item = layerWithImage(dataSource->contextMenuImageForItemAtIndex(*this, i));
            item->setOpacity(0);
            layer().addSublayer(item);
            m_menuItems.push_back(item);
        }
    });
}

// Gesture.

void KXContextMenuView::longPressDetected(GestureRecognizer& recognizer)
{
    // The press point is handed to the data source and delegate in this view's coordinates, not
    // the menu's.
    auto gestureView = recognizer.view();
    switch (recognizer.state()) {
    case GestureRecognizerState::Began: {
        m_prevIndex = -1;
        Point inGestureView = recognizer.locationInView(gestureView.get());
        auto dataSource = m_dataSource.lock();
        // Without a data source the menu opens; only an explicit false keeps it closed.
        if (dataSource && !dataSource->shouldShowMenuAtPoint(*this, inGestureView))
            return;
        // A menu without items has nothing to choose and nothing to close with.
        if (m_menuItems.empty())
            return;
        // The frame is set to the window's bounds before the press point is read in this view, so
        // the point is in the menu's final coordinates.
        showInKeyWindow();
        m_longPressLocation = recognizer.locationInView(this);
        m_isShowing = true;
        // The ring and the item layout both read m_longPressLocation, so it must be stored first.
        createCircleLayer();
        animateMenu(true);
        break;
    }
    case GestureRecognizerState::Changed:
        // Dragging only highlights in mode 0; in mode 1 the item is chosen later by a tap in
        // touchesBegan.
        if (m_isShowing && m_menuActionType == 0) {
            m_isPaning = true;
            m_currentLocation = recognizer.locationInView(this);
            highlightMenuItemForPoint();
        }
        break;
    case GestureRecognizerState::Ended:
        if (m_menuActionType == 0)
            dismissWithSelectedIndexForMenuAtPoint(convertPointToView(m_longPressLocation, gestureView.get()));
        break;
    case GestureRecognizerState::Cancelled:
    case GestureRecognizerState::Failed:
        // Nothing was chosen: the press ends as a release on no item.
        if (m_menuActionType == 0) {
            // Clearing the highlight first leaves m_prevIndex at -1, so the dismiss below reports
            // no choice and only hides.
            resetPreviousSelection();
            dismissWithSelectedIndexForMenuAtPoint(convertPointToView(m_longPressLocation, gestureView.get()));
        }
        break;
    default: break;
    }
}

void KXContextMenuView::touchesBegan(const TouchSet& touches, const Event& event)
{
    // Outside tap mode, any touch on the menu closes it at once, with no fly-back or ring
    // animation.
    if (m_menuActionType != 1) {
        // The menu is closed by a touch of its own view: it no longer shows.
        m_isShowing = false;
        m_isPaning = false;
        setPrevIndex(-1);
        // Bumping the generation turns any pending completion, pulse or delayed close from this
        // opening into a no-op.
        ++m_generation;
        leaveSuperview();
        return;
    }
    // Only a single touch can choose; multi-touch goes to the base view.
    if (touches.size() != 1) {
        View::touchesBegan(touches, event);
        return;
    }
    Point at = (*touches.begin())->locationInView(this);
    long index = indexOfClosestMatchAtPoint(at);
    // A tap on no item gives index -1, so setPrevIndex clears the highlight and the dismiss only
    // hides.
    Point point = index >= 0 ? m_itemLocations[std::size_t(index)].position : Point {};
    if (m_prevIndex >= 0 && m_prevIndex != index)
        resetPreviousSelection();
    setPrevIndex(index);
    dismissWithSelectedIndexForMenuAtPoint(point);
}

std::shared_ptr<View> KXContextMenuView::hitTest(Point point, const Event* event)
{
    // In mode 1 the view keeps taking hits even when not showing, as long as it sits in a window.
    if (!m_isShowing && m_menuActionType == 0)
        return nullptr;
    return View::hitTest(point, event);
}

void KXContextMenuView::showInKeyWindow()
{
    // Incremented before re-adding, so the stale close callbacks of an earlier opening cannot
    // remove the view that was just shown.
    ++m_generation;
    Window* window = Window::keyWindow();
    // Without a key window the view is not added, and the caller still goes on to lay out and
    // animate.
    if (!window)
        return;
    setFrame(window->bounds());
    // Already in the window: raised to the front instead of being removed and added again.
    if (superview() != window) {
        removeFromSuperview();
        window->addSubview(shared_from_this());
    } else {
        window->bringSubviewToFront(this);
    }
}

void KXContextMenuView::leaveSuperview()
{
    // The ring and dot are dropped so the next createCircleLayer builds fresh ones; the item
    // layers stay in this view's layer for reuse.
    if (m_circleLayer) {
        m_circleLayer->removeAllAnimations();
        m_circleLayer->removeFromSuperlayer();
        m_circleLayer.reset();
    }
    if (m_dotLayer) {
        m_dotLayer->removeAllAnimations();
        m_dotLayer->removeFromSuperlayer();
        m_dotLayer.reset();
    }
    removeFromSuperview();
}

// Choosing and closing.

void KXContextMenuView::dismissWithSelectedIndexForMenuAtPoint(Point point)
{
    auto delegate = m_delegate.lock();
    // The delegate is asked only when an item is highlighted; otherwise both wait flags clear and
    // the menu just hides.
    if (delegate && m_prevIndex >= 0) {
        auto weak = weakFrom(this);
        auto generation = m_generation;
        // Set before asking: a delegate may run the completion before it answers.
        m_waitingForCallBack = true;
        // The completion checks both the weak view and the generation, so it does nothing after
        // the view is gone or has opened again.
        bool wait = delegate->contextMenuDidSelectItemAtIndex(*this, m_prevIndex, point, [weak, generation] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation)
                return;
            // Once the flag clears, the pulse's stop handler no longer restarts the pulse and
            // schedules the close instead.
            self->m_waitingForCallBack = false;
            if (self->m_circleLayer)
                self->m_circleLayer->removeAllAnimations();
        });
        // Must be set before hideMenu, whose hide animation reads it to choose pulsing over
        // closing.
        m_shouldWaitForCallBack = wait;
        if (!wait)
            m_waitingForCallBack = false;
    } else {
        m_shouldWaitForCallBack = false;
        m_waitingForCallBack = false;
    }
    hideMenu();
}

void KXContextMenuView::hideMenu()
{
    // A second call while already hidden does nothing.
    if (!m_isShowing)
        return;
    m_isShowing = false;
    m_isPaning = false;
    animateMenu(false);
    // Cleared after m_isShowing goes false, so the delegate hears no touch-out for the item it
    // just chose.
    setPrevIndex(-1);
}

// Layout.

double KXContextMenuView::angleBeweenStartinPoint(Point start, Point end)
{
    // atan2 gives (-pi, pi], computed in float; non-positive results gain 2pi, so straight right
    // becomes 2pi and straight up (y negative) becomes 3pi/2.
    float angle = std::atan2(float(end.y - start.y), float(end.x - start.x));
    double result = angle;
    if (result <= 0)
        result += TwoPi;
    return result;
}

double KXContextMenuView::angularDistance(double a, double b)
{
    // a = 0.1 and b = 6.2 differ by 6.1, which is more than pi, so the result is 2pi - 6.1 ≈ 0.18.
    double d = std::fmod(std::fabs(a - b), TwoPi);
    return d > std::numbers::pi ? TwoPi - d : d;
}

Point KXContextMenuView::bearingPointForPressLocation() const
{
    double w = bounds().width(), h = bounds().height();
    Point p = m_longPressLocation;
    // A press at (30, 400) on a 375 × 812 view gives dx = +20 and dy = 0, so the items fan out to
    // the right.
    double dx = w - p.x < EdgeDistance ? -BearingStep : p.x < EdgeDistance ? BearingStep : 0;
    double dy = h - p.y < EdgeDistance ? -BearingStep : p.y < TopEdgeDistance ? BearingStep : 0;
    // Away from every edge the bearing points up, since y grows downward.
    if (dx == 0 && dy == 0)
        dy = -BearingStep;
    return { p.x + dx, p.y + dy };
}

double KXContextMenuView::itemAngleAtIndex(long index) const
{
    // A lone item sits exactly on the bearing.
    if (itemCount() == 1)
        return angleBeweenStartinPoint(m_longPressLocation, bearingPointForPressLocation());
    // The items start half an arc before the bearing and step by m_angleBetweenItems; one wrap
    // puts the result back into [0, 2pi].
    double angle = angleBeweenStartinPoint(m_longPressLocation, bearingPointForPressLocation()) - m_arcAngle / 2
        + double(index) * m_angleBetweenItems;
    if (angle > TwoPi)
        angle -= TwoPi;
    if (angle < 0)
        angle += TwoPi;
    return angle;
}

Point KXContextMenuView::locationForItemAtIndex(long index) const
{
    double a = itemAngleAtIndex(index);
    // Uses the current m_radius around the press point; the trigonometry is in float.
    return { m_longPressLocation.x + m_radius * std::cos(float(a)), m_longPressLocation.y + m_radius * std::sin(float(a)) };
}

void KXContextMenuView::layoutMenuItems()
{
    long n = itemCount();
    // Three items at radius 90 give an arc of 3 × 31.82 / 90 × 1.5 ≈ 1.591 and a step of 1.591 / 2
    // ≈ 0.795; with the bearing at 3pi/2 they sit at about 3.917, 4.712 and 5.508.
    m_arcAngle = double(n) * ItemHalfDiagonal / m_radius * 1.5;
    // One item sits on the bearing and owns the whole arc; more share it.
    if (n <= 1)
        m_angleBetweenItems = m_arcAngle;
    else if (m_arcAngle == TwoPi)
        m_angleBetweenItems = m_arcAngle / double(n);
    else
        m_angleBetweenItems = m_arcAngle / double(n - 1);
    // The cached positions and angles are what highlighting, tapping and the animations read; they
    // are rebuilt on every show.
    m_itemLocations.clear();
    for (long i = 0; i < n; ++i)
        m_itemLocations.push_back({ locationForItemAtIndex(i), itemAngleAtIndex(i) });
}

double KXContextMenuView::calculateRadius() const
{
    // Inverts the arc formula to a radius for the current item count and arc, never below the
    // fixed floor.
    return std::max(double(itemCount()) * ItemHalfDiagonal / m_arcAngle * 1.5, 67.17514421272202);
}

double KXContextMenuView::validaAngle(double angle)
{
    // Only lowers angles above 2pi; negative angles pass through unchanged.
    while (angle > TwoPi)
        angle -= TwoPi;
    return angle;
}

// Highlight.

void KXContextMenuView::highlightMenuItemForPoint()
{
    if (!m_isShowing || !m_isPaning)
        return;
    Point p = m_longPressLocation, c = m_currentLocation;
    // The bearing from the press point to the finger picks the first item within half a step; the
    // finger's distance then decides whether it highlights.
    double theta = angleBeweenStartinPoint(p, c);
    long candidate = -1;
    for (long i = 0; i < long(m_itemLocations.size()); ++i) {
        // The nearer way round, so an item at 0 or 2pi highlights from both sides.
        if (angularDistance(m_itemLocations[std::size_t(i)].angle, theta) < m_angleBetweenItems / 2) {
            candidate = i;
            break;
        }
    }
    if (candidate < 0) {
        resetPreviousSelection();
        return;
    }
    double d = std::hypot(c.x - p.x, c.y - p.y);
    // At radius 90, t ≈ (90 - 17.68 - 15.91) / 2 ≈ 28.21, so w < t holds for distances between
    // about 45.9 and 134.1.
    double t = (m_radius - ItemHalfSide - HighlightBand) / 2;
    double w = std::fabs(std::fabs(d - m_radius) - HighlightBand);
    if (t > 0 && w < t) {
        if (m_prevIndex >= 0 && m_prevIndex != candidate)
            resetPreviousSelection();
        auto& item = m_menuItems[std::size_t(candidate)];
        // The scale peaks at 1.5 where w is 0, at distances of about 74.1 or 105.9, and falls
        // towards 1 at the band's edges.
        double s = std::max(1.0, 1 + 0.5 * (1 - w / t));
        double a = m_itemLocations[std::size_t(candidate)].angle;
        Transaction::withoutActions([&] {
            item->setBackgroundColor(m_itemBGHighlightedColor);
            // Scaled and pushed outward along the item's own angle, without animation, so the
            // highlight follows the finger exactly.
            item->setTransform(AffineTransform::scale(s, s).translated(
                HighlightOutwardShift * s * std::cos(float(a)), HighlightOutwardShift * s * std::sin(float(a))));
        });
        // The image swap and the delegate's touch-over happen here, and only when the index
        // actually changes.
        setPrevIndex(candidate);
    } else if (m_prevIndex >= 0) {
        resetPreviousSelection();
    }
}

void KXContextMenuView::resetPreviousSelection()
{
    if (m_prevIndex < 0)
        return;
    // The index is checked against both arrays, which reloadData or a smaller layout may have
    // shortened.
    if (std::size_t(m_prevIndex) < m_menuItems.size()) {
        auto& item = m_menuItems[std::size_t(m_prevIndex)];
        Transaction::withoutActions([&] {
            if (std::size_t(m_prevIndex) < m_itemLocations.size())
                item->setPosition(m_itemLocations[std::size_t(m_prevIndex)].position);
            item->setBackgroundColor(m_itemBGColor);
            item->setTransform(AffineTransform::identity());
        });
    }
    // This swaps the normal image back and, while showing, tells the delegate of the touch-out.
    setPrevIndex(-1);
}

void KXContextMenuView::setPrevIndex(long index)
{
    if (index == m_prevIndex)
        return;
    long old = m_prevIndex;
    // The delegate hears touch-over and touch-out only while showing, and always with the press
    // point; the images are swapped either way.
    if (m_isShowing) {
        if (auto delegate = m_delegate.lock()) {
            if (old >= 0)
                delegate->contextMenuTouchOutItemAtIndex(*this, old, m_longPressLocation);
            if (index >= 0)
                delegate->contextMenuTouchOverItemAtIndex(*this, index, m_longPressLocation);
        }
    }
    auto dataSource = m_dataSource.lock();
    auto setImage = [&](long i, bool highlighted) {
        // An out-of-range index, -1 or a missing data source leaves the images as they are.
        if (i < 0 || std::size_t(i) >= m_menuItems.size() || !dataSource)
            return;
        auto& sublayers = m_menuItems[std::size_t(i)]->sublayers();
        if (sublayers.empty())
            return;
        sublayers.front()->setContents(highlighted ? dataSource->contextMenuHighlightImageForItemAtIndex(*this, i)
                                                   : dataSource->contextMenuImageForItemAtIndex(*this, i));
    };
    setImage(old, false);
    setImage(index, true);
    m_prevIndex = index;
}

long KXContextMenuView::indexOfClosestMatchAtPoint(Point point) const
{
    // Returns the first item whose frame contains the point, not the nearest one; -1 when none
    // does.
    for (std::size_t i = 0; i < m_menuItems.size(); ++i)
        if (m_menuItems[i]->frame().contains(point))
            return long(i);
    return -1;
}

// Animations.

void KXContextMenuView::createCircleLayer()
{
    // Removes a ring and dot left from an earlier opening that never finished closing.
    if (m_circleLayer)
        m_circleLayer->removeFromSuperlayer();
    if (m_dotLayer)
        m_dotLayer->removeFromSuperlayer();
    Point p = m_longPressLocation;
    Rect ring(p.x - RingRadius, p.y - RingRadius, 2 * RingRadius, 2 * RingRadius);
    Transaction::withoutActions([&] {
        m_circleLayer = ShapeLayer::create();
        m_circleLayer->setFrame(ring);
        m_circleLayer->setFillColor(Color::clearColor());
        m_circleLayer->setLineWidth(1);
        m_circleLayer->setStrokeColor(Color::redColor());
        m_circleLayer->setPath(BezierPath::ovalInRect(m_circleLayer->bounds()));
        m_dotLayer = ShapeLayer::create();
        m_dotLayer->setFrame(grown(ring, -DotInset));
        m_dotLayer->setFillColor(Color::whiteColor());
        m_dotLayer->setPath(BezierPath::ovalInRect(m_dotLayer->bounds()));
    });
    // Both go to index 0 in turn, so the dot ends below the ring and both lie beneath the item
    // layers.
    layer().insertSublayer(m_circleLayer, 0);
    layer().insertSublayer(m_dotLayer, 0);
}

void KXContextMenuView::animateMenu(bool show)
{
    // Only showing recomputes the layout; hiding flies back to the positions cached at show.
    if (show)
        layoutMenuItems();
    auto weak = weakFrom(this);
    double now = mediaTime();
    Point p = m_longPressLocation;
    for (std::size_t i = 0; i < m_menuItems.size() && i < m_itemLocations.size(); ++i) {
        auto& item = m_menuItems[i];
        // The model values are set per item in itemAnimationDidStart, once its staggered begin
        // time arrives.
        Transaction::withoutActions([&] { item->setOpacity(0); });
        auto animation = BasicAnimation::create("position");
        animation->fromValue = show ? p : m_itemLocations[i].position;
        animation->toValue = show ? m_itemLocations[i].position : p;
        animation->timingFunction = TimingFunction::bezier(0.45, 1.2, 0.75, 1.0);
        animation->duration = ItemAnimationDuration;
        animation->beginTime = now + double(i) * ItemStagger;
        animation->setValue(show ? ShowKey : HideKey, Value(static_cast<long long>(i)));
        long index = long(i);
        // bindWeak lets the handlers do nothing once the menu is gone.
        animation->onStart = bindWeak(
            weak, [index, show](KXContextMenuView& self, Animation&) { self.itemAnimationDidStart(index, show); });
        animation->onStop = bindWeak(
            weak, [index, show](KXContextMenuView& self, Animation&, bool) { self.itemAnimationDidStop(index, show); });
        item->addAnimation(animation, "menuItemAnimation");
    }
    if (show && m_circleLayer) {
        Rect b = m_circleLayer->bounds();
        auto grow = pathAnimation(b, grown(b, RingGrowth), ItemAnimationDuration);
        grow->autoreverses = true;
        m_circleLayer->addAnimation(grow, "circleShowAnimation");
    }
    // A delegate that asked to wait gets the pulse; otherwise the closing ring starts from the
    // last item's stop.
    if (!show && m_shouldWaitForCallBack)
        pulsingCircleAnimation();
}

void KXContextMenuView::itemAnimationDidStart(long index, bool show)
{
    // Guards against the lists having shrunk through reloadData after the animation was queued.
    if (std::size_t(index) >= m_menuItems.size() || std::size_t(index) >= m_itemLocations.size())
        return;
    auto& item = m_menuItems[std::size_t(index)];
    Transaction::withoutActions([&] {
        if (show) {
            item->setPosition(m_itemLocations[std::size_t(index)].position);
            item->setOpacity(1);
            item->setTransform(AffineTransform::identity());
        } else {
            item->setPosition(m_longPressLocation);
            item->setBackgroundColor(m_itemBGColor);
            item->setOpacity(0);
            item->setTransform(AffineTransform::scale(0.5, 0.5));
        }
    });
}

void KXContextMenuView::itemAnimationDidStop(long index, bool show)
{
    // Nothing closes after a show, while a completion is pending, or if the menu has opened again.
    if (show || m_waitingForCallBack || m_isShowing)
        return;
    // The last item starts last, so its stop ends the fly-back and begins the ring's close.
    if (index + 1 == itemCount())
        closingCircleAnimation();
}

void KXContextMenuView::pulsingCircleAnimation()
{
    if (!m_circleLayer)
        return;
    // A 0.7 s cycle: the oval grows by 8 in 0.2 s, shrinks to -7 in 0.3 s, then returns to its
    // size in 0.2 s.
    Rect b = m_circleLayer->bounds();
    auto out = pathAnimation(b, grown(b, 8), 0.2);
    auto in = pathAnimation(grown(b, 8), grown(b, -7), 0.3);
    in->beginTime = 0.2;
    auto back = pathAnimation(grown(b, -7), b, 0.2);
    back->beginTime = 0.5;
    auto pulse = AnimationGroup::create();
    pulse->animations = { out, in, back };
    pulse->duration = 0.7;
    pulse->setValue("PulsingCircleAnimationKey", Value(1LL));
    auto weak = weakFrom(this);
    auto generation = m_generation;
    pulse->onStop = [weak, generation](Animation&, bool) {
        auto self = weak.lock();
        if (!self || self->m_generation != generation)
            return;
        // It restarts as long as the delegate has not run its completion.
        if (self->m_waitingForCallBack) {
            self->pulsingCircleAnimation();
            return;
        }
        // After the wait the view leaves 0.2 s later, unless it has opened again in the meantime.
        RunLoop::main().postAfter(Clock::fromSeconds(CloseDelay), [weak, generation] {
            auto self = weak.lock();
            if (self && self->m_generation == generation && !self->m_isShowing)
                self->leaveSuperview();
        });
    };
    m_circleLayer->addAnimation(pulse, "circlePulseAnimation");
}

void KXContextMenuView::closingCircleAnimation()
{
    if (!m_circleLayer)
        return;
    m_circleLayer->removeAllAnimations();
    if (m_dotLayer)
        m_dotLayer->removeAllAnimations();
    Rect b = m_circleLayer->bounds();
    // The ring shrinks to the dot's size in 0.25 s and stays there, since the animation is kept
    // after it ends.
    auto shrink = pathAnimation(b, grown(b, -DotInset), 0.25);
    shrink->fillMode = FillMode::Forwards;
    shrink->removedOnCompletion = false;
    shrink->setValue("ClosingCircleAnimationKey", Value(1LL));
    shrink->onStart = [weak = std::weak_ptr<ShapeLayer>(m_circleLayer)](Animation&) {
        if (auto ring = weak.lock())
            Transaction::withoutActions([&] { ring->setOpacity(0.2); });
    };
    auto weak = weakFrom(this);
    auto generation = m_generation;
    // The view leaves its window only if this is still the same opening and it is not showing
    // again.
    shrink->onStop = [weak, generation](Animation&, bool) {
        auto self = weak.lock();
        if (self && self->m_generation == generation && !self->m_isShowing)
            self->leaveSuperview();
    };
    m_circleLayer->addAnimation(shrink, "circleCloseAnimation");
    if (m_dotLayer) {
        auto fade = BasicAnimation::create("opacity");
        fade->fromValue = 1.0;
        fade->toValue = 0.2;
        fade->duration = 0.25;
        fade->fillMode = FillMode::Forwards;
        fade->removedOnCompletion = false;
        // The dot fades to 0.2 in step with the ring and holds until leaveSuperview drops it.
        m_dotLayer->addAnimation(fade, "dotCloseAnimation");
    }
}
