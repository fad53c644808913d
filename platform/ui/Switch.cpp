/*
 * Draws and toggles an on/off control of fixed size. endTracking flips the state when the touch
 * ends inside and then sends a value change. drawRect paints a pill-shaped track, in the on tint
 * or in light grey, with a shadowed round knob at its right or left end. Each setter requests a
 * redraw.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/GraphicsContext.h"

std::shared_ptr<Switch> Switch::create(const Rect& frame)
{
    Rect f = frame;
    // Whatever frame is passed, the size becomes 51 x 31; only the origin is kept.
    f.size = { 51, 31 };
    return std::shared_ptr<Switch>(new Switch(f));
}

Switch::Switch(const Rect& frame) : Control(frame) { }

// The animated flag is not used. Setting the current value does nothing, not even a redraw.
void Switch::setOn(bool on, bool)
{
    if (on == m_on)
        return;
    m_on = on;
    setNeedsDisplay();
}

void Switch::setOnTintColor(const Color& c)
{
    m_onTint = c;
    setNeedsDisplay();
}

void Switch::setThumbTintColor(const Color& c)
{
    m_thumbTint = c;
    setNeedsDisplay();
}

void Switch::endTracking(const Touch* touch, const Event* event)
{
    if (!touch || !isTouchInside())
        return;
    // Only a tap sends ValueChanged; setOn called from code sends no event.
    setOn(!m_on);
    sendActionsForControlEvents(ControlEventValueChanged, event);
}

void Switch::drawRect(GraphicsContext& g, const Rect&)
{
    Rect b = bounds().insetBy(0.5, 0.5);
    // A disabled switch is drawn at half alpha throughout.
    double a = isEnabled() ? 1 : 0.5;
    BezierPath track = BezierPath::roundedRect(b, b.height() / 2);
    g.setFillColor(m_on ? m_onTint.withAlpha(a) : Color::white(0.9, a));
    g.fillPath(track);
    // The knob is inset 2 points inside the track. With the 31-point height, the inset bounds are
    // 30 tall, so the knob is 26 across. A faint copy 1 point lower is drawn first as its shadow.
    double d = b.height() - 4;
    Rect knob(m_on ? b.maxX() - 2 - d : b.minX() + 2, b.minY() + 2, d, d);
    g.setFillColor(Color::blackColor().withAlpha(0.15 * a));
    g.fillPath(BezierPath::ovalInRect(knob.offsetBy(0, 1)));
    g.setFillColor(m_thumbTint.withAlpha(a));
    g.fillPath(BezierPath::ovalInRect(knob));
}
