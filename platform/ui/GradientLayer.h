#pragma once
// GradientLayer: a linear gradient over its bounds, between points given in
// unit coordinates (0,0 top left, 1,1 bottom right).
// Threading: main thread only.

#include "platform/ui/Layer.h"

class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> create();

    const std::vector<Color>& colors() const { return modelState().colors; }
    void setColors(std::vector<Color> c) { changeValue("colors", std::move(c)); }
    // Stops, 0..1, one per colour; empty spreads the colours evenly.
    const std::vector<double>& locations() const { return m_locations; }
    void setLocations(std::vector<double> l) { m_locations = std::move(l); }
    Point startPoint() const { return modelState().startPoint; }
    void setStartPoint(Point p) { changeValue("startPoint", p); }
    Point endPoint() const { return modelState().endPoint; }
    void setEndPoint(Point p) { changeValue("endPoint", p); }

    void drawOwnContent(GraphicsContext& g, const LayerState& s) const override;

protected:
    GradientLayer() = default;

private:
    std::vector<double> m_locations;
};
