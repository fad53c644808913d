#pragma once
// ViewLookup: finds views by their accessibility identifier for automation
// and end-to-end tests, and describes what a user would see of one.  The
// view found is the visible one with that identifier highest in the window
// stack (the top window first, and within it the view drawn last).
//
//     describe -> shown=0|1 enabled=0|1 selected=0|1 [value=V] [segment=N]
//                 [items=N] [offset=X,Y] [text=T]   (text last; it may hold spaces)
//
// Threading: main thread only.

#include "platform/foundation/Geometry.h"

#include <memory>
#include <string>

class View;

class ViewLookup {
public:
    // The visible view with the identifier, or, when none is visible, any view with it.
    static std::shared_ptr<View> find(const std::string& identifier);
    // Shown: in a visible window, and neither it nor an ancestor hidden or transparent.
    static bool isShown(const View& view);
    static std::string describe(const View& view);
    // A point of the view in its window: (fx, fy) are fractions of its width and height.
    static Point pointInWindow(const View& view, double fx = 0.5, double fy = 0.5);
};
