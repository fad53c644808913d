#pragma once
// Application: the process's life cycle as the interface sees it.  The window
// backend drives it: launching, becoming active (window shown or focused),
// resigning (focus lost), entering the background (minimised or hidden),
// returning to the foreground, and terminating (quit).  Each step tells the
// delegate and posts the matching broadcast on the default notification
// centre.  Entering the background and terminating then write the standard
// preferences: what the delegate and the observers stored (inline, on the
// main thread, as they must: the run loop may already have stopped) is on
// disk when the step returns.  It also keeps the screen awake on request (the backend inhibits
// the screen saver) and owns the orientation service.
//
// Threading: main thread only.

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>

class Application;
class OrientationService;
class Window;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // Returns false when the launch options were handled in full (a shortcut).
    virtual bool applicationDidFinishLaunching(Application&, const Value& launchOptions) { return true; }
    virtual void applicationDidBecomeActive(Application&) { }
    virtual void applicationWillResignActive(Application&) { }
    virtual void applicationDidEnterBackground(Application&) { }
    virtual void applicationWillEnterForeground(Application&) { }
    virtual void applicationWillTerminate(Application&) { }
    // The application's main window, where app-wide views (alerts, indicators) show.
    virtual std::shared_ptr<Window> window() const { return nullptr; }
};

class Application {
public:
    enum class State { NotRunning, Inactive, Active, Background };
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> d) { m_delegate = std::move(d); }
    State applicationState() const { return m_state; }
    // The delegate's main window, if there is a delegate and it has one.
    std::shared_ptr<Window> mainWindow() const { return m_delegate ? m_delegate->window() : nullptr; }

    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled);
    // The backend's hook to keep the screen awake (or let it sleep).
    void setIdleTimerHandler(std::function<void(bool disabled)> handler);
    // Brings the application's window forward: shown and restored when it was
    // hidden or minimised, and raised above the desktop's other windows.  The
    // backend answers through its hook; the life-cycle steps follow from the
    // window events it then sees.
    void bringToFront();
    void setBringToFrontHandler(std::function<void()> handler);

    OrientationService& orientation();

    // Life-cycle steps, called by the backend (or a test), each at most once in a row.
    bool launch(const Value& launchOptions = {});
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();

    // Forgets everything (tests).
    void resetForTesting();

private:
    Application();
    void synchronizePreferences();
    std::shared_ptr<ApplicationDelegate> m_delegate;
    State m_state = State::NotRunning;
    bool m_idleTimerDisabled = false;
    std::function<void(bool)> m_idleTimerHandler;
    std::function<void()> m_bringToFrontHandler;
    std::unique_ptr<OrientationService> m_orientation;
};
