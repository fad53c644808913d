/*
 * Converts between white-balance gains and a light's temperature and tint by way of the light's
 * CIE 1960 uv point. lightRGB places the point on the locus, offsets it along the locus normal by
 * the tint, and turns it into XYZ with green as 1. gainsForTemperatureAndTint inverts those
 * channels. temperatureAndTintForGains inverts the gains back into a uv point, searches for the
 * temperature whose normal passes through it, and reads the tint off that normal.
 */
#include "platform/media/capture/internal/WhiteBalanceModel.h"

#include <algorithm>
#include <cmath>

namespace {

// Tint 150 moves the point 150/6000 = 0.025 in uv.
constexpr double kTintScale = 1.0 / 6000.0;
constexpr double kMinTemperature = 1000;
constexpr double kMaxTemperature = 25000;

struct UV {
    double u;
    double v;
};

UV locus(double t)
{
    double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return { u, v };
}

// Unit normal of the locus at t, pointing towards green (larger v).
UV normal(double t)
{
    // This is the central-difference step, a ten-thousandth of t but at least 1 K: at 6500 K it is
    // 1 K, and at 25000 K it is 2.5 K.
    double h = std::max(1.0, t * 1e-4);
    UV a = locus(t - h), b = locus(t + h);
    double du = b.u - a.u, dv = b.v - a.v;
    double length = std::hypot(du, dv);
    UV n { -dv / length, du / length };
    // Flipping the normal keeps positive tint pointing towards green whichever way the difference
    // happened to turn.
    if (n.v < 0)
        n = { -n.u, -n.v };
    return n;
}

// The raw channels are the light's CIE XYZ: positive for every real light,
// so every temperature and tint has gains and comes back from them.
std::array<double, 3> rgbFromUV(UV p)
{
    // Converts uv to xy chromaticity, then to XYZ with Y fixed at 1.
    double d = 2 * p.u - 8 * p.v + 4;
    double x = 3 * p.u / d, y = 2 * p.v / d;
    return { x / y, 1, (1 - x - y) / y };
}

UV uvFromRGB(const std::array<double, 3>& xyz)
{
    double d = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
    // `!(d > 0)` also catches NaN, so an unusable input falls back to the 6500 K point on the
    // locus.
    if (!(d > 0))
        return locus(6500);
    return { 4 * xyz[0] / d, 6 * xyz[1] / d };
}

// How far p lies off the normal through locus(t): zero at the answer.
double alongTangent(UV p, double t)
{
    UV l = locus(t), n = normal(t);
    // The component of (p - l) along the tangent (n turned a quarter).
    return (p.u - l.u) * n.v - (p.v - l.v) * n.u;
}

} // namespace

std::array<double, 3> WhiteBalanceModel::lightRGB(double temperature, double tint)
{
    temperature = std::clamp(temperature, kMinTemperature, kMaxTemperature);
    UV p = locus(temperature), n = normal(temperature);
    p.u += n.u * tint * kTintScale;
    p.v += n.v * tint * kTintScale;
    auto rgb = rgbFromUV(p);
    // The 1e-6 floor keeps every channel positive, so each gain below stays finite.
    double green = rgb[1] > 1e-9 ? rgb[1] : 1e-9;
    for (auto& c : rgb)
        c = std::max(c / green, 1e-6);
    return rgb;
}

WhiteBalanceGains WhiteBalanceModel::gainsForTemperatureAndTint(WhiteBalanceTemperatureAndTintValues values)
{
    auto rgb = lightRGB(values.temperature, values.tint);
    double largest = std::max({ rgb[0], rgb[1], rgb[2] });
    // Each gain is the largest channel divided by that channel: rgb {1.2, 1, 0.5} gives gains {1,
    // 1.2, 2.4}.
    return { float(largest / rgb[0]), float(largest / rgb[1]), float(largest / rgb[2]) };
}

WhiteBalanceTemperatureAndTintValues WhiteBalanceModel::temperatureAndTintForGains(WhiteBalanceGains gains)
{
    auto safe = [](float g) { return g > 1e-6f ? double(g) : 1e-6; };
    // Inverse gains are the light's channels only up to a common factor; uv ignores scale, so that
    // factor never matters.
    UV p = uvFromRGB({ 1 / safe(gains.redGain), 1 / safe(gains.greenGain), 1 / safe(gains.blueGain) });
    // Bracket the root on a logarithmic scan, then bisect.
    double best = 6500, bestDistance = 1e9;
    double previousT = kMinTemperature, previousF = alongTangent(p, previousT);
    bool bracketed = false;
    double low = 0, high = 0;
    // Steps of 2% cover 1000–25000 K in about 162 steps.
    for (double t = kMinTemperature * 1.02; t <= kMaxTemperature; t *= 1.02) {
        double f = alongTangent(p, t);
        UV l = locus(t);
        double distance = std::hypot(p.u - l.u, p.v - l.v);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = t;
        }
        if (!bracketed && (previousF <= 0) != (f <= 0)) {
            UV m = locus(t);
            // A sign change counts only when the light lies within 0.2 uv of that locus point, and
            // only the first such change is kept.
            if (std::hypot(p.u - m.u, p.v - m.v) < 0.2) {
                bracketed = true;
                low = previousT;
                high = t;
            }
        }
        previousT = t;
        previousF = f;
    }
    double t = best;
    if (bracketed) {
        double fLow = alongTangent(p, low);
        // Sixty halvings of a 2% bracket take it below double precision.
        for (int i = 0; i < 60; ++i) {
            double mid = 0.5 * (low + high);
            double fMid = alongTangent(p, mid);
            if ((fMid <= 0) == (fLow <= 0)) {
                low = mid;
                fLow = fMid;
            } else {
                high = mid;
            }
        }
        t = 0.5 * (low + high);
    }
    UV l = locus(t), n = normal(t);
    // The normal component undoes the offset that lightRGB applied.
    double tint = ((p.u - l.u) * n.u + (p.v - l.v) * n.v) / kTintScale;
    return { float(t), float(tint) };
}
