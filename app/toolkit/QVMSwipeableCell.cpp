/*
 * A table cell whose swipeable content view slides horizontally to reveal underlying views on the
 * right or left. Its offset is the constant of a trailing constraint, mirrored as the negated
 * constant of a leading one: positive offsets reveal the right view, negative ones the left.
 * panThisCell sets the offset directly while the finger moves, then on release decides between
 * open and closed. setConstraintsToShowUnderlyingRightView and resetConstraintContstantsToZero
 * animate to those states, guarded by m_isOpening and m_isClosing, and notify the delegate. A
 * generation counter, bumped in prepareForReuse, turns completions left over from the previous row
 * into no-ops.
 */
#include "app/toolkit/QVMSwipeableCell.h"

#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

std::shared_ptr<QVMSwipeableCell> QVMSwipeableCell::create(std::string reuseIdentifier)
{
    return std::shared_ptr<QVMSwipeableCell>(new QVMSwipeableCell(std::move(reuseIdentifier)));
}

QVMSwipeableCell::QVMSwipeableCell(std::string reuseIdentifier)
    : TableViewCell(std::move(reuseIdentifier))
{
}

double QVMSwipeableCell::offset() const
{
    // The offset reads 0 until updateConstraints has made the constraints.
    return m_contentViewRightConstraint ? m_contentViewRightConstraint->constant() : 0;
}

double QVMSwipeableCell::underlyingRightViewWidth() const
{
    auto v = underlyingRightView();
    // A missing underlying view counts as width 0, which stops the open-amount callbacks in
    // setPanningConstraintsWithRightConstant.
    return v ? v->frame().width() : 0;
}

double QVMSwipeableCell::underlyingLeftViewWidth() const
{
    auto v = underlyingLeftView();
    return v ? v->frame().width() : 0;
}

void QVMSwipeableCell::awakeFromNib()
{
    // Cells woken from a nib bounce both when opening and when closing.
    m_bouncesOpen = true;
    m_bouncesClosed = true;
    configureSwipeableCell();
}

void QVMSwipeableCell::configureSwipeableCell()
{
    setSelectionStyle(TableViewCellSelectionStyle::None);
    contentView().setUserInteractionEnabled(true);
    contentView().setClipsToBounds(true);
    if (auto content = swipeableContentView())
        content->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The pan is created once; later calls only reapply the view settings and ask for constraints
    // again.
    if (!m_pan) {
        std::weak_ptr<View> weak = weak_from_this();
        // The handler holds the cell weakly, so the recognizer on the content view does not keep
        // the cell alive.
        m_pan = PanGestureRecognizer::create([weak](GestureRecognizer& g) {
            if (auto self = std::static_pointer_cast<QVMSwipeableCell>(weak.lock()))
                self->panThisCell(static_cast<PanGestureRecognizer&>(g));
        });
        // The aliasing constructor shares ownership with the cell while pointing at its delegate
        // base.
        m_pan->setDelegate(std::shared_ptr<GestureRecognizerDelegate>(
            shared_from_this(), static_cast<GestureRecognizerDelegate*>(this)));
        contentViewShared()->addGestureRecognizer(m_pan);
    }
    setNeedsUpdateConstraints();
}

void QVMSwipeableCell::updateConstraints()
{
    TableViewCell::updateConstraints();
    auto content = swipeableContentView();
    // The constraints are made once, and only when the swipeable content view exists. Later passes
    // keep the same objects, whose constants the swipe changes.
    if (m_contentViewRightConstraint || !content)
        return;
    // The equivalent of "H:|[swipeableContentView]|": the trailing constant pushes the content left.
    m_contentViewRightConstraint = LayoutConstraint::create(contentViewShared(), LayoutAttribute::Trailing,
        LayoutRelation::Equal, content, LayoutAttribute::Trailing, 1, 0);
    m_contentViewLeftConstraint = LayoutConstraint::create(
        content, LayoutAttribute::Leading, LayoutRelation::Equal, contentViewShared(), LayoutAttribute::Leading, 1, 0);
    LayoutConstraint::activate({ m_contentViewRightConstraint, m_contentViewLeftConstraint });
}

void QVMSwipeableCell::prepareForReuse()
{
    TableViewCell::prepareForReuse();
    // A closing through resetConstraintContstantsToZero would be ignored mid-close and
    // an opening under way would finish later on the reused row: stop everything here.
    ++m_generation;
    m_isOpening = false;
    m_isClosing = false;
    m_isOpen = false;
    if (auto content = swipeableContentView())
        content->layer().removeAllAnimations();
    if (m_contentViewRightConstraint) {
        m_contentViewRightConstraint->setConstant(0);
        m_contentViewLeftConstraint->setConstant(0);
    }
    m_startingRightLayoutConstraintConstant = 0;
    // Layout happens at once and without animation, so the reused row does not show the content
    // sliding shut.
    View::performWithoutAnimation([this] { layoutIfNeeded(); });
}

void QVMSwipeableCell::openCell(bool animated, bool notifyDelegate)
{
    // canOpen is checked before willOpen, so a refused open calls no hook.
    if (!canOpen())
        return;
    willOpen();
    setConstraintsToShowUnderlyingRightView(animated, notifyDelegate);
}

void QVMSwipeableCell::closeCell(bool animated, bool notifyDelegate)
{
    resetConstraintContstantsToZero(animated, notifyDelegate, false);
}

bool QVMSwipeableCell::canOpen()
{
    // The cannot-open flag overrides the delegate; a delegate that gives no answer leaves the
    // decision as yes.
    if (m_cannotOpenFromRight)
        return false;
    if (auto d = m_delegate.lock())
        if (auto answer = d->canSwipeableCellOpen(*this))
            return *answer;
    return true;
}

void QVMSwipeableCell::setConstraintsToShowUnderlyingRightView(bool animated, bool notify)
{
    // A second open during a running one is dropped; only the completion clears m_isOpening.
    if (m_isOpening)
        return;
    m_isOpening = true;
    // The will-open and did-open notices go out only when the cell is not already open, so
    // snapping an open cell back open notifies nothing.
    if (notify && !m_isOpen)
        if (auto d = m_delegate.lock())
            d->swipeableCellWillOpen(*this);
    setPanningConstraintsWithRightConstant(underlyingRightViewWidth());
    std::weak_ptr<View> weak = weak_from_this();
    // A completion that arrives after prepareForReuse sees a newer generation and leaves the
    // reused row's state alone.
    unsigned generation = m_generation;
    updateConstraintsIfNeeded(animated, m_bouncesOpen, [weak, notify, generation](bool) {
        auto self = std::static_pointer_cast<QVMSwipeableCell>(weak.lock());
        if (!self || self->m_generation != generation)
            return;
        // The resting offset becomes the base from which the next pan measures.
        self->m_startingRightLayoutConstraintConstant = self->offset();
        if (notify && !self->m_isOpen)
            if (auto d = self->m_delegate.lock())
                d->swipeableCellDidOpen(*self);
        self->m_isOpening = false;
        self->m_isOpen = true;
    });
}

void QVMSwipeableCell::resetConstraintContstantsToZero(bool animated, bool notify, bool fromLeft)
{
    if (m_isClosing)
        return;
    m_isClosing = true;
    willClose();
    // fromLeft notifies even when m_isOpen is false, because only opening on the right ever sets
    // m_isOpen.
    if (notify && (m_isOpen || fromLeft))
        if (auto d = m_delegate.lock())
            d->swipeableCellWillClose(*this, fromLeft);
    setPanningConstraintsWithRightConstant(0);
    std::weak_ptr<View> weak = weak_from_this();
    unsigned generation = m_generation;
    updateConstraintsIfNeeded(animated, m_bouncesClosed, [weak, notify, fromLeft, generation](bool) {
        auto self = std::static_pointer_cast<QVMSwipeableCell>(weak.lock());
        if (!self || self->m_generation != generation)
            return;
        self->m_startingRightLayoutConstraintConstant = self->offset();
        if (notify && (self->m_isOpen || fromLeft))
            if (auto d = self->m_delegate.lock())
                d->swipeableCellDidClose(*self, fromLeft);
        self->m_isClosing = false;
        self->m_isOpen = false;
    });
}

void QVMSwipeableCell::setPanningConstraintsWithRightConstant(double c)
{
    updateConstraintsIfNeeded();
    if (m_contentViewRightConstraint) {
        m_contentViewRightConstraint->setConstant(c);
        // The leading edge gets the negated constant, so the content keeps its width while it
        // shifts: c = 80 moves both edges 80 points left.
        m_contentViewLeftConstraint->setConstant(-c);
    }
    // Zero counts as the right side, so at c = 0 the reported amount is 0 against the right view's
    // width.
    bool right = c >= 0;
    double width = right ? underlyingRightViewWidth() : underlyingLeftViewWidth();
    if (width == 0)
        return;
    // E.g. c = 40 with an 80-point right view reports 0.5.
    double amount = std::abs(c) / width;
    isPartOpenFromRight(right, amount);
    if (auto d = m_delegate.lock())
        d->swipeableCell(*this, right, amount);
}

void QVMSwipeableCell::updateConstraintsIfNeeded(bool animated, bool bounce, std::function<void(bool)> completion)
{
    setNeedsLayout();
    if (!animated) {
        // Without animation, layout happens at once and the completion runs synchronously with
        // true.
        View::performWithoutAnimation([this] { layoutIfNeeded(); });
        if (completion)
            completion(true);
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    ViewAnimationOptions options;
    options.curve = AnimationCurve::EaseOut;
    // The bounce flag picks the spring values: 0.4 and 0.6 with bounce, 0.25 and 1.0 without.
    View::animateWithSpring(bounce ? 0.4 : 0.25, 0, bounce ? 0.6 : 1.0, 0, options,
        bindWeak(weak, [](View& self) { self.layoutIfNeeded(); }), std::move(completion));
}

void QVMSwipeableCell::panThisCell(PanGestureRecognizer& pan)
{
    if (isHidden())
        return;
    auto view = pan.view();
    // Translation is measured from the pan's start; s is the value stored at Began.
    double t = pan.translationInView(view.get()).x;
    double s = m_panStartPoint.x;
    switch (pan.state()) {
    case GestureRecognizerState::Began: {
        // Records whether the drag started closed, since only then may it pull past zero to reveal
        // the left view.
        m_panStartClosed = !m_isOpen;
        Point v = pan.velocityInView(view.get());
        // The direction is decided once, from the first velocity; a mostly vertical pan is ignored
        // for the rest of the gesture.
        m_isPanningHorizontally = std::abs(v.x) > std::abs(v.y);
        if (m_isPanningHorizontally)
            willBeginDragging();
        m_panStartPoint = pan.translationInView(view.get());
        m_startingRightLayoutConstraintConstant = offset();
        break;
    }
    case GestureRecognizerState::Changed: {
        if (!m_isPanningHorizontally)
            return;
        // Dragging left (t < s) raises the offset from its starting value: start 0 and a finger 30
        // points left give g = 30, capped at the right view's width.
        double g = m_startingRightLayoutConstraintConstant - (t - s);
        double c;
        if (t < s) {
            if (m_cannotOpenFromRight && !m_isOpen)
                return;
            c = std::min(g, underlyingRightViewWidth());
        } else {
            if (m_cannotOpenFromLeft && !m_isOpen)
                return;
            // A rightward drag that started closed may go down to minus the left view's width; one
            // that started open stops at 0.
            c = m_panStartClosed ? std::max(g, -underlyingLeftViewWidth()) : std::max(g, 0.0);
        }
        setPanningConstraintsWithRightConstant(c);
        // Layout happens immediately, without animation, so the content follows the finger.
        View::performWithoutAnimation([this] { layoutIfNeeded(); });
        break;
    }
    case GestureRecognizerState::Ended: {
        if (!m_isPanningHorizontally)
            return;
        double current = offset();
        // A pan that began open stays open at or past the closing threshold and otherwise closes.
        // A pan that began closed opens only when a nonzero opening threshold is reached.
        if (m_startingRightLayoutConstraintConstant != 0) {
            if (current >= underlyingRightViewClosingThreshold())
                setConstraintsToShowUnderlyingRightView(true, true);
            else
                resetConstraintContstantsToZero(true, true, false);
        } else if (underlyingRightViewOpeningThreshold() != 0 && current >= underlyingRightViewOpeningThreshold()) {
            willOpen();
            setConstraintsToShowUnderlyingRightView(true, true);
        } else {
            // fromLeft is true only when the content rests exactly at the left view's full width,
            // so the delegate hears of a close from the left.
            resetConstraintContstantsToZero(true, true, current == -underlyingLeftViewWidth() && current != 0);
        }
        break;
    }
    case GestureRecognizerState::Cancelled:
        if (!m_isPanningHorizontally)
            return;
        // A cancelled pan returns to the state it started from: closed if the starting offset was
        // 0, otherwise open.
        if (m_startingRightLayoutConstraintConstant == 0)
            resetConstraintContstantsToZero(true, true, false);
        else
            setConstraintsToShowUnderlyingRightView(true, true);
        break;
    default:
        break;
    }
}

bool QVMSwipeableCell::gestureRecognizerShouldRecognizeSimultaneously(
    GestureRecognizer& recognizer, GestureRecognizer& other)
{
    auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
    // Any recognizer other than a pan runs alongside others.
    if (!pan)
        return true;
    // The reorder long press and a cell's pan never run together.
    if (dynamic_cast<LongPressGestureRecognizer*>(&other))
        return false;
    // A mostly vertical movement lets the table go on scrolling.
    Point v = pan->velocityInView(&contentView());
    // Returns true only for a mostly vertical velocity, so a horizontal swipe keeps the table from
    // scrolling.
    return !(std::abs(v.x) > std::abs(v.y));
}
