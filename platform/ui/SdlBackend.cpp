/*
 * Opens one SDL window with a renderer, turns SDL input into touches, wheel scrolls, text and keys
 * for the visible windows, and draws every visible window through cairo into a streaming texture.
 * The left mouse button acts as a single finger, the right button as two fingers side by side,
 * Ctrl with the wheel as a two-finger pinch, and real touch-screen fingers as touches of their
 * own. `tick` drives everything: it runs every 1/60 s on the main run loop, drains events, feeds
 * the pressure ramp, redraws only when layers changed or animations run, and then posts itself
 * again. `run` starts that chain and returns once SDL_QUIT has stopped the loop.
 */
#include "platform/ui/SdlBackend.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Application.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>

// Holds the SDL handles together with the input emulation state that `pumpEvents`, `tick` and
// `renderFrame` share between ticks.
struct SdlBackend::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // Starts with every bit set, so the first tick draws a frame unless the layer change count
    // happens to equal that value.
    std::uint64_t lastChange = ~0ull;
    bool running = false;
    // The mouse as a finger.
    bool mouseDown = false;
    // Fixed when the button goes down: if Shift was held then, the force ramps from 0 up to
    // MaximumForce over PressureRampSeconds.
    bool pressure = false;
    double mouseDownTime = 0;
    Point mouseLocation;
    // The window that received Began; every later Moved and Ended goes there, even after the
    // pointer has left its frame.
    std::weak_ptr<Window> mouseWindow;
    // Each SDL finger id maps to the window picked at finger-down, and the entry is erased at
    // finger-up.
    std::map<SDL_FingerID, std::weak_ptr<Window>> fingers;
    // Ctrl + wheel: two fingers around `pinchCentre`, `pinchSpread` points apart.
    std::weak_ptr<Window> pinchWindow;
    Point pinchCentre;
    // Zero or less means no pinch is in progress; `endPinch` and the wheel handler both test this.
    double pinchSpread = 0;
    // Time of the last Ctrl+wheel step; `pumpEvents` ends the pinch after PinchIdleSeconds pass
    // without another.
    double lastPinchTime = 0;
    // The right button: two fingers side by side.
    std::weak_ptr<Window> twoFingerWindow;
    void endPinch();
    void sendPinch(TouchPhase phase);
};

namespace {
// Touch ids are kept apart: mouse 1, pinch 2 and 3, right button 4 and 5, real fingers from 1000
// up, so a window can tell simultaneous touches apart.
constexpr std::uint64_t PinchTouchBase = 2;
constexpr std::uint64_t TwoFingerTouchBase = 4;
constexpr double PinchStartSpread = 120;
constexpr double PinchStepFactor = 1.1;
constexpr double PinchIdleSeconds = 0.3;
constexpr double TwoFingerHalfGap = 15;
}

// Places the two touches on a horizontal line through the centre, half the spread to each side;
// centre (200,100) with spread 120 gives (140,100) and (260,100). If the window is gone, nothing
// is sent.
void SdlBackend::Impl::sendPinch(TouchPhase phase)
{
    auto w = pinchWindow.lock();
    if (!w)
        return;
    for (int i = 0; i < 2; ++i) {
        Point p { pinchCentre.x + (i == 0 ? -pinchSpread / 2 : pinchSpread / 2), pinchCentre.y };
        w->sendTouch(phase, PinchTouchBase + std::uint64_t(i), p);
    }
}

// Ends the fingers where they last were, then clears the spread and the window so that the next
// Ctrl+wheel starts with a new Began.
void SdlBackend::Impl::endPinch()
{
    if (pinchSpread <= 0)
        return;
    sendPinch(TouchPhase::Ended);
    pinchSpread = 0;
    pinchWindow.reset();
}

namespace {

constexpr std::uint64_t MouseTouchId = 1;
constexpr std::uint64_t FingerTouchBase = 1000;

// Walks the visible windows from the end of the list and returns the first whose frame holds the
// point. When none does, it falls back to the last window, so input outside every frame still
// lands somewhere; null comes back only when no window is visible.
std::shared_ptr<Window> windowAt(Point p)
{
    auto windows = Window::visibleWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->frame().contains(p))
            return *it;
    return windows.empty() ? nullptr : windows.back();
}

// Subtracts the frame origin and adds the bounds origin before converting: a frame at (10,20) with
// bounds origin (0,0) turns screen (50,60) into (40,40). With no window, the point is returned
// unchanged.
Point inWindow(const std::shared_ptr<Window>& w, Point screen)
{
    return w ? w->convertPointFromWindow(
               Point { screen.x - w->frame().x() + w->bounds().x(), screen.y - w->frame().y() + w->bounds().y() })
             : screen;
}

// Return and keypad Enter both map to Return; keys not listed give Unknown, and the key-down
// handler drops those.
KeyCode keyFor(SDL_Keycode k)
{
    switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KeyCode::Return;
    case SDLK_BACKSPACE:
        return KeyCode::Backspace;
    case SDLK_DELETE:
        return KeyCode::Delete;
    case SDLK_ESCAPE:
        return KeyCode::Escape;
    case SDLK_TAB:
        return KeyCode::Tab;
    case SDLK_LEFT:
        return KeyCode::Left;
    case SDLK_RIGHT:
        return KeyCode::Right;
    case SDLK_UP:
        return KeyCode::Up;
    case SDLK_DOWN:
        return KeyCode::Down;
    case SDLK_HOME:
        return KeyCode::Home;
    case SDLK_END:
        return KeyCode::End;
    default:
        return KeyCode::Unknown;
    }
}

} // namespace

SdlBackend::SdlBackend()
    : m_impl(std::make_unique<Impl>())
{
}

ErrorOr<std::unique_ptr<SdlBackend>> SdlBackend::create(const Options& options)
{
    assertMainThread();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return Error(PlatformErrorDomain, 1, std::string("The display could not be opened: ") + SDL_GetError());
    // Touches arrive as touches; the mouse stays the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    auto backend = std::unique_ptr<SdlBackend>(new SdlBackend());
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (options.resizable ? SDL_WINDOW_RESIZABLE : 0);
    backend->m_impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        int(options.size.width), int(options.size.height), flags);
    if (!backend->m_impl->window)
        return Error(PlatformErrorDomain, 2, std::string("The window could not be made: ") + SDL_GetError());
    // Tries a vsync renderer first and falls back to the software renderer.
    backend->m_impl->renderer = SDL_CreateRenderer(backend->m_impl->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!backend->m_impl->renderer)
        backend->m_impl->renderer = SDL_CreateRenderer(backend->m_impl->window, -1, SDL_RENDERER_SOFTWARE);
    if (!backend->m_impl->renderer)
        return Error(PlatformErrorDomain, 3, std::string("The window cannot be drawn: ") + SDL_GetError());
    // The scale is output pixels per window point: an 800-point window drawn at 1600 pixels gives
    // 2. A zero width falls back to 1.
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(backend->m_impl->window, &w, &h);
    SDL_GetRendererOutputSize(backend->m_impl->renderer, &pw, &ph);
    Screen::main().setBounds(Rect(0, 0, w, h));
    Screen::main().setScale(w > 0 ? double(pw) / w : 1);
    // Without this, SDL_TEXTINPUT events never arrive for `sendText`.
    SDL_StartTextInput();
    Application::shared().setIdleTimerHandler([](bool disabled) {
        if (disabled)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    });
    // Captures the raw window pointer; the destructor clears this handler before it destroys the
    // window.
    SDL_Window* window = backend->m_impl->window;
    Application::shared().setBringToFrontHandler([window] {
        Uint32 state = SDL_GetWindowFlags(window);
        if (state & SDL_WINDOW_HIDDEN)
            SDL_ShowWindow(window);
        if (state & SDL_WINDOW_MINIMIZED)
            SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
    });
    return backend;
}

SdlBackend::~SdlBackend()
{
    // Clearing both handlers first means no lambda can reach the window once it is destroyed
    // below.
    Application::shared().setIdleTimerHandler(nullptr);
    Application::shared().setBringToFrontHandler(nullptr);
    // Releases in reverse order of creation: texture, then renderer, then window.
    if (m_impl->texture)
        SDL_DestroyTexture(m_impl->texture);
    if (m_impl->renderer)
        SDL_DestroyRenderer(m_impl->renderer);
    if (m_impl->window)
        SDL_DestroyWindow(m_impl->window);
    // SDL stays initialised until the process ends: shutting the video
    // subsystem down unloads driver libraries whose caches then read as leaks,
    // and a backend may be made again (tests) without paying for it twice.
}

void SdlBackend::run()
{
    m_impl->running = true;
    // Ticking once before the loop lets an already queued quit clear `running`.
    tick();
    // A window closed before the loop turned has ended it already.
    if (m_impl->running)
        RunLoop::main().run();
    m_impl->running = false;
}

void SdlBackend::tick()
{
    assertMainThread();
    pumpEvents();
    // SDL_QUIT cleared `running`; returning here without posting again ends the tick chain.
    if (!m_impl->running)
        return;
    // Pressure on the mouse builds up while Shift is held, even without movement.
    if (m_impl->mouseDown && m_impl->pressure)
        if (auto w = m_impl->mouseWindow.lock()) {
            // The force is held/PressureRampSeconds of MaximumForce, capped at full, and is sent
            // every tick, so it keeps rising even while the mouse stays still.
            double held = mediaTime() - m_impl->mouseDownTime;
            w->sendTouch(TouchPhase::Moved, MouseTouchId, inWindow(w, m_impl->mouseLocation),
                std::min(1.0, held / PressureRampSeconds) * MaximumForce, MaximumForce);
        }
    // Skips drawing when no layer has changed and no animation is running.
    if (Layer::changeCount() != m_impl->lastChange || AnimationEngine::shared().hasRunningAnimations())
        renderFrame();
    // Posts the next tick; the chain continues until a tick sees `running` false.
    RunLoop::main().postAfter(Clock::fromSeconds(1.0 / 60), [this] { tick(); });
}

void SdlBackend::pumpEvents()
{
    auto& app = Application::shared();
    // Checked before polling, so a pinch ends on time even when no new input arrives.
    if (m_impl->pinchSpread > 0 && mediaTime() - m_impl->lastPinchTime > PinchIdleSeconds)
        m_impl->endPinch();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            // Whoever ran the loop ends the application, in its own order.
            m_impl->running = false;
            RunLoop::main().stop();
            // Returns at once and leaves any later events in SDL's queue.
            return;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN:
                app.enterBackground();
                break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
                app.enterForeground();
                app.becomeActive();
                break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                app.becomeActive();
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                app.resignActive();
                break;
            // Resets the screen bounds and scale, gives every visible window the whole screen as
            // its frame, and notes a change so the next tick redraws.
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                int w = e.window.data1, h = e.window.data2, pw = 0, ph = 0;
                SDL_GetRendererOutputSize(m_impl->renderer, &pw, &ph);
                Screen::main().setBounds(Rect(0, 0, w, h));
                if (w > 0)
                    Screen::main().setScale(double(pw) / w);
                for (auto& win : Window::visibleWindows())
                    win->setFrame(Rect(0, 0, w, h));
                Layer::noteChange();
                break;
            }
            case SDL_WINDOWEVENT_EXPOSED:
                Layer::noteChange();
                break;
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Mouse events that SDL made from touches are skipped here, since real fingers arrive
            // as finger events. The two touches sit TwoFingerHalfGap on either side of the
            // pointer, 30 points apart.
            if (e.button.button == SDL_BUTTON_RIGHT && e.button.which != SDL_TOUCH_MOUSEID) {
                Point at { double(e.button.x), double(e.button.y) };
                if (auto w = windowAt(at)) {
                    m_impl->twoFingerWindow = w;
                    Point p = inWindow(w, at);
                    w->sendTouch(TouchPhase::Began, TwoFingerTouchBase, { p.x - TwoFingerHalfGap, p.y });
                    w->sendTouch(TouchPhase::Began, TwoFingerTouchBase + 1, { p.x + TwoFingerHalfGap, p.y });
                }
                break;
            }
            if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID)
                break;
            m_impl->mouseDown = true;
            // Read only at press time; pressing or releasing Shift during the drag changes
            // nothing.
            m_impl->pressure = (SDL_GetModState() & KMOD_SHIFT) != 0;
            m_impl->mouseDownTime = mediaTime();
            m_impl->mouseLocation = { double(e.button.x), double(e.button.y) };
            if (auto w = windowAt(m_impl->mouseLocation)) {
                m_impl->mouseWindow = w;
                // Began carries zero force; the maximum force is MaximumForce only when the
                // pressure ramp is on, otherwise 0.
                w->sendTouch(TouchPhase::Began, MouseTouchId, inWindow(w, m_impl->mouseLocation), 0,
                    m_impl->pressure ? MaximumForce : 0);
            }
            break;
        case SDL_MOUSEMOTION:
            // Motion without a held button is ignored, so hovering sends nothing.
            if (!m_impl->mouseDown || e.motion.which == SDL_TOUCH_MOUSEID)
                break;
            m_impl->mouseLocation = { double(e.motion.x), double(e.motion.y) };
            if (auto w = m_impl->mouseWindow.lock()) {
                double force = m_impl->pressure
                    ? std::min(1.0, (mediaTime() - m_impl->mouseDownTime) / PressureRampSeconds) * MaximumForce
                    : 0;
                w->sendTouch(TouchPhase::Moved, MouseTouchId, inWindow(w, m_impl->mouseLocation), force,
                    m_impl->pressure ? MaximumForce : 0);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_RIGHT && e.button.which != SDL_TOUCH_MOUSEID) {
                // Both fingers end at the release position; no Moved is ever sent between Began
                // and Ended.
                if (auto w = m_impl->twoFingerWindow.lock()) {
                    Point p = inWindow(w, { double(e.button.x), double(e.button.y) });
                    w->sendTouch(TouchPhase::Ended, TwoFingerTouchBase, { p.x - TwoFingerHalfGap, p.y });
                    w->sendTouch(TouchPhase::Ended, TwoFingerTouchBase + 1, { p.x + TwoFingerHalfGap, p.y });
                }
                m_impl->twoFingerWindow.reset();
                break;
            }
            // Requiring `mouseDown` keeps a release with no recorded press from sending Ended.
            if (e.button.button != SDL_BUTTON_LEFT || !m_impl->mouseDown || e.button.which == SDL_TOUCH_MOUSEID)
                break;
            m_impl->mouseDown = false;
            m_impl->mouseLocation = { double(e.button.x), double(e.button.y) };
            if (auto w = m_impl->mouseWindow.lock())
                w->sendTouch(TouchPhase::Ended, MouseTouchId, inWindow(w, m_impl->mouseLocation));
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID)
                break;
            // Inverts the deltas when the system reports a flipped wheel direction.
            double flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            // Wheel up (away from the user) moves the content down: the offset shrinks.
            Point delta { double(e.wheel.preciseX) * flip, -double(e.wheel.preciseY) * flip };
            // Shift folds the vertical motion into horizontal: one notch up gives (0,-1), which
            // becomes (-1,0).
            if (SDL_GetModState() & KMOD_SHIFT)
                delta = { delta.x + delta.y, 0 };
            Point at { double(e.wheel.mouseX), double(e.wheel.mouseY) };
            if (SDL_GetModState() & KMOD_CTRL) {
                // Wheel up spreads the fingers (zooms in), down closes them.
                double notches = double(e.wheel.preciseY) * flip;
                // The first step picks the window under the pointer and starts the pinch at
                // PinchStartSpread around that point.
                if (m_impl->pinchSpread <= 0) {
                    auto w = windowAt(at);
                    if (!w)
                        break;
                    m_impl->pinchWindow = w;
                    m_impl->pinchCentre = inWindow(w, at);
                    m_impl->pinchSpread = PinchStartSpread;
                    m_impl->sendPinch(TouchPhase::Began);
                }
                // Clamped between 20 and 2000 points, so the fingers never cross and never move
                // far out of sight.
                m_impl->pinchSpread
                    = std::clamp(m_impl->pinchSpread * std::pow(PinchStepFactor, notches), 20.0, 2000.0);
                m_impl->sendPinch(TouchPhase::Moved);
                m_impl->lastPinchTime = mediaTime();
                break;
            }
            // An unmodified wheel goes to the window under the pointer as a scroll in that
            // window's coordinates.
            if (auto w = windowAt(at))
                w->sendScrollWheel(inWindow(w, at), delta);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            Rect b = Screen::main().bounds();
            // SDL gives finger positions normalised to 0–1; they are scaled to screen points.
            Point p { e.tfinger.x * b.width(), e.tfinger.y * b.height() };
            std::shared_ptr<Window> w;
            if (e.type == SDL_FINGERDOWN) {
                w = windowAt(p);
                m_impl->fingers[e.tfinger.fingerId] = w;
            } else {
                // Later events use the window picked at finger-down; an unknown finger locks to
                // null and the event is dropped below.
                w = m_impl->fingers[e.tfinger.fingerId].lock();
            }
            if (!w)
                break;
            TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                : e.type == SDL_FINGERUP                ? TouchPhase::Ended
                                                        : TouchPhase::Moved;
            // A screen that reports no pressure gives 1.0; treat that as unmeasured.
            bool measured = e.tfinger.pressure > 0 && e.tfinger.pressure < 1;
            // Measured pressure scales MaximumForce; unmeasured touches send 0 for both force
            // values.
            w->sendTouch(phase, FingerTouchBase + std::uint64_t(e.tfinger.fingerId), inWindow(w, p),
                measured ? e.tfinger.pressure * MaximumForce : 0, measured ? MaximumForce : 0);
            // Forgets the finger once it ends, so its id can be reused.
            if (e.type == SDL_FINGERUP)
                m_impl->fingers.erase(e.tfinger.fingerId);
            break;
        }
        case SDL_TEXTINPUT:
            if (auto* w = Window::keyWindow())
                w->sendText(e.text.text);
            break;
        case SDL_KEYUP:
            // Releasing either Ctrl key ends a pinch in progress at once, without waiting for the
            // idle timeout.
            if (e.key.keysym.sym == SDLK_LCTRL || e.key.keysym.sym == SDLK_RCTRL)
                m_impl->endPinch();
            break;
        case SDL_KEYDOWN:
            // Only keys that `keyFor` maps are delivered to the key window.
            if (auto* w = Window::keyWindow(); w && keyFor(e.key.keysym.sym) != KeyCode::Unknown)
                w->sendKey(keyFor(e.key.keysym.sym));
            break;
        default:
            break;
        }
    }
}

// Records the change count first, then draws every visible window through cairo into the locked
// streaming texture. The texture is made again whenever the output size changes. Cairo is scaled
// so that drawing happens in points.
void SdlBackend::renderFrame()
{
    m_impl->lastChange = Layer::changeCount();
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(m_impl->renderer, &pw, &ph);
    // A zero-sized output, such as a minimised window, skips the frame.
    if (pw <= 0 || ph <= 0)
        return;
    if (!m_impl->texture || pw != m_impl->textureWidth || ph != m_impl->textureHeight) {
        if (m_impl->texture)
            SDL_DestroyTexture(m_impl->texture);
        m_impl->texture
            = SDL_CreateTexture(m_impl->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
        m_impl->textureWidth = pw;
        m_impl->textureHeight = ph;
    }
    void* pixels = nullptr;
    int pitch = 0;
    // If the texture could not be created or locked, the frame is skipped.
    if (!m_impl->texture || SDL_LockTexture(m_impl->texture, nullptr, &pixels, &pitch) != 0)
        return;
    cairo_surface_t* surface
        = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, pw, ph, pitch);
    cairo_t* cr = cairo_create(surface);
    double scale = Screen::main().scale();
    cairo_scale(cr, scale, scale);
    {
        GraphicsContext g(cr, scale);
        g.setFillColor(Color::blackColor());
        // Fills the output in points, which is pixels divided by the scale.
        g.fillRect(Rect(0, 0, pw / scale, ph / scale));
        // One time value for every window, so animations within a frame agree.
        double t = mediaTime();
        for (auto& w : Window::visibleWindows()) {
            w->layoutIfNeeded();
            LayerRenderer::render(g, w->layer(), t);
        }
    }
    // Cairo is released before the unlock because its surface writes straight into the texture's
    // pixels.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    SDL_UnlockTexture(m_impl->texture);
    // Copies the whole texture onto the render target and presents it; with the vsync renderer the
    // present waits for vsync.
    SDL_RenderClear(m_impl->renderer);
    SDL_RenderCopy(m_impl->renderer, m_impl->texture, nullptr, nullptr);
    SDL_RenderPresent(m_impl->renderer);
}
