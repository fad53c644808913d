#pragma once
// TimingFunction: maps the linear progress of an animation (0..1) to the
// eased progress.  Cubic Bézier curves may overshoot (control points outside
// 0..1 in y); springs are damped oscillators fitted to a set duration.
// Threading: plain value.

class TimingFunction {
public:
    static TimingFunction linear() { return bezier(0, 0, 1, 1); }
    static TimingFunction easeIn() { return bezier(0.42, 0, 1, 1); }
    static TimingFunction easeOut() { return bezier(0, 0, 0.58, 1); }
    static TimingFunction easeInEaseOut() { return bezier(0.42, 0, 0.58, 1); }
    // The layer default: a gentle ease.
    static TimingFunction defaultCurve() { return bezier(0.25, 0.1, 0.25, 1); }
    static TimingFunction bezier(double x1, double y1, double x2, double y2);
    // A spring that settles (within 0.1 %) at the end of `duration` seconds.
    // dampingRatio 1 approaches without overshoot; lower values oscillate.
    // initialVelocity is in whole distances per second, as the platform has it.
    static TimingFunction spring(double dampingRatio, double initialVelocity, double duration);

    double evaluate(double progress) const;
    bool isLinear() const { return m_kind == Kind::Bezier && m_x1 == 0 && m_y1 == 0 && m_x2 == 1 && m_y2 == 1; }

private:
    enum class Kind { Bezier, Spring };
    Kind m_kind = Kind::Bezier;
    double m_x1 = 0, m_y1 = 0, m_x2 = 1, m_y2 = 1;
    double m_damping = 1, m_velocity = 0, m_duration = 1, m_omega = 1;
};
