#pragma once
// GestureRecognizer: turns touches on a view (and its subviews, but for those
// inside a subview that covers the gestures beneath it, View.h) into a tap,
// long press, pan, swipe or pinch.  Discrete gestures go Possible ->
// Ended (recognised) or Failed; continuous ones Possible -> Began -> Changed
// ... -> Ended or Cancelled.  Actions run on recognition and, for continuous
// gestures, on every change.
//
// Arbitration (the GestureArena): recognisers that received the same touches
// compete.  When one recognises, the others still possible fail unless a
// delegate lets them recognise simultaneously; a recogniser that must wait for
// another to fail (requireToFail, or a delegate saying so) holds its
// recognition until the other fails and fails itself if the other succeeds.
// The hit view gets its touches too, and they are cancelled when a recogniser
// that cancels touches in views recognises.
//
// Threading: main thread only.

#include "platform/foundation/Geometry.h"
#include "platform/ui/Touch.h"

#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <vector>

class GestureRecognizer;
class View;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
    virtual bool gestureRecognizerShouldRequireFailureOf(GestureRecognizer&, GestureRecognizer&) { return false; }
    virtual bool gestureRecognizerShouldBeRequiredToFailBy(GestureRecognizer&, GestureRecognizer&) { return false; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    virtual ~GestureRecognizer() = default;
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    void addTarget(Action action) { m_actions.push_back(std::move(action)); }
    void removeAllTargets() { m_actions.clear(); }

    GestureRecognizerState state() const { return m_state; }
    std::shared_ptr<View> view() const { return m_view.lock(); }
    void setView(const std::shared_ptr<View>& v) { m_view = v; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    bool cancelsTouchesInView() const { return m_cancelsTouchesInView; }
    void setCancelsTouchesInView(bool c) { m_cancelsTouchesInView = c; }
    std::weak_ptr<GestureRecognizerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { m_delegate = std::move(d); }
    // This recogniser recognises only after `other` has failed.
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) { m_requiredToFail.push_back(other); }
    const std::vector<std::weak_ptr<GestureRecognizer>>& requiredToFail() const { return m_requiredToFail; }

    // Whether `touch` began on a control, a table or a scroll view inside this
    // recogniser's view: such a stroke belongs to that view, and a swipe that
    // asks leaves it alone.
    bool touchBeganOnControl(const Touch& touch) const;

    // The centroid of the touches, in `view`'s coordinates (window for null).
    Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return m_touches.size(); }
    Point locationOfTouch(std::size_t index, const View* view) const;
    const TouchSet& touches() const { return m_touches; }
    virtual bool isDiscrete() const = 0;
    virtual std::string className() const = 0;

    // Touch delivery (by the window).
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to Possible for the next gesture.
    virtual void reset();
    // Still expecting touches after all fingers lifted (a second tap).
    virtual bool isAwaitingMoreTouches() const { return false; }

    // Used by the arena.
    bool hasPendingRecognition() const { return m_pendingState.has_value(); }
    std::optional<GestureRecognizerState> pendingState() const { return m_pendingState; }
    void setPendingState(std::optional<GestureRecognizerState> s) { m_pendingState = s; }
    void commitState(GestureRecognizerState s);
    bool isActive() const { return m_state == GestureRecognizerState::Began || m_state == GestureRecognizerState::Changed; }
    bool isFinished() const
    {
        return m_state == GestureRecognizerState::Ended || m_state == GestureRecognizerState::Cancelled
            || m_state == GestureRecognizerState::Failed;
    }

protected:
    GestureRecognizer() = default;
    // Subclasses move the state; recognition goes through arbitration.
    void setState(GestureRecognizerState s);
    void addTouches(const TouchSet& touches);
    void removeTouches(const TouchSet& touches);
    // A one-shot timer on the run loop, cancelled by reset.
    void startTimer(double seconds, std::function<void()> fire);
    void cancelTimer();

private:
    GestureRecognizerState m_state = GestureRecognizerState::Possible;
    std::optional<GestureRecognizerState> m_pendingState;
    std::weak_ptr<View> m_view;
    std::vector<Action> m_actions;
    bool m_enabled = true;
    bool m_cancelsTouchesInView = true;
    std::weak_ptr<GestureRecognizerDelegate> m_delegate;
    std::vector<std::weak_ptr<GestureRecognizer>> m_requiredToFail;
    TouchSet m_touches;
    std::uint64_t m_timer = 0;
};
