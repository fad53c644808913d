/*
 * Keeps every window, the stack of visible windows and the key window in file-level weak
 * references, and routes backend input into one window's view tree. makeKeyAndVisible moves a
 * window to the end of the visible list, and visibleWindows stably sorts the live, unhidden ones
 * by level. sendTouch hit-tests a new finger and picks its recognisers up the superview chain. It
 * then gives each phase to the recognisers still in the shared gesture arena before the touched
 * view, and settles the arena when a finger lifts. snapshot draws the layer tree into an image,
 * and writeScreenshot saves that image.
 */
#include "platform/ui/Window.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

#include <algorithm>

namespace {
std::vector<std::weak_ptr<Window>>& allWindows()
{
    // Holds weak references, so being listed does not keep a window alive.
    static std::vector<std::weak_ptr<Window>> windows;
    return windows;
}
std::weak_ptr<Window> s_keyWindow;
std::vector<std::weak_ptr<Window>> s_visible;
} // namespace

std::shared_ptr<Window> Window::create(const Rect& frame)
{
    auto w = std::shared_ptr<Window>(new Window(frame));
    allWindows().push_back(w);
    return w;
}

std::shared_ptr<Window> Window::create() { return create(Screen::main().bounds()); }

Window::Window(const Rect& frame) : View(frame) { }

Window::~Window() = default;

void Window::setWindowLevel(double level)
{
    m_level = level;
    Layer::noteChange();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    assertMainThread();
    // Setting the same controller again does nothing, so its view is not re-added and the
    // appearance callbacks are not repeated.
    if (m_rootViewController == controller)
        return;
    if (m_rootViewController) {
        m_rootViewController->view()->removeFromSuperview();
    }
    m_rootViewController = std::move(controller);
    if (m_rootViewController) {
        auto v = m_rootViewController->view();
        // The root view fills the window and its autoresizing mask makes it stretch with the
        // window.
        v->setFrame(bounds());
        v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        // The begin and end calls bracket addSubview, so the controller hears it will appear
        // before its view joins the window and that it did appear afterwards.
        m_rootViewController->beginAppearanceTransition(true);
        addSubview(v);
        m_rootViewController->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    assertMainThread();
    setHidden(false);
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    // Removes dead entries and any earlier entry for this window, so the push places it last, on
    // top of windows at the same level.
    std::erase_if(s_visible, [&](auto& w) { return w.expired() || w.lock() == self; });
    s_visible.push_back(self);
    makeKey();
}

void Window::makeKey() { s_keyWindow = std::static_pointer_cast<Window>(shared_from_this()); }
bool Window::isKeyWindow() const { return s_keyWindow.lock().get() == this; }
Window* Window::keyWindow() { return s_keyWindow.lock().get(); }

std::vector<std::shared_ptr<Window>> Window::visibleWindows()
{
    std::vector<std::shared_ptr<Window>> out;
    for (auto& w : s_visible)
        if (auto win = w.lock(); win && !win->isHidden())
            out.push_back(win);
    // A stable sort keeps showing order within a level, so the most recently shown of equal-level
    // windows stays last, which is topmost.
    std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

double Window::screenScale() const { return Screen::main().scale(); }

void Window::viewDidEnterWindow(View& view)
{
    // Appearances are applied once per view, the first time it enters a window.
    if (!view.appearanceApplied()) {
        view.setAppearanceApplied(true);
        Appearance::applyTo(view);
    }
}

void Window::cancelTouchesInViews()
{
    for (auto& [id, active] : m_touches) {
        // Each touch is cancelled in its view at most once, however often the arena asks.
        if (active.cancelledInView)
            continue;
        active.cancelledInView = true;
        // The view loses the touch; the finger itself stays down for the recognisers.
        if (auto v = active.touch->view()) {
            Event event { mediaTime(), {} };
            v->touchesCancelled({ active.touch }, event);
        }
    }
}

void Window::sendTouch(TouchPhase phase, std::uint64_t id, Point location, double force, double maximumForce)
{
    assertMainThread();
    // Keeps the window alive while recognisers and views run callbacks that could release it.
    auto keep = shared_from_this();
    GestureArena& arena = GestureArena::shared();
    double now = mediaTime();
    layoutIfNeeded();

    auto it = m_touches.find(id);
    if (phase == TouchPhase::Began) {
        // A second Began for an id already down is ignored, and so is any later phase for an
        // unknown id.
        if (it != m_touches.end())
            return;
        if (m_touches.empty())
            arena.pruneDetached();
        auto touch = Touch::create(id);
        touch->setWindow(this);
        auto hit = hitTest(location, nullptr);
        touch->setView(hit);
        // Successive taps near each other count up, as a double tap needs.
        if (now - m_lastTapTime <= 0.35 && location.distanceTo(m_lastTapLocation) <= 45)
            touch->setTapCount(m_lastTapCount + 1);
        // For example, a tap 0.2 s after and 30 points from a lifted tap with count 1 gets count
        // 2. A tap 50 points away does not count up.
        touch->update(TouchPhase::Began, location, now, force, maximumForce);
        std::vector<std::weak_ptr<GestureRecognizer>> recognizers;
        for (View* v = hit.get(); v; v = v->superview()) {
            for (auto& r : v->gestureRecognizers()) {
                // Disabled recognisers and those whose delegate declines the touch are skipped.
                // Every other recogniser joins the arena.
                if (!r->isEnabled())
                    continue;
                if (auto d = r->delegate().lock(); d && !d->gestureRecognizerShouldReceiveTouch(*r, *touch))
                    continue;
                recognizers.push_back(r);
                arena.join(r);
            }
            // What a screen covers never hears of touches that land on it.
            // Recognisers are chosen here, as the finger comes down: a gesture
            // begun beneath keeps its own when a screen opens over it.
            if (v->coversGesturesBeneath())
                break;
        }
        touch->setGestureRecognizers(std::move(recognizers));
        // A finger that lands after the arena has already cancelled touches in views starts out
        // cancelled in its view too.
        it = m_touches.emplace(id, ActiveTouch { touch, arena.touchesCancelledInViews() }).first;
    } else {
        if (it == m_touches.end())
            return;
        it->second.touch->update(phase, location, now, force, maximumForce);
    }
    auto weakSelf = weakFrom(this);
    // The arena holds only a weak reference back. The callback is reinstalled on every touch, so
    // it targets the window that sent the latest one.
    arena.onCancelTouchesInViews = [weakSelf] {
        if (auto w = weakSelf.lock())
            w->cancelTouchesInViews();
    };
    // A lifting finger still counts as down until every recogniser has heard
    // of it: otherwise the first to fail would settle the others unheard.
    arena.setTouchesDown(int(m_touches.size()));

    auto touch = it->second.touch;
    Event event { now, {} };
    // allTouches lists every finger down in this window, while the set handed on holds only the
    // finger that changed.
    for (auto& [_, a] : m_touches)
        event.allTouches.push_back(a.touch);
    TouchSet set { touch };
    // A recogniser that finished its gesture (all its fingers up) starts afresh
    // with a new finger, even while others of the sequence are still deciding.
    auto doneWithItsTouches = [&](GestureRecognizer& r) {
        if (!r.isFinished())
            return false;
        for (auto& t : r.touches())
            if (t != touch && t->phase() != TouchPhase::Ended && t->phase() != TouchPhase::Cancelled)
                return false;
        return true;
    };
    if (phase == TouchPhase::Began) {
        // Before the new finger is delivered, recognisers that are finished with all their earlier
        // fingers are reset so they can take it.
        for (auto& w : touch->gestureRecognizers())
            if (auto r = w.lock(); r && doneWithItsTouches(*r))
                r->reset();
    }
    for (auto& w : touch->gestureRecognizers()) {
        auto r = w.lock();
        // Recognisers that have left the arena, finished or been disabled since the finger came
        // down get nothing.
        if (!r || !arena.contains(r.get()) || r->isFinished() || !r->isEnabled())
            continue;
        switch (phase) {
        case TouchPhase::Began: r->touchesBegan(set, event); break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: r->touchesMoved(set, event); break;
        case TouchPhase::Ended: r->touchesEnded(set, event); break;
        case TouchPhase::Cancelled: r->touchesCancelled(set, event); break;
        }
    }
    if (phase == TouchPhase::Began) {
        // Recognisers that were settled by this very touch (a tap waiting for a
        // second tap that landed too far away) get the touch as a new gesture.
        for (auto& w : touch->gestureRecognizers()) {
            auto r = w.lock();
            if (!r || !doneWithItsTouches(*r))
                continue;
            // A recogniser that already holds this touch is skipped, so it is not reset in the
            // middle of the gesture this touch began.
            if (std::find(r->touches().begin(), r->touches().end(), touch) != r->touches().end())
                continue;
            r->reset();
            r->touchesBegan(set, event);
        }
    }
    // The recognisers may have cancelled the view's touches meanwhile.
    it = m_touches.find(id);
    // Once a finger is cancelled in its view, that view hears nothing more about it, not even its
    // end.
    if (it != m_touches.end() && !it->second.cancelledInView) {
        if (auto v = touch->view()) {
            switch (phase) {
            case TouchPhase::Began: v->touchesBegan(set, event); break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary: v->touchesMoved(set, event); break;
            case TouchPhase::Ended: v->touchesEnded(set, event); break;
            case TouchPhase::Cancelled: v->touchesCancelled(set, event); break;
            }
        }
    }
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        if (phase == TouchPhase::Ended) {
            // Only a lifted finger updates the tap history; a cancelled finger leaves it alone, so
            // it cannot count toward a double tap.
            m_lastTapTime = now;
            m_lastTapLocation = location;
            m_lastTapCount = touch->tapCount();
        }
        m_touches.erase(id);
        // The arena gets the reduced count before it evaluates, so it can settle once the last
        // finger is up.
        arena.setTouchesDown(int(m_touches.size()));
        arena.evaluate();
    }
}

bool Window::sendScrollWheel(Point location, Point delta)
{
    assertMainThread();
    auto keep = shared_from_this();
    layoutIfNeeded();
    // Walks up from the deepest hit view through its superviews until one of them accepts the
    // scroll.
    for (auto v = hitTest(location, nullptr); v; v = v->superview() ? v->superview()->shared_from_this() : nullptr)
        if (v->handleScrollWheel(delta))
            return true;
    return false;
}

void Window::sendText(const std::string& text)
{
    assertMainThread();
    // Text and keys are dropped when there is no first responder.
    if (auto* r = Responder::currentFirstResponder())
        r->insertText(text);
}

void Window::sendKey(KeyCode key)
{
    assertMainThread();
    if (auto* r = Responder::currentFirstResponder())
        r->keyDown(key);
}

std::shared_ptr<const Image> Window::snapshot()
{
    assertMainThread();
    layoutIfNeeded();
    double scale = screenScale();
    double t = mediaTime();
    return Image::render(bounds().size, scale, [&](GraphicsContext& g) {
        // The black fill comes first, so any area no layer covers appears black in the image.
        g.setFillColor(Color::blackColor());
        g.fillRect(bounds());
        // Undoes the window's own transform so the tree draws into the image untransformed. If the
        // transform cannot be inverted, this step is skipped.
        auto inverse = Layer::transformToSuperlayer(layer().modelState()).inverted();
        g.translate(-bounds().x(), -bounds().y());
        if (inverse)
            g.concat(*inverse);
        LayerRenderer::render(g, layer(), t);
    });
}

ErrorOr<void> Window::writeScreenshot(const std::string& path)
{
    auto image = snapshot();
    // snapshot gives no image for a window with nothing to draw, and this is reported as a write
    // failure.
    if (!image)
        return Error(Image::ErrorDomain, Image::WriteFailed, "The window has no size to draw.");
    return image->writePNG(path);
}
