#pragma once
// LayerState: every animatable property of a layer in one value.  A layer
// keeps its model state; its presentation state is the model with the running
// animations applied at the current time, and that is what is drawn.
// Properties are reached by the key paths animations name ("opacity",
// "position.x", "transform.scale", "strokeEnd", ...).
//
// Threading: plain value.

#include "platform/ui/AnimationValue.h"

#include <memory>
#include <string_view>

class Image;

struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint { 0.5, 0.5 };
    AffineTransform transform;
    double opacity = 1;
    Color backgroundColor = Color::clearColor();
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::blackColor();
    Color shadowColor = Color::blackColor();
    double shadowOpacity = 0;
    Size shadowOffset { 0, -3 };
    double shadowRadius = 3;
    Rect contentsRect { 0, 0, 1, 1 };

    // Shape layers.
    BezierPath path;
    Color fillColor = Color::blackColor();
    Color strokeColor = Color::clearColor();
    double lineWidth = 1;
    double strokeStart = 0;
    double strokeEnd = 1;

    // Gradient layers.
    std::vector<Color> colors;
    Point startPoint { 0.5, 0 };
    Point endPoint { 0.5, 1 };

    // A cross-dissolve in flight: the old picture and how far it has faded.
    std::shared_ptr<const Image> transitionSnapshot;
    double transitionProgress = 1;
    // TransitionAnimation's Type and Subtype, as numbers (0: fade).
    int transitionType = 0;
    int transitionSubtype = 0;

    AnimationValue get(std::string_view keyPath) const;
    // Returns false for an unknown key path or a value of the wrong kind.
    bool set(std::string_view keyPath, const AnimationValue& value);
    static bool isAnimatable(std::string_view keyPath);
};
