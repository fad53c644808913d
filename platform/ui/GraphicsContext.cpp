/*
 * Wraps a Cairo context and keeps the fill, stroke, line and alpha settings in this object,
 * applying them to Cairo at each drawing call. save and restore act only on Cairo's own state,
 * such as transform and clip, not on these fields. Each fill, stroke or clip rebuilds its path
 * from a BezierPath.
 */
#include "platform/ui/GraphicsContext.h"

#include "platform/ui/Image.h"

#include <cairo.h>

GraphicsContext::GraphicsContext(_cairo* cr, double scale) : m_cr(cr), m_scale(scale) { }

void GraphicsContext::save() { cairo_save(m_cr); }
void GraphicsContext::restore() { cairo_restore(m_cr); }
void GraphicsContext::translate(double x, double y) { cairo_translate(m_cr, x, y); }
void GraphicsContext::scaleBy(double sx, double sy) { cairo_scale(m_cr, sx, sy); }
void GraphicsContext::rotate(double r) { cairo_rotate(m_cr, r); }

void GraphicsContext::concat(const AffineTransform& t)
{
    // Cairo's field order is xx, yx, xy, yy, x0, y0, so a point maps to (a·x + c·y + tx, b·x + d·y
    // + ty).
    cairo_matrix_t m { t.a, t.b, t.c, t.d, t.tx, t.ty };
    cairo_transform(m_cr, &m);
}

static cairo_pattern_t* patternFor(const Image& image)
{
    // Wraps the image's pixels without copying them. The pattern keeps its own reference to the
    // surface, but the pixels must outlive the pattern's use.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(image.data()),
        CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight(), int(image.stride()));
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    return pattern;
}

void GraphicsContext::setSource(const Color& c)
{
    if (c.patternImage) {
        cairo_pattern_t* p = patternFor(*c.patternImage);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // The pattern matrix maps user space to image pixels, so a 100-pixel image at scale 2
        // repeats every 50 points.
        cairo_matrix_init_scale(&m, c.patternImage->scale(), c.patternImage->scale());
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(m_cr, p);
        cairo_pattern_destroy(p);
        return;
    }
    // Solid colours carry the context alpha: alpha 0.5 under a context alpha of 0.4 draws at 0.2.
    // Pattern sources do not, and callers apply the alpha when painting.
    cairo_set_source_rgba(m_cr, c.red, c.green, c.blue, c.alpha * m_alpha);
}

void GraphicsContext::appendPath(const BezierPath& path)
{
    cairo_new_path(m_cr);
    for (auto& e : path.elements()) {
        switch (e.type) {
        case BezierPath::ElementType::MoveTo: cairo_move_to(m_cr, e.points[0].x, e.points[0].y); break;
        case BezierPath::ElementType::LineTo: cairo_line_to(m_cr, e.points[0].x, e.points[0].y); break;
        case BezierPath::ElementType::CurveTo:
            cairo_curve_to(m_cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case BezierPath::ElementType::Close: cairo_close_path(m_cr); break;
        }
    }
}

void GraphicsContext::applyStrokeStyle()
{
    cairo_set_line_width(m_cr, m_lineWidth);
    cairo_set_line_cap(m_cr, m_cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
            : m_cap == LineCap::Square                ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, m_join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
            : m_join == LineJoin::Bevel                 ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_dash(m_cr, m_dash.data(), int(m_dash.size()), m_dashPhase);
}

void GraphicsContext::fillRect(const Rect& r)
{
    if (r.isNull())
        return;
    Rect s = r.standardized();
    cairo_new_path(m_cr);
    cairo_rectangle(m_cr, s.x(), s.y(), s.width(), s.height());
    setSource(m_fill);
    // cairo_fill takes no alpha, so a faded pattern is painted through a clip instead.
    if (m_fill.patternImage && m_alpha * m_fill.alpha < 1)
        cairo_clip(m_cr), cairo_paint_with_alpha(m_cr, m_alpha * m_fill.alpha), cairo_reset_clip(m_cr);
    else
        cairo_fill(m_cr);
}

void GraphicsContext::strokeRect(const Rect& r)
{
    if (r.isNull())
        return;
    strokePath(BezierPath::rect(r));
}

void GraphicsContext::clearRect(const Rect& r)
{
    cairo_save(m_cr);
    // CLEAR makes the covered pixels transparent whatever the source is; the save and restore put
    // the operator back.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void GraphicsContext::fillPath(const BezierPath& path, bool evenOdd)
{
    appendPath(path);
    // Under the default winding rule, a ring drawn as two circles in the same direction fills
    // solid; even-odd leaves the hole.
    cairo_set_fill_rule(m_cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(m_fill);
    cairo_fill(m_cr);
}

void GraphicsContext::strokePath(const BezierPath& path)
{
    if (m_lineWidth <= 0)
        return;
    appendPath(path);
    applyStrokeStyle();
    setSource(m_stroke);
    cairo_stroke(m_cr);
}

void GraphicsContext::clipToRect(const Rect& r)
{
    cairo_new_path(m_cr);
    // A null rectangle clips to nothing, so drawing does nothing until the next restore. A clip
    // always intersects with the current one.
    if (r.isNull()) {
        cairo_rectangle(m_cr, 0, 0, 0, 0);
    } else {
        Rect s = r.standardized();
        cairo_rectangle(m_cr, s.x(), s.y(), s.width(), s.height());
    }
    cairo_clip(m_cr);
}

void GraphicsContext::clipToPath(const BezierPath& path)
{
    appendPath(path);
    cairo_clip(m_cr);
}

void GraphicsContext::drawImage(const Image& image, const Rect& dst, double alpha)
{
    if (dst.isEmpty() || image.pixelWidth() == 0)
        return;
    cairo_save(m_cr);
    cairo_translate(m_cr, dst.x(), dst.y());
    // Maps image pixels onto the destination: a 200-pixel-wide image in a 100-point rectangle is
    // scaled by 0.5.
    cairo_scale(m_cr, dst.width() / image.pixelWidth(), dst.height() / image.pixelHeight());
    cairo_pattern_t* p = patternFor(image);
    // Bilinear filtering is plenty for interface images and keeps full-screen frames cheap.
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    // PAD extends the edge pixels outward, so bilinear sampling at the border blends with the
    // image rather than with transparency.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(m_cr, p);
    cairo_rectangle(m_cr, 0, 0, image.pixelWidth(), image.pixelHeight());
    // The clip is in image pixels after the scale, so the paint covers exactly the destination
    // rectangle.
    cairo_clip(m_cr);
    cairo_paint_with_alpha(m_cr, alpha * m_alpha);
    cairo_pattern_destroy(p);
    cairo_restore(m_cr);
}

void GraphicsContext::fillRectWithPattern(const Image& image, const Rect& r, double alpha)
{
    cairo_save(m_cr);
    // The aliasing constructor with an empty owner gives a non-owning pointer. It is valid only
    // while `image` lives, which covers this call.
    Color c = Color::pattern(std::shared_ptr<const Image>(std::shared_ptr<const Image> {}, &image));
    cairo_rectangle(m_cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(m_cr);
    setSource(c);
    cairo_paint_with_alpha(m_cr, alpha * m_alpha);
    cairo_restore(m_cr);
}

void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
    Point start, Point end)
{
    if (colors.empty())
        return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < colors.size(); ++i) {
        // A colour without a location is spread evenly: three colours sit at 0, 0.5 and 1, and a
        // single colour sits at 0.
        double at = i < locations.size() ? locations[i] : (colors.size() == 1 ? 0 : double(i) / (colors.size() - 1));
        auto& c = colors[i];
        cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, c.alpha * m_alpha);
    }
    cairo_set_source(m_cr, p);
    // Paints through the current clip, so callers clip first to bound the gradient.
    cairo_paint(m_cr);
    cairo_pattern_destroy(p);
}
