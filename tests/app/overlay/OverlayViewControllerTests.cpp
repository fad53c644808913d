/*
 * Checks the blurred overlay base through a help-screen subclass in an 800 by 450 window on the
 * test clock: the order of its opening fade, the veto a subclass can put on closing, and the timed
 * steps of a close. Each test drives the overlay with showOpeningTransitionAnimation or close,
 * then advances env's clock. It reads the subclass's own hook log apart from the delegate's call
 * log, so hook order and delegate notifications are checked separately.
 */
#include "app/overlay/OverlayViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"
#include "tests/app/overlay/TestOverlays.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each test gets a fresh window, overlay and delegate log; the constructor puts the overlay's view
// into a key window, sized to the window's bounds, before any test step runs.
struct BlurredOverlay : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 800, 450));
    std::shared_ptr<TestHelpOverlay> overlay = TestHelpOverlay::create();
    std::shared_ptr<OverlayDelegateLog> delegate = std::make_shared<OverlayDelegateLog>();

    BlurredOverlay()
    {
        window->makeKeyAndVisible();
        overlay->setDelegate(delegate);
        overlay->view()->setFrame(window->bounds());
        window->addSubview(overlay->view());
    }
};

} // namespace

TEST_F(BlurredOverlay, TransparentUntilItFadesInThenTheCloseButtonFollows)
{
    auto root = overlay->view();
    // Before the opening animation, both the root view and the close button are fully transparent.
    EXPECT_EQ(root->alpha(), 0);
    EXPECT_EQ(overlay->closeButton()->alpha(), 0);
    // The blur of the subclass's style lies beneath the tint, both beneath the content.
    ASSERT_GE(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[0].get(), overlay->blurView());
    // The style comes from TestHelpOverlay's blurEffectStyle override, which returns Dark.
    EXPECT_EQ(overlay->blurView()->effect(), BlurEffectStyle::Dark);
    EXPECT_EQ(root->subviews()[1]->backgroundColor(), Color::clearColor());
    EXPECT_EQ(overlay->closeButton()->accessibilityIdentifier(), "overlay.close");

    overlay->showOpeningTransitionAnimation();
    // At 0.3 s both fades are at full opacity, yet didOpen has not run: the hook waits for the
    // close button's own animation, which the next 0.5 s step (0.8 s in all) lets finish.
    env.advance(0.3);
    EXPECT_EQ(root->alpha(), 1);
    EXPECT_EQ(overlay->closeButton()->alpha(), 1);
    EXPECT_TRUE(overlay->log.empty()) << "the close button is still fading in";
    env.advance(0.5);
    EXPECT_EQ(overlay->log, std::vector<std::string> { "didOpen" });

    // Showing a button already shown completes at once.
    bool completed = false;
    overlay->shouldHideCloseButton(false, [&] { completed = true; });
    EXPECT_TRUE(completed);
}

TEST_F(BlurredOverlay, AVetoedCloseTellsNobody)
{
    overlay->showOpeningTransitionAnimation();
    env.advance(1);
    // With closes false, shouldClose returns false, so close stops right after asking: no
    // willClose hook, no delegate call, and the button keeps its full alpha.
    overlay->closes = false;
    overlay->close();
    env.advance(1);
    EXPECT_EQ(overlay->log, (std::vector<std::string> { "didOpen", "shouldClose" }));
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_EQ(overlay->closeButton()->alpha(), 1);
}

TEST_F(BlurredOverlay, ClosingHidesTheButtonThenFadesOutBeforeAskingToBeDismissed)
{
    overlay->showOpeningTransitionAnimation();
    env.advance(1);
    overlay->close();
    // close runs these steps synchronously, up to the delegate's willBeginClosing: first the veto
    // check, then the willClose hook.
    EXPECT_EQ(overlay->log, (std::vector<std::string> { "didOpen", "shouldClose", "willClose" }));
    EXPECT_EQ(delegate->calls, std::vector<std::string> { "willBeginClosing" });
    // The hidden button is already in its model values: alpha 0 and turned by 45 degrees (pi/4
    // radians). The angle is compared within 1e-9 to allow for floating-point rounding.
    EXPECT_EQ(overlay->closeButton()->alpha(), 0);
    EXPECT_NEAR(overlay->closeButton()->transform().rotationAngle(), M_PI / 4, 1e-9);
    env.advance(0.6); // the button has gone; the 0.2 s fade-out is under way
    EXPECT_EQ(overlay->view()->alpha(), 0);
    EXPECT_EQ(delegate->count("wantsToClose"), 0);
    // 0.75 s in all. At 0.6 s the view was transparent but nothing had asked for dismissal, so
    // wantsToClose lands in the last 0.15 s, and exactly once.
    env.advance(0.15);
    EXPECT_EQ(delegate->count("wantsToClose"), 1);
}
