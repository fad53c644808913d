#pragma once
// AnimationValue: the value of one animatable property (a number, point,
// size, rectangle, transform, colour, path or list of colours), and the
// interpolation between two of them.
// Threading: plain value.

#include "platform/foundation/AffineTransform.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/foundation/Geometry.h"

#include <variant>
#include <vector>

using AnimationValue = std::variant<std::monostate, double, Point, Size, Rect, AffineTransform, Color, BezierPath, std::vector<Color>>;

// Values of different kinds snap half-way; same kinds blend.  `t` may leave
// 0..1 for overshooting curves.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);
// from + by, for animations given a relative change.
AnimationValue addValues(const AnimationValue& a, const AnimationValue& b);
bool hasValue(const AnimationValue& v);
