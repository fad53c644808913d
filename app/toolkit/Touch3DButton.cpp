/*
 * Tracks a press as an ordinary button until the force ratio passes beginThreshold, then as a
 * pressure gesture reported to the weak delegate until it passes commitThreshold, ends or is
 * cancelled. m_tracking3D, cleared by each beginTracking, decides whether continueTracking defers
 * to Button and whether sendAction fires.
 */
#include "app/toolkit/Touch3DButton.h"

#include "platform/ui/Touch.h"

#include <algorithm>

std::shared_ptr<Touch3DButton> Touch3DButton::create(const Rect& frame)
{
    // Built with new because the constructor is protected; installContentViews runs before the
    // button is handed out.
    auto button = std::shared_ptr<Touch3DButton>(new Touch3DButton(frame));
    button->installContentViews();
    return button;
}

Touch3DButton::Touch3DButton(const Rect& frame) : Button(ButtonType::Custom, frame) { }

double Touch3DButton::forceRatio(double force, double maximumForce)
{
    // Without force measurement the maximum is 0: treat that as no pressure, never as NaN.
    if (!(maximumForce > 0))
        return 0;
    return force / maximumForce;
}

double Touch3DButton::normalizeForce(double force, double maximumForce)
{
    if (!(maximumForce > 0))
        return 0;
    // Example with maximum 6: force 3 or more gives 1, force 1.5 gives 0.5, and a negative force
    // gives 0.
    if (force >= maximumForce / 2)
        return 1;
    return std::max(0.0, force / (maximumForce / 2));
}

double Touch3DButton::normalizeForceForTouch(const Touch& touch) const
{
    return normalizeForce(touch.force(), touch.maximumPossibleForce());
}

bool Touch3DButton::beginTracking(const Touch& touch, const Event* event)
{
    // Cleared here so no press starts in the pressure mode of the one before.
    m_tracking3D = false;
    return Button::beginTracking(touch, event);
}

bool Touch3DButton::continueTracking(const Touch& touch, const Event* event)
{
    double ratio = forceRatio(touch.force(), touch.maximumPossibleForce());
    auto delegate = m_delegate.lock();
    // Example with maximum 6: force 1.2 gives ratio 0.2, not past the threshold; 1.3 gives about
    // 0.22 and begins the gesture. The crossing move only begins it; commit is checked from the
    // next move on.
    if (!m_tracking3D && ratio > beginThreshold) {
        m_tracking3D = true;
        if (delegate)
            delegate->touch3DButtonTouchBeganWithForce(*this, normalizeForceForTouch(touch));
        return true;
    }
    // Returning false stops tracking; the highlight is cleared here first.
    if (m_tracking3D && ratio > commitThreshold) {
        if (delegate)
            delegate->touch3DButtonDidReachCommitForce(*this);
        setHighlighted(false);
        return false;
    }
    if (m_tracking3D) {
        if (delegate)
            delegate->touch3DButtonTouchChangedWithForce(*this, normalizeForceForTouch(touch));
        return true;
    }
    // Below the begin threshold the button tracks as an ordinary one.
    return Button::continueTracking(touch, event);
}

void Touch3DButton::endTracking(const Touch* touch, const Event* event)
{
    // The delegate hears the end only of a pressure gesture, and only when a touch is given.
    if (m_tracking3D && touch)
        if (auto delegate = m_delegate.lock())
            delegate->touch3DButtonTouchEndedWithForce(*this, normalizeForceForTouch(*touch));
    Button::endTracking(touch, event);
}

void Touch3DButton::cancelTracking(const Event* event)
{
    Button::cancelTracking(event);
    if (auto delegate = m_delegate.lock())
        delegate->touch3DButtonTouchCancelled(*this);
}

void Touch3DButton::cancelTracking()
{
    // Calls Button's version rather than the override above, which is how the delegate stays
    // unaware.
    if (!isTracking())
        return;
    Button::cancelTracking(nullptr);
    stopTracking();
}

void Touch3DButton::sendAction(const Action& action, const Event* event)
{
    // Once a pressure gesture began, the tap's actions are dropped, on release too.
    if (m_tracking3D)
        return;
    Button::sendAction(action, event);
}
