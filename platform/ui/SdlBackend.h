#pragma once
// SdlBackend: shows the screen's windows in an SDL2 window and feeds them
// input, on the main run loop.  A 60 Hz tick on the current clock pumps SDL
// events and repaints when something changed or an animation runs.
//
// Input: the mouse is one finger; the wheel (Shift turns it sideways)
// scrolls the view under the pointer; holding Shift while pressing emulates
// pressure that builds up over 0.8 s to the maximum (a mouse measures none,
// so without Shift force and maximum are 0).  Ctrl with the wheel is a pinch
// around the pointer (two fingers spreading or closing, lifted 0.3 s after the
// last notch or when Ctrl is let go); holding the right button is two fingers
// held side by side (a two-finger long press).  Touch screens give one finger
// per contact with their pressure.  Text input and editing keys go to the
// first responder.  Minimising or hiding the window sends the application to
// the background; restoring brings it back; closing stops the run loop, and
// whoever ran it ends the application (`run` returns).  Keeping the screen awake inhibits the screen saver; asking the
// application to come forward shows, restores and raises the window.
//
// Threading: main thread only; create after binding the main run loop.

#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"

#include <memory>
#include <string>

class SdlBackend {
public:
    struct Options {
        Size size { 960, 540 };
        std::string title = "Skelliper";
        bool resizable = true;
    };
    static constexpr double MaximumForce = 20.0 / 3.0;
    static constexpr double PressureRampSeconds = 0.8;

    static ErrorOr<std::unique_ptr<SdlBackend>> create(const Options& options);
    ~SdlBackend();
    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    // Runs the main run loop until the window is closed.
    void run();
    void renderFrame();
    // Handles the SDL events waiting now (run does this every tick).
    void pumpEvents();

private:
    SdlBackend();
    void tick();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
