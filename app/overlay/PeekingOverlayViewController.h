#pragma once
// PeekingOverlayViewController: the base of the large overlays that open over
// the recorder from a header button (settings, clip library).  A preview
// panel can be peeked at under pressure (scaled by the force), slid in by a
// tap, and opened full screen over a blurred background with the content and
// a header whose close button fades in.  The base owns the display state, the
// three sliding constraints, the blur, the scaling and every opening and
// closing animation; subclasses put their content into the panels and hear
// `willClose` and `didShowFullScreen`.
//
// Display states: 0 hidden, 1 peek (panel scaled by pressure), 2 preview
// (panel slid in), 3 full screen.  Closing leaves the state as it is; an
// overlay closes once: after `close` has begun, further closes, opening full
// screen, peeking and taps do nothing, and the delegate hears one request.
// A closed overlay is dismissed and released by its delegate, never reused.
//
// Layout: the header runs along the top and slides up out of sight; the
// preview panel stands at the right edge below it and slides out to the
// right; the content fills the rest and slides out to the left.  A positive
// constant of a sliding constraint moves its view off screen.
//
// Threading: main thread only; completions run at the end of the animations.

#include "app/overlay/PeekingOverlayViewControllerDelegate.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

class Button;
class LayoutConstraint;
class TapGestureRecognizer;
class VisualEffectView;

class PeekingOverlayViewController : public ViewController {
public:
    using Completion = std::function<void()>;
    static constexpr double HeaderHeight = 56;
    // The preview panel's share of the overlay's width.
    static constexpr double PreviewWidthFraction = 0.3;

    static std::shared_ptr<PeekingOverlayViewController> create();

    Button* closeButton() const { return m_closeButton.get(); }
    LayoutConstraint* infoViewSlidingConstraint() const { return m_infoViewSlidingConstraint.get(); }
    LayoutConstraint* tableViewSlidingConstraint() const { return m_tableViewSlidingConstraint.get(); }
    LayoutConstraint* headerViewSlidingConstraint() const { return m_headerViewSlidingConstraint.get(); }
    View* peekPreviewView() const { return m_peekPreviewView.get(); }
    View* tableContainerView() const { return m_tableContainerView.get(); }
    View* headerContainerView() const { return m_headerContainerView.get(); }
    VisualEffectView* backgroundEffectView() const { return m_backgroundEffectView.get(); }
    TapGestureRecognizer* tapGestureRecognizer() const { return m_tapGestureRecognizer.get(); }
    double peekingBeginForce() const { return m_peekingBeginForce; }
    std::weak_ptr<PeekingOverlayViewControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<PeekingOverlayViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    unsigned displayState() const { return m_displayState; }
    void setDisplayState(unsigned state) { m_displayState = state; }
    bool isClosing() const { return m_closing; }

    // Driven by the presenting screen.
    void showPreview();
    void beginPeeking(double force);
    void peekPreview(double force);
    void commitFullScreen();
    void close();

    // Used by subclasses.
    void showFullViewWithCompletion(Completion completion);
    void shouldHideCloseButton(bool hide, Completion completion);

    // Hooks: `willClose` runs first thing in `close`; `didShowFullScreen` when
    // the full-screen animation has ended, before the close button fades in.
    virtual void willClose() { }
    virtual void didShowFullScreen() { }

    // The close button opens full screen until the overlay is full screen, then closes it.
    void closeButtonTapped();
    void tapGestureRecognizerTapped(const TapGestureRecognizer& recognizer);

    // The animation steps.
    void scaleOpenPreviewWithCompletion(Completion completion);
    void scaleClosedPreviewWithCompletion(Completion completion);
    void slideOpenPreviewWithCompletion(Completion completion);
    void slideClosedPreviewWithCompletion(Completion completion);
    void addBackgroundBlurWithCompletion(Completion completion);
    void setConstraintsForBeginSlide();
    void setConstraintsForPreview();
    void setConstraintsForFullScreen();

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "PeekingOverlayViewController"; }

protected:
    PeekingOverlayViewController() = default;

private:
    void finishClosing();

    std::shared_ptr<Button> m_closeButton;
    std::shared_ptr<LayoutConstraint> m_infoViewSlidingConstraint;
    std::shared_ptr<LayoutConstraint> m_tableViewSlidingConstraint;
    std::shared_ptr<LayoutConstraint> m_headerViewSlidingConstraint;
    std::shared_ptr<View> m_peekPreviewView;
    std::shared_ptr<View> m_tableContainerView;
    std::shared_ptr<View> m_headerContainerView;
    std::shared_ptr<VisualEffectView> m_backgroundEffectView;
    std::shared_ptr<TapGestureRecognizer> m_tapGestureRecognizer;
    double m_peekingBeginForce = 0;
    std::weak_ptr<PeekingOverlayViewControllerDelegate> m_delegate;
    unsigned m_displayState = 0;
    bool m_closing = false;
};
