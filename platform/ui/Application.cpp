/*
 * A single shared instance moves through NotRunning, Inactive, Active and Background. Each
 * life-cycle step checks the current state first and returns quietly when it is called out of
 * order. A step tells the delegate before it posts its broadcast. Entering the background and
 * terminating hold preference writes around both of these, release them, and then synchronize the
 * standard store. The idle-timer and bring-to-front hooks are plain callbacks that the backend
 * installs; with no hook installed, the calls only record the value or do nothing.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/ApplicationNotifications.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/OrientationService.h"

Application& Application::shared()
{
    // This is a function-local static: it is built on the first call, the language makes its
    // initialisation thread-safe, and it is the only instance because the constructor is private.
    static Application app;
    return app;
}

Application::Application()
    : m_orientation(std::make_unique<OrientationService>())
{
}

OrientationService& Application::orientation()
{
    return *m_orientation;
}

void Application::setIdleTimerDisabled(bool disabled)
{
    m_idleTimerDisabled = disabled;
    if (m_idleTimerHandler)
        m_idleTimerHandler(disabled);
}

void Application::setIdleTimerHandler(std::function<void(bool)> handler)
{
    m_idleTimerHandler = std::move(handler);
    // The new handler is told the current value at once, so a request made before the backend
    // installed its hook still takes effect.
    if (m_idleTimerHandler)
        m_idleTimerHandler(m_idleTimerDisabled);
}

void Application::bringToFront()
{
    if (m_bringToFrontHandler)
        m_bringToFrontHandler();
}

void Application::setBringToFrontHandler(std::function<void()> handler)
{
    m_bringToFrontHandler = std::move(handler);
}

bool Application::launch(const Value& options)
{
    assertMainThread();
    // A second launch returns true without telling the delegate or posting again.
    if (m_state != State::NotRunning)
        return true;
    m_state = State::Inactive;
    bool result = true;
    // The local shared pointer keeps the delegate alive through the call, even if the delegate
    // replaces itself.
    if (auto d = m_delegate)
        result = d->applicationDidFinishLaunching(*this, options);
    NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification);
    return result;
}

void Application::becomeActive()
{
    assertMainThread();
    if (m_state != State::Inactive)
        return;
    m_state = State::Active;
    if (auto d = m_delegate)
        d->applicationDidBecomeActive(*this);
    NotificationCenter::defaultCenter().post(ApplicationDidBecomeActiveNotification);
}

void Application::resignActive()
{
    assertMainThread();
    if (m_state != State::Active)
        return;
    if (auto d = m_delegate)
        d->applicationWillResignActive(*this);
    NotificationCenter::defaultCenter().post(ApplicationWillResignActiveNotification);
    // The state stays Active while the delegate and observers are told, and drops to Inactive only
    // afterwards.
    m_state = State::Inactive;
}

void Application::enterBackground()
{
    assertMainThread();
    // From Active the step passes through resignActive first, so observers see the resign
    // broadcast before the background one; from NotRunning or Background it stops at the next
    // check.
    if (m_state == State::Active)
        resignActive();
    if (m_state != State::Inactive)
        return;
    m_state = State::Background;
    auto preferences = Preferences::standard();
    preferences->holdWrites();
    if (auto d = m_delegate)
        d->applicationDidEnterBackground(*this);
    NotificationCenter::defaultCenter().post(ApplicationDidEnterBackgroundNotification);
    // What the handlers archived is written once; a failure is logged and told by the store itself.
    static_cast<void>(preferences->releaseWrites());
    synchronizePreferences();
}

void Application::enterForeground()
{
    assertMainThread();
    if (m_state != State::Background)
        return;
    if (auto d = m_delegate)
        d->applicationWillEnterForeground(*this);
    NotificationCenter::defaultCenter().post(ApplicationWillEnterForegroundNotification);
    m_state = State::Inactive;
}

void Application::terminate()
{
    assertMainThread();
    if (m_state == State::NotRunning)
        return;
    // The trail shows where in the process's ending this came.
    BREADCRUMB("the application terminates");
    // Only an active application resigns first; from Inactive or Background, termination goes
    // straight to the delegate.
    if (m_state == State::Active)
        resignActive();
    auto preferences = Preferences::standard();
    preferences->holdWrites();
    if (auto d = m_delegate)
        d->applicationWillTerminate(*this);
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification);
    static_cast<void>(preferences->releaseWrites());
    synchronizePreferences();
    // The state returns to NotRunning last, which lets launch run again.
    m_state = State::NotRunning;
}

void Application::synchronizePreferences()
{
    // A failure is logged and told by the store itself.
    static_cast<void>(Preferences::standard()->synchronize());
}

void Application::resetForTesting()
{
    // Handlers are dropped without being called.
    m_delegate.reset();
    m_state = State::NotRunning;
    m_idleTimerDisabled = false;
    m_idleTimerHandler = nullptr;
    m_bringToFrontHandler = nullptr;
    m_orientation->reset();
}
