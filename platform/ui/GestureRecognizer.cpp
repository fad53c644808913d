/*
 * Base behaviour for every recogniser: the touches it holds, a one-shot run-loop timer, and its
 * state moves. Subclasses call setState, which hands a first recognition to the GestureArena and
 * otherwise commits through commitState. commitState runs the actions and then tells the arena.
 */
#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

#include <algorithm>

void GestureRecognizer::setEnabled(bool e)
{
    assertMainThread();
    m_enabled = e;
    // Disabling an active recogniser commits Cancelled directly, so its actions run and the arena
    // hears of it. A Possible one only loses its flag.
    if (!e && m_state != GestureRecognizerState::Possible) {
        if (isActive())
            commitState(GestureRecognizerState::Cancelled);
    }
}

bool GestureRecognizer::touchBeganOnControl(const Touch& touch) const
{
    auto owner = view();
    // Walks up from the hit view and stops before the recogniser's own view; a hit view outside
    // that view walks all the way to the root.
    for (auto* at = touch.view().get(); at && at != owner.get(); at = at->superview())
        if (dynamic_cast<const Control*>(at) || dynamic_cast<const ScrollView*>(at))
            return true;
    return false;
}

Point GestureRecognizer::locationInView(const View* view) const
{
    if (m_touches.empty())
        return {};
    // Touches at (0,0) and (10,20) give (5,10).
    Point sum;
    for (auto& t : m_touches)
        sum = sum + t->locationInView(view);
    return sum * (1.0 / double(m_touches.size()));
}

Point GestureRecognizer::locationOfTouch(std::size_t i, const View* view) const
{
    return i < m_touches.size() ? m_touches[i]->locationInView(view) : Point {};
}

void GestureRecognizer::addTouches(const TouchSet& touches)
{
    // Touches are compared as pointers, so a touch delivered twice is kept once.
    for (auto& t : touches)
        if (std::find(m_touches.begin(), m_touches.end(), t) == m_touches.end())
            m_touches.push_back(t);
}

void GestureRecognizer::removeTouches(const TouchSet& touches)
{
    for (auto& t : touches)
        std::erase(m_touches, t);
}

void GestureRecognizer::touchesBegan(const TouchSet& t, const Event&) { addTouches(t); }
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) { }
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) { }
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&)
{
    // Recognisers that have already finished are left as they are.
    if (isActive())
        setState(GestureRecognizerState::Cancelled);
    else if (m_state == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void GestureRecognizer::reset()
{
    cancelTimer();
    m_state = GestureRecognizerState::Possible;
    m_pendingState.reset();
    m_touches.clear();
}

void GestureRecognizer::startTimer(double seconds, std::function<void()> fire)
{
    assertMainThread();
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    m_timer = RunLoop::main().postAfter(
        Clock::fromSeconds(seconds), bindWeak(weak, [fire = std::move(fire)](GestureRecognizer& self) {
            // Cleared before fire, so fire may start a new timer and cancelTimer will not touch
            // the spent id.
            self.m_timer = 0;
            fire();
        }));
}

void GestureRecognizer::cancelTimer()
{
    if (m_timer)
        RunLoop::main().cancel(m_timer);
    m_timer = 0;
}

void GestureRecognizer::setState(GestureRecognizerState s)
{
    assertMainThread();
    // A repeated Changed passes, so a continuous gesture reports every move.
    if (s == m_state && s != GestureRecognizerState::Changed)
        return;
    bool recognising = m_state == GestureRecognizerState::Possible
        && (s == GestureRecognizerState::Began || (s == GestureRecognizerState::Ended && isDiscrete()));
    // A first recognition goes to the arena instead of being committed; once a recognition is
    // pending, the move continues below.
    if (recognising && !m_pendingState) {
        GestureArena::shared().requestRecognition(*this, s);
        return;
    }
    if (m_pendingState && s == GestureRecognizerState::Failed)
        m_pendingState.reset();
    if (m_state == GestureRecognizerState::Possible && (s == GestureRecognizerState::Changed || s == GestureRecognizerState::Ended)
        && !isDiscrete())
        return; // a continuous gesture that never began cannot change or end
    // Ended, Cancelled and Failed hold until reset.
    if (isFinished())
        return;
    commitState(s);
}

void GestureRecognizer::commitState(GestureRecognizerState s)
{
    // Keeps the recogniser alive while an action drops its last owner; the recogniser must
    // therefore be owned by a shared_ptr.
    auto keep = shared_from_this();
    m_state = s;
    if (s == GestureRecognizerState::Failed || s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled)
        cancelTimer();
    bool sendsActions = s == GestureRecognizerState::Began || s == GestureRecognizerState::Changed
        || s == GestureRecognizerState::Ended || s == GestureRecognizerState::Cancelled;
    if (sendsActions)
        for (auto& a : std::vector(m_actions))
            a(*this);
    GestureArena::shared().stateDidChange(*this);
}
