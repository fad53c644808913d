/*
 * Draws one path, filled and stroked, taking the path, colours, line width and the
 * strokeStart..strokeEnd range from the layer's model state. Line cap, line join and fill rule are
 * plain fields that the draw reads directly.
 */
#pragma once
// ShapeLayer: fills and strokes a path; the stroke can be trimmed to a part
// of the path's length (strokeStart..strokeEnd), which animates a line being
// drawn.
// Threading: main thread only.

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"

class ShapeLayer : public Layer {
public:
    static std::shared_ptr<ShapeLayer> create();

    const BezierPath& path() const { return modelState().path; }
    // The path, colours, width and trim ends are set through changeValue under a key name and read
    // back from modelState.
    void setPath(const BezierPath& p) { changeValue("path", p); }
    Color fillColor() const { return modelState().fillColor; }
    void setFillColor(const Color& c) { changeValue("fillColor", c); }
    Color strokeColor() const { return modelState().strokeColor; }
    void setStrokeColor(const Color& c) { changeValue("strokeColor", c); }
    double lineWidth() const { return modelState().lineWidth; }
    void setLineWidth(double w) { changeValue("lineWidth", w); }
    double strokeStart() const { return modelState().strokeStart; }
    void setStrokeStart(double v) { changeValue("strokeStart", v); }
    double strokeEnd() const { return modelState().strokeEnd; }
    void setStrokeEnd(double v) { changeValue("strokeEnd", v); }
    LineCap lineCap() const { return m_lineCap; }
    // Cap, join and fill-rule setters only store the value, without going through changeValue or
    // asking for a redraw.
    void setLineCap(LineCap c) { m_lineCap = c; }
    LineJoin lineJoin() const { return m_lineJoin; }
    void setLineJoin(LineJoin j) { m_lineJoin = j; }
    bool usesEvenOddFillRule() const { return m_evenOdd; }
    void setUsesEvenOddFillRule(bool e) { m_evenOdd = e; }

    void drawOwnContent(GraphicsContext& g, const LayerState& s) const override;

protected:
    ShapeLayer();

private:
    LineCap m_lineCap = LineCap::Butt;
    LineJoin m_lineJoin = LineJoin::Miter;
    bool m_evenOdd = false;
};
