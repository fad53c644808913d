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
    struct ActiveTouch {
        std::shared_ptr<Touch> touch;
        bool cancelledInView = false;
    };
    std::map<std::uint64_t, ActiveTouch> m_touches;
    double m_lastTapTime = -1e9;
    Point m_lastTapLocation;
    int m_lastTapCount = 0;
};
