/*
 * Drives the peeking overlay through its display states, from 0 (hidden) up to 3 (full screen), in
 * an 800 by 450 window. Its touches come from a TouchInjector and its timing from the test clock.
 * The fixture points the overlay's hook log at the delegate's call list, so willClose and
 * didShowFullScreen interleave with delegate calls in one ordered record. Tests move the overlay
 * with beginPeeking, showPreview, commitFullScreen, close and injected taps, then check panel
 * frames, blur views, the tap recognizer and the calls each transition sends.
 */
#include "app/overlay/PeekingOverlayViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/VisualEffectView.h"
#include "platform/ui/Window.h"
#include "tests/app/overlay/TestOverlays.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct PeekingOverlay : ::testing::Test {
    TestEnvironment env;
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 800, 450));
    std::shared_ptr<TestPeekingOverlay> overlay = TestPeekingOverlay::create();
    std::shared_ptr<OverlayDelegateLog> delegate = std::make_shared<OverlayDelegateLog>();
    // The injector delivers touches through the window, so taps go through hit-testing and the
    // overlay's gesture recognizer.
    TouchInjector inject { window };

    PeekingOverlay()
    {
        window->makeKeyAndVisible();
        overlay->setDelegate(delegate);
        // The shared vector puts the subclass's hooks and the delegate's calls in one sequence. An
        // overlay created later in a test needs this line repeated, or its hooks go unrecorded.
        overlay->log = &delegate->calls;
        overlay->view()->setFrame(window->bounds());
        window->addSubview(overlay->view());
        // Laying out now gives the panels their resting off-screen frames, which the loading test
        // reads without any further layout.
        window->layoutIfNeeded();
    }
    // Brings the overlay to a display state as the recorder would.
    void reach(unsigned state)
    {
        // State 1 starts a peek at force 0.5, 2 shows the preview and 3 commits full screen; any
        // other value calls nothing. The 1.5 s advance lets the transition finish. A failed
        // ASSERT_EQ here returns only from this helper. The calls are then cleared, so each test
        // sees only what follows.
        if (state == 1)
            overlay->beginPeeking(0.5);
        else if (state == 2)
            overlay->showPreview();
        else if (state == 3)
            overlay->commitFullScreen();
        env.advance(1.5);
        ASSERT_EQ(overlay->displayState(), state);
        delegate->calls.clear();
    }
    // The horizontal scale of the preview's transform, which the pressure and closing tests use as
    // the preview's size.
    double previewScale() const { return overlay->peekPreviewView()->transform().scaleX(); }
    // Counts only direct subviews of the root that are VisualEffectViews, so a second blur added
    // by a repeated commit would show as 2.
    std::size_t blurViews() const
    {
        auto& views = overlay->view()->subviews();
        return std::count_if(
            views.begin(), views.end(), [](auto& v) { return dynamic_cast<VisualEffectView*>(v.get()); });
    }
    // Advances by the duration the injector returns for the tap, plus 0.05 s, so the recognizer's
    // action has run before the test checks.
    void tapAt(Point p) { env.advance(inject.tap(p) + 0.05); }
};

} // namespace

TEST_F(PeekingOverlay, LoadsHiddenWithEveryPanelOutOfSight)
{
    // At load the state is 0 and each panel rests fully outside the view's bounds: the preview
    // past the right edge, the table past the left and the header above the top.
    EXPECT_EQ(overlay->displayState(), 0u);
    EXPECT_TRUE(overlay->peekPreviewView()->isHidden());
    EXPECT_TRUE(overlay->tableContainerView()->isHidden());
    EXPECT_FALSE(overlay->closeButton()->isSelected());
    Rect bounds = overlay->view()->bounds();
    EXPECT_GE(overlay->peekPreviewView()->frame().minX(), bounds.maxX());
    EXPECT_LE(overlay->tableContainerView()->frame().maxX(), bounds.minX());
    EXPECT_LE(overlay->headerContainerView()->frame().maxY(), bounds.minY());
    EXPECT_EQ(overlay->closeButton()->accessibilityIdentifier(), "overlay.close");
}

TEST_F(PeekingOverlay, PressureScalesThePreviewBelowTheForceItBeganWith)
{
    // Each case starts a peek at begin, then presses with force. A force below the starting one
    // shrinks the preview: 0.2 against 0.5 gives 0.96. An equal or greater force, including a full
    // 1.0 peek, leaves the scale at 1.
    struct Case {
        double begin, force, scale;
    } cases[] = { { 0.5, 0.2, 0.96 }, { 0.5, 0.5, 1.0 }, { 0.5, 0.8, 1.0 }, { 1.0, 1.0, 1.0 } };
    for (auto& c : cases) {
        overlay->beginPeeking(c.begin);
        env.advance(0.5);
        overlay->peekPreview(c.force);
        EXPECT_NEAR(previewScale(), c.scale, 1e-9) << c.begin << " " << c.force;
    }
    // Repeated peeks and presses never leave state 1.
    EXPECT_EQ(overlay->displayState(), 1u);
}

TEST_F(PeekingOverlay, CommitFromHiddenBlursOnceSlidesInAndGoesFullScreen)
{
    overlay->commitFullScreen();
    env.advance(1.5);
    EXPECT_EQ(overlay->displayState(), 3u);
    // A commit straight from hidden adds exactly one Light blur view and sends wantsToGoFullScreen
    // before the didShowFullScreen hook. It also shows the table and turns off the tap recognizer.
    // Header, table and preview end flush with the top, left and right edges (800 is the window's
    // width).
    EXPECT_EQ(blurViews(), 1u);
    EXPECT_EQ(overlay->backgroundEffectView()->effect(), BlurEffectStyle::Light);
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "wantsToGoFullScreen", "didShowFullScreen" }));
    EXPECT_FALSE(overlay->tableContainerView()->isHidden());
    EXPECT_FALSE(overlay->tapGestureRecognizer()->isEnabled());
    EXPECT_EQ(overlay->headerContainerView()->frame().minY(), 0);
    EXPECT_EQ(overlay->tableContainerView()->frame().minX(), 0);
    EXPECT_EQ(overlay->peekPreviewView()->frame().maxX(), 800);
    EXPECT_TRUE(overlay->closeButton()->isSelected());
    EXPECT_EQ(overlay->closeButton()->alpha(), 1);

    // Already full screen: the completion runs at once and the delegate hears nothing.
    bool completed = false;
    overlay->showFullViewWithCompletion([&] { completed = true; });
    EXPECT_TRUE(completed);
    // A second commitFullScreen likewise leaves both the wantsToGoFullScreen count and the
    // blur-view count at 1.
    overlay->commitFullScreen();
    env.advance(1);
    EXPECT_EQ(delegate->count("wantsToGoFullScreen"), 1);
    EXPECT_EQ(blurViews(), 1u);
}

TEST_F(PeekingOverlay, ClosingFollowsTheStateAndAsksToBeDismissedOnceAfterTheLastStep)
{
    // notBefore and by bracket when wantsToClose arrives after close: between 0.18 and 0.25 s from
    // peeking or preview, and between 0.9 and 1.0 s from full screen.
    struct Case {
        unsigned state;
        double notBefore, by;
    } cases[] = { { 1, 0.18, 0.25 }, { 2, 0.18, 0.25 }, { 3, 0.9, 1.0 } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.state);
        // Each case builds a fresh overlay and repeats the fixture's wiring, including the log
        // pointer, because a closing overlay ignores later requests.
        overlay = TestPeekingOverlay::create();
        overlay->setDelegate(delegate);
        overlay->log = &delegate->calls;
        overlay->view()->setFrame(window->bounds());
        window->addSubview(overlay->view());
        reach(c.state);
        // Taken before close, because closing from the preview slides the info constraint by
        // exactly this width.
        double previewWidth = overlay->peekPreviewView()->bounds().width();
        overlay->close();
        // Right after close, only the willClose hook is recorded; the dismissal request comes
        // later.
        EXPECT_EQ(delegate->calls, std::vector<std::string> { "willClose" });
        // The first step of each close shows at once in model values. A peek shrinks to scale 0.1
        // and alpha 0. A preview slides its info panel out by its own width. Full screen hides the
        // close button, turned by 45 degrees.
        if (c.state == 1) {
            EXPECT_NEAR(previewScale(), 0.1, 1e-9);
            EXPECT_EQ(overlay->peekPreviewView()->alpha(), 0);
        } else if (c.state == 2) {
            EXPECT_EQ(overlay->infoViewSlidingConstraint()->constant(), previewWidth);
        } else {
            EXPECT_EQ(overlay->closeButton()->alpha(), 0);
            EXPECT_NEAR(overlay->closeButton()->transform().rotationAngle(), M_PI / 4, 1e-9);
        }
        // A second close (a shortcut while the user closes) changes nothing.
        overlay->close();
        env.advance(c.notBefore);
        EXPECT_EQ(delegate->count("wantsToClose"), 0);
        env.advance(c.by - c.notBefore);
        EXPECT_EQ(delegate->count("wantsToClose"), 1);
        EXPECT_EQ(delegate->count("willClose"), 1);
        // A finished close still reports the state it closed from. A third close, 2 s later, sends
        // no second request.
        EXPECT_EQ(overlay->displayState(), c.state) << "closing leaves the state";
        overlay->close();
        env.advance(2);
        EXPECT_EQ(delegate->count("wantsToClose"), 1);
        // The old view leaves the window, so the next case's overlay is the only one in it.
        overlay->view()->removeFromSuperview();
    }
}

TEST_F(PeekingOverlay, OnceClosingNothingOpensPeeksOrTaps)
{
    reach(2);
    overlay->close();
    // Once close has begun from the preview, every opening path below is refused: commit, full
    // view, a new peek, the close button and a tap on the preview. The completion never runs, the
    // state stays 2, and the only calls are the close's own.
    bool completed = false;
    overlay->commitFullScreen();
    overlay->showFullViewWithCompletion([&] { completed = true; });
    overlay->beginPeeking(0.9);
    overlay->closeButtonTapped();
    tapAt(overlay->peekPreviewView()->frame().center());
    env.advance(1);
    EXPECT_FALSE(completed);
    EXPECT_EQ(overlay->displayState(), 2u);
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "willClose", "wantsToClose" }));
}

TEST_F(PeekingOverlay, TapsAreIgnoredWhilePeekingAndOpenOrCloseInThePreview)
{
    reach(1);
    tapAt({ 50, 300 });
    // While peeking, a tap is ignored, though the recognizer stays enabled.
    EXPECT_TRUE(delegate->calls.empty());
    EXPECT_TRUE(overlay->tapGestureRecognizer()->isEnabled());

    // A tap inside the preview opens it full screen.
    overlay->setDisplayState(2);
    tapAt(overlay->peekPreviewView()->frame().center());
    env.advance(1.5);
    EXPECT_EQ(overlay->displayState(), 3u);
    EXPECT_EQ(delegate->count("wantsToGoFullScreen"), 1);
    EXPECT_FALSE(overlay->tapGestureRecognizer()->isEnabled());

    // A tap outside a fresh preview closes it.
    overlay->view()->removeFromSuperview();
    // This overlay's log is left null, so its willClose hook goes unrecorded and the expected list
    // holds only the delegate's wantsToClose.
    overlay = TestPeekingOverlay::create();
    overlay->setDelegate(delegate);
    overlay->view()->setFrame(window->bounds());
    window->addSubview(overlay->view());
    reach(2);
    tapAt({ 50, 300 });
    env.advance(0.5);
    EXPECT_EQ(delegate->calls, std::vector<std::string> { "wantsToClose" });
    // After the tap has asked to close, the recognizer is off.
    EXPECT_FALSE(overlay->tapGestureRecognizer()->isEnabled());
}

TEST_F(PeekingOverlay, TheCloseButtonOpensUntilFullScreenThenCloses)
{
    reach(2);
    // In the preview state the close button opens instead: it goes full screen and sends no close
    // request.
    overlay->closeButtonTapped();
    env.advance(1.5);
    EXPECT_EQ(overlay->displayState(), 3u);
    EXPECT_EQ(delegate->count("wantsToClose"), 0);
    // Layout runs first so the button's frame is final. A real tap at its centre, converted to
    // window coordinates, then closes the full-screen overlay.
    window->layoutIfNeeded();
    tapAt(overlay->closeButton()->convertPointToWindow(overlay->closeButton()->bounds().center()));
    env.advance(1.5);
    EXPECT_EQ(delegate->count("wantsToClose"), 1);
}
