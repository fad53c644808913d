/*
 * Tests how the recorder screen slides its control, function, memory-slot, sequence and audio
 * panels in and out. It checks their closed and open constraint constants and their visible area,
 * how the sequence and audio panels take turns, and that panel state does not follow where layout
 * puts a panel. The RecorderPanels fixture stops the shared capture session so virtual time runs
 * fast. attachPanels swaps in fake sequence and audio panels whose calls vectors record what the
 * screen asks of them, and settle advances 0.8 seconds after each animated change. shownOnScreen
 * and forEachDescendant let a test walk the app's own sequence panel and check that no part of it
 * is drawn.
 */
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/SequenceViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TouchInjector.h"
#include "tests/app/recorder/FakePanels.h"
#include "tests/app/recorder/RecorderFixture.h"

#include <functional>

namespace {

struct RecorderPanels : RecorderFixture {
    // Fakes installed by attachPanels; tests read their calls, active, refreshes and started
    // fields to see what the screen did.
    std::shared_ptr<FakeSequencePanel> sequence = std::make_shared<FakeSequencePanel>();
    std::shared_ptr<FakeAudioPanel> audio = std::make_shared<FakeAudioPanel>();

    // The panels need no picture: without one the virtual seconds pass quickly.
    RecorderPanels()
    {
        auto manager = VideoCaptureSessionManager::sharedManager();
        env.runUntil([&] { return manager->isSessionRunning() || screen->presentedViewController(); }, 5);
        manager->stopSession();
        env.runUntil([&] { return !manager->isSessionRunning(); });
    }

    void attachPanels()
    {
        screen->setSequenceViewController(sequence);
        screen->setAudioController(audio);
        // Cleared after attaching, so the calls made during installation don't count in the tests'
        // expectations.
        sequence->calls.clear();
        audio->calls.clear();
    }
    // How much of a panel shows on the screen.
    double visibleArea(View* panel) const
    {
        // Frame cut by the screen's bounds, so a panel parked wholly off screen intersects to a
        // null rect and gives 0.
        Rect shown = panel->frame().intersection(screen->view()->bounds());
        return shown.isNull() ? 0 : shown.width() * shown.height();
    }
    // Long enough for a drawer, a slide and another slide one after the other.
    void settle() { env.advance(0.8); }
};

using Calls = std::vector<std::string>;

// The part of `view` drawn on the screen: its frame cut by every ancestor that clips.
Rect shownOnScreen(const View& view, const View& screenView)
{
    // Starts from the view's bounds in screen coordinates, then narrows by each clipping ancestor
    // up to the screen view, because a child can lie outside a clipping parent even though it is
    // inside its own frame.
    Rect shown = view.convertRectToView(view.bounds(), &screenView);
    for (const View* ancestor = view.superview(); ancestor && ancestor != &screenView; ancestor = ancestor->superview())
        if (ancestor->clipsToBounds())
            shown = shown.intersection(ancestor->convertRectToView(ancestor->bounds(), &screenView));
    // A final cut by the screen bounds, so anything off screen comes out null or with zero area.
    return shown.intersection(screenView.bounds());
}

void forEachDescendant(const View& view, const std::function<void(const View&)>& visit)
{
    for (auto& child : view.subviews()) {
        visit(*child);
        forEachDescendant(*child, visit);
    }
}

}

TEST_F(RecorderPanels, NothingOfTheClosedSequencePanelShowsOverTheRightColumn)
{
    // The app's own panel, whose options drawer closes to the left of the panel.
    ASSERT_TRUE(std::dynamic_pointer_cast<SequenceViewController>(screen->sequenceViewController()));
    screen->view()->layoutIfNeeded();
    ASSERT_TRUE(screen->isSequenceViewControllerHidden());
    // Each descendant of the closed panel must draw nothing, whether clipped by an ancestor or
    // placed off screen; the identifier names any view that fails.
    forEachDescendant(*screen->sequenceContainerView(), [&](const View& view) {
        Rect shown = shownOnScreen(view, *screen->view());
        EXPECT_TRUE(shown.isNull() || shown.width() * shown.height() == 0) << view.accessibilityIdentifier();
    });
}

TEST_F(RecorderPanels, ClosedPanelsAreOutOfSightAndOpenOnesSitAtTheirConstants)
{
    attachPanels();
    // Each case gives how to find the panel, how to open or close it, whether it is hidden, the
    // constraint constant that places it, and that constant when open, e.g. 75 for the sequence
    // panel and 10 for the function container.
    struct Case {
        const char* name;
        std::function<View*()> panel;
        std::function<void(bool)> show;
        std::function<bool()> hidden;
        std::function<double()> constant;
        double openConstant;
    };
    auto& s = screen;
    // The function container opens when the second function controller becomes current and closes
    // when the current one is cleared.
    std::vector<Case> cases {
        { "control panel", [&] { return s->controlPanel(); }, [&](bool show) { s->showControlPanel(show, true); },
            [&] { return s->isControlPanelHidden(); }, [&] { return s->controlPanelTopConstraint()->constant(); }, 0 },
        { "function container", [&] { return s->functionContainerView(); },
            [&](bool show) { s->setCurrentFunctionViewController(show ? s->functionControllers()[1] : nullptr); },
            [&] { return s->isFunctionContainerViewHidden(); },
            [&] { return s->functionContainerBottomConstraint()->constant(); }, 10 },
        { "memory-slot panel", [&] { return s->memorySlotContainerView(); },
            [&](bool show) { s->showMemorySlotsViewController(show, true); },
            [&] { return s->isMemorySlotContainerViewHidden(); },
            [&] { return s->memorySlotViewLeftConstraint()->constant(); }, 0 },
        { "sequence panel", [&] { return s->sequenceContainerView(); },
            [&](bool show) { s->showSequenceViewController(show, true, nullptr); },
            [&] { return s->isSequenceViewControllerHidden(); },
            [&] { return s->sequenceViewLeftConstraint()->constant(); }, 75 },
        { "audio panel", [&] { return s->audioControllerContainerView(); },
            [&](bool show) { s->showAudioMeter(show, true, nullptr); }, [&] { return s->isAudioControllerHidden(); },
            [&] { return s->audioControllerRightConstraint()->constant(); }, 0 },
    };
    // Each panel goes closed, open, closed, with settle after every animated change. The visible
    // area proves it is on or off screen, and the constant proves where it sits.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.hidden()) << "closed after loading";
        EXPECT_EQ(visibleArea(c.panel()), 0);
        c.show(true);
        settle();
        EXPECT_FALSE(c.hidden());
        EXPECT_EQ(c.constant(), c.openConstant);
        EXPECT_GT(visibleArea(c.panel()), 0);
        c.show(false);
        settle();
        EXPECT_TRUE(c.hidden());
        EXPECT_EQ(visibleArea(c.panel()), 0);
    }

    // Closed without animation the memory-slot panel waits 20 points further out.
    double animatedClosed = screen->memorySlotViewLeftConstraint()->constant();
    // Animated closing left the constant at animatedClosed; closing without animation moves it
    // exactly 20 points further out.
    screen->showMemorySlotsViewController(false, false);
    EXPECT_EQ(screen->memorySlotViewLeftConstraint()->constant(), animatedClosed - 20);

    // A larger window keeps the closed sequence panel beyond its right edge, at its new width less 75.
    window->setFrame(Rect(0, 0, 1000, 600));
    window->layoutIfNeeded();
    EXPECT_TRUE(screen->isSequenceViewControllerHidden());
    EXPECT_EQ(visibleArea(screen->sequenceContainerView()), 0);
    // The width follows the new bounds: an interface 1000 wide gives a container width of 925.
    EXPECT_EQ(screen->sequenceContainerWidth()->constant(), screen->interface()->bounds().width() - 75);
}

TEST_F(RecorderPanels, TheSequencePanelAndTheAudioPanelTakeTurns)
{
    attachPanels();
    // A current function lets the sequence button act. The first show opens the audio panel, and
    // the second, on the open panel, opens its options.
    screen->focusControlTapped();
    audio->show(true, false, nullptr);
    settle();
    ASSERT_FALSE(screen->isAudioControllerHidden());
    audio->show(true, false, nullptr);
    ASSERT_FALSE(screen->isAudioOptionsHidden());
    audio->calls.clear();

    // Opening the sequence panel sends the audio panel away fully, first.
    screen->sequenceControlButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(audio->calls, Calls { "hide fully" });
    EXPECT_TRUE(sequence->calls.empty()) << "waits for the audio panel";
    settle();
    EXPECT_TRUE(screen->isAudioControllerHidden());
    EXPECT_FALSE(screen->isSequenceViewControllerHidden());
    EXPECT_EQ(sequence->calls, (Calls { "willShow", "openOptionsDraw" }));
    // Remembers that the audio panel was open, so closing the sequence panel brings it back; the
    // flag is cleared once it has.
    EXPECT_TRUE(screen->wasShowingAudioMeter());
    EXPECT_TRUE(screen->sequenceControlButton()->isSelected());

    // The panel's own swipe closes it, and the audio panel comes back without its options.
    sequence->calls.clear();
    audio->calls.clear();
    // The delegate is held weakly, so lock() reaches the screen the fake reports to.
    sequence->delegate.lock()->sequenceViewControllerWantsToHide(*sequence);
    EXPECT_EQ(sequence->calls, (Calls { "willHide", "closeOptionsDraw" }));
    EXPECT_FALSE(screen->isSequenceViewControllerHidden()) << "slides once the drawer has closed";
    settle();
    EXPECT_TRUE(screen->isSequenceViewControllerHidden());
    EXPECT_EQ(audio->calls, Calls { "show" });
    EXPECT_FALSE(screen->isAudioControllerHidden());
    EXPECT_TRUE(screen->isAudioOptionsHidden());
    EXPECT_FALSE(screen->wasShowingAudioMeter());
    EXPECT_FALSE(screen->sequenceControlButton()->isSelected());

    // With the audio panel closed, the sequence panel comes and goes alone.
    screen->showAudioMeter(false, false, nullptr);
    audio->calls.clear();
    screen->toggleSequenceTable();
    settle();
    screen->toggleSequenceTable();
    settle();
    EXPECT_TRUE(audio->calls.empty());
    EXPECT_TRUE(screen->isAudioControllerHidden());
}

TEST_F(RecorderPanels, TheAudioPanelAskingToShowClosesTheSequencePanelFirst)
{
    attachPanels();
    screen->focusControlTapped();
    screen->toggleSequenceTable();
    settle();
    sequence->calls.clear();

    // Counts the completion's runs: once after the sequence panel has gone and the audio panel
    // opens, once more when the open panel only opens its options.
    int completions = 0;
    audio->show(true, false, [&] { ++completions; });
    EXPECT_EQ(sequence->calls, (Calls { "willHide", "closeOptionsDraw" }));
    EXPECT_TRUE(screen->isAudioControllerHidden()) << "waits for the sequence panel";
    settle();
    EXPECT_TRUE(screen->isSequenceViewControllerHidden());
    EXPECT_FALSE(screen->isAudioControllerHidden());
    EXPECT_EQ(completions, 1);

    // Already open, it only opens its options.
    audio->show(true, false, [&] { ++completions; });
    EXPECT_FALSE(screen->isAudioOptionsHidden());
    EXPECT_EQ(completions, 2);
}

TEST_F(RecorderPanels, ClosingAClosedSequencePanelNeverRunsTheCompletion)
{
    // The first pass uses the fake panel. Setting nullptr at its end leaves the second pass with
    // no sequence panel at all.
    for (bool withPanel : { true, false }) {
        SCOPED_TRACE(withPanel ? "panel attached" : "no panel");
        if (withPanel)
            attachPanels();
        int completions = 0;
        screen->showSequenceViewController(false, true, [&] { ++completions; });
        settle();
        EXPECT_EQ(completions, 0);
        EXPECT_TRUE(sequence->calls.empty());

        // Opened and closed once, a second close is ignored as well.
        screen->showSequenceViewController(true, true, [&] { ++completions; });
        settle();
        EXPECT_EQ(completions, 1) << "opening runs its completion, even with nothing to open";
        EXPECT_EQ(screen->isSequenceViewControllerHidden(), !withPanel);
        screen->showSequenceViewController(false, true, [&] { ++completions; });
        settle();
        screen->showSequenceViewController(false, true, [&] { ++completions; });
        settle();
        // With a panel there are two runs: the open and the first close, while the second close
        // adds none. Without a panel only the open runs it, because nothing was shown to close.
        EXPECT_EQ(completions, withPanel ? 2 : 1);
        EXPECT_TRUE(screen->isSequenceViewControllerHidden());
        screen->setSequenceViewController(nullptr);
        sequence->calls.clear();
    }
}

TEST_F(RecorderPanels, SwitchingUnderAnOpenSequencePanelDoesNotFlashAndClosingTheFunctionClosesIt)
{
    attachPanels();
    auto& controllers = screen->functionControllers();
    // Index 2 must be the controller that whiteBalanceControlTapped makes current, as the checks
    // below require.
    auto exposure = controllers[0], whiteBalance = controllers[2];
    screen->exposureControlTapped();
    settle();
    EXPECT_EQ(hud(), "EXPOSURE");
    screen->toggleSequenceTable();
    settle();
    ASSERT_FALSE(screen->isSequenceViewControllerHidden());

    screen->whiteBalanceControlTapped();
    settle();
    // The hud still shows EXPOSURE because the switch happens under the open panel. The panel now
    // serves white balance, the controller points back to it, and a reset on the controller
    // refreshes the panel once.
    EXPECT_EQ(hud(), "EXPOSURE") << "no flash under the open panel";
    EXPECT_EQ(screen->currentFunctionViewController(), whiteBalance);
    EXPECT_EQ(sequence->active, whiteBalance);
    EXPECT_EQ(whiteBalance->sequenceViewController(), sequence);
    whiteBalance->resetSequences();
    EXPECT_EQ(sequence->refreshes, 1);

    // Closing the function container takes the sequence panel along.
    sequence->calls.clear();
    // Tapping the current function's control again closes its container. That sends the sequence
    // panel through its hide calls and disables and deselects its button.
    screen->whiteBalanceControlTapped();
    EXPECT_EQ(sequence->calls, (Calls { "willHide", "closeOptionsDraw" }));
    settle();
    EXPECT_TRUE(screen->isSequenceViewControllerHidden());
    EXPECT_EQ(sequence->active, nullptr);
    EXPECT_FALSE(screen->sequenceControlButton()->isEnabled());
    EXPECT_FALSE(screen->sequenceControlButton()->isSelected());
}

TEST_F(RecorderPanels, TheQuickZoomLabelStepsAsideBelowAThirtyPointGap)
{
    // The gap between the control panel and the audio panel follows the control panel's constant.
    auto* top = screen->controlPanelTopConstraint();
    auto* trailing = screen->quickZoomLabelTrailingConstraint();
    // The audio panel's top minus the control panel's height. Setting the top constant to
    // closedGap minus g leaves a gap of exactly g, e.g. g = 29.5 gives a trailing constant of 5.
    double closedGap = screen->audioControllerContainerView()->frame().y() - screen->controlPanel()->frame().height();
    struct Case {
        double gap;
        double constant;
    };
    // Below 30 the label sits at 5, and at 30 or more it steps aside to -40. A negative gap, where
    // the panels overlap, also gives 5.
    for (auto c : { Case { 29.5, 5 }, Case { 30, -40 }, Case { 31, -40 }, Case { -50, 5 } }) {
        SCOPED_TRACE(c.gap);
        top->setConstant(closedGap - c.gap);
        screen->updateQuickZoomLabelConstraint();
        EXPECT_EQ(trailing->constant(), c.constant);
    }

    // Closed without animation, the gap is wide, so the constant is -40. Opening with animation
    // sets 5 at once, before settle.
    screen->showControlPanel(false, false);
    EXPECT_EQ(trailing->constant(), -40);
    screen->showControlPanel(true, true);
    EXPECT_EQ(trailing->constant(), 5) << "the open control panel leaves no room above the audio panel";
    settle();
    // After settle the label's right edge lies 104 points in from the screen's right edge, plus
    // the trailing 5; a screen 800 wide gives 701.
    EXPECT_EQ(screen->magnifyLabel()->frame().maxX(), screen->view()->bounds().width() - 104 + 5);
}

TEST_F(RecorderPanels, TheSequenceButtonComesWithAPanelAndExplainsItselfWhileDisabled)
{
    auto* button = screen->sequenceControlButton();
    EXPECT_FALSE(button->isHidden()) << "the screen makes its own sequence panel at load";
    EXPECT_TRUE(std::dynamic_pointer_cast<SequenceViewController>(screen->sequenceViewController()));
    // Removing the panel hides the button. Attaching the fake shows it again, with no function
    // active on the panel.
    screen->setSequenceViewController(nullptr);
    EXPECT_TRUE(button->isHidden());
    // The splash takes the touches while it shows.
    ASSERT_TRUE(env.runUntil([&] { return !screen->splashController(); }, 10));
    attachPanels();
    EXPECT_FALSE(button->isHidden());
    EXPECT_EQ(sequence->active, nullptr);

    // An earlier screen of this test process has configured the shared capture
    // engine already, and this one may say so in an alert over the screen.
    if (screen->presentedViewController())
        screen->dismissViewController(false);
    window->layoutIfNeeded();
    TouchInjector touches(window);
    Point center = button->convertPointToWindow(button->bounds().center());
    auto hit = window->hitTest(center, nullptr);
    // With no function active, a tap shows only the hud message and opens nothing; after
    // zoomControlTapped the same tap opens the panel.
    touches.tap(center);
    settle();
    EXPECT_EQ(hud(), "No function currently active");
    EXPECT_TRUE(screen->isSequenceViewControllerHidden());

    screen->zoomControlTapped();
    settle();
    touches.tap(center);
    settle();
    EXPECT_FALSE(screen->isSequenceViewControllerHidden());
}

TEST_F(RecorderPanels, TheAudioPanelFollowsTheScreensLife)
{
    // A panel attached during the splash starts when it ends, one attached later at once.
    ASSERT_TRUE(screen->splashController());
    attachPanels();
    EXPECT_FALSE(audio->started);
    ASSERT_TRUE(env.runUntil([&] { return !screen->splashController(); }, 10));
    EXPECT_TRUE(audio->started);
    auto late = std::make_shared<FakeAudioPanel>();
    screen->setAudioController(late);
    EXPECT_TRUE(late->started);
    // Puts the first fake back so the calls below land in audio's log.
    screen->setAudioController(audio);

    // Levels are polled only while the panel is on screen.
    screen->enteringBackground();
    screen->enteringForeground();
    screen->showAudioMeter(true, false, nullptr);
    screen->enteringBackground();
    screen->enteringForeground();
    screen->mainViewWillDisappear();
    EXPECT_EQ(audio->calls, (Calls { "stopPolling", "stopPolling", "startPolling", "stopMonitoring" }));
}

TEST_F(RecorderPanels, WhereAPanelSitsNeverDecidesWhetherItIsOpen)
{
    attachPanels();
    auto& s = screen;
    struct Case {
        const char* name;
        LayoutConstraint* constraint;
        double openConstant;
        std::function<bool()> hidden;
    };
    // Each case pairs a panel's placing constraint with its open constant and its hidden query.
    std::vector<Case> cases {
        { "control panel", s->controlPanelTopConstraint(), 0, [&] { return s->isControlPanelHidden(); } },
        { "memory-slot panel", s->memorySlotViewLeftConstraint(), 0,
            [&] { return s->isMemorySlotContainerViewHidden(); } },
        { "sequence panel", s->sequenceViewLeftConstraint(), 75, [&] { return s->isSequenceViewControllerHidden(); } },
        { "audio panel", s->audioControllerRightConstraint(), 0, [&] { return s->isAudioControllerHidden(); } },
    };
    // A closed panel moved to its open place by a layout change stays closed.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the closed panel to its open constant and checks it still reports hidden. It then
        // restores the constant, so later cases and checks start unchanged.
        double closed = c.constraint->constant();
        c.constraint->setConstant(c.openConstant);
        EXPECT_TRUE(c.hidden());
        c.constraint->setConstant(closed);
    }
    // panelState is kept apart from the constants, so the control panel is still Closed after
    // being moved.
    EXPECT_EQ(screen->panelState().controlPanel, PanelPosition::Closed);

    // An open sequence panel stays open, at its place, through a window resize.
    screen->focusControlTapped();
    screen->toggleSequenceTable();
    settle();
    window->setFrame(Rect(0, 0, 1000, 600));
    window->layoutIfNeeded();
    EXPECT_FALSE(screen->isSequenceViewControllerHidden());
    // Unlike the closed panel's width, the open panel's left constant stays at 75 through the
    // resize.
    EXPECT_EQ(screen->sequenceViewLeftConstraint()->constant(), 75);
    EXPECT_EQ(screen->panelState().sequencePanel, PanelPosition::Open);
}
