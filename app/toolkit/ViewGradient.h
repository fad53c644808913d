#pragma once
// ViewGradient: the in-house library's gradient backdrop for a view: a layer
// running across the view from the spectrum's red to its yellow, beneath the
// view's own drawing and its other layers.  Nothing in the app uses it yet.
// Threading: main thread only.

#include <memory>

class GradientLayer;
class View;

class ViewGradient {
public:
    ViewGradient() = delete;
    // Adds the gradient, as large as the view's bounds, and returns it.
    static std::shared_ptr<GradientLayer> addGradient(View& view);
};
