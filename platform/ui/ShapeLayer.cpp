/*
 * Draws a shape layer from the layer state it is given, filling before stroking so the stroke lies
 * on top of the fill.
 */
#include "platform/ui/ShapeLayer.h"

std::shared_ptr<ShapeLayer> ShapeLayer::create() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }

ShapeLayer::ShapeLayer() = default;

void ShapeLayer::drawOwnContent(GraphicsContext& g, const LayerState& s) const
{
    if (s.path.isEmpty())
        return;
    if (!s.fillColor.isClear()) {
        g.setFillColor(s.fillColor);
        g.fillPath(s.path, m_evenOdd);
    }
    // The stroke is skipped when it has no colour or width, or when strokeEnd is not past
    // strokeStart; it is trimmed only when it covers less than the full path.
    if (!s.strokeColor.isClear() && s.lineWidth > 0 && s.strokeEnd > s.strokeStart) {
        g.setStrokeColor(s.strokeColor);
        g.setLineWidth(s.lineWidth);
        g.setLineCap(m_lineCap);
        g.setLineJoin(m_lineJoin);
        g.strokePath(s.strokeStart <= 0 && s.strokeEnd >= 1 ? s.path : s.path.trimmed(s.strokeStart, s.strokeEnd));
    }
}
