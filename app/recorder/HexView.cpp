/*
 * Paints a translucent grey hexagon as high as a regular hexagon of the view's width, whatever the
 * view's height. The view redraws whenever its bounds change.
 */
#include "app/recorder/HexView.h"

#include "platform/ui/GraphicsContext.h"

std::shared_ptr<HexView> HexView::create(const Rect& frame) { return std::shared_ptr<HexView>(new HexView(frame)); }

HexView::HexView(const Rect& frame) : View(frame) { setContentMode(ContentMode::Redraw); }

BezierPath HexView::hexagonPath(const Rect& rect)
{
    Rect r = rect.insetBy(2, 2);
    double top = r.minY(), left = r.minX(), right = r.maxX();
    // For a view 100 wide, the inset width is 96, so h is about 83.1 and the side points sit about
    // 41.6 below the top edge at y 2.
    double h = (right - left) * double(1.7320508f) / 2;
    BezierPath path;
    path.moveTo({ right * 0.25, top });
    path.lineTo({ right * 0.75, top });
    path.lineTo({ right, top + h / 2 });
    path.lineTo({ right * 0.75, top + h });
    path.lineTo({ right * 0.25, top + h });
    path.lineTo({ left, top + h / 2 });
    path.close();
    return path;
}

void HexView::drawRect(GraphicsContext& context, const Rect&)
{
    context.setFillColor(Color::rgb(0.5, 0.5, 0.5, 0.5));
    context.fillPath(hexagonPath(bounds()));
}
