/*
 * Draws the layer's colours as a linear gradient clipped to its rounded bounds, mapping the unit
 * start and end points into the bounds: (0.5,1) in bounds at (10,20) sized 100 by 40 gives
 * (60,60).
 */
#include "platform/ui/GradientLayer.h"

#include "platform/ui/GraphicsContext.h"

std::shared_ptr<GradientLayer> GradientLayer::create() { return std::shared_ptr<GradientLayer>(new GradientLayer()); }

void GradientLayer::drawOwnContent(GraphicsContext& g, const LayerState& s) const
{
    if (s.colors.empty() || s.bounds.isEmpty())
        return;
    const Rect& b = s.bounds;
    g.save();
    g.clipToPath(BezierPath::roundedRect(b, s.cornerRadius));
    g.drawLinearGradient(s.colors, m_locations, { b.x() + s.startPoint.x * b.width(), b.y() + s.startPoint.y * b.height() },
        { b.x() + s.endPoint.x * b.width(), b.y() + s.endPoint.y * b.height() });
    g.restore();
}
