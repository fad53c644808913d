#pragma once
// OverlayViewControllerDelegate: the screen that presents a blurred overlay
// hears when the overlay begins to close and when its fade-out has ended (the
// screen then dismisses it without animation).
// Threading: main thread only.

class OverlayViewController;

class OverlayViewControllerDelegate {
public:
    virtual ~OverlayViewControllerDelegate() = default;
    virtual void overlayViewControllerWantsToClose(OverlayViewController& overlay) = 0;
    virtual void overlayViewControllerWillBeginClosing(OverlayViewController& overlay) = 0;
};
