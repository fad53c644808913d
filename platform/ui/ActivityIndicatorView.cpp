/*
 * Draws twelve spokes around the view's centre, from faintest to brightest, and turns the layer in
 * twelve discrete steps a second so they appear to spin. The view starts hidden and ignores
 * touches. startAnimating shows it and adds the animation; stopAnimating removes the animation and
 * hides the view if hidesWhenStopped is set.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"

#include <cmath>
#include <limits>
#include <numbers>

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(Style style)
{
    return std::shared_ptr<ActivityIndicatorView>(new ActivityIndicatorView(style));
}

ActivityIndicatorView::ActivityIndicatorView(Style style)
    : View(Rect({}, style == Style::Large ? Size { 37, 37 } : Size { 20, 20 }))
    , m_style(style)
{
    setHidden(true);
    setUserInteractionEnabled(false);
}

Size ActivityIndicatorView::intrinsicContentSize() const
{
    return m_style == Style::Large ? Size { 37, 37 } : Size { 20, 20 };
}

void ActivityIndicatorView::startAnimating()
{
    if (m_animating)
        return;
    m_animating = true;
    setHidden(false);
    auto spin = KeyframeAnimation::create("transform.rotation");
    // Thirteen keyframes run from 0 to 2π in steps of π/6. The last is a full turn, which looks
    // the same as the first, so each one-second cycle ends where the next begins.
    for (int i = 0; i <= 12; ++i)
        spin->values.push_back(2 * std::numbers::pi * i / 12);
    spin->calculationMode = KeyframeAnimation::CalculationMode::Discrete;
    spin->duration = 1;
    spin->repeatCount = std::numeric_limits<double>::infinity();
    layer().addAnimation(spin, "spin");
}

void ActivityIndicatorView::stopAnimating()
{
    if (!m_animating)
        return;
    m_animating = false;
    layer().removeAnimation("spin");
    if (m_hidesWhenStopped)
        setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h)
{
    m_hidesWhenStopped = h;
    // While stopped, the setting applies at once: false shows the idle spokes, true hides them.
    if (!m_animating)
        setHidden(h);
}

void ActivityIndicatorView::setColor(const Color& c)
{
    m_color = c;
    setNeedsDisplay();
}

void ActivityIndicatorView::drawRect(GraphicsContext& g, const Rect&)
{
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    g.setLineCap(LineCap::Round);
    g.setLineWidth(r * 0.2);
    for (int i = 0; i < 12; ++i) {
        double a = 2 * std::numbers::pi * i / 12 - std::numbers::pi / 2;
        BezierPath spoke;
        spoke.moveTo({ b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45 });
        spoke.lineTo({ b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9 });
        g.setStrokeColor(m_color.withAlpha(m_color.alpha * (0.25 + 0.75 * i / 11.0)));
        g.strokePath(spoke);
    }
}
