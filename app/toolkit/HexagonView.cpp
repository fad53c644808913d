/*
 * Draws a filled regular hexagon. drawRect fills the path that hexagonInRect computes for the
 * current bounds, and the Redraw content mode redraws the shape when the bounds change instead of
 * stretching the old drawing.
 */
#include "app/toolkit/HexagonView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<HexagonView> HexagonView::create(const Color& fillColor, const Rect& frame)
{
    return std::shared_ptr<HexagonView>(new HexagonView(fillColor, frame));
}

HexagonView::HexagonView(const Color& fillColor, const Rect& frame)
    : View(frame)
    , m_fillColor(fillColor)
{
    setContentMode(ContentMode::Redraw);
}

BezierPath HexagonView::hexagonInRect(const Rect& rect)
{
    // A flat-topped hexagon of circumradius r is 2r wide and sqrt(3) r high.
    double r = std::min(rect.width() / 2, rect.height() / std::sqrt(3.0));
    Point c = rect.center();
    BezierPath path;
    // A rect with zero or negative extent gives an empty path, which fills nothing.
    if (r <= 0)
        return path;
    for (int i = 0; i < 6; ++i) {
        // Vertices every 60 degrees, starting at angle 0 on the horizontal through the centre,
        // give flat top and bottom edges. E.g. a 100×100 rect gives r = min(50, 57.7) = 50.
        double angle = M_PI / 3 * i;
        Point p { c.x + r * std::cos(angle), c.y + r * std::sin(angle) };
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.close();
    return path;
}

void HexagonView::drawRect(GraphicsContext& context, const Rect&)
{
    context.setFillColor(m_fillColor);
    context.fillPath(hexagonInRect(bounds()));
}
