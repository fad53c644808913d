#pragma once
// OverlayViewController: the base of full-screen overlays that fade in over
// the recorder on a blurred background and close with a close button (the
// help overlay).  The presenter shows it without animation and then calls
// showOpeningTransitionAnimation; closing fades the close button and then the
// overlay out, and asks the delegate to dismiss it.  Subclasses choose the
// blur style and tint, hear `didOpen` and `willClose`, and may take closing
// over (`shouldClose` answering false, then dismissViewController when their
// own animation ends).
//
// Threading: main thread only; completions run at the end of the animations.

#include "app/overlay/OverlayViewControllerDelegate.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/VisualEffectView.h"

#include <functional>
#include <memory>

class Button;

class OverlayViewController : public ViewController {
public:
    static constexpr double OpeningDuration = 0.25;
    static constexpr double ClosingDuration = 0.2;
    static constexpr double CloseButtonFadeDuration = 0.5;

    static std::shared_ptr<OverlayViewController> create();

    VisualEffectView* blurView() const { return m_blurView.get(); }
    std::weak_ptr<OverlayViewControllerDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<OverlayViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    Button* closeButton() const { return m_closeButton.get(); }

    void configureOverlay();
    void addBlur();
    void configureCloseButton();
    void showOpeningTransitionAnimation();
    void shouldHideCloseButton(bool hide, std::function<void()> completion);
    // Fades a close button out while turning it by an eighth of a turn
    // (hide), or in and straight (show), over 0.5 s; when it already has the
    // target alpha the completion runs at once.  The peeking overlays share it.
    static void fadeCloseButton(const std::shared_ptr<Button>& button, bool hide, std::function<void()> completion);
    // The close button's action.
    void close();
    // Fades the overlay out, then asks the delegate to dismiss it.
    void dismissViewController();
    using ViewController::dismissViewController;

    // Hooks.
    virtual Color blurColor() const { return Color::clearColor(); }
    virtual BlurEffectStyle blurEffectStyle() const { return BlurEffectStyle::Light; }
    virtual void didOpen() { }
    virtual void willClose() { }
    virtual bool shouldClose() { return true; }

    void loadView() override;
    void viewDidLoad() override;
    std::string className() const override { return "OverlayViewController"; }

protected:
    OverlayViewController() = default;

private:
    std::shared_ptr<VisualEffectView> m_blurView;
    std::weak_ptr<OverlayViewControllerDelegate> m_delegate;
    std::shared_ptr<Button> m_closeButton;
};
