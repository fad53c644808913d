#pragma once
// AffineTransform: a 2-D affine map in the row-vector form a movie track's
// matrix uses: (x, y) -> (a·x + c·y + tx, b·x + d·y + ty).  Rotations turn
// counter-clockwise in a y-up frame, which is clockwise on screen (y down).
// A plain value.

#include <cmath>

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static AffineTransform makeRotation(double radians)
    {
        double cosine = std::cos(radians), sine = std::sin(radians);
        return { cosine, sine, -sine, cosine, 0, 0 };
    }
    static constexpr AffineTransform makeScale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static constexpr AffineTransform makeTranslation(double x, double y) { return { 1, 0, 0, 1, x, y }; }

    // This transform followed by `then`.
    constexpr AffineTransform concat(const AffineTransform& then) const
    {
        return { a * then.a + b * then.c, a * then.b + b * then.d, c * then.a + d * then.c, c * then.b + d * then.d,
            tx * then.a + ty * then.c + then.tx, tx * then.b + ty * then.d + then.ty };
    }

    constexpr bool isIdentity() const { return *this == identity(); }
    constexpr bool operator==(const AffineTransform&) const = default;
};
