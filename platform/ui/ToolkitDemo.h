#pragma once
// ToolkitDemo: a developer's screen that shows the view toolkit at work in
// the app's look: a picture layer standing in for the camera preview, labels,
// buttons, a slider, a segmented control, an animated shape layer and blurred
// panels.  `skelliper --demo` opens it in a window; with `--screenshot FILE`
// it is drawn offscreen on a virtual clock and written to FILE as PNG.
//
// Threading: main thread only.

#include <memory>

class ViewController;

class ToolkitDemo {
public:
    static std::shared_ptr<ViewController> makeController();
    // Runs the demo from the app's command line; returns the process exit code.
    static int run(int argc, char** argv);
};
