/*
 * Evaluates easing curves: either a cubic Bézier from (0,0) to (1,1) with two control points, or a
 * damped spring fitted to a duration. The bezier and spring factories fill in the value. evaluate
 * maps progress to eased progress, returning exactly 0 at or below 0 and exactly 1 at or above 1.
 */
#include "platform/ui/TimingFunction.h"

#include <algorithm>
#include <cmath>

TimingFunction TimingFunction::bezier(double x1, double y1, double x2, double y2)
{
    TimingFunction f;
    // Control x values are clamped to 0..1 so x(t) never decreases and each progress has one
    // solution; y stays free, which allows overshoot.
    f.m_x1 = std::clamp(x1, 0.0, 1.0);
    f.m_y1 = y1;
    f.m_x2 = std::clamp(x2, 0.0, 1.0);
    f.m_y2 = y2;
    return f;
}

TimingFunction TimingFunction::spring(double dampingRatio, double initialVelocity, double duration)
{
    TimingFunction f;
    f.m_kind = Kind::Spring;
    // Damping is kept within 0.01..20 and the duration kept positive, so the divisions below stay
    // finite.
    f.m_damping = std::clamp(dampingRatio, 0.01, 20.0);
    f.m_velocity = initialVelocity;
    f.m_duration = duration > 0 ? duration : 0.001;
    // Choose the natural frequency so the envelope has decayed to 0.1 % at the
    // end of the duration: the spring visibly settles exactly when it ends.
    const double ln1000 = std::log(1000.0);
    double z = f.m_damping;
    // Underdamped, the envelope is e^(-zωt), so zω·T = ln 1000; z 0.5 with T 1 s gives ω ≈ 13.8.
    if (z < 1)
        f.m_omega = ln1000 / (z * f.m_duration);
    else if (z == 1)
        f.m_omega = 9.233 / f.m_duration; // (1 + x) e^-x = 0.001
    else
        f.m_omega = ln1000 / (f.m_duration * (z - std::sqrt(z * z - 1)));
    return f;
}

static double bezierComponent(double t, double p1, double p2)
{
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double TimingFunction::evaluate(double p) const
{
    if (p <= 0)
        return 0;
    if (p >= 1)
        return 1;
    if (m_kind == Kind::Spring) {
        // y is the displacement from the target, starting at -1 with velocity v, so 1 + y starts
        // at 0.
        double t = p * m_duration, w = m_omega, z = m_damping, v = m_velocity;
        double y;
        if (z < 1) {
            double wd = w * std::sqrt(1 - z * z);
            y = std::exp(-z * w * t) * (-std::cos(wd * t) + (v - z * w) / wd * std::sin(wd * t));
        } else if (z == 1) {
            y = std::exp(-w * t) * (-1 + (v - w) * t);
        } else {
            double s = std::sqrt(z * z - 1);
            double r1 = -w * (z - s), r2 = -w * (z + s);
            // c1 and c2 satisfy y(0) = -1 and y'(0) = v.
            double c1 = (v + r2) / (r1 - r2);
            double c2 = -1 - c1;
            y = c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        }
        return 1 + y;
    }
    if (isLinear())
        return p;
    // Solve x(t) = p for the curve parameter (Newton, then bisection), then read y.
    double t = p;
    for (int i = 0; i < 8; ++i) {
        double x = bezierComponent(t, m_x1, m_x2) - p;
        if (std::abs(x) < 1e-7)
            return bezierComponent(t, m_y1, m_y2);
        double u = 1 - t;
        double dx = 3 * u * u * m_x1 + 6 * u * t * (m_x2 - m_x1) + 3 * t * t * (1 - m_x2);
        // A near-flat slope would throw t far away, so the code falls back to bisection.
        if (std::abs(dx) < 1e-6)
            break;
        t -= x / dx;
    }
    // Bisection restarts from p over 0..1 and halves up to 60 times, well past the 1e-7 tolerance.
    double lo = 0, hi = 1;
    t = p;
    for (int i = 0; i < 60; ++i) {
        double x = bezierComponent(t, m_x1, m_x2);
        if (std::abs(x - p) < 1e-7)
            break;
        if (x < p)
            lo = t;
        else
            hi = t;
        t = (lo + hi) / 2;
    }
    return bezierComponent(t, m_y1, m_y2);
}
