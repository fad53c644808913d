#pragma once
// Screen: the display the windows are on: its bounds in points and its scale
// (pixels per point).  The window backend sets it: the SDL window's size and
// display scale, or the size the offscreen backend was asked for.
// Threading: main thread only.

#include "platform/foundation/Geometry.h"

#include <memory>

class Image;

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return m_bounds; }
    double scale() const { return m_scale; }
    void setBounds(const Rect& b) { m_bounds = b; }
    void setScale(double s);

    // Every visible window, composited in level order.
    std::shared_ptr<const Image> snapshot() const;

    // Back to the bounds and scale it has before any backend sets them.
    void resetForTesting();

private:
    Screen() = default;
    Rect m_bounds { 0, 0, 960, 540 };
    double m_scale = 2;
};
