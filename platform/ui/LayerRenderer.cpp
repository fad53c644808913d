/*
 * Draws a layer tree with Cairo by recursing through renderLayer, which reads each layer's
 * presentation state (or its model state when it has no animations), applies its placement in the
 * superlayer and either draws straight at the combined alpha or into a pushed group for group
 * opacity and transitions. drawBody draws one layer's backdrop, background, contents, backing
 * store, own content, sublayers (recursing into renderLayer) and border. Shadows rerun drawBody
 * into a blurred A8 mask through a second RenderContext with shadowMask set. The GraphicsContext
 * alpha is shared down the recursion; renderLayer and drawBody put it back to the value they
 * started with.
 */
#include "platform/ui/LayerRenderer.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/PixelBuffer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageBlur.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ShapeLayer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Per-pass state handed down the recursion: time picks presentation states and scale (pixels per
// point) sizes masks and blur radii.
struct RenderContext {
    GraphicsContext& g;
    cairo_t* cr;
    double time;
    double scale;
    // Drawing the coverage a shadow is cast from: only alpha counts.
    bool shadowMask = false;
};

// Rect a layer and its visible sublayers may cover, in the layer's coordinates, built from model
// states. A sublayer with animations may be drawn away from its model place, so it sets unbounded
// and callers must not clip to the result.
Rect subtreeExtent(const Layer& layer, const LayerState& s, bool& unbounded, bool withShadows = true)
{
    Rect r = s.bounds;
    if (layer.masksToBounds())
        return r;
    for (auto& sub : layer.sublayers()) {
        if (sub->isHidden())
            continue;
        if (sub->hasAnimations())
            unbounded = true;
        const LayerState& ss = sub->modelState();
        Rect inner = subtreeExtent(*sub, ss, unbounded, withShadows);
        // Maps the sublayer's extent into this layer's coordinates before the union.
        r = r.unionWith(Layer::transformToSuperlayer(ss).apply(inner));
    }
    // Margin of 3 * radius + 2 around the offset bounds: bounds 0,0,100,50, offset (0, 2), radius
    // 4 give x -14..114, y -12..66.
    if (withShadows && s.shadowOpacity > 0)
        r = r.unionWith(s.bounds.offsetBy(s.shadowOffset.width, s.shadowOffset.height).insetBy(-3 * s.shadowRadius - 2, -3 * s.shadowRadius - 2));
    return r;
}

// Device-space pixel rectangle of a user-space rectangle, clipped to the surface.
bool deviceRect(cairo_t* cr, const Rect& r, int surfaceW, int surfaceH, int& x0, int& y0, int& x1, int& y1)
{
    // All four corners are mapped because a rotation can make any of them the extreme; floor and
    // ceil then cover partly touched pixels, so x 10.5..20.2 becomes x0 = 10, x1 = 21.
    double xs[4] = { r.minX(), r.maxX(), r.minX(), r.maxX() }, ys[4] = { r.minY(), r.minY(), r.maxY(), r.maxY() };
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    double ox = 0, oy = 0;
    // Adds the group target's device offset so the results index that surface's pixel data
    // directly.
    cairo_surface_get_device_offset(cairo_get_group_target(cr), &ox, &oy);
    x0 = std::max(0, int(std::floor(minX + ox)));
    y0 = std::max(0, int(std::floor(minY + oy)));
    x1 = std::min(surfaceW, int(std::ceil(maxX + ox)));
    y1 = std::min(surfaceH, int(std::ceil(maxY + oy)));
    return x1 > x0 && y1 > y0;
}

void drawBackdrop(RenderContext& rc, const LayerState& s, double radius)
{
    cairo_surface_t* target = cairo_get_group_target(rc.cr);
    // Only an image surface's pixels can be read back; on other targets the layer gets no
    // backdrop.
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return;
    cairo_surface_flush(target);
    int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
    int x0, y0, x1, y1;
    if (!deviceRect(rc.cr, s.bounds, sw, sh, x0, y0, x1, y1))
        return;
    // Blur a quarter-size copy: the result is soft anyway and it is 16 times cheaper.
    const int f = 4;
    // Rounds up so the small copy covers every pixel: 101 device pixels wide gives 26.
    int w = (x1 - x0 + f - 1) / f, h = (y1 - y0 + f - 1) / f;
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    {
        cairo_t* c = cairo_create(small);
        cairo_scale(c, 1.0 / f, 1.0 / f);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(target, &ox, &oy);
        cairo_set_source_surface(c, target, -x0 - 0 * ox, -y0 - 0 * oy);
        cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_FAST);
        cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_PAD);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        cairo_destroy(c);
    }
    cairo_surface_flush(small);
    ImageBlur::boxBlur(cairo_image_surface_get_data(small), w, h, std::size_t(cairo_image_surface_get_stride(small)), 4,
        std::max(1, int(std::lround(radius * rc.scale / f / 2))));
    // The blur wrote the pixels directly, so Cairo must be told before the surface is used as a
    // source.
    cairo_surface_mark_dirty(small);
    cairo_save(rc.cr);
    GraphicsContext& g = rc.g;
    // The clip is set under the layer's transform; Cairo keeps clips in device space, so it
    // survives the identity matrix set next.
    g.clipToPath(BezierPath::roundedRect(s.bounds, s.cornerRadius));
    cairo_identity_matrix(rc.cr);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    // Puts the small copy back at device pixel x0, y0, scaled up by f, under the current alpha.
    cairo_translate(rc.cr, x0 - ox, y0 - oy);
    cairo_scale(rc.cr, f, f);
    cairo_set_source_surface(rc.cr, small, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(rc.cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(rc.cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(rc.cr, g.alpha());
    cairo_restore(rc.cr);
    cairo_surface_destroy(small);
}

void drawPixelBuffer(RenderContext& rc, PixelBuffer& buffer, const Rect& dst, bool opaqueCopy)
{
    // Wraps the buffer's first plane as an ARGB32 surface over its memory, without copying pixels.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(buffer.baseAddress(0), CAIRO_FORMAT_ARGB32, buffer.width(),
        buffer.height(), int(buffer.bytesPerRow(0)));
    cairo_save(rc.cr);
    cairo_translate(rc.cr, dst.x(), dst.y());
    cairo_scale(rc.cr, dst.width() / buffer.width(), dst.height() / buffer.height());
    cairo_set_source_surface(rc.cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(rc.cr), CAIRO_FILTER_BILINEAR);
    cairo_rectangle(rc.cr, 0, 0, buffer.width(), buffer.height());
    // Clipping to the frame keeps the SOURCE operator from replacing pixels outside the picture.
    cairo_clip(rc.cr);
    // Camera frames are opaque: copying skips the blend, which matters at full screen.
    if (opaqueCopy)
        cairo_set_operator(rc.cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint_with_alpha(rc.cr, rc.g.alpha());
    cairo_restore(rc.cr);
    cairo_surface_destroy(surface);
}

void renderLayer(RenderContext& rc, Layer& layer);
void drawSlidingTransition(RenderContext& rc, GraphicsContext& g, const LayerState& s, double alpha);

// Everything a layer draws but its shadow, at the context's current alpha.
void drawBody(RenderContext& rc, Layer& layer, const LayerState& s)
{
    GraphicsContext& g = rc.g;
    double alpha = g.alpha();
    // One outline serves the backdrop, the rounded background and the masksToBounds clip.
    BezierPath outline = BezierPath::roundedRect(s.bounds, s.cornerRadius);
    if (layer.backdropBlurRadius() > 0) {
        if (rc.shadowMask) {
            // A blurred backdrop is opaque: its coverage is its outline.
            g.setFillColor(Color::blackColor());
            g.fillPath(outline);
        } else {
            drawBackdrop(rc, s, layer.backdropBlurRadius());
        }
    }
    if (!s.backgroundColor.isClear()) {
        g.setFillColor(s.backgroundColor);
        if (s.cornerRadius > 0)
            g.fillPath(outline);
        else
            g.fillRect(s.bounds);
    }
    // Saved so the masksToBounds clip covers contents and sublayers only; the border below is
    // drawn outside it.
    cairo_save(rc.cr);
    if (layer.masksToBounds())
        g.clipToPath(outline);
    // A pixel buffer takes the place of the image contents when both are set.
    if (auto buffer = layer.contentsPixelBuffer()) {
        Rect dst = Layer::rectForGravity(layer.contentsGravity(), { double(buffer->width()), double(buffer->height()) }, s.bounds);
        // SOURCE copying is used only at full alpha with square corners; otherwise the frame
        // blends normally.
        drawPixelBuffer(rc, *buffer, dst, g.alpha() >= 1 && s.cornerRadius == 0);
    } else if (auto image = layer.contents()) {
        Rect dst = Layer::rectForGravity(layer.contentsGravity(), image->size(), s.bounds);
        g.drawImage(*image, dst);
    }
    if (auto store = layer.backingStore())
        g.drawImage(*store, s.bounds);
    layer.drawOwnContent(g, s);
    // Drawing may have changed colours and line styles; sublayers start fresh.
    for (auto& sub : std::vector<std::shared_ptr<Layer>>(layer.sublayers())) {
        g.setAlpha(alpha);
        renderLayer(rc, *sub);
    }
    cairo_restore(rc.cr);

    if (s.borderWidth > 0 && s.borderColor.alpha > 0) {
        g.setAlpha(alpha);
        g.setStrokeColor(s.borderColor);
        g.setLineWidth(s.borderWidth);
        g.setLineDash({});
        // The stroke is centred on a rect inset by half the width so it stays inside the bounds;
        // width 4 insets by 2. The corner radius shrinks by the same amount so the outer edge
        // follows the outline.
        Rect inner = s.bounds.insetBy(s.borderWidth / 2, s.borderWidth / 2);
        if (!inner.isNull())
            g.strokePath(BezierPath::roundedRect(inner, std::max(0.0, s.cornerRadius - s.borderWidth / 2)));
    }
    g.setAlpha(alpha);
}

// Draws the shadow's coverage with `draw` into an alpha mask over `area` (layer
// coordinates), blurs it and lays the shadow colour through it at the offset.
template<typename Draw>
void castShadow(RenderContext& rc, const LayerState& s, const Rect& area, Draw&& draw)
{
    if (area.isNull() || area.isEmpty())
        return;
    double k = rc.scale;
    // Mask size in pixels: a 100 x 50 area at scale 2 gives 200 x 100; over 8192 on either side no
    // shadow is drawn.
    int w = int(std::ceil(area.width() * k)), h = int(std::ceil(area.height() * k));
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_scale(mc, k, k);
    // Maps the area's origin to mask pixel 0, 0.
    cairo_translate(mc, -area.x(), -area.y());
    {
        GraphicsContext mg(mc, k);
        // shadowMask makes everything drawn into the mask coverage only.
        RenderContext mrc { mg, mc, rc.time, k, true };
        draw(mrc);
    }
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    ImageBlur::boxBlur(cairo_image_surface_get_data(mask), w, h, std::size_t(cairo_image_surface_get_stride(mask)), 1,
        int(std::lround(s.shadowRadius * k / 2)));
    cairo_surface_mark_dirty(mask);
    cairo_save(rc.cr);
    // Lays the mask back at the area's origin moved by the shadow offset, with 1 / k turning mask
    // pixels into points.
    cairo_translate(rc.cr, area.x() + s.shadowOffset.width, area.y() + s.shadowOffset.height);
    cairo_scale(rc.cr, 1 / k, 1 / k);
    auto& c = s.shadowColor;
    // Final shadow alpha is colour alpha times shadowOpacity times the current alpha: 1 x 0.5 x
    // 0.8 gives 0.4.
    cairo_set_source_rgba(rc.cr, c.red, c.green, c.blue, c.alpha * s.shadowOpacity * rc.g.alpha());
    cairo_mask_surface(rc.cr, mask, 0, 0);
    cairo_restore(rc.cr);
    cairo_surface_destroy(mask);
}

void drawShadow(RenderContext& rc, Layer& layer, const LayerState& s)
{
    // Room for the blur to spread past the shape: radius 5 gives 11 on each side.
    double margin = 2 * s.shadowRadius + 1;
    const BezierPath* path = nullptr;
    if (layer.shadowPath())
        path = &*layer.shadowPath();
    else if (dynamic_cast<const ShapeLayer*>(&layer) && !s.path.isEmpty())
        path = &s.path;
    // With an explicit shadow path, or a ShapeLayer's non-empty path, only that path is filled
    // into the mask.
    if (path) {
        castShadow(rc, s, path->bounds().insetBy(-margin, -margin), [&](RenderContext& mrc) {
            mrc.g.setFillColor(Color::blackColor());
            mrc.g.fillPath(*path);
        });
        return;
    }
    // The shadow follows what the layer draws, so the mask covers only the part
    // of the body whose shadow can land inside the current clip.
    bool unbounded = false;
    Rect body = subtreeExtent(layer, s, unbounded, false).insetBy(-margin, -margin);
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(rc.cr, &cx0, &cy0, &cx1, &cy1);
    // Clip extents are in layer coordinates; moving them back by the offset finds the body part
    // whose shadow lands in the clip.
    Rect visible = Rect(cx0, cy0, cx1 - cx0, cy1 - cy0).offsetBy(-s.shadowOffset.width, -s.shadowOffset.height).insetBy(-margin, -margin);
    // When a sublayer animates, the model extent cannot be trusted, so the whole visible area is
    // used.
    Rect area = unbounded ? visible : body.intersection(visible);
    castShadow(rc, s, area, [&](RenderContext& mrc) { drawBody(mrc, layer, s); });
}

void renderLayer(RenderContext& rc, Layer& layer)
{
    if (layer.isHidden())
        return;
    // Presentation state is computed only for layers with animations.
    LayerState s = layer.hasAnimations() ? layer.presentationStateAt(rc.time) : layer.modelState();
    // A near-zero opacity skips the layer, its shadow and its whole subtree.
    if (s.opacity <= 0.001)
        return;
    GraphicsContext& g = rc.g;
    // Refreshes the backing store at this pass's scale before drawBody draws it.
    layer.displayIfNeeded(rc.scale);

    cairo_save(rc.cr);
    g.concat(Layer::transformToSuperlayer(s));
    double outerAlpha = g.alpha();
    if (rc.shadowMask) {
        // Coverage only, so no groups or dissolves. A sublayer's own shadow casts
        // none here: nested shadows then cost one extra pass each, not one per level.
        g.setAlpha(outerAlpha * s.opacity);
        drawBody(rc, layer, s);
        g.setAlpha(outerAlpha);
        cairo_restore(rc.cr);
        return;
    }
    bool hasSublayers = !layer.sublayers().empty();
    // With sublayers, each drawn at reduced alpha would show through one another, so the subtree
    // is composed at full alpha and faded once; a lone layer just draws at the combined alpha.
    bool group = s.opacity < 1 && hasSublayers;
    // A transition draws only while a snapshot exists and progress is below 1.
    bool transition = s.transitionSnapshot && s.transitionProgress < 1;
    if (group || transition) {
        bool unbounded = false;
        Rect extent = subtreeExtent(layer, s, unbounded);
        // Clipping to the extent keeps the pushed group no larger than the subtree can draw.
        if (!unbounded && !extent.isNull()) {
            cairo_rectangle(rc.cr, extent.x(), extent.y(), extent.width(), extent.height());
            cairo_clip(rc.cr);
        }
        cairo_push_group(rc.cr);
        g.setAlpha(1);
    } else {
        g.setAlpha(outerAlpha * s.opacity);
    }

    // The shadow is drawn first so the body lies over it.
    if (s.shadowOpacity > 0 && s.shadowColor.alpha > 0)
        drawShadow(rc, layer, s);
    drawBody(rc, layer, s);

    if (group || transition) {
        cairo_pop_group_to_source(rc.cr);
        double a = group ? s.opacity : 1;
        if (transition && s.transitionType != 0) {
            drawSlidingTransition(rc, g, s, outerAlpha * a);
        } else if (transition) {
            // A true dissolve: old * (1 - p) + new * p, composed apart and then laid down once.
            cairo_pattern_t* content = cairo_get_source(rc.cr);
            // Held because setting the snapshot as a source inside the new group drops the group's
            // hold on the content pattern.
            cairo_pattern_reference(content);
            cairo_push_group(rc.cr);
            g.setAlpha(1);
            // Old picture at 1 - p, then the new content added at p: p = 0.25 gives 0.75 old +
            // 0.25 new.
            g.drawImage(*s.transitionSnapshot, s.bounds, 1 - s.transitionProgress);
            cairo_set_source(rc.cr, content);
            cairo_set_operator(rc.cr, CAIRO_OPERATOR_ADD);
            cairo_paint_with_alpha(rc.cr, s.transitionProgress);
            cairo_set_operator(rc.cr, CAIRO_OPERATOR_OVER);
            cairo_pop_group_to_source(rc.cr);
            cairo_paint_with_alpha(rc.cr, outerAlpha * a);
            cairo_pattern_destroy(content);
        } else {
            cairo_paint_with_alpha(rc.cr, outerAlpha * a);
        }
    }
    g.setAlpha(outerAlpha);
    cairo_restore(rc.cr);
}

// Move in, push and reveal: the old picture and the new content (the source
// set by the caller) offset along the subtype's direction, clipped to the bounds.
void drawSlidingTransition(RenderContext& rc, GraphicsContext& g, const LayerState& s, double alpha)
{
    // The offset is one full bounds width or height along the subtype; 0 and unknown subtypes
    // slide from the left.
    double p = s.transitionProgress;
    double dx = 0, dy = 0;
    switch (s.transitionSubtype) {
    case 1: dx = s.bounds.width(); break; // from the right
    case 2: dy = -s.bounds.height(); break; // from the top
    case 3: dy = s.bounds.height(); break; // from the bottom
    default: dx = -s.bounds.width(); break; // from the left
    }
    cairo_pattern_t* content = cairo_get_source(rc.cr);
    cairo_pattern_reference(content);
    cairo_matrix_t contentMatrix;
    cairo_pattern_get_matrix(content, &contentMatrix);
    // Prepending a translate of (-ox, -oy) to the pattern matrix shows the content moved by (+ox,
    // +oy).
    auto drawContent = [&](double ox, double oy) {
        cairo_matrix_t shift, moved;
        cairo_matrix_init_translate(&shift, -ox, -oy);
        cairo_matrix_multiply(&moved, &shift, &contentMatrix);
        cairo_pattern_set_matrix(content, &moved);
        cairo_set_source(rc.cr, content);
        cairo_paint(rc.cr);
    };
    auto drawOld = [&](double ox, double oy) {
        Rect r = s.bounds;
        g.drawImage(*s.transitionSnapshot, Rect(r.x() + ox, r.y() + oy, r.width(), r.height()), 1);
    };
    cairo_push_group(rc.cr);
    g.setAlpha(1);
    cairo_rectangle(rc.cr, s.bounds.x(), s.bounds.y(), s.bounds.width(), s.bounds.height());
    cairo_clip(rc.cr);
    // Move in from the right, width 100, p = 0.25: the content sits 75 points right and reaches 0
    // at p = 1.
    if (s.transitionType == 1) { // move in: the new look slides over the old
        drawOld(0, 0);
        drawContent(dx * (1 - p), dy * (1 - p));
    } else if (s.transitionType == 2) { // push: both move together
        drawOld(-dx * p, -dy * p);
        drawContent(dx * (1 - p), dy * (1 - p));
    } else { // reveal: the old slides away over the new
        drawContent(0, 0);
        drawOld(-dx * p, -dy * p);
    }
    // Restores the pattern matrix changed by drawContent.
    cairo_pattern_set_matrix(content, &contentMatrix);
    cairo_pop_group_to_source(rc.cr);
    cairo_paint_with_alpha(rc.cr, alpha);
    cairo_pattern_destroy(content);
}

} // namespace

void LayerRenderer::render(GraphicsContext& context, Layer& root, double time)
{
    assertMainThread();
    // Cairo context and scale come from the given GraphicsContext.
    RenderContext rc { context, context.cairo(), time, context.scale() };
    renderLayer(rc, root);
}

std::shared_ptr<const Image> LayerRenderer::snapshot(Layer& layer, double scale)
{
    assertMainThread();
    LayerState s = layer.presentationState();
    double t = mediaTime();
    return Image::render(s.bounds.size, scale, [&](GraphicsContext& g) {
        // Draw in the layer's own coordinates: undo its placement in the superlayer.
        auto inverse = Layer::transformToSuperlayer(s).inverted();
        // Translate, then inverse, then render's own concat leave just the translate, so the
        // bounds origin lands at 0, 0.
        g.translate(-s.bounds.x(), -s.bounds.y());
        if (inverse)
            g.concat(*inverse);
        render(g, layer, t);
    });
}
