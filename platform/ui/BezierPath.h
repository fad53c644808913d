#pragma once
// BezierPath: a vector path of lines, cubic curves and closed subpaths, in
// points.  Shape layers stroke and fill it; paths with the same elements
// interpolate point by point, so shapes can be animated.
//
// Threading: a plain value; safe anywhere.

#include "platform/foundation/AffineTransform.h"
#include "platform/foundation/Geometry.h"

#include <vector>

class BezierPath {
public:
    enum class ElementType { MoveTo, LineTo, CurveTo, Close };
    struct Element {
        ElementType type;
        Point points[3]; // LineTo/MoveTo use [0]; CurveTo: control1, control2, end
        bool operator==(const Element& o) const;
    };

    BezierPath() = default;
    static BezierPath rect(const Rect& r);
    static BezierPath ovalInRect(const Rect& r);
    static BezierPath roundedRect(const Rect& r, double cornerRadius);
    // Angles in radians; y grows downwards, so clockwise turns towards +y.
    static BezierPath arc(Point center, double radius, double startAngle, double endAngle, bool clockwise);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    void quadCurveTo(Point end, Point control);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void close();
    void append(const BezierPath& other);
    void apply(const AffineTransform& t);

    const std::vector<Element>& elements() const { return m_elements; }
    bool isEmpty() const { return m_elements.empty(); }
    Point currentPoint() const { return m_current; }
    Rect bounds() const;
    bool contains(Point p) const; // non-zero winding of the flattened path

    // The path as polylines (one per subpath, closed ones repeat their start).
    std::vector<std::vector<Point>> flattened(double tolerance = 0.25) const;
    // The part of the path between two fractions of its length (0..1).
    BezierPath trimmed(double start, double end) const;

    bool operator==(const BezierPath& o) const { return m_elements == o.m_elements; }

private:
    std::vector<Element> m_elements;
    Point m_current;
    Point m_subpathStart;
};

BezierPath interpolate(const BezierPath& from, const BezierPath& to, double t);
