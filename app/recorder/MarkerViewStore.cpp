/*
 * Builds and caches the views that stand for marks on sliders, and places and animates them. Each
 * cache entry is keyed by the mark's address and keeps only a weak reference to the mark, so
 * entries whose mark has died are dropped before every lookup. `viewForMarker` picks a builder by
 * the mark's dynamic type and caches the result. `markerViewWithSlider` reuses that view and moves
 * it sideways over the thumb position for the mark's value. `animateMarker` runs three
 * autoreversing pulses in one transaction and takes the view off screen when they finish. A view's
 * height on the slider comes from the mark's `originY` when it is built; afterwards only its x
 * changes.
 */
#include "app/recorder/MarkerViewStore.h"

#include "app/core/model/MemoryMarker.h"
#include "app/core/model/SequenceMarker.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"

#include <algorithm>

namespace {

// Used when the "sliderMemory" picture cannot be loaded, so the mark still has a size.
constexpr Size FallbackMemoryMarkerSize { 22, 22 };

std::shared_ptr<View> makeMemoryMarkerView(const MemoryMarker& marker)
{
    auto image = Image::named("sliderMemory");
    Size size = image ? image->size() : FallbackMemoryMarkerSize;
    // Centred vertically on the mark's originY. For example, originY 100 and height 22 give y =
    // 89. x starts at 0 until `markerViewWithSlider` places it.
    auto container = View::create({ 0, marker.originY() - size.height / 2, size.width, size.height });
    container->setUserInteractionEnabled(false);
    container->setBackgroundColor(Color::clearColor());
    container->setAlpha(1);
    auto imageView = ImageView::create(image);
    imageView->setFrame({ 0, 0, size.width, size.height });
    container->addSubview(imageView);
    // Inset by one point at the top and left, which moves the slot's text one point right and down
    // on the picture.
    auto label = Label::create({ 1, 1, size.width - 1, size.height - 1 });
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(AppearanceHelper::blackTextColor());
    label->setFont(AppearanceHelper::regularCondFontOfSize(12).value_or(Font::systemFont(12)));
    // A mark without a slot number shows an empty label.
    label->setText(marker.slotNumber().value_or(""));
    container->addSubview(label);
    return container;
}

std::shared_ptr<View> makeSequenceMarkerView(const SequenceMarker& marker)
{
    // Starts with zero size, so it is visible only while the bounds pulse in `animateMarker` runs.
    auto view = View::create({ 0, marker.originY(), 0, 0 });
    view->setUserInteractionEnabled(false);
    view->setBackgroundColor(AppearanceHelper::orangeColor());
    return view;
}

// The animation plays once from `from` to `to` and then back, over MarkerAnimationDuration per
// direction.
std::shared_ptr<BasicAnimation> pulse(const std::string& keyPath, AnimationValue from, AnimationValue to)
{
    auto animation = BasicAnimation::create(keyPath);
    animation->fromValue = std::move(from);
    animation->toValue = std::move(to);
    animation->duration = MarkerViewStore::MarkerAnimationDuration;
    animation->repeatCount = 1;
    animation->autoreverses = true;
    return animation;
}

}

void MarkerViewStore::dropViewsOfGoneMarkers()
{
    // This pruning is needed because the map is keyed by raw address. A new mark allocated where a
    // dead one lived would otherwise receive the dead mark's view.
    std::erase_if(m_views, [](const auto& item) { return item.second.marker.expired(); });
}

std::shared_ptr<View> MarkerViewStore::viewForMarker(const std::shared_ptr<Marker>& marker)
{
    if (!marker)
        return nullptr;
    dropViewsOfGoneMarkers();
    auto it = m_views.find(marker.get());
    if (it != m_views.end())
        return it->second.view;
    std::shared_ptr<View> view;
    // Kinds other than memory and sequence get no view and are not cached, so each call for them
    // tries again and returns null.
    if (auto memory = std::dynamic_pointer_cast<MemoryMarker>(marker))
        view = makeMemoryMarkerView(*memory);
    else if (auto sequence = std::dynamic_pointer_cast<SequenceMarker>(marker))
        view = makeSequenceMarkerView(*sequence);
    if (view)
        m_views[marker.get()] = { marker, view };
    return view;
}

std::shared_ptr<View> MarkerViewStore::markerViewWithSlider(const std::shared_ptr<Marker>& marker, Slider& slider)
{
    auto view = viewForMarker(marker);
    if (!view)
        return nullptr;
    // The upper bound is raised to at least the minimum because std::clamp needs lo <= hi. For
    // example, min 0 and max -1 clamp every value to 0.
    double value = std::clamp(static_cast<double>(marker->sliderValue()), slider.minimumValue(),
        std::max(slider.minimumValue(), slider.maximumValue()));
    Rect bounds = slider.bounds();
    Rect thumb = slider.thumbRectForBounds(bounds, slider.trackRectForBounds(bounds), value);
    Rect frame = view->frame();
    // The thumb rect is in the slider's own coordinates. Adding the slider's frame x moves it into
    // the coordinates of the slider's superview, where the mark's frame lives.
    frame.origin.x = thumb.x() + slider.frame().x();
    if (std::dynamic_pointer_cast<SequenceMarker>(marker))
        frame.origin.x += SequenceMarkerOffset;
    view->setFrame(frame);
    return view;
}

void MarkerViewStore::animateMarker(const std::shared_ptr<Marker>& marker)
{
    auto view = viewForMarker(marker);
    if (!view)
        return;
    // A weak reference, so a pending completion does not keep the view alive.
    std::weak_ptr<View> weakView = view;
    Transaction::begin();
    // The completion belongs to this transaction, so it runs after all three pulses finish and
    // then takes the dot off screen.
    Transaction::setCompletionBlock([weakView] {
        if (auto strong = weakView.lock())
            strong->removeFromSuperview();
    });
    view->layer().addAnimation(pulse("opacity", 0.32, 0.5), "animateColor");
    view->layer().addAnimation(pulse("bounds", Rect { 0, 0, 10, 10 }, Rect { 0, 0, 40, 40 }), "animateBounds");
    view->layer().addAnimation(pulse("cornerRadius", 5.0, 20.0), "animateRadius");
    Transaction::commit();
}
