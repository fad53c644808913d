/*
 * Tests how the recorder picks its functions. Tapping a function's control makes its controller
 * current and puts its view into the function container. It also marks the controller selected,
 * flashes its name in the HUD and gives it to the memory-slot panel; tapping the same control
 * again closes it. The other tests cover the play button over the controllers' sequences, the
 * sliding control panel, and the selected-state look of segmented controls in the function and
 * sequence panels.
 */
#include "app/recorder/FunctionViewController.h"
#include "app/recorder/MemorySlotViewController.h"
#include "app/toolkit/AppearanceHelper.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/SegmentedControl.h"
#include "tests/app/recorder/RecorderFixture.h"

namespace {
using RecorderFunctions = RecorderFixture;
}

TEST_F(RecorderFunctions, ATapWhileTheContainerClosesIsKept)
{
    auto& controllers = screen->functionControllers();
    // The four controllers come in a fixed order: 0 exposure, 1 focus, 2 white balance and 3 zoom,
    // which the playback test uses as index 3.
    ASSERT_EQ(controllers.size(), 4u);
    auto exposure = controllers[0];
    auto focus = controllers[1];
    auto whiteBalance = controllers[2];
    auto* container = screen->functionContainerView();

    screen->focusControlTapped();
    EXPECT_EQ(screen->currentFunctionViewController(), focus);
    EXPECT_EQ(focus->view()->superview(), container);
    EXPECT_TRUE(focus->isSelected());
    // The HUD is checked 0.3 s after the tap, once the opening has run.
    env.advance(0.3);
    EXPECT_EQ(hud(), "FOCUS");
    EXPECT_FALSE(screen->isMemorySlotContainerViewHidden());
    EXPECT_EQ(screen->memorySlotViewController()->activeFunctionController(), focus);

    // Close, and pick exposure while the container is still sliding out.
    screen->focusControlTapped();
    // Closing clears the current controller but remembers focus as the previous one, while its
    // view is still sliding out.
    EXPECT_EQ(screen->currentFunctionViewController(), nullptr);
    EXPECT_EQ(screen->previousFunctionViewController(), focus);
    env.advance(0.1);
    // Exposure is tapped 0.1 s into the close. After 0.5 s it must be current, and focus must be
    // detached and deselected, so the late close does not win.
    screen->exposureControlTapped();
    env.advance(0.5);
    EXPECT_EQ(screen->currentFunctionViewController(), exposure);
    EXPECT_EQ(exposure->view()->superview(), container);
    EXPECT_EQ(focus->view()->superview(), nullptr);
    EXPECT_FALSE(focus->isSelected());
    EXPECT_TRUE(exposure->isSelected());
    EXPECT_EQ(hud(), "EXPOSURE");
    EXPECT_EQ(screen->memorySlotViewController()->activeFunctionController(), exposure);
    EXPECT_FALSE(screen->isMemorySlotContainerViewHidden());

    // Switching swaps at once and flashes the new name.
    screen->whiteBalanceControlTapped();
    EXPECT_EQ(whiteBalance->view()->superview(), container);
    EXPECT_EQ(exposure->view()->superview(), nullptr);
    EXPECT_EQ(hud(), "WHITE BALANCE");

    // Tapping the current function again closes it, and 0.5 s later the memory-slot container is
    // hidden as well.
    screen->whiteBalanceControlTapped();
    env.advance(0.5);
    EXPECT_EQ(whiteBalance->view()->superview(), nullptr);
    EXPECT_TRUE(screen->isMemorySlotContainerViewHidden());
}

TEST_F(RecorderFunctions, ThePlayButtonShowsWhileAnySequencePlays)
{
    auto* play = screen->playSequenceButton();
    // With no sequence anywhere the tap only shows a message: the button stays unselected and the
    // state stays 0.
    screen->playSequencdeControlTapped();
    EXPECT_EQ(hud(), "No automation ready to play");
    EXPECT_FALSE(play->isSelected());
    EXPECT_EQ(screen->sequencePlayingState(), 0u);

    // Zoom is set to 2 and given one wait step of 2 s, so there is a sequence to play.
    auto zoom = screen->functionControllers()[3];
    control->zoom = 2;
    zoom->configureView();
    zoom->addWaitSequence();
    zoom->sequenceStepsArray()[0]->setDuration(2);
    screen->playSequencdeControlTapped();
    EXPECT_TRUE(play->isSelected());
    EXPECT_EQ(screen->sequencePlayingState(), 8u);
    // One second into the 2 s step the button is still selected.
    env.advance(1);
    EXPECT_TRUE(play->isSelected());
    // runUntil gives up after 5 s and returns false, so ASSERT stops the test if playback never
    // ends.
    ASSERT_TRUE(env.runUntil([&] { return !play->isSelected(); }, 5));
    EXPECT_EQ(screen->sequencePlayingState(), 0u);

    // A tap while playing stops everything.
    screen->playSequencdeControlTapped();
    EXPECT_TRUE(play->isSelected());
    // The second tap comes right after the first, while the sequence is still playing, and it
    // stops playback at once.
    screen->playSequencdeControlTapped();
    EXPECT_FALSE(play->isSelected());
    EXPECT_TRUE(env.runUntil([&] { return !zoom->isPlayingSequence(); }, 5));
}

TEST_F(RecorderFunctions, TheControlPanelButtonSlidesThePanelInAndOut)
{
    EXPECT_TRUE(screen->isControlPanelHidden());
    screen->controlPanelButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    env.advance(0.3);
    EXPECT_FALSE(screen->isControlPanelHidden());
    EXPECT_TRUE(screen->controlPanelButton()->isSelected());
    // Shown, the panel's on-screen layer position settles at half the panel's height.
    EXPECT_DOUBLE_EQ(screen->controlPanel()->layer().presentationState().position.y, screen->controlPanel()->bounds().height() / 2);
    screen->toggleControlPanel();
    env.advance(0.3);
    EXPECT_TRUE(screen->isControlPanelHidden());
    EXPECT_FALSE(screen->controlPanelButton()->isSelected());
    // Hidden, the panel's frame ends at or above y 0, out of sight at the top.
    EXPECT_LE(screen->controlPanel()->frame().maxY(), 0);
}

TEST_F(RecorderFunctions, FunctionPanelsTakeTheFunctionLookAndTheSequencePanelItsOwn)
{
    Appearance::reset();
    AppearanceHelper::loadAppearance();
    auto attributes
        = [](SegmentedControl& control) { return control.titleTextAttributesForState(ControlStateSelected); };
    for (auto& controller : screen->functionControllers()) {
        SCOPED_TRACE(controller->className());
        // Each controller is made current in turn, and after 0.3 s its mode control's selected
        // titles must be red, regular condensed 13.
        screen->setCurrentFunctionViewController(controller);
        env.advance(0.3);
        auto selected = attributes(*controller->functionModeControl());
        ASSERT_TRUE(selected.has_value());
        EXPECT_EQ(selected->foregroundColor, AppearanceHelper::redTextColor());
        EXPECT_EQ(selected->font, AppearanceHelper::regularCondFontOfSize(13));
    }
    // A segmented control of the sequence panel, inside the same recorder, keeps the sequence look.
    auto control = SegmentedControl::create({ "A", "B" });
    // A new control added to the sequence view picks up that view's rules, so its selected titles
    // are orange.
    std::dynamic_pointer_cast<ViewController>(screen->sequenceViewController())->view()->addSubview(control);
    auto selected = attributes(*control);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->foregroundColor, AppearanceHelper::orangeTextColor());
    Appearance::reset();
}
