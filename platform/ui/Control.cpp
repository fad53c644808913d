/*
 * Turns one tracked touch into control events and passes them to registered target actions.
 * touchesBegan claims the first touch of the set when the control is enabled and idle, then asks
 * beginTracking. The moved, ended and cancelled handlers ignore sets without that touch, call the
 * matching tracking hook, and report drag, up-inside/outside or cancel events through
 * sendActionsForControlEvents. The enabled, selected and highlighted setters share one pattern:
 * ignore unchanged values, then call stateDidChange.
 */
#include "platform/ui/Control.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/TapGestureRecognizer.h"

#include <algorithm>

Control::Control(const Rect& frame) : View(frame) { }

std::uint64_t Control::addTarget(unsigned events, Action action)
{
    assertMainThread();
    std::uint64_t id = m_nextTarget++;
    m_targets.push_back({ id, events, std::move(action) });
    return id;
}

ObserverToken Control::addTargetToken(unsigned events, Action action)
{
    class TargetRegistration final : public ObserverToken::Registration {
    public:
        TargetRegistration(std::weak_ptr<View> control, std::uint64_t id)
            : m_control(std::move(control))
            , m_id(id)
        {
        }
        void remove() override
        {
            // The registration holds the control weakly, so a live token does not keep it alive,
            // and ending the token after the control is gone does nothing; the pointer came from
            // this control, so the cast back to Control matches.
            if (auto control = m_control.lock())
                static_cast<Control&>(*control).removeTarget(m_id);
        }

    private:
        std::weak_ptr<View> m_control;
        std::uint64_t m_id;
    };
    auto id = addTarget(events, std::move(action));
    return ObserverToken(std::make_shared<TargetRegistration>(weak_from_this(), id));
}

void Control::removeTarget(std::uint64_t id)
{
    std::erase_if(m_targets, [id](auto& t) { return t.id == id; });
}

unsigned Control::allControlEvents() const
{
    unsigned all = 0;
    for (auto& t : m_targets)
        all |= t.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event)
{
    assertMainThread();
    // Holds a reference so that an action dropping the last owner of the control cannot destroy it
    // while the loop still runs.
    auto keep = shared_from_this();
    // Iterates a copy so actions may add or remove targets; targets added during the send are not
    // in the copy and wait for the next send.
    for (auto& t : std::vector(m_targets)) {
        // An earlier action of this send may have removed it.
        bool removed = std::none_of(m_targets.begin(), m_targets.end(), [&](const Target& kept) { return kept.id == t.id; });
        if ((t.events & events) && !removed)
            sendAction(t.action, event);
    }
}

void Control::sendAction(const Action& action, const Event* event)
{
    if (action)
        action(*this, event);
}

void Control::setEnabled(bool e)
{
    assertMainThread();
    if (e == m_enabled)
        return;
    m_enabled = e;
    // A control disabled mid-touch drops that touch; stopTracking follows so tracking ends even
    // when an override of cancelTracking does not call the base.
    if (!e && isTracking()) {
        cancelTracking(nullptr);
        stopTracking();
    }
    stateDidChange();
}

void Control::setSelected(bool s)
{
    assertMainThread();
    if (s == m_selected)
        return;
    m_selected = s;
    stateDidChange();
}

void Control::setHighlighted(bool h)
{
    assertMainThread();
    if (h == m_highlighted)
        return;
    m_highlighted = h;
    stateDidChange();
}

unsigned Control::state() const
{
    unsigned s = ControlStateNormal;
    if (m_highlighted)
        s |= ControlStateHighlighted;
    if (!m_enabled)
        s |= ControlStateDisabled;
    if (m_selected)
        s |= ControlStateSelected;
    return s;
}

bool Control::touchIsInside(const Touch& t) const
{
    // Negative insets grow the bounds by TouchInsideMargin on every side, so a 100 by 40 button
    // accepts touches within a 240 by 180 area.
    return bounds().insetBy(-TouchInsideMargin, -TouchInsideMargin).contains(t.locationInView(this));
}

void Control::stopTracking()
{
    m_trackedTouch.reset();
    m_tracking.set(false);
    setHighlighted(false);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event)
{
    if (!m_enabled || m_trackedTouch || touches.empty())
        return;
    auto touch = touches.front();
    m_trackedTouch = touch;
    m_touchInside = true;
    m_tracking.set(true);
    setHighlighted(true);
    auto keep = shared_from_this();
    // A refused begin stops tracking at once, yet TouchDown is still reported for the touch below.
    if (!beginTracking(*touch, &event)) {
        stopTracking();
    }
    unsigned events = ControlEventTouchDown | (touch->tapCount() > 1 ? ControlEventTouchDownRepeat : 0);
    sendActionsForControlEvents(events, &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event)
{
    if (!m_trackedTouch || std::find(touches.begin(), touches.end(), m_trackedTouch) == touches.end())
        return;
    auto keep = shared_from_this();
    auto touch = m_trackedTouch;
    bool wasInside = m_touchInside;
    m_touchInside = touchIsInside(*touch);
    setHighlighted(m_touchInside);
    if (!continueTracking(*touch, &event)) {
        stopTracking();
        return;
    }
    unsigned events = m_touchInside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // Enter or exit is added only on the move that crosses the boundary, e.g. going from inside to
    // outside gives DragOutside | DragExit = 8 | 32 = 40.
    if (wasInside != m_touchInside)
        events |= m_touchInside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event)
{
    if (!m_trackedTouch || std::find(touches.begin(), touches.end(), m_trackedTouch) == touches.end())
        return;
    auto keep = shared_from_this();
    auto touch = m_trackedTouch;
    m_touchInside = touchIsInside(*touch);
    endTracking(touch.get(), &event);
    stopTracking();
    // A release inside sends TouchUpInside | PrimaryActionTriggered (64 | 8192); a release outside
    // sends TouchUpOutside only.
    unsigned events = m_touchInside ? ControlEventTouchUpInside | ControlEventPrimaryActionTriggered : ControlEventTouchUpOutside;
    sendActionsForControlEvents(events, &event);
}

void Control::touchesCancelled(const TouchSet& touches, const Event& event)
{
    if (!m_trackedTouch || std::find(touches.begin(), touches.end(), m_trackedTouch) == touches.end())
        return;
    auto keep = shared_from_this();
    cancelTracking(&event);
    stopTracking();
    sendActionsForControlEvents(ControlEventTouchCancel, &event);
}

bool Control::gestureRecognizerShouldBegin(GestureRecognizer& recognizer)
{
    // Recognisers attached to this control may always begin. For other recognisers, an enabled
    // control vetoes only a tap recogniser needing one tap with one touch, so double taps and
    // other gestures still reach its ancestors.
    if (recognizer.view().get() == this)
        return true;
    auto* tap = dynamic_cast<TapGestureRecognizer*>(&recognizer);
    return !(tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1 && m_enabled);
}
