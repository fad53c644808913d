/*
 * Builds a clear, full-screen overlay with a close button in the top right corner and a blurred,
 * tinted background, then fades it in and out. loadView lays out the button. viewDidLoad adds the
 * blur and tint and sets the root's and the button's alpha to 0, so nothing shows until
 * showOpeningTransitionAnimation fades in the root and then the button. Closing runs in reverse:
 * close checks shouldClose, fades the button out, then fades the root out, and only then tells the
 * delegate it wants to close.
 */
#include "app/overlay/OverlayViewController.h"

#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"

#include <cmath>

namespace {
constexpr double CloseButtonSize = 44;
constexpr double CloseButtonInset = 16;
} // namespace

std::shared_ptr<OverlayViewController> OverlayViewController::create()
{
    return std::shared_ptr<OverlayViewController>(new OverlayViewController());
}

// The layout a storyboard would hold: the close button in the top right corner.
void OverlayViewController::loadView()
{
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::clearColor());
    m_closeButton = Button::create(ButtonType::Custom);
    m_closeButton->setImage(Image::named("close"), ControlStateNormal);
    m_closeButton->setAccessibilityIdentifier("overlay.close");
    m_closeButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(m_closeButton);
    LayoutConstraint::activate(
        { m_closeButton->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -CloseButtonInset),
            m_closeButton->topAnchor().constraintEqualTo(root->topAnchor(), CloseButtonInset),
            m_closeButton->widthAnchor().constraintEqualToConstant(CloseButtonSize),
            m_closeButton->heightAnchor().constraintEqualToConstant(CloseButtonSize) });
    m_closeButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weakFrom(this), [](OverlayViewController& self, Control&, const Event*) { self.close(); }));
}

void OverlayViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    configureOverlay();
}

void OverlayViewController::configureOverlay()
{
    addBlur();
    configureCloseButton();
}

void OverlayViewController::addBlur()
{
    auto root = view();
    auto tint = View::create(root->bounds());
    tint->setBackgroundColor(blurColor());
    tint->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->insertSubview(tint, 0);
    // Inserted second at the bottom, so the blur lies beneath the tint.
    m_blurView = VisualEffectView::create(blurEffectStyle(), root->bounds());
    m_blurView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->insertSubview(m_blurView, 0);
    // The root starts transparent; showOpeningTransitionAnimation brings it to 1.
    root->setAlpha(0);
}

void OverlayViewController::configureCloseButton()
{
    // Starting at 0 lets the opening fade-in animate; at 1, fadeCloseButton would skip the
    // animation and run the completion at once.
    m_closeButton->setAlpha(0);
}

void OverlayViewController::showOpeningTransitionAnimation()
{
    auto root = view();
    auto weak = weakFrom(this);
    View::animate(
        OpeningDuration, [root] { root->setAlpha(1); },
        [weak, root](bool) {
            // Alpha is set to 1 again in the completion, so the root ends visible even if the
            // animation did not run to its end.
            root->setAlpha(1);
            if (auto self = weak.lock())
                self->shouldHideCloseButton(false, bindWeak(weak, [](OverlayViewController& self) { self.didOpen(); }));
        });
}

void OverlayViewController::shouldHideCloseButton(bool hide, std::function<void()> completion)
{
    fadeCloseButton(m_closeButton, hide, std::move(completion));
}

void OverlayViewController::fadeCloseButton(
    const std::shared_ptr<Button>& button, bool hide, std::function<void()> completion)
{
    double target = hide ? 0 : 1;
    // An exact comparison: e.g. hiding a button whose alpha is already 0 skips the animation and
    // calls the completion at once.
    if (button->alpha() == target) {
        if (completion)
            completion();
        return;
    }
    View::animate(
        CloseButtonFadeDuration,
        [button, hide, target] {
            button->setAlpha(target);
            // Hiding adds a pi/4 turn to the current transform; showing resets to identity, so the
            // button comes back straight.
            button->setTransform(hide ? button->transform().rotated(M_PI / 4) : AffineTransform::identity());
        },
        [completion](bool) {
            if (completion)
                completion();
        });
}

void OverlayViewController::close()
{
    // A subclass answering false keeps the overlay open, and neither willClose nor the delegate
    // hears anything.
    if (!shouldClose())
        return;
    willClose();
    if (auto delegate = m_delegate.lock())
        delegate->overlayViewControllerWillBeginClosing(*this);
    shouldHideCloseButton(
        true, bindWeak(weakFrom(this), [](OverlayViewController& self) { self.dismissViewController(); }));
}

void OverlayViewController::dismissViewController()
{
    auto root = view();
    View::animate(
        ClosingDuration, [root] { root->setAlpha(0); }, bindWeak(weakFrom(this), [](OverlayViewController& self, bool) {
            // The delegate hears this only after the root has reached alpha 0.
            if (auto delegate = self.m_delegate.lock())
                delegate->overlayViewControllerWantsToClose(self);
        }));
}
