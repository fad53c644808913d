/*
 * Manages a controller's lazily loaded root view, its tree of child controllers, its appearance
 * callbacks and modal presentation. view() loads the view on first request, and
 * addChildViewController and removeFromParentViewController keep the parent back pointer and the
 * children list in step. Appearance runs in two phases, beginAppearanceTransition then
 * endAppearanceTransition, with m_appearanceState recording which one is pending; both recurse
 * into children. Presenting sets m_presented on the presenter and m_presenting on the presented
 * controller, and adds its view to a host view. Dismissing removes that view in an animation
 * completion; presentations asked for during a dismissal are queued and replayed when it ends.
 */
#include "platform/ui/ViewController.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/MainThread.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cassert>
#include <utility>

std::shared_ptr<ViewController> ViewController::create() { return std::shared_ptr<ViewController>(new ViewController()); }

ViewController::ViewController()
{
    assertMainThread();
}

ViewController::~ViewController()
{
    // The view may belong to another controller by now, so the back pointer is cleared only if it
    // still names this one; children that outlive this controller through other references must
    // not keep pointing at it.
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    for (auto& c : m_children)
        c->m_parent = nullptr;
}

std::shared_ptr<View> ViewController::view()
{
    assertMainThread();
    if (!m_view) {
        // loadView may set a view itself; if an override sets none, a plain view with the default
        // frame is used. viewDidLoad runs exactly once either way, because m_view is non-null
        // afterwards.
        loadView();
        if (!m_view)
            setView(View::create());
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> v)
{
    assertMainThread();
    // The old view's back pointer is cleared only when it still points here, so a view since taken
    // over by another controller keeps that controller.
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    m_view = std::move(v);
    if (m_view)
        m_view->setViewController(this);
}

// A controller's view starts as big as the screen, as on the phone.
void ViewController::loadView() { setView(View::create(Screen::main().bounds())); }

Responder* ViewController::nextResponder() const
{
    // Responder chain: while the root view sits in a tree its superview comes next, otherwise the
    // parent controller, which is null at the top.
    if (m_view && m_view->superview())
        return m_view->superview();
    return m_parent;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    assertMainThread();
    // Does nothing when already in the requested state with nothing pending, e.g. appearing=true
    // on an appeared controller; while a transition is pending, any call proceeds and replaces the
    // pending direction.
    if (appearing == m_appeared && m_appearanceState == 0)
        return;
    // 1 means appearing, 2 disappearing and 0 nothing pending; endAppearanceTransition reads it.
    m_appearanceState = appearing ? 1 : 2;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    // A child whose view is off screen (a screen pushed under another) stays as it is.
    for (auto& c : std::vector(m_children))
        if (!c->isViewLoaded() || c->m_view->superview())
            c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    assertMainThread();
    if (m_appearanceState == 0)
        return;
    // m_appeared changes only here, once the pending transition completes; the did-callbacks
    // always get false because the animated flag is not stored.
    bool appearing = m_appearanceState == 1;
    m_appearanceState = 0;
    m_appeared = appearing;
    if (appearing)
        viewDidAppear(false);
    else
        viewDidDisappear(false);
    for (auto& c : std::vector(m_children))
        c->endAppearanceTransition();
}

NavigationController* ViewController::navigationController() const
{
    // Starts from the parent, not from this controller, so a NavigationController's own
    // navigationController is the one enclosing it, if any.
    for (ViewController* c = m_parent; c; c = c->m_parent)
        if (auto* n = dynamic_cast<NavigationController*>(c))
            return n;
    return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    assertMainThread();
    // Adopting itself and re-adding to the same parent are ignored; a child of another parent is
    // first removed from it, which calls its didMoveToParentViewController(nullptr).
    if (!child || child.get() == this)
        return;
    if (child->m_parent == this)
        return;
    if (child->m_parent)
        child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController()
{
    assertMainThread();
    ViewController* parent = m_parent;
    if (!parent)
        return;
    // Holds a reference so erasing the parent's shared_ptr cannot destroy this controller partway
    // through the method.
    auto keep = shared_from_this();
    std::erase_if(parent->m_children, [this](auto& c) { return c.get() == this; });
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

namespace {
ViewController* contextFor(ViewController* presenter)
{
    // The nearest controller from the presenter upward that defines a presentation context hosts
    // the presentation; if there is none, the topmost ancestor does.
    for (ViewController* c = presenter; c; c = c->parentViewController())
        if (c->definesPresentationContext())
            return c;
    ViewController* root = presenter;
    while (root->parentViewController())
        root = root->parentViewController();
    return root;
}
} // namespace

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
    std::function<void()> completion)
{
    assertMainThread();
    // While this presenter is dismissing, a controller that is not yet presented, or the one being
    // dismissed, is queued and presented when the dismissal finishes.
    if (controller && m_dismissing && (!controller->m_presenting || controller == m_presented)) {
        m_waitingPresentations.push_back({ std::move(controller), animated, std::move(completion) });
        return;
    }
    // A presenter shows one controller at a time, and a controller has only one presenter; any
    // other request is logged and asserts in debug builds.
    if (!controller || m_presented || controller->m_presenting) {
        BREADCRUMB("a presentation of %@ by %@ was dropped: %@", controller ? controller->className() : "nothing",
            className(), controller && controller->m_presenting ? "it is presented already" : "another is presented");
        assert(!"a presentation was dropped");
        return;
    }
    auto self = shared_from_this();
    // A full-screen presentation always uses the topmost ancestor as its context and makes it
    // disappear; other styles cover the context found by contextFor and leave its appearance
    // alone.
    bool overContext = controller->m_presentationStyle != ModalPresentationStyle::FullScreen;
    ViewController* context = overContext ? contextFor(this) : this;
    while (!overContext && context->parentViewController())
        context = context->parentViewController();
    auto host = context->view();
    m_presented = controller;
    controller->m_presenting = this;
    controller->m_beingPresented = true;
    auto v = controller->view();
    // Fills the host and follows its size changes.
    v->setFrame(host->bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    ModalTransitionStyle transition = controller->m_transitionStyle;
    // A context that provides its own transition style overrides the presented controller's.
    if (context->providesPresentationContextTransitionStyle())
        transition = context->modalTransitionStyle();
    controller->beginAppearanceTransition(true, animated);
    if (!overContext)
        context->beginAppearanceTransition(false, animated);
    host->addSubview(v);
    auto finish = [self, controller, context, overContext, completion] {
        controller->m_beingPresented = false;
        controller->endAppearanceTransition();
        if (!overContext)
            context->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (!animated) {
        View::performWithoutAnimation([] {});
        // The completion runs after the presentation is in place, on the next turn.
        View::animate(0, [] {}, [finish](bool) { finish(); });
        return;
    }
    if (transition == ModalTransitionStyle::CrossDissolve) {
        // Starts the view transparent without animating, then fades it in over 0.3 s.
        View::performWithoutAnimation([&] { v->setAlpha(0); });
        View::animate(0.3, [v] { v->setAlpha(1); }, [finish](bool) { finish(); });
    } else {
        // Slides up: the view is first moved down by the host's height (centre y 400 in an
        // 800-high host starts at 1200), then eases back to c.
        Point c = v->center();
        View::performWithoutAnimation([&] { v->setCenter({ c.x, c.y + host->bounds().height() }); });
        View::animate(0.3, 0, { AnimationCurve::EaseOut }, [v, c] { v->setCenter(c); }, [finish](bool) { finish(); });
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    assertMainThread();
    // A controller with nothing presented forwards the request to its presenter, so a presented
    // controller can dismiss itself; with neither, nothing happens and the completion is dropped.
    if (!m_presented) {
        if (m_presenting)
            m_presenting->dismissViewController(animated, std::move(completion));
        return;
    }
    if (m_dismissing) {
        // Already on its way out: the completion runs with the presentations waiting for it.
        if (completion)
            m_waitingDismissalCompletions.push_back(std::move(completion));
        return;
    }
    auto self = shared_from_this();
    auto controller = m_presented;
    auto v = controller->view();
    m_dismissing = true;
    bool overContext = controller->m_presentationStyle != ModalPresentationStyle::FullScreen;
    // Only a full-screen presentation made a context disappear, so only then does the topmost
    // ancestor of this presenter get an appearing transition.
    ViewController* context = overContext ? nullptr : this;
    while (context && context->parentViewController())
        context = context->parentViewController();
    controller->beginAppearanceTransition(false, animated);
    if (context)
        context->beginAppearanceTransition(true, animated);
    auto finish = [self, controller, v, context, completion] {
        // The waiting lists are taken before any completion runs, so anything queued from inside a
        // completion goes to fresh lists; the captured self keeps the presenter alive until this
        // runs.
        v->removeFromSuperview();
        controller->endAppearanceTransition();
        if (context)
            context->endAppearanceTransition();
        self->m_presented = nullptr;
        self->m_dismissing = false;
        controller->m_presenting = nullptr;
        auto alsoWaiting = std::exchange(self->m_waitingDismissalCompletions, {});
        auto waiting = std::exchange(self->m_waitingPresentations, {});
        if (completion)
            completion();
        for (auto& other : alsoWaiting)
            other();
        // Replayed after m_dismissing and m_presented are cleared, so each goes through the normal
        // presentation path.
        for (auto& next : waiting)
            self->presentViewController(std::move(next.controller), next.animated, std::move(next.completion));
    };
    if (!animated) {
        View::animate(0, [] {}, [finish](bool) { finish(); });
        return;
    }
    if (controller->m_transitionStyle == ModalTransitionStyle::CrossDissolve)
        View::animate(0.3, [v] { v->setAlpha(0); }, [finish](bool) { finish(); });
    else
        View::animate(0.3, 0, { AnimationCurve::EaseIn }, [v] {
            // The centre is read when the animation block runs, and the view then moves down by
            // its own height.
            Point c = v->center();
            v->setCenter({ c.x, c.y + v->bounds().height() });
        }, [finish](bool) { finish(); });
}
