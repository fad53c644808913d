#pragma once
// Control: a view that turns touches into actions.  Targets register actions
// for control events; the control tracks a touch from begin through continue
// to end or cancel (subclasses override these steps) and reports touch-down,
// drag, touch-up-inside/outside and cancel events, and value changes that
// subclasses send.  States: normal, highlighted (while a touch inside is
// down), selected, disabled.  `tracking` is observable.
//
// A touch counts as inside while it is within 70 points of the bounds, so a
// finger sliding slightly off a button still presses it.
//
// Threading: main thread only.

#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/View.h"

class Control : public View, public ObservableObject {
public:
    using Action = std::function<void(Control& sender, const Event* event)>;
    struct Target {
        std::uint64_t id;
        unsigned events;
        Action action;
    };
    static constexpr double TouchInsideMargin = 70;

    // Returns an id for removeTarget.
    std::uint64_t addTarget(unsigned events, Action action);
    // The same target, removed when the token ends (or with the control);
    // once removed it is not called again, not even by a send under way.
    ObserverToken addTargetToken(unsigned events, Action action);
    void removeTarget(std::uint64_t id);
    void removeAllTargets() { m_targets.clear(); }
    unsigned allControlEvents() const;
    void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);
    // Sends one action; subclasses may hold actions back.
    virtual void sendAction(const Action& action, const Event* event);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool e);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool h);
    unsigned state() const;
    bool isTracking() const { return m_tracking.get(); }
    bool isTouchInside() const { return m_touchInside; }

    // Tracking, overridden by subclasses; the base keeps tracking while the touch lasts.
    virtual bool beginTracking(const Touch& touch, const Event* event) { return true; }
    virtual bool continueTracking(const Touch& touch, const Event* event) { return true; }
    virtual void endTracking(const Touch* touch, const Event* event) { }
    // The base ends tracking of the current touch (highlight off, no more
    // events for it); subclasses call it after their own clean-up.
    virtual void cancelTracking(const Event* event) { stopTracking(); }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    bool canReceiveTouches() const override { return View::canReceiveTouches() && m_enabled; }
    // A control keeps single taps on itself from its ancestors' tap recognisers.
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;
    std::string className() const override { return "Control"; }

protected:
    explicit Control(const Rect& frame);
    // Called whenever enabled, selected or highlighted changes.
    virtual void stateDidChange() { setNeedsDisplay(); }
    // Stops tracking the current touch (no end, no cancel reported).
    void stopTracking();

private:
    bool touchIsInside(const Touch& t) const;
    std::vector<Target> m_targets;
    std::uint64_t m_nextTarget = 1;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_touchInside = false;
    std::shared_ptr<Touch> m_trackedTouch;
    ObservableProperty<bool> m_tracking { this, "tracking", false };
};
