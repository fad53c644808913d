/*
 * Holds one process-wide screen whose scale also sets Image's default scale, and composes
 * snapshots by laying out every visible window and rendering their layers onto black at the
 * screen's size.
 */
#include "platform/ui/Screen.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Window.h"

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

void Screen::setScale(double s)
{
    assertMainThread();
    // Zero or negative scales are ignored and leave the previous scale in place.
    if (s <= 0)
        return;
    m_scale = s;
    Image::setDefaultScale(s);
}

void Screen::resetForTesting()
{
    *this = Screen();
    // The assignment resets the fields but not Image's default scale, so the default is set again
    // here.
    setScale(m_scale);
}

std::shared_ptr<const Image> Screen::snapshot() const
{
    auto windows = Window::visibleWindows();
    for (auto& w : windows)
        w->layoutIfNeeded();
    // One time is read for all windows, so animated layers in every window are drawn at the same
    // moment.
    double t = mediaTime();
    return Image::render(m_bounds.size, m_scale, [&](GraphicsContext& g) {
        g.setFillColor(Color::blackColor());
        g.fillRect(Rect({}, m_bounds.size));
        for (auto& w : windows)
            LayerRenderer::render(g, w->layer(), t);
    });
}
