#pragma once
// A 2D affine transform [a b 0; c d 0; tx ty 1] acting on row vectors, as the
// platform writes it: x' = a x + c y + tx, y' = b x + d y + ty.
// `concat(t)` applies this transform first and then t.
//
// Threading: plain value, safe anywhere.

#include "platform/foundation/Geometry.h"

#include <optional>

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return { 1, 0, 0, 1, x, y }; }
    static AffineTransform scale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform scale(double s) { return scale(s, s); }
    static AffineTransform rotation(double radians);

    bool operator==(const AffineTransform&) const = default;
    bool isIdentity() const { return *this == AffineTransform {}; }

    AffineTransform concat(const AffineTransform& then) const;
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
    std::optional<AffineTransform> inverted() const;

    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    Size applyToSize(Size s) const { return { a * s.width + c * s.height, b * s.width + d * s.height }; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;

    // Decomposition used by animations of "transform.scale" and "transform.rotation".
    double rotationAngle() const;
    double scaleX() const;
    double scaleY() const;
};

// Interpolates scale, rotation and translation separately so that a half-way
// rotation stays a rotation rather than collapsing through a shear.
AffineTransform interpolate(const AffineTransform& from, const AffineTransform& to, double t);
