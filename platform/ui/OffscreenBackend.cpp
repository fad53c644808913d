/*
 * Drives the shared Application, Screen, window list and main run loop for a host without a
 * display. create sizes the main screen and installs a bring-to-front handler that the destructor
 * removes again. The window-event methods map onto application life-cycle calls, and screenshots
 * come from the main screen's snapshot. Construction goes only through create, which must run on
 * the main thread.
 */
#include "platform/ui/OffscreenBackend.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

// Shared by restore and the bring-to-front handler; the application enters the foreground before
// it becomes active.
static void restoreApplication()
{
    Application::shared().enterForeground();
    Application::shared().becomeActive();
}

std::unique_ptr<OffscreenBackend> OffscreenBackend::create(const Options& options)
{
    assertMainThread();
    Screen::main().setBounds(Rect({}, options.size));
    Screen::main().setScale(options.scale);
    // What the desktop does with a window asked to come forward: a minimised one is restored.
    Application::shared().setBringToFrontHandler([] {
        // Only a backgrounded application is restored, so a request while already in the
        // foreground causes no second transition.
        if (Application::shared().applicationState() == Application::State::Background)
            restoreApplication();
    });
    return std::unique_ptr<OffscreenBackend>(new OffscreenBackend());
}

OffscreenBackend::~OffscreenBackend()
{
    Application::shared().setBringToFrontHandler(nullptr);
}

TouchInjector OffscreenBackend::injector() const
{
    std::shared_ptr<Window> target;
    auto windows = Window::visibleWindows();
    // The last key window in the visible list wins; with no key window the list's last entry is
    // used, and with no visible windows the injector gets a null target.
    for (auto& w : windows)
        if (w->isKeyWindow())
            target = w;
    if (!target && !windows.empty())
        target = windows.back();
    return TouchInjector(target);
}

void OffscreenBackend::minimise()
{
    Application::shared().enterBackground();
}

void OffscreenBackend::restore()
{
    restoreApplication();
}

void OffscreenBackend::focusLost()
{
    Application::shared().resignActive();
}
void OffscreenBackend::focusGained()
{
    Application::shared().becomeActive();
}
void OffscreenBackend::quit()
{
    RunLoop::main().stop();
}

std::shared_ptr<const Image> OffscreenBackend::screenshot() const
{
    return Screen::main().snapshot();
}

ErrorOr<void> OffscreenBackend::writeScreenshot(const std::string& path) const
{
    auto image = screenshot();
    // A null snapshot is reported as a write failure and never reaches writePNG.
    if (!image)
        return Error(Image::ErrorDomain, Image::WriteFailed, "The screen has no size to draw.");
    return image->writePNG(path);
}
