#pragma once
// ViewController: owns one screen's view and its life cycle: the view is
// made on first use (loadView, then viewDidLoad), and the controller hears
// when it will and did appear and disappear and when its view lays out.
// Controllers contain children (whose views they place) and present others
// modally, full screen or over the current context, with or without an
// animation, and dismiss them.
//
// Threading: main thread only.

#include "platform/ui/OrientationService.h"
#include "platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NavigationController;
class View;

enum class ModalPresentationStyle { FullScreen = 0, OverCurrentContext = 6, OverFullScreen = 5 };
enum class ModalTransitionStyle { CoverVertical = 0, CrossDissolve = 2 };

// Interface orientation masks with the platform's values.
enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 2,
    OrientationMaskLandscapeRight = 8,
    OrientationMaskLandscapeLeft = 16,
    OrientationMaskLandscape = 24,
    OrientationMaskAll = 30,
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    static std::shared_ptr<ViewController> create();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    std::shared_ptr<View> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> v);
    void loadViewIfNeeded() { view(); }

    virtual void loadView();
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { }
    virtual void viewDidAppear(bool animated) { }
    virtual void viewWillDisappear(bool animated) { }
    virtual void viewDidDisappear(bool animated) { }
    virtual void viewWillLayoutSubviews() { }
    virtual void viewDidLayoutSubviews() { }

    // Appearance callbacks in order, once each (used by containers).
    void beginAppearanceTransition(bool appearing, bool animated = false);
    void endAppearanceTransition();
    bool isAppearing() const { return m_appeared; }

    // Containment.
    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    // The nearest navigation controller among the ancestors, if any.
    NavigationController* navigationController() const;
    virtual void willMoveToParentViewController(ViewController* parent) { }
    virtual void didMoveToParentViewController(ViewController* parent) { }

    // Modal presentation.  A controller presents one at a time: asked while
    // its presented controller is being dismissed, a presentation waits for
    // the dismissal to finish (its completion included) and then runs.  Any
    // other presentation that cannot be made is a programming error: it is
    // dropped with a breadcrumb, and stops debug builds.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
        std::function<void()> completion = nullptr);
    // Dismisses the controller this one presented (or, when it presented none, itself).
    void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    // From presentViewController until its completion runs.
    bool isBeingPresented() const { return m_beingPresented; }
    ViewController* presentingViewController() const { return m_presenting; }
    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle s) { m_presentationStyle = s; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle s) { m_transitionStyle = s; }
    bool definesPresentationContext() const { return m_definesContext; }
    void setDefinesPresentationContext(bool d) { m_definesContext = d; }
    bool providesPresentationContextTransitionStyle() const { return m_providesTransitionStyle; }
    void setProvidesPresentationContextTransitionStyle(bool p) { m_providesTransitionStyle = p; }

    const std::string& title() const { return m_title; }
    void setTitle(std::string t) { m_title = std::move(t); }
    const std::string& storyboardIdentifier() const { return m_storyboardIdentifier; }
    void setStoryboardIdentifier(std::string id) { m_storyboardIdentifier = std::move(id); }

    virtual bool prefersStatusBarHidden() const { return false; }
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const { return OrientationMaskLandscape; }
    // Rotation callbacks, sent by the orientation service to the root controller.
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation, double duration) { }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation) { }
    virtual std::string className() const { return "ViewController"; }

    Responder* nextResponder() const override;

protected:
    ViewController();

private:
    std::shared_ptr<View> m_view;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    bool m_definesContext = false;
    bool m_providesTransitionStyle = false;
    bool m_appeared = false;
    bool m_beingPresented = false;
    bool m_dismissing = false; // this controller's presented one is being dismissed
    struct WaitingPresentation {
        std::shared_ptr<ViewController> controller;
        bool animated;
        std::function<void()> completion;
    };
    std::vector<WaitingPresentation> m_waitingPresentations;
    std::vector<std::function<void()>> m_waitingDismissalCompletions;
    int m_appearanceState = 0; // 0 none, 1 will appear, 2 will disappear
    std::string m_title;
    std::string m_storyboardIdentifier;
};
