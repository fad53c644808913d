#pragma once
// Appearance: the registry of default looks per kind of view, optionally only
// for views inside given kinds of view controller.  A look is applied once,
// when a view first enters a window: the look of the nearest containing
// controller wins, and among looks for the same controller the later one
// (looks without containers count as farthest).  Kinds are C++ types: a look
// for Slider also styles every subclass of Slider.
//
// Threading: main thread only.

#include <functional>
#include <memory>
#include <vector>

class View;
class ViewController;

class Appearance {
public:
    using ContainerTest = std::function<bool(const ViewController&)>;

    template<typename C> static ContainerTest containedIn()
    {
        return [](const ViewController& c) { return dynamic_cast<const C*>(&c) != nullptr; };
    }

    // Styles every V (or subclass) inside a controller passing one of
    // `containers` (any view when the list is empty).
    template<typename V> static void style(std::function<void(V&)> styler, std::vector<ContainerTest> containers = {})
    {
        add([styler = std::move(styler)](View& view) {
            if (auto* v = dynamic_cast<V*>(&view)) {
                styler(*v);
                return true;
            }
            return false;
        },
            std::move(containers));
    }

    static void applyTo(View& view);
    static void reset();

private:
    static void add(std::function<bool(View&)> apply, std::vector<ContainerTest> containers);
};
