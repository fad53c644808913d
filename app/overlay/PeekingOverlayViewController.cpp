/*
 * Builds three sliding panels (a header along the top, a preview at the right and content at the
 * left) and moves them through the states hidden (0), peek (1), preview (2) and full screen (3).
 * loadView pins each panel with one sliding constraint, whose positive constant pushes it off
 * screen. The setConstraintsFor methods choose the constants for each stage, and the animations
 * call layoutIfNeeded inside an animation block to move the panels there. The presenting screen
 * drives showPreview, beginPeeking, peekPreview and commitFullScreen, while the close button and
 * taps on the root lead to full screen or to close. close sets m_closing, picks the reverse
 * animation for the current state, and asks the delegate to close when that animation ends.
 */
#include "app/overlay/PeekingOverlayViewController.h"

#include "app/overlay/OverlayViewController.h"
#include "app/toolkit/AppearanceHelper.h"
#include "app/toolkit/vlk/VLKLayout.h"
#include "platform/foundation/WeakBinding.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/VisualEffectView.h"

#include <cmath>

namespace {
// Options with only the curve set to ease out, passed to both spring animations.
ViewAnimationOptions easeOut()
{
    ViewAnimationOptions options;
    options.curve = AnimationCurve::EaseOut;
    return options;
}
constexpr double CloseButtonSize = 44;
constexpr double CloseButtonInset = 12;
constexpr double SlideDuration = 0.25;
constexpr double SlideClosedDuration = 0.2;
constexpr double FullScreenDuration = 0.25;
constexpr double BlurDuration = 0.25;
} // namespace

std::shared_ptr<PeekingOverlayViewController> PeekingOverlayViewController::create()
{
    return std::shared_ptr<PeekingOverlayViewController>(new PeekingOverlayViewController());
}

// The layout a storyboard would hold.
void PeekingOverlayViewController::loadView()
{
    ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(Color::clearColor());

    m_tableContainerView = View::create();
    m_peekPreviewView = View::create();
    m_headerContainerView = View::create();
    // Added in this order, so the header lies above the preview and the content.
    for (auto& panel : { m_tableContainerView, m_peekPreviewView, m_headerContainerView }) {
        panel->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(panel);
    }
    m_headerContainerView->setBackgroundColor(AppearanceHelper::overlayHeaderBackgroundColor());

    // root.top = header.top + constant: a positive constant lifts the header out.
    m_headerViewSlidingConstraint = LayoutConstraint::create(
        root, LayoutAttribute::Top, LayoutRelation::Equal, m_headerContainerView, LayoutAttribute::Top, 1, 0);
    // preview.trailing = root.trailing + constant: a positive constant pushes it out to the right.
    m_infoViewSlidingConstraint = m_peekPreviewView->trailingAnchor().constraintEqualTo(root->trailingAnchor(), 0);
    // root.leading = content.leading + constant: a positive constant pushes it out to the left.
    m_tableViewSlidingConstraint = LayoutConstraint::create(
        root, LayoutAttribute::Leading, LayoutRelation::Equal, m_tableContainerView, LayoutAttribute::Leading, 1, 0);
    // The preview takes 0.3 of the width and the content 0.7. For example, on a 1000-point root
    // the preview is 300 wide and the content 700, so their sliding constants run from 0 to 300
    // and from 0 to 700.
    LayoutConstraint::activate({ m_headerViewSlidingConstraint, m_infoViewSlidingConstraint,
        m_tableViewSlidingConstraint, m_headerContainerView->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        m_headerContainerView->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        m_headerContainerView->heightAnchor().constraintEqualToConstant(HeaderHeight),
        m_peekPreviewView->topAnchor().constraintEqualTo(root->topAnchor(), HeaderHeight),
        m_peekPreviewView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        m_peekPreviewView->widthAnchor().constraintEqualTo(root->widthAnchor(), PreviewWidthFraction, 0),
        m_tableContainerView->topAnchor().constraintEqualTo(root->topAnchor(), HeaderHeight),
        m_tableContainerView->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        m_tableContainerView->widthAnchor().constraintEqualTo(root->widthAnchor(), 1 - PreviewWidthFraction, 0) });

    m_closeButton = Button::create(ButtonType::Custom);
    m_closeButton->setImage(Image::named("close"), ControlStateNormal);
    // The selected image marks full screen. Selection is also what lets shouldHideCloseButton fade
    // the button at all.
    m_closeButton->setImage(Image::named("close_selected"), ControlStateSelected);
    m_closeButton->setAccessibilityIdentifier("overlay.close");
    m_closeButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_headerContainerView->addSubview(m_closeButton);
    LayoutConstraint::activate(
        { m_closeButton->trailingAnchor().constraintEqualTo(m_headerContainerView->trailingAnchor(), -CloseButtonInset),
            m_closeButton->centerYAnchor().constraintEqualTo(m_headerContainerView->centerYAnchor()),
            m_closeButton->widthAnchor().constraintEqualToConstant(CloseButtonSize),
            m_closeButton->heightAnchor().constraintEqualToConstant(CloseButtonSize) });
    m_closeButton->addTarget(ControlEventTouchUpInside,
        bindWeak(weakFrom(this),
            [](PeekingOverlayViewController& self, Control&, const Event*) { self.closeButtonTapped(); }));
}

void PeekingOverlayViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    auto root = view();
    // Both panels stay hidden until an opening animation unhides them.
    m_tableContainerView->setHidden(true);
    m_peekPreviewView->setHidden(true);
    // Unselected, so shouldHideCloseButton leaves the button alone before full screen.
    m_closeButton->setSelected(false);
    // Clipping keeps panels that are slid off screen out of sight.
    root->setClipsToBounds(true);

    m_displayState = 0;
    // The begin-slide constants are the panels' sizes, so lay them out first.
    root->layoutIfNeeded();
    setConstraintsForBeginSlide();

    m_peekPreviewView->setBackgroundColor(AppearanceHelper::overlayEmbeddedInfoBackgroundColor());
    auto blur = VisualEffectView::create(BlurEffectStyle::Light);
    blur->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_peekPreviewView->insertSubview(blur, 0);
    VLKLayout::alignToView(blur, m_peekPreviewView);

    m_tapGestureRecognizer = TapGestureRecognizer::create(
        bindWeak(weakFrom(this), [](PeekingOverlayViewController& self, GestureRecognizer& recognizer) {
            // Only an ended tap acts; other recognizer states are ignored.
            if (recognizer.state() == GestureRecognizerState::Ended)
                self.tapGestureRecognizerTapped(static_cast<TapGestureRecognizer&>(recognizer));
        }));
    m_tapGestureRecognizer->setNumberOfTapsRequired(1);
    m_tapGestureRecognizer->setNumberOfTouchesRequired(1);
    root->addGestureRecognizer(m_tapGestureRecognizer);
}

// Constraint sets.

void PeekingOverlayViewController::setConstraintsForBeginSlide()
{
    // Each panel moves off screen by exactly its own size: e.g. a 300-wide preview gets 300, which
    // puts it just past the right edge.
    m_infoViewSlidingConstraint->setConstant(m_peekPreviewView->bounds().width());
    m_tableViewSlidingConstraint->setConstant(m_tableContainerView->bounds().width());
    m_headerViewSlidingConstraint->setConstant(m_headerContainerView->bounds().height());
}

void PeekingOverlayViewController::setConstraintsForPreview()
{
    m_infoViewSlidingConstraint->setConstant(0);
    // The preview is in place, while the content and the header stay off screen.
    m_tableViewSlidingConstraint->setConstant(m_tableContainerView->bounds().width());
    m_headerViewSlidingConstraint->setConstant(m_headerContainerView->bounds().height());
}

void PeekingOverlayViewController::setConstraintsForFullScreen()
{
    m_infoViewSlidingConstraint->setConstant(0);
    m_tableViewSlidingConstraint->setConstant(0);
    // All three panels are in place.
    m_headerViewSlidingConstraint->setConstant(0);
}

// Driven by the presenting screen.

void PeekingOverlayViewController::showPreview()
{
    if (m_closing)
        return;
    // Slides in from the off-screen positions even after a peek. The state becomes 2 as soon as
    // the animation starts, not when it ends.
    slideOpenPreviewWithCompletion(nullptr);
    m_displayState = 2;
}

void PeekingOverlayViewController::beginPeeking(double force)
{
    if (m_closing)
        return;
    m_peekingBeginForce = force;
    // Places the panel at its preview position without animation, so that only the scale animates.
    setConstraintsForPreview();
    view()->layoutIfNeeded();
    scaleOpenPreviewWithCompletion(nullptr);
    // A peek after a preview keeps state 2, so closing still slides the panel rather than scaling
    // it.
    m_displayState = m_displayState == 2 ? 2 : 1;
}

void PeekingOverlayViewController::peekPreview(double force)
{
    // A closing panel is animating away: pressure no longer moves it.
    if (m_closing)
        return;
    // Scales only while the force is below the force at which peeking began. For example, with a
    // begin force of 0.5 and a force of 0.2 the scale is 0.9 + 0.06 = 0.96; at a force of 0.5 or
    // more it is 1.
    double scale = m_peekingBeginForce > force ? 0.9 + 0.3 * force : 1.0;
    m_peekPreviewView->setTransform(AffineTransform::scale(scale));
}

void PeekingOverlayViewController::commitFullScreen()
{
    if (m_closing)
        return;
    // If a panel is already showing, this goes straight to full screen. From hidden, it runs the
    // blur, then the slide-in, then full screen, each step in the completion of the one before.
    if (m_displayState != 0) {
        showFullViewWithCompletion(nullptr);
        return;
    }
    auto weak = weakFrom(this);
    addBackgroundBlurWithCompletion(bindWeak(weak, [weak](PeekingOverlayViewController& self) {
        self.slideOpenPreviewWithCompletion(
            bindWeak(weak, [](PeekingOverlayViewController& self) { self.showFullViewWithCompletion(nullptr); }));
    }));
}

void PeekingOverlayViewController::close()
{
    if (m_closing)
        return;
    m_closing = true;
    willClose();
    auto weak = weakFrom(this);
    Completion finish = bindWeak(weak, [](PeekingOverlayViewController& self) { self.finishClosing(); });
    switch (m_displayState) {
    // During a peek, the panel shrinks to 0.1 and fades out instead of sliding.
    case 1:
        scaleClosedPreviewWithCompletion(finish);
        break;
    case 3:
        // From full screen, the button fades out first, the panels then animate back to their
        // preview positions, and finally the preview slides out. The state itself stays 3.
        shouldHideCloseButton(true, bindWeak(weak, [weak, finish](PeekingOverlayViewController& self) {
            self.setConstraintsForPreview();
            auto root = self.view();
            View::animate(
                FullScreenDuration, [root] { root->layoutIfNeeded(); },
                bindWeak(weak, [finish](PeekingOverlayViewController& self, bool) {
                    self.slideClosedPreviewWithCompletion(finish);
                }));
        }));
        break;
    default:
        // Hidden or preview: the panel slides out to the right.
        slideClosedPreviewWithCompletion(finish);
        break;
    }
}

void PeekingOverlayViewController::finishClosing()
{
    // close, the only caller, sets m_closing before building this step and returns at once on any
    // later call, so the delegate hears one request.
    if (auto delegate = m_delegate.lock())
        delegate->peekingOverlayViewControllerWantsToClose(*this);
}

// Used by subclasses.

void PeekingOverlayViewController::showFullViewWithCompletion(Completion completion)
{
    if (m_closing)
        return;
    // Already full screen: the completion runs at once and the delegate is not told again.
    if (m_displayState == 3) {
        if (completion)
            completion();
        return;
    }
    if (auto delegate = m_delegate.lock())
        delegate->peekingOverlayViewControllerWantsToGoFullScreen(*this);
    // The state changes before the animation starts, so a close during the animation takes the
    // full-screen path.
    m_displayState = 3;
    m_tableContainerView->setHidden(false);
    // In full screen, taps on the root no longer open or close the overlay.
    m_tapGestureRecognizer->setEnabled(false);
    auto weak = weakFrom(this);
    addBackgroundBlurWithCompletion(bindWeak(weak, [weak, completion](PeekingOverlayViewController& self) {
        self.setConstraintsForFullScreen();
        auto root = self.view();
        auto preview = self.m_peekPreviewView;
        View::animate(
            FullScreenDuration,
            [root, preview] {
                // Clears any leftover peek scale as the panels move into place.
                preview->setTransform(AffineTransform::identity());
                root->layoutIfNeeded();
            },
            bindWeak(weak, [completion](PeekingOverlayViewController& self, bool) {
                // Closing began while it opened: the close button stays away.
                if (self.m_closing)
                    return;
                self.didShowFullScreen();
                // Alpha 0 and then selected, so the fade that follows starts from hidden and is
                // not skipped by shouldHideCloseButton.
                self.m_closeButton->setAlpha(0);
                self.m_closeButton->setSelected(true);
                self.shouldHideCloseButton(false, nullptr);
                if (completion)
                    completion();
            }));
    }));
}

void PeekingOverlayViewController::shouldHideCloseButton(bool hide, Completion completion)
{
    // Until full screen the button is not selected and stays as it is.
    if (!m_closeButton->isSelected()) {
        if (completion)
            completion();
        return;
    }
    OverlayViewController::fadeCloseButton(m_closeButton, hide, std::move(completion));
}

// Actions.

void PeekingOverlayViewController::closeButtonTapped()
{
    if (m_displayState == 3)
        close();
    else
        showFullViewWithCompletion(nullptr);
}

void PeekingOverlayViewController::tapGestureRecognizerTapped(const TapGestureRecognizer& recognizer)
{
    if (m_closing || m_displayState == 1)
        return;
    Point location = recognizer.locationInView(view().get());
    // A tap on the preview panel opens full screen; a tap anywhere else closes the overlay.
    if (m_peekPreviewView->frame().contains(location))
        showFullViewWithCompletion(nullptr);
    else
        close();
    // Disabled after one tap, so a second tap cannot start another transition.
    m_tapGestureRecognizer->setEnabled(false);
}

// Animation steps.

void PeekingOverlayViewController::scaleOpenPreviewWithCompletion(Completion completion)
{
    auto root = view();
    auto preview = m_peekPreviewView;
    // Clipping is turned off so the springing panel can overshoot past the root's bounds, and it
    // is turned back on in the completion.
    root->setClipsToBounds(false);
    preview->setTransform(AffineTransform::scale(0.3));
    preview->setHidden(false);
    View::animateWithSpring(
        SlideDuration, 0, 0.5, 0, easeOut(), [preview] { preview->setTransform(AffineTransform::identity()); },
        [root, preview, completion](bool) {
            // The identity is set again in case the animation did not finish.
            preview->setTransform(AffineTransform::identity());
            root->setClipsToBounds(true);
            if (completion)
                completion();
        });
}

void PeekingOverlayViewController::scaleClosedPreviewWithCompletion(Completion completion)
{
    auto preview = m_peekPreviewView;
    auto blur = m_backgroundEffectView;
    View::animate(
        SlideClosedDuration,
        [preview, blur] {
            // Shrinks and fades the panel while removing the background blur's effect, so the blur
            // fades away too.
            preview->setTransform(AffineTransform::scale(0.1));
            preview->setAlpha(0);
            if (blur)
                blur->setEffect(std::nullopt);
        },
        [completion](bool) {
            if (completion)
                completion();
        });
}

void PeekingOverlayViewController::slideOpenPreviewWithCompletion(Completion completion)
{
    auto root = view();
    // Jumps to the off-screen positions without animation, then sets the preview constants and
    // animates the layout, so the panel always slides in from the right edge.
    setConstraintsForBeginSlide();
    root->layoutIfNeeded();
    setConstraintsForPreview();
    m_peekPreviewView->setHidden(false);
    View::animateWithSpring(
        SlideDuration, 0, 1.0, 0, easeOut(), [root] { root->layoutIfNeeded(); },
        [completion](bool) {
            if (completion)
                completion();
        });
}

void PeekingOverlayViewController::slideClosedPreviewWithCompletion(Completion completion)
{
    auto root = view();
    auto blur = m_backgroundEffectView;
    // The constants change outside the block, and the layoutIfNeeded inside it animates the move
    // back off screen.
    setConstraintsForBeginSlide();
    View::animate(
        SlideClosedDuration,
        [root, blur] {
            root->layoutIfNeeded();
            if (blur)
                blur->setEffect(std::nullopt);
        },
        [completion](bool) {
            if (completion)
                completion();
        });
}

void PeekingOverlayViewController::addBackgroundBlurWithCompletion(Completion completion)
{
    // The blur is made once; later calls only run the completion.
    if (m_backgroundEffectView) {
        if (completion)
            completion();
        return;
    }
    auto root = view();
    // Created with no effect, at index 0 beneath every panel; animating the effect to Light makes
    // the blur fade in.
    m_backgroundEffectView = VisualEffectView::create(std::nullopt, root->bounds());
    m_backgroundEffectView->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    root->insertSubview(m_backgroundEffectView, 0);
    auto blur = m_backgroundEffectView;
    View::animate(
        BlurDuration, [blur] { blur->setEffect(BlurEffectStyle::Light); },
        [completion](bool) {
            if (completion)
                completion();
        });
}
