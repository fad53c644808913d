/*
 * Shows a view controller over full screen in a new window placed above every visible window, and
 * holds each shown window in a static list until `close` hides it and makes the last remaining
 * visible window key. Both calls assert the main thread, and the list is the only state they
 * share.
 */
#include "platform/audio/ui/SystemAlertWindow.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

std::vector<std::shared_ptr<Window>>& shownWindows()
{
    // The strong references here keep every shown window alive until `close` erases it.
    static std::vector<std::shared_ptr<Window>> windows;
    return windows;
}

}

std::shared_ptr<Window> SystemAlertWindow::show(std::shared_ptr<ViewController> controller)
{
    assertMainThread();
    auto window = Window::create(Screen::main().bounds());
    auto below = Window::visibleWindows();
    // One level above the last window `visibleWindows` returns, but never below the alert level,
    // so a second alert stacks over the first.
    window->setWindowLevel(below.empty() ? WindowLevelAlert : std::max(WindowLevelAlert, below.back()->windowLevel() + 1));
    // The alert is presented from an empty root controller rather than made the root itself.
    window->setRootViewController(ViewController::create());
    window->makeKeyAndVisible();
    controller->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    window->rootViewController()->presentViewController(std::move(controller), true);
    // Laid out at once, so its controls are in place also where no frame is drawn (offscreen).
    window->layoutIfNeeded();
    shownWindows().push_back(window);
    return window;
}

void SystemAlertWindow::close(const std::shared_ptr<Window>& window)
{
    assertMainThread();
    auto& windows = shownWindows();
    // A null window, or one already closed or never shown, is ignored, so closing twice is
    // harmless.
    if (!window || std::find(windows.begin(), windows.end(), window) == windows.end())
        return;
    if (auto root = window->rootViewController(); root && root->presentedViewController())
        root->dismissViewController(false);
    window->setHidden(true);
    std::erase(windows, window);
    auto visible = Window::visibleWindows();
    if (!visible.empty())
        visible.back()->makeKey();
}

const std::vector<std::shared_ptr<Window>>& SystemAlertWindow::windows() { return shownWindows(); }
