#pragma once
// Plain geometry values of the interface: points, sizes, rectangles and edge
// insets in points, with the platform's rectangle rules.  A rectangle may have
// a negative width or height; most operations first standardise it.  The null
// rectangle (an infinite origin) is the result of an empty intersection and of
// an inset past zero; it contains nothing and unions as the identity.
//
// Threading: plain values, safe anywhere.

#include <cmath>
#include <limits>
#include <string>

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
    Point operator+(Point o) const { return { x + o.x, y + o.y }; }
    Point operator-(Point o) const { return { x - o.x, y - o.y }; }
    Point operator*(double s) const { return { x * s, y * s }; }
    double distanceTo(Point o) const { return std::hypot(x - o.x, y - o.y); }
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) { }
    Rect(double x, double y, double w, double h) : origin { x, y }, size { w, h } { }

    static Rect null();
    static Rect zero() { return {}; }

    bool operator==(const Rect&) const = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // Edges and middles of the standardised rectangle.
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    Point center() const { return { midX(), midY() }; }

    bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
    // Null, or zero width or height.
    bool isEmpty() const;
    Rect standardized() const;
    // Grown outwards to whole numbers.
    Rect integral() const;
    // dx, dy > 0 shrink; past zero width or height gives the null rectangle.
    Rect insetBy(double dx, double dy) const;
    Rect inset(EdgeInsets insets) const;
    Rect offsetBy(double dx, double dy) const;
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    bool intersects(const Rect& other) const { return !intersection(other).isNull(); }
    // Half-open on the standardised rectangle: the maximum edges are outside.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;

    std::string description() const;
};
