/*
 * Keeps a process-wide stack of frames, one per open begin/commit pair, each holding the animation
 * settings and an optional completion group. The setters and getters act on the innermost frame,
 * or on a static implicit frame while no transaction is open. commit pops the frame and seals its
 * group.
 */
#include "platform/ui/Transaction.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/CompletionGroup.h"

#include <vector>

namespace {
struct Frame {
    bool disableActions = false;
    double duration = 0.25;
    TimingFunction timing = TimingFunction::defaultCurve();
    std::shared_ptr<CompletionGroup> group;
};
std::vector<Frame>& stack()
{
    static std::vector<Frame> frames;
    return frames;
}
Frame& top()
{
    // Settings changed with no transaction open are stored here and persist for every later call
    // made while the stack is empty.
    static Frame implicitFrame;
    return stack().empty() ? implicitFrame : stack().back();
}
} // namespace

void Transaction::begin()
{
    assertMainThread();
    // A nested frame inherits only disableActions; its duration and curve restart at the defaults.
    Frame f;
    if (!stack().empty())
        f.disableActions = stack().back().disableActions;
    stack().push_back(f);
}

void Transaction::commit()
{
    assertMainThread();
    // An unmatched commit does nothing.
    if (stack().empty())
        return;
    Frame f = std::move(stack().back());
    stack().pop_back();
    if (f.group)
        f.group->seal();
}

void Transaction::setDisableActions(bool d) { top().disableActions = d; }
bool Transaction::disableActions() { return top().disableActions; }
void Transaction::setAnimationDuration(double s) { top().duration = s; }
double Transaction::animationDuration() { return top().duration; }
void Transaction::setAnimationTimingFunction(TimingFunction f) { top().timing = f; }
TimingFunction Transaction::animationTimingFunction() { return top().timing; }

void Transaction::setCompletionBlock(std::function<void()> completion)
{
    assertMainThread();
    // With no explicit transaction the completion is dropped. Inside one, a second call replaces
    // the frame's group.
    if (stack().empty())
        return;
    auto& f = stack().back();
    f.group = CompletionGroup::create([completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

std::shared_ptr<CompletionGroup> Transaction::currentCompletionGroup()
{
    // Searches outward, so an inner transaction without a completion reports the nearest enclosing
    // frame's group.
    for (auto it = stack().rbegin(); it != stack().rend(); ++it)
        if (it->group)
            return it->group;
    return nullptr;
}

void Transaction::withoutActions(const std::function<void()>& changes)
{
    begin();
    setDisableActions(true);
    changes();
    commit();
}
