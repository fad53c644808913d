/*
 * Draws a hairline: drawRect strokes strokePath with effectiveColor, one device pixel wide and
 * shifted by verticalShift for the main screen's scale, while every setter only stores its state
 * and requests a redraw.
 */
#include "app/recorder/FineLineView.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

std::shared_ptr<FineLineView> FineLineView::create(const Rect& frame) { return std::shared_ptr<FineLineView>(new FineLineView(frame)); }

FineLineView::FineLineView(const Rect& frame) : View(frame) { setContentMode(ContentMode::Redraw); }

const BezierPath& FineLineView::strokePath()
{
    // A path made for an older size would draw a line that stops short (or
    // runs past the view) after a resize, so it follows the current size.
    Size size = frame().size;
    // The path is rebuilt when there is none, or when a default path was made for a different
    // size; an explicitly set path is kept exactly as given.
    if (!m_strokePath || (!m_pathIsOwn && m_pathSize != size)) {
        BezierPath path;
        path.moveTo({ 0, 0 });
        path.lineTo(m_isVertical ? Point { 0, size.height } : Point { size.width, 0 });
        m_strokePath = path;
        m_pathSize = size;
    }
    return *m_strokePath;
}

void FineLineView::setStrokePath(std::optional<BezierPath> path)
{
    // Passing no path hands control back to the default path, which strokePath rebuilds on its
    // next call.
    m_pathIsOwn = path.has_value();
    m_strokePath = std::move(path);
    setNeedsDisplay();
}

void FineLineView::setIsVertical(bool v)
{
    m_isVertical = v;
    if (!m_pathIsOwn)
        m_strokePath.reset();
    setNeedsDisplay();
}

void FineLineView::setIsBlack(bool b)
{
    m_isBlack = b;
    setNeedsDisplay();
}

void FineLineView::setIsTop(bool t)
{
    m_isTop = t;
    setNeedsDisplay();
}

void FineLineView::setLineColor(std::optional<Color> c)
{
    m_lineColor = std::move(c);
    setNeedsDisplay();
}

void FineLineView::setStrokeColor(std::optional<Color> c)
{
    m_strokeColor = std::move(c);
    setNeedsDisplay();
}

// Precedence: lineColor, then level 0 at alpha 0.75 when isBlack, then strokeColor, else level 1
// at alpha 0.75.
Color FineLineView::effectiveColor() const
{
    if (m_lineColor)
        return *m_lineColor;
    if (m_isBlack)
        return Color::white(0, 0.75);
    return m_strokeColor.value_or(Color::white(1, 0.75));
}

void FineLineView::layoutSubviews()
{
    View::layoutSubviews();
    // This only flags a redraw; the path itself is rebuilt inside strokePath when drawRect calls
    // it.
    if (!m_pathIsOwn && m_strokePath && m_pathSize != frame().size)
        setNeedsDisplay();
}

void FineLineView::drawRect(GraphicsContext& context, const Rect&)
{
    // Example at scale 2: the width is 0.5 points and, unless top, the shift is 0.75, so the
    // stroke covers 0.5 to 1.0 points.
    double scale = Screen::main().scale();
    context.save();
    context.translate(0, verticalShift(scale));
    context.setStrokeColor(effectiveColor());
    context.setLineWidth(lineWidth(scale));
    context.strokePath(strokePath());
    context.restore();
}
