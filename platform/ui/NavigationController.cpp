/*
 * Keeps a stack of child view controllers and shows the top one's view. Each push, pop and
 * pop-to-root updates the stack first, then calls transition. transition tells the delegate,
 * slides the incoming view over or under the outgoing one and, once the slide ends, removes the
 * outgoing view and detaches the popped controllers. m_transitions counts slides still running.
 */
#include "platform/ui/NavigationController.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/View.h"

#include <algorithm>

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root)
{
    auto n = std::shared_ptr<NavigationController>(new NavigationController(root));
    if (root) {
        // The root is the stack's first entry and a child from the start, so it is never popped.
        n->m_stack.push_back(root);
        n->addChildViewController(root);
        root->didMoveToParentViewController(n.get());
    }
    return n;
}

NavigationController::NavigationController(std::shared_ptr<ViewController>) { }

void NavigationController::loadView()
{
    auto container = View::create();
    container->setClipsToBounds(true);
    setView(container);
    // Only the top controller's view is added; the others get their views when a transition brings
    // them in.
    if (auto top = topViewController()) {
        auto v = top->view();
        v->setFrame(container->bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        container->addSubview(v);
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    assertMainThread();
    // Null or already-stacked controllers are ignored, so a controller appears in the stack at
    // most once.
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    auto from = topViewController();
    m_stack.push_back(controller);
    addChildViewController(controller);
    controller->didMoveToParentViewController(this);
    transition(from, controller, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    assertMainThread();
    // A stack of one or none returns nullptr; the root cannot be popped.
    if (m_stack.size() < 2)
        return nullptr;
    auto popped = m_stack.back();
    m_stack.pop_back();
    // The popped controller stays a child until the slide ends, so its view can animate out first.
    transition(popped, topViewController(), false, animated, { popped });
    return popped;
}

void NavigationController::popToRootViewControllerAnimated(bool animated)
{
    assertMainThread();
    if (m_stack.size() < 2)
        return;
    auto from = m_stack.back();
    // Every controller above the root is detached once the slide ends, but only the current top's
    // view moves; the controllers in between are never shown.
    std::vector<std::shared_ptr<ViewController>> removed(m_stack.begin() + 1, m_stack.end());
    m_stack.resize(1);
    transition(from, m_stack.front(), false, animated, removed);
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
    bool forward, bool animated, std::vector<std::shared_ptr<ViewController>> removed)
{
    if (auto d = m_delegate.lock())
        d->willShowViewController(*this, *to, animated);
    // Before the view is loaded there is nothing to animate, so the removed controllers are simply
    // detached.
    if (!isViewLoaded()) {
        for (auto& r : removed)
            r->removeFromParentViewController();
        return;
    }
    auto container = view();
    Rect b = container->bounds();
    double width = b.width();
    auto toView = to->view();
    toView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Appearance callbacks are sent only when the container is in a window.
    bool shown = container->window() != nullptr;
    if (shown) {
        from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    // The start frame is set outside any enclosing animation so it is not animated. With width
    // 400, a push starts the new view at x 400 and a pop starts it at x −120.
    View::performWithoutAnimation([&] { toView->setFrame(b.offsetBy(forward ? width : -width * 0.3, 0)); });
    if (forward)
        container->addSubview(toView);
    else
        container->insertSubviewBelow(toView, from->view().get());
    auto fromView = from->view();
    std::weak_ptr<ViewController> weakSelf = shared_from_this();
    // The lambda holds strong references to both controllers, the leaving view and the removed
    // list until the slide ends.
    auto finish = [weakSelf, from, to, fromView, removed, shown](bool) {
        auto self = weakSelf.lock();
        // The screen that left is taken off unless it came back meanwhile.
        if (!self || std::static_pointer_cast<NavigationController>(self)->topViewController() != from)
            fromView->removeFromSuperview();
        if (shown) {
            from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        for (auto& r : removed)
            r->removeFromParentViewController();
        if (self)
            --std::static_pointer_cast<NavigationController>(self)->m_transitions;
    };
    ++m_transitions;
    auto slide = [=] {
        toView->setFrame(b);
        // A push moves the old view to 30% of the width to the left, −120 for width 400; a pop
        // moves it fully off to the right.
        fromView->setFrame(b.offsetBy(forward ? -width * 0.3 : width, 0));
    };
    if (!animated) {
        View::performWithoutAnimation(slide);
        // Without animation the frames jump to their ends and the cleanup runs before this method
        // returns.
        finish(true);
        return;
    }
    View::animate(TransitionDuration, 0, { AnimationCurve::EaseOut }, slide, finish);
}
