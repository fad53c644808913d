/*
 * Rounds a rectangle outward to whole-number edges: x 0.5 with width 1 becomes x 0 with width 2.
 */
#include "app/core/model/Geometry2D.h"

#include <cmath>

Rect2D Rect2D::integral() const
{
    double left = std::floor(x);
    double top = std::floor(y);
    double right = std::ceil(x + width);
    double bottom = std::ceil(y + height);
    return { left, top, right - left, bottom - top };
}
