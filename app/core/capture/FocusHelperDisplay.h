#pragma once
// FocusHelperDisplay: the inspection window's view as its engine
// (FocusHelperController) drives it.  The recorder makes the view and hands
// it to the engine, which keeps it; the engine decides what the window shows,
// where and when, and the display only lays that out and draws it.
// Threading: main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/media/capture/CaptureTypes.h"

#include <memory>
#include <string>

class PixelBuffer;

class FocusHelperDisplay {
public:
    virtual ~FocusHelperDisplay() = default;

    // The mode's name in the window's corner; an empty name hides its box.
    virtual void showModeName(const std::string& name) = 0;
    virtual void setDisplayHidden(bool hidden) = 0;
    // Moves the window to `frame` of its superview, animated.
    virtual void moveToFrame(const Rect& frame) = 0;
    // Turns and mirrors the picture and pins the mode's name to the corner that then reads right.
    virtual void turn(CaptureVideoOrientation orientation, bool mirrored) = 0;
    // How far the mode's name stands from its corner.
    virtual void setModeNameOffset(Point offset) = 0;
    // The window's size in pixels once a move has ended; 0 by 0 while it has none.
    virtual Size pixelSize() const = 0;
    // A drawn picture; null clears the window.
    virtual void showPicture(std::shared_ptr<PixelBuffer> picture) = 0;
};
