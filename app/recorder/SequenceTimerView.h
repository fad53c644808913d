#pragma once
// SequenceTimerView: the circular timer shown in place of a camera function's
// control button while a step of its sequence plays: the step number in the
// centre, a disc that pops up as the step starts, and a ring drawn once
// around at the start and once more for every further second of the step.
// Each further ring is made when its second starts, so a long step holds only
// the rings already due.  Stopping drops the step's layers and every pending
// change of the step (number and rings).
//
// Threading: main thread only.

#include "platform/ui/BezierPath.h"
#include "platform/ui/Label.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"

#include <cstdint>

class BasicAnimation;
class Animation;

class SequenceTimerView : public View {
public:
    static std::shared_ptr<SequenceTimerView> create(const Rect& frame);

    static Color innerCircleLightColor() { return Color::white(1.0); }
    static Color innerCircleDarkColor() { return Color::white(0.65); }
    static Color outerCircleLightColor() { return Color::white(0.8); }
    static Color outerCircleDarkColor() { return Color::white(0.5); }

    void beginTimerAnimationStep(unsigned long step, double duration);
    void stopAnimating();

    unsigned long sequenceStep() const { return m_sequenceStep; }
    void setSequenceStep(unsigned long step);
    const std::shared_ptr<Label>& stepLabel();
    const std::shared_ptr<View>& animationView() const { return m_animationView; }

    std::shared_ptr<ShapeLayer> innerCircleShapeLayerWithPath(const BezierPath& path) const;
    std::shared_ptr<ShapeLayer> outerCircleShapeLayerWithArcOffset(double offset) const;
    static std::shared_ptr<BasicAnimation> innerCirclePathAnimationWithBeginTime(
        double beginTime, const BezierPath& from, const BezierPath& to, double duration);
    static std::shared_ptr<BasicAnimation> innerCircleFillColorAnimationWithBeginTime(double beginTime);
    static std::shared_ptr<BasicAnimation> outerCircleStrokeAnimationWithBeginTime(double beginTime);
    static std::shared_ptr<BasicAnimation> outerCircleStrokeColorAnimation();
    std::string className() const override { return "SequenceTimerView"; }

protected:
    explicit SequenceTimerView(const Rect& frame);

private:
    void animateTimerWithDuration(double duration);
    void addRing(long index, double duration);

    std::shared_ptr<View> m_animationView;
    std::shared_ptr<Label> m_stepLabel;
    unsigned long m_sequenceStep = 0;
    // Bumped by every start and stop; delayed work of an older step is dropped.
    std::uint64_t m_generation = 0;
};
