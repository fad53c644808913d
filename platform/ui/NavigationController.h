#pragma once
// NavigationController: a stack of screens where each pushed screen slides
// in from the right over the one below, and popping slides it back out.  It
// shows no bar: pushed screens draw their own header and call `pop`.  Every
// screen on the stack is a child, so it reaches this controller through
// `navigationController()`; only the top one's view is on screen, and only
// it hears of appearing and disappearing.  The delegate hears which screen
// will show before each change.
//
// Ownership: the controller owns the stack; the delegate is weak.
// Threading: main thread only.

#include "platform/ui/ViewController.h"

#include <memory>
#include <vector>

class NavigationController;

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool animated) { }
};

class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root);
    static constexpr double TransitionDuration = 0.35;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    std::shared_ptr<ViewController> topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    std::weak_ptr<NavigationControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { m_delegate = std::move(d); }
    bool isTransitioning() const { return m_transitions > 0; }

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The root is never popped: answers nothing then.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    void popToRootViewControllerAnimated(bool animated);

    void loadView() override;
    std::string className() const override { return "NavigationController"; }

protected:
    explicit NavigationController(std::shared_ptr<ViewController> root);

private:
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to, bool forward, bool animated,
        std::vector<std::shared_ptr<ViewController>> removed);
    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
    int m_transitions = 0;
};
