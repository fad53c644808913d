#pragma once
// OverlayHost: what the screens shown over the recorder (settings, clip
// library, help) ask of the application shell: an app-wide alert, and the
// screen they are presented over.  The application's delegate is the host;
// `shared()` finds it there, so these screens never name the shell.
//
// Threading: main thread, except showAlertWithTitile (any thread).

#include <memory>
#include <optional>
#include <string>

class ViewController;

class OverlayHost {
public:
    virtual ~OverlayHost() = default;

    // The application's delegate, when it is a host; null otherwise (tests without the shell).
    static std::shared_ptr<OverlayHost> shared();

    // The misspelling is the design's name, kept on purpose.
    virtual void showAlertWithTitile(std::optional<std::string> title, std::optional<std::string> message) = 0;
    // The screen overlays are presented over; null before it is made.
    virtual std::shared_ptr<ViewController> overlayPresenter() const = 0;
};
