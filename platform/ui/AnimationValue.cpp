/*
 * Blends and sums AnimationValue variants. interpolate dispatches on the held type with std::visit
 * and blends numbers, points, sizes and rectangles component by component. It hands transforms and
 * paths to interpolate for their own types and clamps t for colours. addValues adds values of the
 * same kind for relative animations, composing transforms with concat; other kinds come back
 * unchanged.
 */
#include "platform/ui/AnimationValue.h"

#include <algorithm>

namespace {
// Unclamped, so overshooting curves extrapolate: a = 10, b = 20, t = 1.2 gives 22.
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}

bool hasValue(const AnimationValue& v) { return !std::holds_alternative<std::monostate>(v); }

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t)
{
    // Mismatched kinds snap: from is returned below t 0.5, and to from 0.5 on.
    if (from.index() != to.index())
        return t < 0.5 ? from : to;
    return std::visit(
        [&](const auto& f) -> AnimationValue {
            using T = std::decay_t<decltype(f)>;
            // This cannot fail, because the index check above guarantees that to holds the same
            // type.
            const T& g = std::get<T>(to);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return f;
            } else if constexpr (std::is_same_v<T, double>) {
                return lerp(f, g, t);
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point { lerp(f.x, g.x, t), lerp(f.y, g.y, t) };
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size { lerp(f.width, g.width, t), lerp(f.height, g.height, t) };
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect(lerp(f.x(), g.x(), t), lerp(f.y(), g.y(), t), lerp(f.width(), g.width(), t),
                    lerp(f.height(), g.height(), t));
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                return interpolate(f, g, t);
            } else if constexpr (std::is_same_v<T, Color>) {
                // Clamping holds a colour at its end colour when the curve overshoots.
                return interpolate(f, g, std::clamp(t, 0.0, 1.0));
            } else if constexpr (std::is_same_v<T, BezierPath>) {
                return interpolate(f, g, t);
            } else {
                // Colour lists of different lengths snap half-way; equal lengths blend element by
                // element with a clamped t.
                if (f.size() != g.size())
                    return t < 0.5 ? f : g;
                std::vector<Color> out;
                for (size_t i = 0; i < f.size(); ++i)
                    out.push_back(interpolate(f[i], g[i], std::clamp(t, 0.0, 1.0)));
                return out;
            }
        },
        from);
}

AnimationValue addValues(const AnimationValue& a, const AnimationValue& b)
{
    // Values of mismatched kinds, and colours, paths, colour lists and empty values, return a
    // unchanged.
    if (a.index() != b.index())
        return a;
    if (auto* x = std::get_if<double>(&a))
        return *x + std::get<double>(b);
    if (auto* p = std::get_if<Point>(&a))
        return *p + std::get<Point>(b);
    if (auto* s = std::get_if<Size>(&a)) {
        auto& o = std::get<Size>(b);
        return Size { s->width + o.width, s->height + o.height };
    }
    if (auto* r = std::get_if<Rect>(&a)) {
        auto& o = std::get<Rect>(b);
        return Rect(r->x() + o.x(), r->y() + o.y(), r->width() + o.width(), r->height() + o.height());
    }
    if (auto* m = std::get_if<AffineTransform>(&a))
        return m->concat(std::get<AffineTransform>(b));
    return a;
}
