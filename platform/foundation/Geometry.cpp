/*
 * Implements the rectangle operations declared with Rect. Nearly every operation first calls
 * standardized, so a rectangle with a negative width or height is flipped to a positive one before
 * edges are compared; the edge accessors also standardise on each call. Each method checks for the
 * null rectangle first. A null rectangle passes through unchanged, makes an intersection null, and
 * acts as the identity of a union.
 */
#include "platform/foundation/Geometry.h"

#include <algorithm>
#include <cstdio>

Rect Rect::null()
{
    double inf = std::numeric_limits<double>::infinity();
    // Only the origin marks null, since isNull tests the origin for infinity; the zero size keeps
    // width and height arithmetic finite.
    return Rect(inf, inf, 0, 0);
}

Rect Rect::standardized() const
{
    if (isNull())
        return *this;
    Rect r = *this;
    if (r.size.width < 0) {
        // Moving the origin by the negative width keeps the covered span: x 5 with width -10
        // becomes x -5 with width 10.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const
{
    Rect r = standardized();
    return r.origin.x + r.size.width;
}
double Rect::maxY() const
{
    Rect r = standardized();
    return r.origin.y + r.size.height;
}
double Rect::midX() const
{
    Rect r = standardized();
    return r.origin.x + r.size.width / 2;
}
double Rect::midY() const
{
    Rect r = standardized();
    return r.origin.y + r.size.height / 2;
}

// The raw size is tested, so a rectangle of width -3 is not empty.
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::integral() const
{
    if (isNull())
        return *this;
    Rect r = standardized();
    double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    // Near edges round down and far edges round up: {0.5, 0.5, 1, 1} becomes {0, 0, 2, 2}.
    double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // A width or height of exactly zero is kept as an empty rectangle. Only a negative result
    // becomes null, for example width 10 inset by 6 on each side.
    if (r.size.width < 0 || r.size.height < 0)
        return null();
    return r;
}

Rect Rect::inset(EdgeInsets in) const
{
    if (isNull())
        return *this;
    Rect r = standardized();
    r.origin.x += in.left;
    r.origin.y += in.top;
    r.size.width -= in.left + in.right;
    r.size.height -= in.top + in.bottom;
    if (r.size.width < 0 || r.size.height < 0)
        return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::intersection(const Rect& other) const
{
    if (isNull() || other.isNull())
        return null();
    Rect a = standardized(), b = other.standardized();
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Touching edges pass this test: {0, 0, 10, 10} and {10, 0, 5, 5} give the zero-width
    // rectangle {10, 0, 0, 5}, which is not null, so intersects reports true.
    if (x1 < x0 || y1 < y0)
        return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& other) const
{
    if (isNull())
        return other.standardized();
    if (other.isNull())
        return standardized();
    Rect a = standardized(), b = other.standardized();
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool Rect::contains(Point p) const
{
    if (isNull())
        return false;
    Rect r = standardized();
    // Minimum edges are inside and maximum edges outside, so two adjacent rectangles never both
    // contain a point on their shared edge.
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

bool Rect::contains(const Rect& other) const
{
    if (isNull() || other.isNull())
        return false;
    Rect a = standardized(), b = other.standardized();
    // Edges compare inclusively here, so every non-null rectangle contains itself.
    return b.minX() >= a.minX() && b.maxX() <= a.maxX() && b.minY() >= a.minY() && b.maxY() <= a.maxY();
}

std::string Rect::description() const
{
    if (isNull())
        return "{null}";
    char buf[128];
    std::snprintf(buf, sizeof buf, "{{%g, %g}, {%g, %g}}", origin.x, origin.y, size.width, size.height);
    return buf;
}
