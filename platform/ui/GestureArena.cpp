/*
 * Referees the recognisers taking part in the current touch sequence. A request to recognise goes
 * through requestRecognition, which fails it, parks it as pending, or hands it to recognise;
 * recognise applies vetoes, fails undecided rivals and commits the state. State changes come back
 * through stateDidChange, and evaluate repeats passes until no pending recogniser can move. Once
 * m_touchesDown is zero, evaluate fails stragglers and resets everyone for the next sequence.
 */
#include "platform/ui/GestureArena.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/View.h"

#include <algorithm>

GestureArena& GestureArena::shared()
{
    static GestureArena arena;
    return arena;
}

void GestureArena::join(const std::shared_ptr<GestureRecognizer>& r)
{
    assertMainThread();
    // Joining twice leaves a single entry.
    if (!contains(r.get()))
        m_participants.push_back(r);
}

bool GestureArena::contains(const GestureRecognizer* r) const
{
    return std::any_of(m_participants.begin(), m_participants.end(), [&](auto& p) { return p.get() == r; });
}

bool GestureArena::mustWaitFor(GestureRecognizer& r, GestureRecognizer& other) const
{
    if (&r == &other)
        return false;
    // Waiting has three sources: r's own required-to-fail list, r's delegate, and other's delegate
    // asked from the other side.
    for (auto& w : r.requiredToFail())
        if (w.lock().get() == &other)
            return true;
    if (auto d = r.delegate().lock(); d && d->gestureRecognizerShouldRequireFailureOf(r, other))
        return true;
    if (auto d = other.delegate().lock(); d && d->gestureRecognizerShouldBeRequiredToFailBy(other, r))
        return true;
    return false;
}

bool GestureArena::simultaneous(GestureRecognizer& a, GestureRecognizer& b) const
{
    if (auto d = a.delegate().lock(); d && d->gestureRecognizerShouldRecognizeSimultaneously(a, b))
        return true;
    if (auto d = b.delegate().lock(); d && d->gestureRecognizerShouldRecognizeSimultaneously(b, a))
        return true;
    return false;
}

void GestureArena::requestRecognition(GestureRecognizer& r, GestureRecognizerState s)
{
    // Recognisers it must wait for that are still undecided hold it back.
    for (auto& other : m_participants) {
        // Only the first required recogniser that has not failed decides. One that has begun or
        // ended fails r; one still undecided parks the request as pending.
        if (other.get() == &r || !mustWaitFor(r, *other))
            continue;
        if (other->state() == GestureRecognizerState::Failed)
            continue;
        if (other->isActive() || other->state() == GestureRecognizerState::Ended) {
            r.commitState(GestureRecognizerState::Failed);
            return;
        }
        r.setPendingState(s);
        return;
    }
    // A recogniser outside the arena (no touches yet) never blocks; one that
    // requires a recogniser not in the arena goes ahead.
    recognise(r, s);
}

void GestureArena::recognise(GestureRecognizer& r, GestureRecognizerState s)
{
    // Clears any parked request first, so a recogniser failed here is no longer retried by
    // evaluate.
    r.setPendingState(std::nullopt);
    auto view = r.view();
    bool allowed = true;
    if (auto d = r.delegate().lock(); d && !d->gestureRecognizerShouldBegin(r))
        allowed = false;
    if (allowed && view && !view->gestureRecognizerShouldBegin(r))
        allowed = false;
    // The view under the finger may veto recognisers of its ancestors (controls keep their taps).
    if (allowed)
        for (auto& t : r.touches())
            if (auto hit = t->view(); hit && hit != view && !hit->gestureRecognizerShouldBegin(r))
                allowed = false;
    if (allowed)
        for (auto& other : m_participants)
            if (other.get() != &r && (other->isActive() || (other->state() == GestureRecognizerState::Ended && !other->isDiscrete()))
                && !simultaneous(r, *other))
                allowed = false;
    if (!allowed) {
        r.commitState(GestureRecognizerState::Failed);
        return;
    }
    // Everyone else still undecided loses, unless allowed alongside.
    for (auto& other : std::vector(m_participants)) {
        if (other.get() == &r || other->isFinished() || other->isActive())
            continue;
        if (simultaneous(r, *other))
            continue;
        // A rival with a parked request survives unless it was waiting on r.
        if (other->hasPendingRecognition() && !mustWaitFor(*other, r))
            continue;
        other->commitState(GestureRecognizerState::Failed);
    }
    // The cancel callback runs at most once per sequence, until the arena resets.
    if (r.cancelsTouchesInView() && !m_cancelledViews) {
        m_cancelledViews = true;
        if (onCancelTouchesInViews)
            onCancelTouchesInViews();
    }
    // Committed last, so rivals have already failed when r's own change is reported.
    r.commitState(s);
}

void GestureArena::stateDidChange(GestureRecognizer&)
{
    // Changes made during an evaluation are picked up by its own loop instead of nesting a second
    // one.
    if (!m_evaluating)
        evaluate();
}

void GestureArena::evaluate()
{
    assertMainThread();
    m_evaluating = true;
    bool progress = true;
    // Passes repeat because one outcome can free another: if A waits for B, B fails in one pass
    // and A recognises in the next.
    while (progress) {
        progress = false;
        for (auto& r : std::vector(m_participants)) {
            if (!r->hasPendingRecognition())
                continue;
            bool blocked = false, lost = false;
            for (auto& other : m_participants) {
                if (other == r || !mustWaitFor(*r, *other))
                    continue;
                if (other->state() == GestureRecognizerState::Failed)
                    continue;
                // Any required recogniser that began or ended makes r lose; one still undecided
                // only blocks it.
                if (other->isActive() || other->state() == GestureRecognizerState::Ended)
                    lost = true;
                else
                    blocked = true;
            }
            if (lost) {
                r->setPendingState(std::nullopt);
                r->commitState(GestureRecognizerState::Failed);
                progress = true;
            } else if (!blocked) {
                auto s = *r->pendingState();
                recognise(*r, s);
                progress = true;
            }
        }
    }
    m_evaluating = false;
    if (m_touchesDown > 0)
        return;
    // With every finger up, a recogniser that is neither waiting nor decided has failed.
    for (auto& r : std::vector(m_participants))
        if (r->state() == GestureRecognizerState::Possible && !r->isAwaitingMoreTouches() && !r->hasPendingRecognition()) {
            r->commitState(GestureRecognizerState::Failed);
            return; // commitState re-entered evaluate, which finished the job
        }
    bool waiting = std::any_of(m_participants.begin(), m_participants.end(), [](auto& r) {
        return (r->state() == GestureRecognizerState::Possible && (r->isAwaitingMoreTouches() || r->hasPendingRecognition()))
            || r->isActive();
    });
    if (waiting)
        return;
    // Moving out and then clearing leaves the member empty before the resets run.
    auto all = std::move(m_participants);
    m_participants.clear();
    m_cancelledViews = false;
    for (auto& r : all)
        r->reset();
}

void GestureArena::pruneDetached()
{
    // Recognisers whose view has left its window are reset and dropped; evaluate then runs, since
    // their removal may free waiting ones.
    std::vector<std::shared_ptr<GestureRecognizer>> keep;
    for (auto& r : m_participants) {
        auto view = r->view();
        if (view && view->window())
            keep.push_back(r);
        else
            r->reset();
    }
    m_participants = std::move(keep);
    evaluate();
}

void GestureArena::resetAll()
{
    auto all = std::move(m_participants);
    m_participants.clear();
    // Unlike the end of evaluate, this also forgets how many touches are down.
    m_touchesDown = 0;
    m_cancelledViews = false;
    for (auto& r : all)
        r->reset();
}
