#pragma once
// SystemAlertWindow: a window of its own, above every other window, that
// hosts one of the audio layer's system alerts (the output list of the route
// button, the volume alert) with the screen dimmed behind it.  The window is
// kept until `close`, which also gives the key back to the window below.
//
// Threading: main thread only.

#include <memory>
#include <vector>

class ViewController;
class Window;

class SystemAlertWindow {
public:
    SystemAlertWindow() = delete;

    // Presents `controller` over full screen in a new topmost window.
    static std::shared_ptr<Window> show(std::shared_ptr<ViewController> controller);
    static void close(const std::shared_ptr<Window>& window);
    // The windows shown and not yet closed, oldest first.
    static const std::vector<std::shared_ptr<Window>>& windows();
};
