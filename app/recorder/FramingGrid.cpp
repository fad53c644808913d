/*
 * Draws the rule-of-thirds grid: drawRect strokes gridPath for the current bounds in lineColor,
 * one point wide.
 */
#include "app/recorder/FramingGrid.h"

#include "platform/ui/GraphicsContext.h"

std::shared_ptr<FramingGrid> FramingGrid::create(const Rect& frame) { return std::shared_ptr<FramingGrid>(new FramingGrid(frame)); }

FramingGrid::FramingGrid(const Rect& frame) : View(frame) { setContentMode(ContentMode::Redraw); }

void FramingGrid::layoutSubviews()
{
    View::layoutSubviews();
    // These are applied again on every layout, so the grid stays transparent and lets touches
    // through.
    setBackgroundColor(Color::clearColor());
    setUserInteractionEnabled(false);
}

BezierPath FramingGrid::gridPath(Size size)
{
    BezierPath path;
    // For a 300 by 200 view, the lines fall at x 100 and 200 and at y about 66.7 and 133.3.
    for (double third : { 1.0 / 3, 2.0 / 3 }) {
        path.moveTo({ size.width * third, 0 });
        path.lineTo({ size.width * third, size.height });
        path.moveTo({ 0, size.height * third });
        path.lineTo({ size.width, size.height * third });
    }
    return path;
}

// Grey level 0 when dark and 0.5 otherwise, both at alpha 0.4.
Color FramingGrid::lineColor() const { return Color::white(m_darkGrid ? 0.0 : 0.5, 0.4); }

void FramingGrid::drawRect(GraphicsContext& context, const Rect&)
{
    context.setStrokeColor(lineColor());
    context.setLineWidth(1);
    context.strokePath(gridPath(bounds().size));
}
