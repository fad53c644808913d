/*
 * Builds a blur from two subviews sized to the frame. The first is a backdrop whose layer blurs
 * what lies beneath and whose background colour tints it; the second is a content view added above
 * it. create adds them in that order and applies the first effect, setEffect recolours or fades
 * the backdrop, and layoutSubviews keeps both matched to the bounds.
 */
#include "platform/ui/VisualEffectView.h"

#include "platform/ui/Layer.h"

std::shared_ptr<VisualEffectView> VisualEffectView::create(std::optional<BlurEffectStyle> effect, const Rect& frame)
{
    auto v = std::shared_ptr<VisualEffectView>(new VisualEffectView(effect, frame));
    v->addSubview(v->m_backdrop);
    v->addSubview(v->m_contentView);
    // Applied without animation, so a new view starts at its final look even when it is created
    // inside an animation block.
    View::performWithoutAnimation([&] { v->setEffect(effect); });
    return v;
}

VisualEffectView::VisualEffectView(std::optional<BlurEffectStyle> effect, const Rect& frame)
    : View(frame)
    , m_effect(effect)
    , m_backdrop(View::create(Rect({}, frame.size)))
    , m_contentView(View::create(Rect({}, frame.size)))
{
    m_backdrop->layer().setBackdropBlurRadius(BlurRadius);
    m_backdrop->setUserInteractionEnabled(false);
}

void VisualEffectView::setEffect(std::optional<BlurEffectStyle> effect)
{
    m_effect = effect;
    if (!effect) {
        // No effect hides the backdrop through its alpha and leaves its last tint in place.
        m_backdrop->setAlpha(0);
        return;
    }
    // Tints over the blur: a light haze or a dark smoke.
    switch (*effect) {
    case BlurEffectStyle::ExtraLight: m_backdrop->setBackgroundColor(Color::white(0.97, 0.82)); break;
    case BlurEffectStyle::Light: m_backdrop->setBackgroundColor(Color::white(1, 0.3)); break;
    case BlurEffectStyle::Dark: m_backdrop->setBackgroundColor(Color::white(0.11, 0.6)); break;
    }
    m_backdrop->setAlpha(1);
}

void VisualEffectView::layoutSubviews()
{
    View::layoutSubviews();
    m_backdrop->setFrame(bounds());
    m_contentView->setFrame(bounds());
}
