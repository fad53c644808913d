/*
 * Plays the circular timer for one sequence step. beginTimerAnimationStep swaps in a fresh
 * animation view, pops a disc from a dot to full size and settles it 5 points inset, and draws the
 * first ring. It also queues the step number and further rings on the main queue. Every delayed
 * block carries the generation it was queued under, so a later start or stopAnimating turns it
 * into a no-op. addRing then re-queues itself once a second, each ring turned further round, until
 * its index reaches the step's duration.
 */
#include "app/recorder/SequenceTimerView.h"

#include "app/toolkit/AppearanceHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"

#include <cmath>
#include <numbers>

namespace {
// The disc group runs this long, and each ring's stroke begins only after it.
constexpr double DiscDuration = 0.4;
constexpr double RingDuration = 0.6;
// The step number changes this long after the step starts, once the disc has started to grow.
constexpr double StepNumberDelay = 0.2;
}

std::shared_ptr<SequenceTimerView> SequenceTimerView::create(const Rect& frame)
{
    return std::shared_ptr<SequenceTimerView>(new SequenceTimerView(frame));
}

SequenceTimerView::SequenceTimerView(const Rect& frame)
    : View(frame)
{
}

// The label is made once, on first use, at the bounds the view has then.
const std::shared_ptr<Label>& SequenceTimerView::stepLabel()
{
    if (!m_stepLabel) {
        m_stepLabel = Label::create(bounds());
        m_stepLabel->setFont(AppearanceHelper::lightCondFontOfSize(10).value_or(Font::systemFont(10)));
        m_stepLabel->setTextAlignment(TextAlignment::Center);
        m_stepLabel->setBackgroundColor(Color::clearColor());
        m_stepLabel->setTextColor(AppearanceHelper::whiteTextColor());
        addSubview(m_stepLabel);
    }
    return m_stepLabel;
}

void SequenceTimerView::setSequenceStep(unsigned long step)
{
    m_sequenceStep = step;
    stepLabel()->setText(std::to_string(step));
    // The animation view of each step is added after the label, so the label is raised to stay
    // readable on top of the disc.
    bringSubviewToFront(stepLabel().get());
}

void SequenceTimerView::beginTimerAnimationStep(unsigned long step, double duration)
{
    // The generation is bumped before anything else, so blocks still pending from the previous
    // step no longer match.
    auto generation = ++m_generation;
    // Removing the old view drops all of its layers and running animations in one go.
    if (m_animationView)
        m_animationView->removeFromSuperview();
    m_animationView = View::create(bounds());
    m_animationView->setUserInteractionEnabled(false);
    addSubview(m_animationView);

    Rect box = m_animationView->bounds();
    // There are three shapes: a 1-point dot at the centre, the full box, and the resting disc
    // inset 5 points on each side.
    auto dot = BezierPath::ovalInRect({ box.midX() - 0.5, box.midY() - 0.5, 1, 1 });
    auto fullDisc = BezierPath::ovalInRect(box);
    auto restingDisc = BezierPath::ovalInRect({ box.x() + 5, box.y() + 5, box.width() - 10, box.height() - 10 });

    // The layer's own path is the resting disc, so the disc stays at that size once the group has
    // ended.
    auto disc = innerCircleShapeLayerWithPath(restingDisc);
    m_animationView->layer().addSublayer(disc);
    auto group = AnimationGroup::create();
    group->duration = DiscDuration;
    // Begin times are relative to the 0.4 s group. From 0 to 0.2 s the disc grows from the dot to
    // the full box, and from 0.2 to 0.4 s it shrinks to rest while its fill darkens.
    group->animations.push_back(innerCirclePathAnimationWithBeginTime(0, dot, fullDisc, 0.2));
    group->animations.push_back(innerCirclePathAnimationWithBeginTime(0.2, fullDisc, restingDisc, 0.2));
    group->animations.push_back(innerCircleFillColorAnimationWithBeginTime(0.2));
    disc->addAnimation(group, "innerCircle");

    auto ring = outerCircleShapeLayerWithArcOffset(0);
    m_animationView->layer().addSublayer(ring);
    // The begin time is absolute. With a backwards fill the stroke stays at 0 until the disc has
    // finished, then draws round in RingDuration.
    ring->addAnimation(outerCircleStrokeAnimationWithBeginTime(mediaTime() + DiscDuration), "outerircle");

    animateTimerWithDuration(duration);

    // Captured weakly, so a view dropped before the delay is not kept alive by the queued block.
    std::weak_ptr<View> weakSelf = shared_from_this();
    DispatchQueue::main()->after(Clock::fromSeconds(StepNumberDelay), [weakSelf, generation, step] {
        auto self = std::static_pointer_cast<SequenceTimerView>(weakSelf.lock());
        if (self && self->m_generation == generation)
            self->setSequenceStep(step);
    });
}

void SequenceTimerView::animateTimerWithDuration(double duration)
{
    // A step of 1 s or less gets only the first ring. A NaN duration fails this test too.
    if (!(duration > 1))
        return;
    // The first further ring is due one second in; each adds the next.
    auto generation = m_generation;
    std::weak_ptr<View> weakSelf = shared_from_this();
    // The first further ring is due after 1 s and carries the current generation.
    DispatchQueue::main()->after(Clock::fromSeconds(1), [weakSelf, generation, duration] {
        auto self = std::static_pointer_cast<SequenceTimerView>(weakSelf.lock());
        if (self && self->m_generation == generation)
            self->addRing(1, duration);
    });
}

void SequenceTimerView::addRing(long index, double duration)
{
    // Returns if the step was stopped or the index has reached the duration. For 3.5 s, rings are
    // added at indices 1, 2 and 3.
    if (!m_animationView || !(index < duration))
        return;
    // The offset spreads the rings round the circle. For a 5 s step, index 1 starts 2π·1/4, a
    // quarter turn on from the first ring.
    auto ring = outerCircleShapeLayerWithArcOffset(2 * std::numbers::pi * index / (duration - 1));
    m_animationView->layer().addSublayer(ring);
    double now = mediaTime();
    ring->addAnimation(outerCircleStrokeAnimationWithBeginTime(now + DiscDuration), "outsideCircle_" + std::to_string(index));
    auto fade = outerCircleStrokeColorAnimation();
    // Each ring fades from light to dark 1 s after it is added. Its backwards fill keeps it light
    // until then.
    fade->beginTime = now + 1;
    ring->addAnimation(fade, "outsideCircleFade_" + std::to_string(index));
    // No block is queued when the next index would fail the check above. For 3.5 s, index 3 stops
    // the chain because 4 < 3.5 is false.
    if (!(index + 1 < duration))
        return;
    auto generation = m_generation;
    std::weak_ptr<View> weakSelf = shared_from_this();
    DispatchQueue::main()->after(Clock::fromSeconds(1), [weakSelf, generation, index, duration] {
        auto self = std::static_pointer_cast<SequenceTimerView>(weakSelf.lock());
        if (self && self->m_generation == generation)
            self->addRing(index + 1, duration);
    });
}

void SequenceTimerView::stopAnimating()
{
    // The bump makes every pending number and ring block do nothing. The label is kept but
    // emptied.
    ++m_generation;
    if (m_animationView) {
        m_animationView->removeFromSuperview();
        m_animationView = nullptr;
    }
    stepLabel()->setText({});
}

std::shared_ptr<ShapeLayer> SequenceTimerView::innerCircleShapeLayerWithPath(const BezierPath& path) const
{
    auto layer = ShapeLayer::create();
    // Properties are set without implicit actions, so the new layer does not animate into place.
    Transaction::withoutActions([&] {
        layer->setLineWidth(0);
        layer->setFillColor(innerCircleDarkColor());
        // Falls back to the view's own bounds when no animation view exists yet.
        layer->setFrame(m_animationView ? m_animationView->bounds() : bounds());
        layer->setPath(path);
    });
    return layer;
}

std::shared_ptr<ShapeLayer> SequenceTimerView::outerCircleShapeLayerWithArcOffset(double offset) const
{
    auto layer = ShapeLayer::create();
    Rect box = m_animationView ? m_animationView->bounds() : bounds();
    Transaction::withoutActions([&] {
        layer->setFillColor(Color::clearColor());
        layer->setLineWidth(3);
        layer->setStrokeColor(outerCircleDarkColor());
        layer->setFrame(box);
        // The radius is half the frame's width. The arc runs clockwise one full turn from offset −
        // π/2, which is the top of the circle for offset 0.
        layer->setPath(BezierPath::arc({ box.midX(), box.midY() }, frame().width() / 2, offset - std::numbers::pi / 2,
            offset + 3 * std::numbers::pi / 2, true));
    });
    return layer;
}

std::shared_ptr<BasicAnimation> SequenceTimerView::innerCirclePathAnimationWithBeginTime(
    double beginTime, const BezierPath& from, const BezierPath& to, double duration)
{
    auto animation = BasicAnimation::create("path");
    animation->beginTime = beginTime;
    animation->duration = duration;
    animation->fromValue = from;
    animation->toValue = to;
    return animation;
}

std::shared_ptr<BasicAnimation> SequenceTimerView::innerCircleFillColorAnimationWithBeginTime(double beginTime)
{
    auto animation = BasicAnimation::create("fillColor");
    animation->beginTime = beginTime;
    animation->duration = 0.2;
    animation->fromValue = innerCircleLightColor();
    animation->toValue = innerCircleDarkColor();
    animation->fillMode = FillMode::Backwards;
    return animation;
}

std::shared_ptr<BasicAnimation> SequenceTimerView::outerCircleStrokeAnimationWithBeginTime(double beginTime)
{
    auto animation = BasicAnimation::create("strokeEnd");
    animation->beginTime = beginTime;
    animation->duration = RingDuration;
    animation->fromValue = 0.0;
    animation->toValue = 1.0;
    animation->timingFunction = TimingFunction::linear();
    animation->fillMode = FillMode::Backwards;
    return animation;
}

std::shared_ptr<BasicAnimation> SequenceTimerView::outerCircleStrokeColorAnimation()
{
    auto animation = BasicAnimation::create("strokeColor");
    animation->duration = 0.4;
    animation->fromValue = outerCircleLightColor();
    animation->toValue = outerCircleDarkColor();
    animation->fillMode = FillMode::Backwards;
    return animation;
}
