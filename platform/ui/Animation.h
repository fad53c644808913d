#pragma once
// Animation: the base of layer animations.  Times are in seconds of media
// time (the current Clock); a layer copies an animation when it is added, so
// changing the original afterwards affects nothing on screen.
//
// Timing: the animation starts at `beginTime` (0 means "when added"), runs
// `duration` seconds per cycle (0 means 0.25), twice as long per cycle when
// it autoreverses, `repeatCount` times (0 means once; infinity repeats
// forever).  The fill mode says whether it holds its first value before it
// starts and its last value after it ends; a finished animation is removed
// unless `removedOnCompletion` is off.
//
// Threading: main thread only.

#include "platform/foundation/Value.h"
#include "platform/ui/LayerState.h"
#include "platform/ui/TimingFunction.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class Animation;

enum class FillMode { Removed, Forwards, Backwards, Both };

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation&) { }
    virtual void animationDidStop(Animation&, bool finished) { }
};

// Seconds on the current Clock: the time base of all animations.
double mediaTime();

class Animation : public std::enable_shared_from_this<Animation> {
public:
    virtual ~Animation() = default;
    virtual std::shared_ptr<Animation> clone() const = 0;

    double beginTime = 0;
    double duration = 0;
    double speed = 1;
    double timeOffset = 0;
    double repeatCount = 0;
    bool autoreverses = false;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    TimingFunction timingFunction = TimingFunction::linear();

    std::weak_ptr<AnimationDelegate> delegate;
    // Conveniences for code that prefers closures to a delegate object.
    std::function<void(Animation&)> onStart;
    std::function<void(Animation&, bool finished)> onStop;

    void setValue(const std::string& key, Value v) { m_values[key] = std::move(v); }
    Value valueForKey(const std::string& key) const;

    double effectiveDuration() const { return duration > 0 ? duration : 0.25; }
    double activeDuration() const;
    // The time at which the animation ends (infinity when it repeats forever).
    double endTime() const;
    // Eased progress of the current cycle at time `t` of the parent's timeline,
    // or nothing when the animation has no effect then.
    std::optional<double> progressAt(double t) const;

    // Writes the animated values at time `t` into `state`.
    virtual void apply(LayerState& state, const LayerState& model, double t) const = 0;

protected:
    Animation() = default;
    Animation(const Animation&) = default;

private:
    std::map<std::string, Value> m_values;
};

// Animates one key path of the layer's state.
class PropertyAnimation : public Animation {
public:
    std::string keyPath;
    // Adds the animated value to the model value instead of replacing it.
    bool additive = false;

protected:
    PropertyAnimation() = default;
    PropertyAnimation(const PropertyAnimation&) = default;
    void write(LayerState& state, const AnimationValue& v) const;
};

class BasicAnimation final : public PropertyAnimation {
public:
    static std::shared_ptr<BasicAnimation> create(std::string keyPath);
    std::shared_ptr<Animation> clone() const override;
    void apply(LayerState& state, const LayerState& model, double t) const override;

    // Missing from: the current presentation value; missing to: the model value
    // (or from + by when `by` is given).
    AnimationValue fromValue;
    AnimationValue toValue;
    AnimationValue byValue;

private:
    BasicAnimation() = default;
    BasicAnimation(const BasicAnimation&) = default;
};

class KeyframeAnimation final : public PropertyAnimation {
public:
    enum class CalculationMode { Linear, Discrete };
    static std::shared_ptr<KeyframeAnimation> create(std::string keyPath);
    std::shared_ptr<Animation> clone() const override;
    void apply(LayerState& state, const LayerState& model, double t) const override;

    std::vector<AnimationValue> values;
    // Fractions of the duration, one per value, ascending; empty spreads evenly.
    std::vector<double> keyTimes;
    // One per segment; empty means linear segments.
    std::vector<TimingFunction> timingFunctions;
    CalculationMode calculationMode = CalculationMode::Linear;

private:
    KeyframeAnimation() = default;
    KeyframeAnimation(const KeyframeAnimation&) = default;
};

// Runs its animations on its own timeline: their begin times are relative to
// the group's start and the group's duration cuts them off.
class AnimationGroup final : public Animation {
public:
    static std::shared_ptr<AnimationGroup> create();
    std::shared_ptr<Animation> clone() const override;
    void apply(LayerState& state, const LayerState& model, double t) const override;

    std::vector<std::shared_ptr<Animation>> animations;

private:
    AnimationGroup() = default;
    AnimationGroup(const AnimationGroup&);
};

// A transition from a picture of the layer's old look to its new one: a
// cross-dissolve (fade), or the new look moving in over the old, pushing it
// out, or the old sliding away to reveal the new, each from the side named
// by the subtype.  The moving kinds are clipped to the layer's bounds.
class TransitionAnimation final : public Animation {
public:
    enum class Type { Fade, MoveIn, Push, Reveal };
    enum class Subtype { FromLeft, FromRight, FromTop, FromBottom };

    static std::shared_ptr<TransitionAnimation> create(std::shared_ptr<const Image> fromSnapshot);
    std::shared_ptr<Animation> clone() const override;
    void apply(LayerState& state, const LayerState& model, double t) const override;

    std::shared_ptr<const Image> fromSnapshot;
    Type type = Type::Fade;
    Subtype subtype = Subtype::FromLeft;

private:
    TransitionAnimation() = default;
    TransitionAnimation(const TransitionAnimation&) = default;
};
