/*
 * A slider that builds a pop-up above its thumb on first use. The pop-up is a background picture
 * holding content supplied by the delegate. The tracking overrides record where the touch began,
 * toggle selection as the finger moves above that point, and realign the pop-up on each move. When
 * the finger lifts with the pop-up selected and shown, the slider takes the delegate's value for
 * it. The content view is cleared at the end or cancellation of every drag, and clearing it hides
 * the container.
 */
#include "app/recorder/PopUpSlider.h"

#include "platform/ui/Image.h"
#include "platform/ui/Touch.h"

#include <algorithm>

namespace {
constexpr double PopUpHeight = 40;
constexpr double PopUpWidth = 40;
constexpr double PopUpGap = 30;
}

std::shared_ptr<PopUpSlider> PopUpSlider::create(const Rect& frame)
{
    return std::shared_ptr<PopUpSlider>(new PopUpSlider(frame));
}

PopUpSlider::PopUpSlider(const Rect& frame)
    : Slider(frame)
{
}

const std::shared_ptr<View>& PopUpSlider::popUpView()
{
    if (!m_popUpView) {
        // The container stays hidden until content arrives and ignores touches, so the slider
        // keeps receiving the drag.
        m_popUpView = View::create({ 0, 0, PopUpWidth, PopUpHeight });
        m_popUpView->setBackgroundColor(Color::clearColor());
        m_popUpView->setAlpha(0.8);
        m_popUpView->setHidden(true);
        m_popUpView->setUserInteractionEnabled(false);
        m_popUpView->addSubview(popUpBackground());
        addSubview(m_popUpView);
    }
    return m_popUpView;
}

const std::shared_ptr<ImageView>& PopUpSlider::popUpBackground()
{
    if (!m_popUpBackground) {
        m_popUpBackground = ImageView::create(Image::named("popUpBackground"));
        m_popUpBackground->setFrame({ 0, 0, PopUpWidth, PopUpHeight });
    }
    return m_popUpBackground;
}

void PopUpSlider::setCurrentView(std::shared_ptr<View> view)
{
    // Passing the view already shown does nothing, so it is not removed and re-added.
    if (view == m_currentView)
        return;
    if (m_currentView)
        m_currentView->removeFromSuperview();
    m_currentView = std::move(view);
    auto& container = popUpView();
    if (m_currentView) {
        container->setHidden(false);
        container->addSubview(m_currentView);
    } else {
        container->setHidden(true);
    }
}

void PopUpSlider::setPopUpSelected(bool selected)
{
    m_popUpSelected = selected;
    popUpBackground()->setImage(Image::named(selected ? "popUpBackground_selected" : "popUpBackground"));
    auto delegate = m_delegate.lock();
    // With no delegate there is no content, so the pop-up is hidden.
    if (!delegate) {
        setCurrentView(nullptr);
        return;
    }
    float current = static_cast<float>(value());
    // Called on every move; if the delegate returns the same view, the equality check in
    // `setCurrentView` leaves it in place.
    setCurrentView(selected ? delegate->selectedViewForPopUpSlider(*this, current)
                            : delegate->viewForPopUpSlider(*this, current));
}

void PopUpSlider::alignPopUpView(Point point)
{
    if (!m_currentView)
        return;
    Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value());
    // The pop-up's top stays between 50 and 75 points above the slider and
    // grows as the finger rises.
    double m = point.y - PopUpGap - PopUpHeight;
    if (m < -100)
        m = -75;
    else if (m > -75)
        m = -50;
    else
        m += 25;
    // Worked case: a touch at y = -10 gives m = -80, which is within range and becomes -55, so s =
    // 1.2. A touch at y = 0 gives m = -70, which becomes -50 with s = 1. At m = -75, s would be 2
    // and is capped at 1.5.
    double s = std::min(1 + (-50 - m) / 25, 1.5);
    auto& container = popUpView();
    container->setTransform(AffineTransform::scale(s));
    // x centres on the thumb using the scaled width. y is raised by the pop-up's growth; with m =
    // -55 and s = 1.2, y = -55 - 8 = -63.
    container->setFrame({ thumb.midX() - s * PopUpWidth / 2, m - PopUpHeight * (s - 1), PopUpWidth, PopUpHeight });
}

bool PopUpSlider::beginTracking(const Touch& touch, const Event* event)
{
    // Remembered so that each move can measure how far the finger has risen since the touch began.
    m_startTouchPointY = touch.locationInView(this).y;
    // A selection left from an earlier drag must not apply to a tap.
    m_popUpSelected = false;
    return Slider::beginTracking(touch, event);
}

bool PopUpSlider::continueTracking(const Touch& touch, const Event* event)
{
    Point location = touch.locationInView(this);
    // y grows downwards, so start minus current is the rise. For example, starting at 10 and
    // moving to -20 is a rise of 30, which selects the pop-up.
    setPopUpSelected(m_startTouchPointY - location.y > SelectionDistance);
    alignPopUpView(location);
    return Slider::continueTracking(touch, event);
}

void PopUpSlider::endTracking(const Touch* touch, const Event* event)
{
    // The base slider finishes its tracking before the value jumps to the pop-up's value.
    Slider::endTracking(touch, event);
    auto delegate = m_delegate.lock();
    // Only a shown pop-up stands for a value.
    if (m_popUpSelected && m_currentView && delegate) {
        setValue(delegate->popUpSlider(*this, *m_currentView));
        sendActionsForControlEvents(ControlEventValueChanged, event);
    }
    // Always cleared, so the pop-up never outlives a drag.
    setCurrentView(nullptr);
}

void PopUpSlider::cancelTracking(const Event* event)
{
    setCurrentView(nullptr);
    Slider::cancelTracking(event);
}
