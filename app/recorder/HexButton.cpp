/*
 * Draws a button as a hexagon over its optional background image. The hexagon is outlined with a
 * 2-point line when the style is nonzero and filled when it is 0. Its colour is translucent white,
 * or translucent red while the button is selected.
 */
#include "app/recorder/HexButton.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

std::shared_ptr<HexButton> HexButton::create(const Rect& frame)
{
    auto button = std::shared_ptr<HexButton>(new HexButton(frame));
    // Content views are installed on the finished object, once construction is over.
    button->installContentViews();
    return button;
}

// Redraw mode makes a bounds change draw the hexagon again rather than stretch the last drawing.
HexButton::HexButton(const Rect& frame) : Button(ButtonType::Custom, frame) { setContentMode(ContentMode::Redraw); }

void HexButton::setHexButtonStyle(long style)
{
    m_style = style;
    // The style is read only when drawing, so changing it asks for a redraw.
    setNeedsDisplay();
}

BezierPath HexButton::hexagonPath(const Rect& rect)
{
    Rect r = rect.insetBy(2, 2);
    // For bounds 100 by 60, the inset gives 2 to 98 across and 2 to 58 down. The corners then fall
    // at x 24.5 and 73.5 on the top and bottom edges, and at x 2 and 98 on the middle row, y 30.
    double minX = r.minX(), maxX = r.maxX(), minY = r.minY(), maxY = r.maxY(), midY = r.midY();
    BezierPath path;
    path.moveTo({ maxX * 0.25, minY });
    path.lineTo({ maxX * 0.75, minY });
    path.lineTo({ maxX, midY });
    path.lineTo({ maxX * 0.75, maxY });
    path.lineTo({ maxX * 0.25, maxY });
    path.lineTo({ minX, midY });
    path.close();
    return path;
}

Color HexButton::hexColor() const { return isSelected() ? Color::rgb(1, 0, 0, 0.2) : Color::rgb(1, 1, 1, 0.2); }

void HexButton::drawRect(GraphicsContext& context, const Rect& rect)
{
    // The base would report an empty drawing when there is no background image.
    if (auto background = backgroundImageForState(state()))
        context.drawImage(*background, bounds());
    auto path = hexagonPath(bounds());
    if (m_style != 0) {
        context.setStrokeColor(hexColor());
        context.setLineWidth(2);
        context.strokePath(path);
    } else {
        context.setFillColor(hexColor());
        context.fillPath(path);
    }
}
