#pragma once
// GestureArena: the recognisers taking part in the current touch sequence and
// the rules between them (see GestureRecognizer.h).  The sequence ends when no
// finger is down and no recogniser is still waiting; then every participant is
// reset to Possible.
// Threading: main thread only.

#include "platform/ui/GestureRecognizer.h"

#include <memory>
#include <vector>

class GestureArena {
public:
    static GestureArena& shared();

    void join(const std::shared_ptr<GestureRecognizer>& r);
    bool contains(const GestureRecognizer* r) const;
    // A recogniser asks to recognise (Began, or Ended for a discrete gesture).
    void requestRecognition(GestureRecognizer& r, GestureRecognizerState s);
    // After any state change: resolves waiting recognitions, resets when done.
    void stateDidChange(GestureRecognizer& r);
    void setTouchesDown(int n) { m_touchesDown = n; }
    void evaluate();
    // Drops recognisers whose view left every window (a closed screen), so a
    // gesture left waiting there cannot hold up the next one.
    void pruneDetached();
    // Resets every participant and empties the arena.
    void resetAll();
    // Whether touches of the hit view were cancelled by a recognition this sequence.
    bool touchesCancelledInViews() const { return m_cancelledViews; }
    void clearCancelledFlag() { m_cancelledViews = false; }
    std::function<void()> onCancelTouchesInViews;
    const std::vector<std::shared_ptr<GestureRecognizer>>& participants() const { return m_participants; }

private:
    GestureArena() = default;
    bool mustWaitFor(GestureRecognizer& r, GestureRecognizer& other) const;
    bool simultaneous(GestureRecognizer& a, GestureRecognizer& b) const;
    void recognise(GestureRecognizer& r, GestureRecognizerState s);
    std::vector<std::shared_ptr<GestureRecognizer>> m_participants;
    int m_touchesDown = 0;
    bool m_cancelledViews = false;
    bool m_evaluating = false;
};
