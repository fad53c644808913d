#pragma once
// Window: the root of a view tree shown on the screen.  Windows stack by
// level (an alert window above all others); the key window receives text
// input.  A window receives touches from its backend (an SDL window or the
// offscreen injector), hit-tests them, runs the gesture arena and delivers
// them to views; it lays out and draws its tree when asked for a frame.
//
// Threading: main thread only.

#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

#include <map>
#include <memory>

class ViewController;

inline constexpr double WindowLevelNormal = 0;
inline constexpr double WindowLevelStatusBar = 1000;
inline constexpr double WindowLevelAlert = 2000;

// Whether touches on a window can carry pressure.
enum class ForceTouchCapability { Unknown = 0, Unavailable = 1, Available = 2 };

class Window : public View {
public:
    static std::shared_ptr<Window> create(const Rect& frame);
    static std::shared_ptr<Window> create();
    ~Window() override;

    double windowLevel() const { return m_level; }
    void setWindowLevel(double level);
    std::shared_ptr<ViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    void makeKey();
    bool isKeyWindow() const;
    static Window* keyWindow();
    // Visible windows, lowest level first.
    static std::vector<std::shared_ptr<Window>> visibleWindows();
    double screenScale() const;

    // Touch input from a backend, in window coordinates.  Force is 0 (with a
    // maximum of 0) where the device cannot measure it.
    void sendTouch(TouchPhase phase, std::uint64_t touchId, Point location, double force = 0, double maximumForce = 0);
    std::size_t touchesDown() const { return m_touches.size(); }
    // A wheel or trackpad scroll at `location`, in notches: the deepest view
    // under it that can scroll that way takes it.  Answers whether one did.
    bool sendScrollWheel(Point location, Point delta);
    // Both backends deliver pressure (touch and pen pressure, Shift on a
    // mouse, the offscreen injector); a test or a pressure-less device turns it off.
    ForceTouchCapability forceTouchCapability() const { return m_forceTouchCapability; }
    void setForceTouchCapability(ForceTouchCapability c) { m_forceTouchCapability = c; }
    // Text and keys go to the first responder.
    void sendText(const std::string& text);
    void sendKey(KeyCode key);

    // Lays out the tree and draws it into a picture of the window.
    std::shared_ptr<const Image> snapshot();
    ErrorOr<void> writeScreenshot(const std::string& path);

    // Called by views as they enter the window: applies registered appearances.
    void viewDidEnterWindow(View& view);
    std::string className() const override { return "Window"; }

protected:
    explicit Window(const Rect& frame);

private:
    void cancelTouchesInViews();
    std::shared_ptr<ViewController> m_rootViewController;
    double m_level = WindowLevelNormal;
    ForceTouchCapability m_forceTouchCapability = ForceTouchCapability::Available;
    struct ActiveTouch {
        std::shared_ptr<Touch> touch;
        bool cancelledInView = false;
    };
    std::map<std::uint64_t, ActiveTouch> m_touches;
    double m_lastTapTime = -1e9;
    Point m_lastTapLocation;
    int m_lastTapCount = 0;
};
