#pragma once
// OffscreenBackend: runs the interface without a display, for tests and the
// end-to-end runs: it sets the screen's size and scale, plays input through a
// TouchInjector on the run loop's clock, turns window-manager events into the
// application's life cycle as the SDL backend does (a minimised window asked
// to come forward is restored; quitting, as closing the window, stops the
// run loop and leaves the ending to whoever ran it), and draws the screen to
// an image or a PNG file.
//
// Threading: main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/Geometry.h"
#include "platform/ui/TouchInjector.h"

#include <memory>
#include <string>

class Image;

class OffscreenBackend {
public:
    struct Options {
        Size size { 960, 540 };
        double scale = 2;
    };
    static std::unique_ptr<OffscreenBackend> create(const Options& options);
    ~OffscreenBackend();

    // Input into the key window (or the topmost visible one).
    TouchInjector injector() const;

    // The desktop's window events.
    void minimise();
    void restore();
    void focusLost();
    void focusGained();
    void quit();

    std::shared_ptr<const Image> screenshot() const;
    ErrorOr<void> writeScreenshot(const std::string& path) const;

private:
    OffscreenBackend() = default;
};
