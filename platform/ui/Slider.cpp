/*
 * Keeps a value clamped to a minimum..maximum range and maps it to the horizontal position of a
 * thumb inside the bounds. thumbRectForBounds turns a value into a position, and valueForX turns a
 * position back into a value. Tracking uses both: it starts only near the thumb, remembers where
 * on the thumb the finger landed, and converts each move into a new value. Drawing splits the
 * track at the thumb's centre into a minimum part and a maximum part, each drawn from a per-state
 * image or a tint colour.
 */
#include "platform/ui/Slider.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <algorithm>

namespace {
// A null image and an empty optional mean the same here, so clearing an image removes that state's
// entry.
std::shared_ptr<const Image> unwrap(const std::optional<std::shared_ptr<const Image>>& v) { return v ? *v : nullptr; }
std::optional<std::shared_ptr<const Image>> wrap(std::shared_ptr<const Image> i)
{
    return i ? std::optional(std::move(i)) : std::nullopt;
}
} // namespace

std::shared_ptr<Slider> Slider::create(const Rect& frame) { return std::shared_ptr<Slider>(new Slider(frame)); }

Slider::Slider(const Rect& frame) : Control(frame) { setContentMode(ContentMode::Redraw); }

void Slider::setValue(double v, bool)
{
    // Values are clamped to the range; an unchanged value causes no redraw, and no action is ever
    // sent from here.
    v = std::clamp(v, m_minimum, m_maximum);
    if (v == m_value)
        return;
    m_value = v;
    setNeedsDisplay();
}

void Slider::setMinimumValue(double v)
{
    m_minimum = v;
    // A minimum above the maximum drags the maximum up with it: with range 0..1, setting minimum 5
    // gives 5..5 and the value becomes 5.
    m_maximum = std::max(m_maximum, v);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    setNeedsDisplay();
}

void Slider::setMaximumValue(double v)
{
    m_maximum = v;
    m_minimum = std::min(m_minimum, v);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    setNeedsDisplay();
}

void Slider::setThumbImage(std::shared_ptr<const Image> i, unsigned s)
{
    m_thumbs.set(s, wrap(std::move(i)));
    setNeedsDisplay();
}
std::shared_ptr<const Image> Slider::thumbImageForState(unsigned s) const { return unwrap(m_thumbs.get(s)); }
void Slider::setMinimumTrackImage(std::shared_ptr<const Image> i, unsigned s)
{
    m_minimumTracks.set(s, wrap(std::move(i)));
    setNeedsDisplay();
}
std::shared_ptr<const Image> Slider::minimumTrackImageForState(unsigned s) const { return unwrap(m_minimumTracks.get(s)); }
void Slider::setMaximumTrackImage(std::shared_ptr<const Image> i, unsigned s)
{
    m_maximumTracks.set(s, wrap(std::move(i)));
    setNeedsDisplay();
}
std::shared_ptr<const Image> Slider::maximumTrackImageForState(unsigned s) const { return unwrap(m_maximumTracks.get(s)); }
void Slider::setMinimumTrackTintColor(const Color& c)
{
    m_minimumTint = c;
    setNeedsDisplay();
}
void Slider::setMaximumTrackTintColor(const Color& c)
{
    m_maximumTint = c;
    setNeedsDisplay();
}

Size Slider::thumbSize() const
{
    // The thumb's size comes from the image for the current state, or is 28 by 28 without one.
    if (auto t = currentThumbImage())
        return t->size();
    return { 28, 28 };
}

Rect Slider::trackRectForBounds(const Rect& b) const
{
    // The track is 2 points high unless a minimum-track image for the current state sets the
    // height; it is inset 2 points at each end and centred vertically.
    double h = 2;
    if (auto img = minimumTrackImageForState(state()))
        h = img->size().height;
    return Rect(b.x() + 2, b.midY() - h / 2, std::max(0.0, b.width() - 4), h);
}

Rect Slider::thumbRectForBounds(const Rect& b, const Rect& track, double value) const
{
    Size t = thumbSize();
    double range = m_maximum - m_minimum;
    double f = range > 0 ? (value - m_minimum) / range : 0;
    // The thumb's centre travels from half a thumb inside one end of the bounds to the other.
    double travel = std::max(0.0, b.width() - t.width);
    return Rect(b.x() + f * travel, track.midY() - t.height / 2, t.width, t.height);
}

double Slider::valueForX(double x) const
{
    // This is the inverse of thumbRectForBounds: x 64 in that example gives (64 − 14) / 200 =
    // 0.25. The tiny lower bound avoids dividing by zero when the bounds are no wider than the
    // thumb.
    double travel = std::max(1e-9, bounds().width() - thumbSize().width);
    double f = std::clamp((x - bounds().x() - thumbSize().width / 2) / travel, 0.0, 1.0);
    return m_minimum + f * (m_maximum - m_minimum);
}

bool Slider::beginTracking(const Touch& touch, const Event*)
{
    Point p = touch.locationInView(this);
    Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), m_value);
    // The thumb is hit with 10 points of slack on every side; a touch anywhere else on the track
    // does not move it.
    if (!thumb.insetBy(-10, -10).contains(p))
        return false;
    // Keeping the offset from the thumb's centre stops the thumb jumping under the finger: a touch
    // at 70 on a thumb centred at 64 keeps that 6-point offset while dragging.
    m_grabOffset = p.x - thumb.midX();
    // endTracking compares against this value to decide whether a non-continuous slider reports a
    // change.
    m_valueAtBegin = m_value;
    setNeedsDisplay();
    return true;
}

bool Slider::continueTracking(const Touch& touch, const Event* event)
{
    double v = valueForX(touch.locationInView(this).x - m_grabOffset);
    if (v != m_value) {
        setValue(v);
        if (m_continuous)
            sendActionsForControlEvents(ControlEventValueChanged, event);
    }
    return true;
}

void Slider::endTracking(const Touch*, const Event* event)
{
    // A non-continuous slider sends its one value change at the end, only if the drag actually
    // changed the value.
    if (!m_continuous && m_value != m_valueAtBegin)
        sendActionsForControlEvents(ControlEventValueChanged, event);
    setNeedsDisplay();
}

// Width is left to layout; the height is at least 31, or the thumb height if that is larger.
Size Slider::intrinsicContentSize() const { return { NoIntrinsicMetric, std::max(31.0, thumbSize().height) }; }

void Slider::drawRect(GraphicsContext& g, const Rect&)
{
    Rect b = bounds();
    Rect track = trackRectForBounds(b);
    Rect thumb = thumbRectForBounds(b, track, m_value);
    unsigned s = state();
    double alpha = isEnabled() ? 1 : 0.5;
    // Both track parts meet at the thumb's centre and are clamped to zero width, so the thumb at
    // either end leaves one part empty.
    Rect minPart(track.x(), track.y(), std::max(0.0, thumb.midX() - track.x()), track.height());
    Rect maxPart(thumb.midX(), track.y(), std::max(0.0, track.maxX() - thumb.midX()), track.height());
    if (auto img = minimumTrackImageForState(s))
        g.drawImage(*img, minPart);
    else {
        g.setFillColor(m_minimumTint.withAlpha(m_minimumTint.alpha * alpha));
        g.fillPath(BezierPath::roundedRect(minPart, track.height() / 2));
    }
    if (auto img = maximumTrackImageForState(s))
        g.drawImage(*img, maxPart);
    else {
        g.setFillColor(m_maximumTint.withAlpha(m_maximumTint.alpha * alpha));
        g.fillPath(BezierPath::roundedRect(maxPart, track.height() / 2));
    }
    // A thumb image replaces the drawn knob entirely.
    if (auto img = thumbImageForState(s)) {
        g.drawImage(*img, thumb);
        return;
    }
    // The built-in knob is a circle with a soft shadow 1.5 points below, a hairline border, and a
    // slightly grey fill while being dragged.
    BezierPath knob = BezierPath::ovalInRect(thumb.insetBy(1, 1));
    g.save();
    g.setFillColor(Color::blackColor().withAlpha(0.18));
    BezierPath shadow = knob;
    shadow.apply(AffineTransform::translation(0, 1.5));
    g.fillPath(shadow);
    g.restore();
    g.setFillColor(Color::white(isTracking() ? 0.94 : 1, alpha));
    g.fillPath(knob);
    g.setStrokeColor(Color::blackColor().withAlpha(0.08));
    g.setLineWidth(0.5);
    g.strokePath(knob);
}
