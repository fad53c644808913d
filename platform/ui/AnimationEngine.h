#pragma once
// AnimationEngine: tells layers' animations when they start and stop.  It
// keeps one run-loop timer at the next start or end of any animation, so
// animations follow the current Clock (a virtual one in tests) and cost
// nothing while nothing runs.  Values in flight are computed when they are
// read or drawn, not by the engine.
//
// Threading: main thread only.

#include "platform/foundation/RunLoop.h"

#include <limits>
#include <memory>
#include <vector>

class Layer;

class AnimationEngine {
public:
    static AnimationEngine& shared();

    void track(const std::shared_ptr<Layer>& layer);
    // Handles every start and end that is due, then sets the timer for the next one.
    void process();
    // Whether any tracked layer has an animation that is still changing.
    bool hasRunningAnimations();
    // At the end of the process: drops every animation in flight without telling anyone. A
    // completion held by an animation on a view it keeps alive would otherwise never be freed.
    void discardAll();

private:
    AnimationEngine() = default;
    void schedule(double at);
    std::vector<std::weak_ptr<Layer>> m_layers;
    RunLoop::TimerId m_timer = 0;
    double m_timerAt = std::numeric_limits<double>::infinity();
};
