/*
 * Turns an animation's timing into progress and writes animated values into a layer state.
 * progressAt maps a time on the parent's timeline to eased progress within the current cycle,
 * applying begin time, speed, offset, repeats, autoreversing and fill mode. Each apply calls it
 * first and writes nothing when it returns empty. Basic animations then resolve from and to and
 * blend them, keyframe animations pick a value or segment, groups rebase time for their children,
 * and transitions record a snapshot and progress.
 */
#include "platform/ui/Animation.h"

#include "platform/foundation/Clock.h"

#include <cmath>
#include <limits>

double mediaTime() { return Clock::toSeconds(Clock::current().now()); }

Value Animation::valueForKey(const std::string& key) const
{
    auto it = m_values.find(key);
    return it == m_values.end() ? Value() : it->second;
}

double Animation::activeDuration() const
{
    // For example, duration 0.5 with autoreverse and repeatCount 3 gives 1.0 × 3 = 3.0 seconds; a
    // repeatCount of 0 or below runs once, and a fractional count such as 2.5 is kept as it is.
    double cycle = effectiveDuration() * (autoreverses ? 2 : 1);
    double count = repeatCount > 0 ? repeatCount : 1;
    if (std::isinf(count))
        return std::numeric_limits<double>::infinity();
    return cycle * count;
}

double Animation::endTime() const
{
    // A speed of 0 or below counts as 1. With beginTime 10, active 2, offset 0.5 and speed 2, the
    // end is 10 + 1.5 / 2 = 10.75.
    double s = speed > 0 ? speed : 1;
    return beginTime + (activeDuration() - timeOffset) / s;
}

std::optional<double> Animation::progressAt(double t) const
{
    double d = effectiveDuration();
    // Local time is scaled by speed and then shifted by timeOffset, mirroring endTime.
    double local = (t - beginTime) * (speed > 0 ? speed : 1) + timeOffset;
    double active = activeDuration();
    bool fillsBackwards = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
    bool fillsForwards = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
    // Before the start only a backwards fill holds the first frame, and at or after the end only a
    // forwards fill holds the last one; otherwise there is no effect.
    if (local < 0) {
        if (!fillsBackwards)
            return std::nullopt;
        local = 0;
    }
    if (local >= active) {
        if (!fillsForwards)
            return std::nullopt;
        local = active;
    }
    double cycle = d * (autoreverses ? 2 : 1);
    double c = local / cycle;
    double whole = std::floor(c);
    double f = c - whole;
    // With duration 1, local 1 gives c = 1 and f = 0; setting f to 1 yields progress 1 rather than
    // jumping back to 0.
    if (f == 0 && c > 0)
        f = 1; // the very end of a cycle, not the start of the next
    double inCycle = f * cycle;
    // An autoreversing cycle mirrors its second half: with d = 1, inCycle 1.5 gives p = 0.5.
    double p = inCycle <= d ? inCycle / d : 2 - inCycle / d;
    return timingFunction.evaluate(p);
}

void PropertyAnimation::write(LayerState& state, const AnimationValue& v) const
{
    // An additive write adds to whatever is already in state for the key path.
    if (additive)
        state.set(keyPath, addValues(state.get(keyPath), v));
    else
        state.set(keyPath, v);
}

std::shared_ptr<BasicAnimation> BasicAnimation::create(std::string keyPath)
{
    auto a = std::shared_ptr<BasicAnimation>(new BasicAnimation());
    a->keyPath = std::move(keyPath);
    return a;
}

std::shared_ptr<Animation> BasicAnimation::clone() const { return std::shared_ptr<BasicAnimation>(new BasicAnimation(*this)); }

void BasicAnimation::apply(LayerState& state, const LayerState& model, double t) const
{
    auto p = progressAt(t);
    if (!p)
        return;
    AnimationValue from = fromValue, to = toValue;
    if (!hasValue(from))
        from = hasValue(to) && hasValue(byValue) ? AnimationValue(to) : (additive ? AnimationValue {} : state.get(keyPath));
    // Without a to value, the target is from + by, or else the model value.
    if (!hasValue(to))
        to = hasValue(byValue) ? addValues(from, byValue) : model.get(keyPath);
    // If either end is still missing, for example an additive animation with only a to value,
    // nothing is written.
    if (!hasValue(from) || !hasValue(to))
        return;
    write(state, interpolate(from, to, *p));
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::create(std::string keyPath)
{
    auto a = std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation());
    a->keyPath = std::move(keyPath);
    return a;
}

std::shared_ptr<Animation> KeyframeAnimation::clone() const
{
    return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(*this));
}

void KeyframeAnimation::apply(LayerState& state, const LayerState&, double t) const
{
    auto p = progressAt(t);
    if (!p || values.empty())
        return;
    size_t n = values.size();
    if (n == 1) {
        write(state, values[0]);
        return;
    }
    // keyTimes are used only when there is exactly one per value; otherwise the times are even, so
    // 5 values sit at 0, 0.25, 0.5, 0.75 and 1.
    auto timeOf = [&](size_t i) { return keyTimes.size() == n ? keyTimes[i] : double(i) / (n - 1); };
    double q = *p;
    // Discrete mode holds the last value whose time is at or before q: with 3 even values and q
    // 0.6, it writes values[1].
    if (calculationMode == CalculationMode::Discrete) {
        size_t i = 0;
        while (i + 1 < n && q >= timeOf(i + 1))
            ++i;
        write(state, values[i]);
        return;
    }
    if (q <= timeOf(0)) {
        write(state, values.front());
        return;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        double a = timeOf(i), b = timeOf(i + 1);
        // The last segment also takes any q past the final key time, which gives local above 1
        // unless a timing function clamps it.
        if (q <= b || i + 2 == n) {
            // A zero-length segment jumps straight to its end value.
            double local = b > a ? (q - a) / (b - a) : 1;
            if (i < timingFunctions.size())
                local = timingFunctions[i].evaluate(std::clamp(local, 0.0, 1.0));
            write(state, interpolate(values[i], values[i + 1], local));
            return;
        }
    }
}

std::shared_ptr<AnimationGroup> AnimationGroup::create() { return std::shared_ptr<AnimationGroup>(new AnimationGroup()); }

AnimationGroup::AnimationGroup(const AnimationGroup& o) : Animation(o)
{
    // Children are cloned too, so a cloned group never shares children with the original.
    for (auto& a : o.animations)
        animations.push_back(a->clone());
}

std::shared_ptr<Animation> AnimationGroup::clone() const { return std::shared_ptr<AnimationGroup>(new AnimationGroup(*this)); }

void AnimationGroup::apply(LayerState& state, const LayerState& model, double t) const
{
    auto p = progressAt(t);
    if (!p)
        return;
    // Eased progress goes back into seconds of the group's own timeline: with duration 2 and
    // progress 0.5, the children are applied at t = 1.
    double local = *p * effectiveDuration();
    for (auto& a : animations)
        a->apply(state, model, local);
}

std::shared_ptr<TransitionAnimation> TransitionAnimation::create(std::shared_ptr<const Image> fromSnapshot)
{
    auto a = std::shared_ptr<TransitionAnimation>(new TransitionAnimation());
    a->fromSnapshot = std::move(fromSnapshot);
    return a;
}

std::shared_ptr<Animation> TransitionAnimation::clone() const
{
    return std::shared_ptr<TransitionAnimation>(new TransitionAnimation(*this));
}

void TransitionAnimation::apply(LayerState& state, const LayerState&, double t) const
{
    auto p = progressAt(t);
    if (!p || !fromSnapshot)
        return;
    state.transitionSnapshot = fromSnapshot;
    // Progress is clamped to 0..1 and the enums are stored as ints in the state.
    state.transitionProgress = std::clamp(*p, 0.0, 1.0);
    state.transitionType = static_cast<int>(type);
    state.transitionSubtype = static_cast<int>(subtype);
}
