/*
 * Maps key-path strings to LayerState fields, reading and writing them as AnimationValue variants
 * so animations and key-path setters address properties by name. Transform sub-keys are derived:
 * scale, rotation and translation are read from the matrix, and writing scale or rotation rebuilds
 * the matrix from both while keeping its translation. get returns an empty value for unknown keys
 * and set returns false for unknown keys or mismatched types; isAnimatable rests on the first.
 */
#include "platform/ui/LayerState.h"

#include <cmath>

namespace {

// Copies only when the variant holds exactly T; any other alternative leaves the field as it was
// and yields false.
template<typename T> bool assign(T& field, const AnimationValue& v)
{
    if (auto* p = std::get_if<T>(&v)) {
        field = *p;
        return true;
    }
    return false;
}

AffineTransform withScale(const AffineTransform& t, double sx, double sy)
{
    // Built only from scale and rotation, so any shear in t is lost; translation is copied back.
    AffineTransform m = AffineTransform::scale(sx, sy).concat(AffineTransform::rotation(t.rotationAngle()));
    m.tx = t.tx;
    m.ty = t.ty;
    return m;
}

AffineTransform withRotation(const AffineTransform& t, double r)
{
    // Keeps t's scale on both axes and replaces its angle with r, again restoring the translation.
    AffineTransform m = AffineTransform::scale(t.scaleX(), t.scaleY()).concat(AffineTransform::rotation(r));
    m.tx = t.tx;
    m.ty = t.ty;
    return m;
}

} // namespace

AnimationValue LayerState::get(std::string_view k) const
{
    if (k == "opacity") return opacity;
    if (k == "position") return position;
    if (k == "position.x") return position.x;
    if (k == "position.y") return position.y;
    if (k == "bounds") return bounds;
    if (k == "bounds.size") return bounds.size;
    if (k == "bounds.origin") return bounds.origin;
    if (k == "bounds.size.width") return bounds.size.width;
    if (k == "bounds.size.height") return bounds.size.height;
    if (k == "anchorPoint") return anchorPoint;
    if (k == "transform") return transform;
    // transform.scale reports the x scale only.
    if (k == "transform.scale") return transform.scaleX();
    if (k == "transform.scale.x") return transform.scaleX();
    if (k == "transform.scale.y") return transform.scaleY();
    if (k == "transform.rotation" || k == "transform.rotation.z") return transform.rotationAngle();
    if (k == "transform.translation.x") return transform.tx;
    if (k == "transform.translation.y") return transform.ty;
    if (k == "backgroundColor") return backgroundColor;
    if (k == "cornerRadius") return cornerRadius;
    if (k == "borderWidth") return borderWidth;
    if (k == "borderColor") return borderColor;
    if (k == "shadowColor") return shadowColor;
    if (k == "shadowOpacity") return shadowOpacity;
    if (k == "shadowOffset") return shadowOffset;
    if (k == "shadowRadius") return shadowRadius;
    if (k == "contentsRect") return contentsRect;
    if (k == "path") return path;
    if (k == "fillColor") return fillColor;
    if (k == "strokeColor") return strokeColor;
    if (k == "lineWidth") return lineWidth;
    if (k == "strokeStart") return strokeStart;
    if (k == "strokeEnd") return strokeEnd;
    if (k == "colors") return colors;
    if (k == "startPoint") return startPoint;
    if (k == "endPoint") return endPoint;
    // Unknown keys give an empty value, which isAnimatable treats as not animatable.
    return {};
}

bool LayerState::set(std::string_view k, const AnimationValue& v)
{
    if (k == "opacity") return assign(opacity, v);
    if (k == "position") return assign(position, v);
    if (k == "position.x") return assign(position.x, v);
    if (k == "position.y") return assign(position.y, v);
    if (k == "bounds") return assign(bounds, v);
    if (k == "bounds.size") return assign(bounds.size, v);
    if (k == "bounds.origin") return assign(bounds.origin, v);
    if (k == "bounds.size.width") return assign(bounds.size.width, v);
    if (k == "bounds.size.height") return assign(bounds.size.height, v);
    if (k == "anchorPoint") return assign(anchorPoint, v);
    if (k == "transform") return assign(transform, v);
    // Transform sub-keys are taken only from a double; any other value for them falls through to
    // the checks below and ends in false.
    if (auto* d = std::get_if<double>(&v)) {
        // Sets both axes uniformly: from scale (2, 3) with angle r, 1.5 gives (1.5, 1.5) with r
        // kept.
        if (k == "transform.scale") return transform = withScale(transform, *d, *d), true;
        if (k == "transform.scale.x") return transform = withScale(transform, *d, transform.scaleY()), true;
        if (k == "transform.scale.y") return transform = withScale(transform, transform.scaleX(), *d), true;
        if (k == "transform.rotation" || k == "transform.rotation.z") return transform = withRotation(transform, *d), true;
        // Translation is written straight into tx or ty, leaving scale and rotation untouched.
        if (k == "transform.translation.x") return transform.tx = *d, true;
        if (k == "transform.translation.y") return transform.ty = *d, true;
    }
    if (k == "backgroundColor") return assign(backgroundColor, v);
    if (k == "cornerRadius") return assign(cornerRadius, v);
    if (k == "borderWidth") return assign(borderWidth, v);
    if (k == "borderColor") return assign(borderColor, v);
    if (k == "shadowColor") return assign(shadowColor, v);
    if (k == "shadowOpacity") return assign(shadowOpacity, v);
    if (k == "shadowOffset") return assign(shadowOffset, v);
    if (k == "shadowRadius") return assign(shadowRadius, v);
    if (k == "contentsRect") return assign(contentsRect, v);
    if (k == "path") return assign(path, v);
    if (k == "fillColor") return assign(fillColor, v);
    if (k == "strokeColor") return assign(strokeColor, v);
    if (k == "lineWidth") return assign(lineWidth, v);
    if (k == "strokeStart") return assign(strokeStart, v);
    if (k == "strokeEnd") return assign(strokeEnd, v);
    if (k == "colors") return assign(colors, v);
    if (k == "startPoint") return assign(startPoint, v);
    if (k == "endPoint") return assign(endPoint, v);
    return false;
}

// A key is animatable when get recognises it on a default-constructed state.
bool LayerState::isAnimatable(std::string_view k) { return hasValue(LayerState {}.get(k)); }
