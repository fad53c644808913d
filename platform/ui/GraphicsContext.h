#pragma once
// GraphicsContext: the drawing surface handed to a view's drawRect and to
// image rendering.  Coordinates are points; the context maps them to pixels
// at its scale.  A thin face over Cairo so that Cairo stays out of headers.
//
// Threading: a context is used by one thread, for the duration of one draw.

#include "platform/foundation/AffineTransform.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/foundation/Geometry.h"

#include <memory>
#include <vector>

struct _cairo;
class Image;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

class GraphicsContext {
public:
    GraphicsContext(_cairo* cr, double scale);
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    double scale() const { return m_scale; }
    _cairo* cairo() const { return m_cr; }

    void save();
    void restore();
    void translate(double x, double y);
    void scaleBy(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);

    void setFillColor(const Color& c) { m_fill = c; }
    void setStrokeColor(const Color& c) { m_stroke = c; }
    void setLineWidth(double w) { m_lineWidth = w; }
    void setLineCap(LineCap c) { m_cap = c; }
    void setLineJoin(LineJoin j) { m_join = j; }
    void setLineDash(std::vector<double> pattern, double phase = 0)
    {
        m_dash = std::move(pattern);
        m_dashPhase = phase;
    }
    // Multiplies every colour drawn afterwards (for layer opacity without a group).
    void setAlpha(double a) { m_alpha = a; }
    double alpha() const { return m_alpha; }

    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);
    void fillPath(const BezierPath& path, bool evenOdd = false);
    void strokePath(const BezierPath& path);
    void clipToRect(const Rect& r);
    void clipToPath(const BezierPath& path);
    void drawImage(const Image& image, const Rect& destination, double alpha = 1);
    // Paints a repeated image over `r`.
    void fillRectWithPattern(const Image& image, const Rect& r, double alpha = 1);
    void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start, Point end);

private:
    void setSource(const Color& c);
    void appendPath(const BezierPath& path);
    void applyStrokeStyle();

    _cairo* m_cr;
    double m_scale;
    Color m_fill = Color::blackColor();
    Color m_stroke = Color::blackColor();
    double m_lineWidth = 1;
    LineCap m_cap = LineCap::Butt;
    LineJoin m_join = LineJoin::Miter;
    std::vector<double> m_dash;
    double m_dashPhase = 0;
    double m_alpha = 1;
};
