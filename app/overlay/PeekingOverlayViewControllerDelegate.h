#pragma once
// PeekingOverlayViewControllerDelegate: the screen that presents a peeking
// overlay hears when the overlay starts to open full screen (before its state
// changes) and when its closing animation has ended (the screen then
// dismisses and releases it).  An overlay sends each close request once.
// Threading: main thread only.

class PeekingOverlayViewController;

class PeekingOverlayViewControllerDelegate {
public:
    virtual ~PeekingOverlayViewControllerDelegate() = default;
    virtual void peekingOverlayViewControllerWantsToClose(PeekingOverlayViewController& overlay) = 0;
    virtual void peekingOverlayViewControllerWantsToGoFullScreen(PeekingOverlayViewController& overlay) = 0;
};
