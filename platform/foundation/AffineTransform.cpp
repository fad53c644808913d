/*
 * Builds, combines, inverts and applies row-vector affine transforms. It also splits one into
 * rotation, x scale and y scale, so that interpolate can blend those parts and the translation
 * separately before rebuilding the matrix.
 */
#include "platform/foundation/AffineTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

AffineTransform AffineTransform::rotation(double r)
{
    double cs = std::cos(r), sn = std::sin(r);
    return { cs, sn, -sn, cs, 0, 0 };
}

AffineTransform AffineTransform::concat(const AffineTransform& t) const
{
    // Row vectors make this the product of this matrix and t: translation(5, 0).concat(scale(2))
    // moves x = 1 to 6, then to 12.
    return {
        a * t.a + b * t.c,
        a * t.b + b * t.d,
        c * t.a + d * t.c,
        c * t.b + d * t.d,
        tx * t.a + ty * t.c + t.tx,
        tx * t.b + ty * t.d + t.ty,
    };
}

std::optional<AffineTransform> AffineTransform::inverted() const
{
    double det = a * d - b * c;
    // A determinant this near zero squashes the plane onto a line or a point, which no transform
    // can undo.
    if (std::abs(det) < 1e-12)
        return std::nullopt;
    AffineTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    r.tx = (c * ty - d * tx) / det;
    r.ty = (b * tx - a * ty) / det;
    return r;
}

Rect AffineTransform::apply(const Rect& rect) const
{
    if (rect.isNull())
        return rect;
    Rect s = rect.standardized();
    // All four corners are mapped, because after a rotation any of them can be the extreme one.
    Point p[4] = { apply(Point { s.minX(), s.minY() }), apply(Point { s.maxX(), s.minY() }),
        apply(Point { s.minX(), s.maxY() }), apply(Point { s.maxX(), s.maxY() }) };
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

double AffineTransform::rotationAngle() const { return std::atan2(b, a); }
double AffineTransform::scaleX() const { return std::hypot(a, b); }
double AffineTransform::scaleY() const
{
    double det = a * d - b * c;
    double sx = scaleX();
    // Dividing the determinant by the x scale keeps a mirror in y as a negative y scale: scale(2,
    // -3) gives det -6, sx 2, sy -3.
    return sx == 0 ? std::hypot(c, d) : det / sx;
}

AffineTransform interpolate(const AffineTransform& f, const AffineTransform& t, double p)
{
    auto lerp = [p](double x, double y) { return x + (y - x) * p; };
    double r0 = f.rotationAngle(), r1 = t.rotationAngle();
    double dr = r1 - r0;
    // The angle step is folded to within pi either way so the turn takes the short way: from 170
    // to -170 degrees, dr is -340 degrees and folds to 20.
    while (dr > std::numbers::pi)
        dr -= 2 * std::numbers::pi;
    while (dr < -std::numbers::pi)
        dr += 2 * std::numbers::pi;
    double r = r0 + dr * p;
    double sx = lerp(f.scaleX(), t.scaleX()), sy = lerp(f.scaleY(), t.scaleY());
    AffineTransform m = AffineTransform::scale(sx, sy).concat(AffineTransform::rotation(r));
    m.tx = lerp(f.tx, t.tx);
    m.ty = lerp(f.ty, t.ty);
    return m;
}
