/*
 * Paths are kept as a list of elements plus the current point and the subpath start, which every
 * builder updates. Rectangles, ovals, rounded rectangles and arcs are built from moveTo, lineTo
 * and cubic curveTo. Arcs are cut into cubic segments of at most a quarter turn. bounds, contains
 * and trimmed all work on the polylines from flattened, and interpolate blends two paths element
 * by element only when their element types line up.
 */
#include "platform/ui/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

bool BezierPath::Element::operator==(const Element& o) const
{
    // All three point slots are compared, including the ones lines and moves leave unused.
    return type == o.type && points[0] == o.points[0] && points[1] == o.points[1] && points[2] == o.points[2];
}

BezierPath BezierPath::rect(const Rect& r)
{
    // Standardizing makes a rectangle with negative width or height give the same four corners.
    Rect s = r.standardized();
    BezierPath p;
    p.moveTo({ s.minX(), s.minY() });
    p.lineTo({ s.maxX(), s.minY() });
    p.lineTo({ s.maxX(), s.maxY() });
    p.lineTo({ s.minX(), s.maxY() });
    p.close();
    return p;
}

BezierPath BezierPath::ovalInRect(const Rect& r)
{
    // Four cubic quarter-arcs; kappa puts the control points on the tangents.
    constexpr double k = 0.5522847498307936;
    Rect s = r.standardized();
    double cx = s.midX(), cy = s.midY(), rx = s.width() / 2, ry = s.height() / 2;
    BezierPath p;
    p.moveTo({ cx + rx, cy });
    // Each curve covers a quarter turn, starting from +x and turning towards +y.
    p.curveTo({ cx, cy + ry }, { cx + rx, cy + k * ry }, { cx + k * rx, cy + ry });
    p.curveTo({ cx - rx, cy }, { cx - k * rx, cy + ry }, { cx - rx, cy + k * ry });
    p.curveTo({ cx, cy - ry }, { cx - rx, cy - k * ry }, { cx - k * rx, cy - ry });
    p.curveTo({ cx + rx, cy }, { cx + k * rx, cy - ry }, { cx + rx, cy - k * ry });
    p.close();
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double radius)
{
    Rect s = r.standardized();
    // Example: in a 100×40 rectangle a radius of 30 becomes 20, so the short sides become full
    // half-circles; zero or a negative radius gives a plain rectangle.
    radius = std::clamp(radius, 0.0, std::min(s.width(), s.height()) / 2);
    if (radius <= 0)
        return rect(s);
    constexpr double pi = std::numbers::pi;
    BezierPath p;
    // Each addArc draws a line from the current point to its own start, which produces the
    // straight edges between corners.
    p.moveTo({ s.minX() + radius, s.minY() });
    p.addArc({ s.maxX() - radius, s.minY() + radius }, radius, -pi / 2, 0, true);
    p.addArc({ s.maxX() - radius, s.maxY() - radius }, radius, 0, pi / 2, true);
    p.addArc({ s.minX() + radius, s.maxY() - radius }, radius, pi / 2, pi, true);
    p.addArc({ s.minX() + radius, s.minY() + radius }, radius, pi, 3 * pi / 2, true);
    p.close();
    return p;
}

BezierPath BezierPath::arc(Point center, double radius, double a0, double a1, bool clockwise)
{
    BezierPath p;
    p.addArc(center, radius, a0, a1, clockwise);
    return p;
}

void BezierPath::moveTo(Point p)
{
    // Every moveTo starts a new subpath and becomes the point that close returns to.
    m_elements.push_back({ ElementType::MoveTo, { p, {}, {} } });
    m_current = m_subpathStart = p;
}

void BezierPath::lineTo(Point p)
{
    // A lineTo on an empty path only starts it.
    if (m_elements.empty())
        return moveTo(p);
    m_elements.push_back({ ElementType::LineTo, { p, {}, {} } });
    m_current = p;
}

void BezierPath::curveTo(Point end, Point c1, Point c2)
{
    if (m_elements.empty())
        moveTo(c1);
    m_elements.push_back({ ElementType::CurveTo, { c1, c2, end } });
    m_current = end;
}

void BezierPath::quadCurveTo(Point end, Point c)
{
    Point p0 = m_current;
    // The quadratic curve is raised to a cubic by putting each control point two thirds of the way
    // from an end towards the quadratic control. Example: p0 (0,0), control (3,0), end (3,3) give
    // controls (2,0) and (3,1).
    curveTo(end, p0 + (c - p0) * (2.0 / 3), end + (c - end) * (2.0 / 3));
}

void BezierPath::addArc(Point c, double r, double a0, double a1, bool clockwise)
{
    constexpr double twoPi = 2 * std::numbers::pi;
    double sweep = a1 - a0;
    if (clockwise) {
        if (sweep < 0)
            sweep = std::fmod(sweep, twoPi) + twoPi;
        // A requested span of a full turn or more is capped at exactly one turn, so a 0-to-2π
        // circle is not reduced to zero.
        if (a1 - a0 >= twoPi)
            sweep = twoPi;
    } else {
        if (sweep > 0)
            sweep = std::fmod(sweep, twoPi) - twoPi;
        if (a0 - a1 >= twoPi)
            sweep = -twoPi;
    }
    Point start { c.x + r * std::cos(a0), c.y + r * std::sin(a0) };
    // The arc continues the open subpath with a line to its start; on an empty path or after a
    // close, it begins a new subpath instead.
    if (m_elements.empty() || m_elements.back().type == ElementType::Close)
        moveTo(start);
    else
        lineTo(start);
    // This gives at most a quarter turn per cubic. The 1e-9 keeps an exact π/2 from rounding up to
    // two segments; a sweep of π gives two segments.
    int segments = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / segments;
    // The control-arm length for this step: tan(π/8)·4/3 ≈ 0.5523 for a quarter turn, the same
    // constant ovalInRect uses. A negative step makes k negative, which flips the arms for
    // counter-clockwise arcs.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = a0;
    for (int i = 0; i < segments; ++i) {
        double b = a + step;
        Point p0 { c.x + r * std::cos(a), c.y + r * std::sin(a) };
        Point p3 { c.x + r * std::cos(b), c.y + r * std::sin(b) };
        // The control points lie along the circle's tangent (−sin, cos) at each end, scaled by
        // k·r.
        Point c1 { p0.x - k * r * std::sin(a), p0.y + k * r * std::cos(a) };
        Point c2 { p3.x + k * r * std::sin(b), p3.y - k * r * std::cos(b) };
        curveTo(p3, c1, c2);
        a = b;
    }
}

void BezierPath::close()
{
    // A close on an empty path is ignored.
    if (m_elements.empty())
        return;
    m_elements.push_back({ ElementType::Close, {} });
    m_current = m_subpathStart;
}

void BezierPath::append(const BezierPath& other)
{
    // The elements are joined without any connecting line, and this path takes on the other path's
    // current point and subpath start.
    m_elements.insert(m_elements.end(), other.m_elements.begin(), other.m_elements.end());
    m_current = other.m_current;
    m_subpathStart = other.m_subpathStart;
}

void BezierPath::apply(const AffineTransform& t)
{
    // All three slots are transformed, including unused ones.
    for (auto& e : m_elements)
        for (auto& p : e.points)
            p = t.apply(p);
    m_current = t.apply(m_current);
    m_subpathStart = t.apply(m_subpathStart);
}

Rect BezierPath::bounds() const
{
    Rect r = Rect::null();
    // The bounds come from points sampled at tolerance 1, so curves are measured along their
    // flattened shape rather than by their control points; an empty path gives a zero Rect instead
    // of a null one.
    for (auto& line : flattened(1.0))
        for (auto& p : line)
            r = r.unionWith(Rect(p.x, p.y, 0, 0));
    return r.isNull() ? Rect() : r;
}

std::vector<std::vector<Point>> BezierPath::flattened(double tolerance) const
{
    std::vector<std::vector<Point>> out;
    Point current, start;
    for (auto& e : m_elements) {
        switch (e.type) {
        case ElementType::MoveTo:
            out.push_back({ e.points[0] });
            current = start = e.points[0];
            break;
        case ElementType::LineTo:
            if (out.empty())
                out.push_back({ current });
            out.back().push_back(e.points[0]);
            current = e.points[0];
            break;
        case ElementType::CurveTo: {
            if (out.empty())
                out.push_back({ current });
            Point p0 = current, p1 = e.points[0], p2 = e.points[1], p3 = e.points[2];
            double len = p0.distanceTo(p1) + p1.distanceTo(p2) + p2.distanceTo(p3);
            // Samples per curve are the square root of the control-polygon length over the
            // tolerance, clamped to 2–200, with the tolerance floored at 0.01. Example: a length
            // of 100 at tolerance 0.25 gives √400 = 20 samples.
            int n = std::clamp(int(std::ceil(std::sqrt(len / std::max(tolerance, 0.01)))), 2, 200);
            for (int i = 1; i <= n; ++i) {
                double t = double(i) / n, u = 1 - t;
                out.back().push_back({ u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                    u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y });
            }
            current = p3;
            break;
        }
        case ElementType::Close:
            if (!out.empty()) {
                // A close ends the ring back at its start and opens a new polyline there, so later
                // lines continue from the start point.
                out.back().push_back(start);
                out.push_back({ start });
            }
            current = start;
            break;
        }
    }
    // Polylines with fewer than two points are dropped, such as a lone moveTo or the one-point
    // polyline opened by a final close.
    std::erase_if(out, [](auto& l) { return l.size() < 2; });
    return out;
}

bool BezierPath::contains(Point p) const
{
    int winding = 0;
    for (auto& line : flattened(0.5)) {
        std::vector<Point> poly = line;
        // Open subpaths are closed implicitly for hit testing.
        if (!(poly.front() == poly.back()))
            poly.push_back(poly.front());
        for (size_t i = 0; i + 1 < poly.size(); ++i) {
            Point a = poly[i], b = poly[i + 1];
            // An edge crossing the point's y upwards with the point to its left adds 1, and one
            // crossing downwards with the point to its right subtracts 1. Example: for the square
            // (0,0)→(10,0)→(10,10)→(0,10) and the point (5,5), only the right edge counts, so the
            // winding is 1 and the point is inside.
            if (a.y <= p.y) {
                if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0)
                    ++winding;
            } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
                --winding;
            }
        }
    }
    return winding != 0;
}

BezierPath BezierPath::trimmed(double start, double end) const
{
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    // The full range returns the original curves; any narrower range comes back as straight lines.
    if (start <= 0 && end >= 1)
        return *this;
    BezierPath out;
    if (end <= start)
        return out;
    auto lines = flattened(0.2);
    double total = 0;
    for (auto& l : lines)
        for (size_t i = 1; i < l.size(); ++i)
            total += l[i - 1].distanceTo(l[i]);
    if (total <= 0)
        return out;
    // Example: with a total length of 200, start 0.25 and end 0.5 keep the stretch from 50 to 100.
    double s = start * total, e = end * total, pos = 0;
    for (auto& l : lines) {
        // Each polyline starts closed, so every subpath of the result begins with its own moveTo.
        bool open = false;
        for (size_t i = 1; i < l.size(); ++i) {
            double seg = l[i - 1].distanceTo(l[i]);
            double a = pos, b = pos + seg;
            pos = b;
            if (b <= s || a >= e || seg <= 0) {
                // A skipped segment keeps the run open only while it lies before the end. A
                // zero-length segment inside the window therefore leaves the run connected.
                open = open && b < e;
                continue;
            }
            // These are the fractions of this segment inside the window. Example: a segment from
            // 40 to 60 with s = 50 starts at t0 = 0.5.
            double t0 = std::max(0.0, (s - a) / seg), t1 = std::min(1.0, (e - a) / seg);
            Point p0 = l[i - 1] + (l[i] - l[i - 1]) * t0, p1 = l[i - 1] + (l[i] - l[i - 1]) * t1;
            if (!open) {
                out.moveTo(p0);
                open = true;
            }
            out.lineTo(p1);
        }
    }
    return out;
}

BezierPath interpolate(const BezierPath& from, const BezierPath& to, double t)
{
    auto& fe = from.elements();
    auto& te = to.elements();
    bool same = fe.size() == te.size();
    for (size_t i = 0; same && i < fe.size(); ++i)
        same = fe[i].type == te[i].type;
    // Paths whose element counts or types differ cannot be blended, so the result jumps from one
    // to the other at the halfway point.
    if (!same)
        return t < 0.5 ? from : to;
    BezierPath out;
    for (size_t i = 0; i < fe.size(); ++i) {
        Point p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = fe[i].points[k] + (te[i].points[k] - fe[i].points[k]) * t;
        switch (fe[i].type) {
        case BezierPath::ElementType::MoveTo: out.moveTo(p[0]); break;
        case BezierPath::ElementType::LineTo: out.lineTo(p[0]); break;
        // curveTo takes the end first, while an element stores control1, control2, end.
        case BezierPath::ElementType::CurveTo: out.curveTo(p[2], p[0], p[1]); break;
        case BezierPath::ElementType::Close: out.close(); break;
        }
    }
    return out;
}
