/*
 * Exercises the exposure, focus, white balance and zoom function controllers against the simulated
 * camera control of ControllerFixture. Each test drives a controller through its public actions
 * (slider drags, segment changes, memory-slot store and recall, sequence steps and play) and then
 * checks device values, view state and logged analytics events. Changes on the device side arrive
 * through control->announce, which the controllers observe. Timed ramps also run on the run loop,
 * so env.runUntilIdle, env.advance or env.runUntil has to run before an assertion depends on
 * either.
 */
#include "app/recorder/ExposureFunctionViewController.h"
#include "app/recorder/FocusFunctionViewController.h"
#include "app/recorder/WhiteBalanceFunctionViewController.h"
#include "app/recorder/ZoomFunctionViewController.h"
#include "tests/app/recorder/ControllerFixture.h"

#include <algorithm>
#include <cstdio>

namespace {

// Adds slider helpers to the shared controller fixture.
struct FunctionControllers : ControllerFixture {
    // Moves a slider as a finger would: value, then its action.
    static void drag(Slider& slider, double value)
    {
        slider.setValue(value);
        // The action is sent after setValue, so the controller reads the new value when it handles
        // it.
        slider.sendActionsForControlEvents(ControlEventValueChanged);
    }
    // The memory marks of a slot shown beside the slider.
    static size_t shownMarkers(FunctionViewController& controller, const std::string& key, const Slider& slider)
    {
        // Looks at every sibling of the slider and adds one for each sibling that is the view
        // registered for one of the slot's markers. A slot with no markers loops over an empty
        // vector and yields 0.
        size_t count = 0;
        for (auto& view : slider.superview()->subviews())
            for (auto& marker : controller.memorySlotMarkers().count(key) ? controller.memorySlotMarkers().at(key)
                                                                          : std::vector<std::shared_ptr<MemoryMarker>> {})
                count += view == controller.markerViews().viewForMarker(marker);
        return count;
    }
};

}

TEST_F(FunctionControllers, MemorySlotsStoreRecallAndDelete)
{
    control->lens = 0.3f;
    control->focus = 0;
    auto focus = make<FocusFunctionViewController>();
    auto& slider = *focus->lensPositionSlider();
    // The slider starts at the device lens, which is the baseline that slot 1 stores.
    ASSERT_FLOAT_EQ(slider.value(), 0.3f);

    // Storing into an empty slot returns true and puts one marker and its view beside the slider.
    EXPECT_TRUE(focus->setOrRecallValuesForMemorySlotAtIndex(1));
    EXPECT_TRUE(focus->isMemorySlotFullAtIndex(1));
    ASSERT_EQ(focus->memorySlotMarkers().at("1").size(), 1u);
    EXPECT_EQ(shownMarkers(*focus, "1", slider), 1u);
    // Kept so the test can check later that deleting the slot detaches this view.
    auto markerView = focus->markerViews().viewForMarker(focus->memorySlotMarkers().at("1")[0]);
    // The same values again: nothing happens.
    EXPECT_FALSE(focus->setOrRecallValuesForMemorySlotAtIndex(1));

    drag(slider, 0.6);
    EXPECT_FLOAT_EQ(control->lens, 0.6f);
    // With the slider now at 0.6, the call recalls instead of storing and returns false. Device
    // lens, focus mode and slider all return to the stored 0.3 and 0.
    EXPECT_FALSE(focus->setOrRecallValuesForMemorySlotAtIndex(1));
    EXPECT_FLOAT_EQ(control->lens, 0.3f);
    EXPECT_EQ(control->focus, 0);
    EXPECT_FLOAT_EQ(slider.value(), 0.3f);

    focus->removeValuesForMemorySlotAtIndex(1);
    focus->removeValuesForMemorySlotAtIndex(2); // empty: no event
    EXPECT_FALSE(focus->isMemorySlotFullAtIndex(1));
    EXPECT_EQ(markerView->superview(), nullptr);

    // Exactly three events are expected: the repeated call at 0.3 and the delete of the empty slot
    // 2 log nothing.
    EXPECT_EQ(memoryEventTypes(), (std::vector<std::string> { "memory store", "memory recall", "memory delete" }));
    // Entry 1 is the recall. Its memory_duration is "0" because no slot duration was set yet.
    auto recall = events("function_memory")[1];
    EXPECT_EQ(recall["v2.memory_slot"], "1");
    EXPECT_EQ(recall["v2.function_name"], "Focus");
    EXPECT_EQ(recall["v2.memory_duration"], "0");
    EXPECT_EQ(recall["v2.is_recording"], "no");
}

TEST_F(FunctionControllers, TimedRecallRunsOnTheQueueAndAPlayAskedMeanwhileQueuesBehindIt)
{
    control->lens = 0.2f;
    auto focus = make<FocusFunctionViewController>();
    focus->setOrRecallValuesForMemorySlotAtIndex(1);
    drag(*focus->lensPositionSlider(), 0.7);
    focus->addSequenceStepForCurrentValues();
    focus->sequenceStepsArray()[0]->setDuration(1);
    // Slot 1 holds lens 0.2 and the single step holds 0.7 for one second. The three-second slot
    // duration turns the next recall into a timed ramp.
    focus->setMemorySlotDuration(3);

    double start = Clock::toSeconds(Clock::current().now());
    // The lens is at 0.7 here, so this recall ramps back toward 0.2 over three seconds.
    focus->setOrRecallValuesForMemorySlotAtIndex(1);
    env.advance(1.5);
    // At 1.5 s into the ramp from 0.7 to 0.2, the lens lies strictly between 0.3 and 0.6, and the
    // ramp counts as a playing sequence.
    EXPECT_GT(control->lens, 0.3f);
    EXPECT_LT(control->lens, 0.6f);
    EXPECT_TRUE(focus->isPlayingSequence());

    int completions = 0;
    // The play is requested while the recall ramp is still running. It waits behind the ramp, and
    // its completion fires after both have run.
    focus->playSequenceWithCompletion([&] { ++completions; });
    ASSERT_TRUE(env.runUntil([&] { return completions > 0; }, 10));
    // The recall's three seconds, then the one-second step back to 0.7; on
    // the virtual clock applying values takes no time, so each update comes
    // after its 0.0172 s sleep.
    EXPECT_NEAR(Clock::toSeconds(Clock::current().now()) - start, 4 * 50 * 0.0172, 0.05);
    EXPECT_FLOAT_EQ(control->lens, 0.7f);
    // Two extra seconds show that the completion does not fire a second time.
    env.advance(2);
    EXPECT_EQ(completions, 1);
}

TEST_F(FunctionControllers, EachPlayCallsItsOwnCompletionExactlyOnce)
{
    auto focus = make<FocusFunctionViewController>();
    // The button sits inside a parent view so the controller has a control button it can hide
    // while playing.
    auto button = Button::create(ButtonType::Custom, { 0, 0, 44, 44 });
    auto screen = View::create({ 0, 0, 400, 300 });
    screen->addSubview(button);
    focus->configureWithControlButton(button);

    // Playing with the sequence switched off or empty completes at once.
    int completions = 0;
    focus->playSequenceWithCompletion([&] { ++completions; });
    EXPECT_EQ(completions, 1);

    // Steps added during a play do not keep it from ending.
    focus->addSequenceStepForCurrentValues();
    focus->sequenceStepsArray()[0]->setDuration(1);
    completions = 0;
    int second = 0;
    focus->playSequenceWithCompletion([&] { ++completions; });
    // The second request is ignored, so its counter must remain 0.
    focus->playSequenceWithCompletion([&] { ++second; }); // ignored while playing
    env.advance(0.5);
    // The control button is hidden while a sequence plays.
    EXPECT_TRUE(button->isHidden());
    // A wait appended in the middle of the play.
    focus->addWaitSequence();
    ASSERT_TRUE(env.runUntil([&] { return completions > 0; }, 10));
    env.runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(second, 0);
    EXPECT_FALSE(button->isHidden());
    // Once the play ends, the sequence timer view is removed and the button is shown again.
    EXPECT_EQ(focus->sequenceTimer()->superview(), nullptr);

    // A timed recall afterwards calls no completion of an earlier play.
    focus->setOrRecallValuesForMemorySlotAtIndex(1);
    drag(*focus->lensPositionSlider(), 0.9);
    focus->setMemorySlotDuration(1);
    focus->setOrRecallValuesForMemorySlotAtIndex(1);
    env.advance(3);
    // The timed recall ends within three seconds and leaves the count of 1 from the earlier play
    // unchanged.
    EXPECT_EQ(completions, 1);

    // Stopping ends the play: the timer goes and the completion runs once.
    focus->sequenceStepsArray()[1]->setDuration(10);
    completions = 0;
    focus->playSequenceWithCompletion([&] { ++completions; });
    env.advance(1.5);
    focus->stopSequence();
    ASSERT_TRUE(env.runUntil([&] { return completions > 0; }, 5));
    env.advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(focus->isPlayingSequence());
    // Two plays are logged, and the first of them had one step; the immediate empty play and the
    // ignored request add no event.
    EXPECT_EQ(events("play_sequence").size(), 2u);
    EXPECT_EQ(events("play_sequence")[0]["v2.steps_count"], "1");
}

TEST_F(FunctionControllers, StepsAreNumberedAndDurationsKeptSane)
{
    auto zoom = make<ZoomFunctionViewController>();
    zoom->addSequenceStepForCurrentValues();
    zoom->addWaitSequence();
    ASSERT_EQ(zoom->sequenceStepsArray().size(), 2u);
    EXPECT_EQ(zoom->sequenceStepsArray()[0]->sequenceStepType(), SequenceStepType::Zoom);
    // The wait step is numbered 2 from the start. Removing step 0 renumbers it to 1.
    EXPECT_EQ(zoom->sequenceStepsArray()[1]->stepNumber(), 2u);
    zoom->removeSequenceStepAtIndex(0);
    EXPECT_EQ(zoom->sequenceStepsArray()[0]->sequenceStepType(), SequenceStepType::Wait);
    EXPECT_EQ(zoom->sequenceStepsArray()[0]->stepNumber(), 1u);

    zoom->setMemorySlotDuration(4);
    // Negative and NaN durations are ignored, so the earlier 4 stays.
    zoom->setMemorySlotDuration(-1);
    zoom->setMemorySlotDuration(std::nan(""));
    EXPECT_EQ(zoom->memorySlotDuration(), 4);
    zoom->setOrRecallValuesForMemorySlotAtIndex(3);
    // resetMemorySlots empties the slots and also sets the slot duration back to 0.
    zoom->resetMemorySlots();
    EXPECT_EQ(zoom->memorySlotDuration(), 0);
    EXPECT_FALSE(zoom->isMemorySlotFullAtIndex(3));
}

TEST_F(FunctionControllers, AFormatChangeClearsSlotsAndStepsOfEveryFunction)
{
    auto exposure = make<ExposureFunctionViewController>();
    auto focus = make<FocusFunctionViewController>();
    auto whiteBalance = make<WhiteBalanceFunctionViewController>();
    auto zoom = make<ZoomFunctionViewController>();
    std::vector<std::shared_ptr<FunctionViewController>> all { exposure, focus, whiteBalance, zoom };
    for (auto& controller : all) {
        controller->setOrRecallValuesForMemorySlotAtIndex(1);
        controller->addWaitSequence();
    }
    // Configured again (a new session): still one observation per key.
    focus->configure();
    EXPECT_EQ(control->observerCount("activeFormat"), 4u);
    EXPECT_EQ(control->observerCount("lensPosition"), 1u);
    control->announce("activeFormat", false); // the same format again
    env.runUntilIdle();
    // Slots survive an announcement that does not change the format.
    for (auto& controller : all)
        EXPECT_TRUE(controller->isMemorySlotFullAtIndex(1));
    // The new format comes with a lower ISO maximum, which the exposure slider range must adopt.
    control->isoMax = 800;
    control->announce("activeFormat", true);
    env.runUntilIdle();
    for (auto& controller : all) {
        EXPECT_FALSE(controller->isMemorySlotFullAtIndex(1)) << controller->identifier();
        EXPECT_TRUE(controller->sequenceStepsArray().empty());
    }
    EXPECT_EQ(exposure->ISOSlider()->maximumValue(), 800);
}

TEST_F(FunctionControllers, TapStepsFollowEachFunctionsTable)
{
    auto exposure = make<ExposureFunctionViewController>();
    auto focus = make<FocusFunctionViewController>();
    auto whiteBalance = make<WhiteBalanceFunctionViewController>();
    control->maxZoom = 16;
    auto zoom = make<ZoomFunctionViewController>();
    // from is set on the slider, up chooses the direction, and to is the value expected after one
    // tap.
    struct Case {
        std::shared_ptr<FunctionViewController> controller;
        std::shared_ptr<Slider> slider;
        double from;
        bool up;
        double to;
    };
    // Each function keeps its own step table. For example, bias goes from 0.3 to 0.5 and from 0.5
    // to 1.0, lens moves by 0.01 and stays at 1.0 at the top, and zoom moves by 0.1. Temperature
    // 5432 goes to 5440 upward and 5430 downward, while 5440 and 5439.5 both go to 5450.
    const Case cases[] = {
        { exposure, exposure->exposureTargetBiasSlider(), 0.3, true, 0.5 },
        { exposure, exposure->exposureTargetBiasSlider(), 0.5, true, 1.0 },
        { exposure, exposure->exposureTargetBiasSlider(), -0.5, false, -1.0 },
        { exposure, exposure->exposureTargetBiasSlider(), -0.2, false, -0.5 },
        { exposure, exposure->exposureDurationSlider(), 0.5, true, 0.502 },
        { exposure, exposure->ISOSlider(), 100, false, 99 },
        { focus, focus->lensPositionSlider(), 0.5, true, 0.51 },
        { focus, focus->lensPositionSlider(), 1.0, true, 1.0 },
        { whiteBalance, whiteBalance->temperatureSlider(), 5432, true, 5440 },
        { whiteBalance, whiteBalance->temperatureSlider(), 5432, false, 5430 },
        { whiteBalance, whiteBalance->temperatureSlider(), 5440, true, 5450 },
        { whiteBalance, whiteBalance->temperatureSlider(), 5439.5, true, 5450 },
        { whiteBalance, whiteBalance->tintSlider(), 3, false, 2 },
        { zoom, zoom->zoomFactorSlider(), 2.0, true, 2.1 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.controller->identifier() + " from " + std::to_string(c.from));
        c.slider->setValue(c.from);
        // Only the slider value is set before the tap. Any device change happens through the
        // slider's action, which the tap triggers.
        c.controller->sliderTappedToIncrease(*c.slider, c.up);
        EXPECT_NEAR(c.slider->value(), c.to, 1e-4);
    }
    // The device follows through the slider's own action.
    EXPECT_NEAR(control->zoom, 2.1, 1e-4);
    EXPECT_NEAR(control->lens, 1.0, 1e-6);
}

TEST_F(FunctionControllers, ModeWordsAndControlButtonTexts)
{
    auto exposure = make<ExposureFunctionViewController>();
    auto focus = make<FocusFunctionViewController>();
    auto whiteBalance = make<WhiteBalanceFunctionViewController>();
    auto zoom = make<ZoomFunctionViewController>();
    struct Case {
        std::shared_ptr<FunctionViewController> controller;
        std::vector<std::string> words; // segments 0, 1, 2, none
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { exposure, { "auto", "lock", "manual", "unknown" }, { "", "EL", "ME", "" } },
        { focus, { "auto", "manual", "unknown", "unknown" }, { "", "MF", "", "" } },
        { whiteBalance, { "auto", "manual", "unknown", "unknown" }, { "", "MWB", "MWB", "" } },
        { zoom, { "lossy", "lossless", "unknown", "unknown" }, { "", "", "", "" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.controller->identifier());
        auto& modeControl = *c.controller->functionModeControl();
        // NoSegment is tried for every control. A numeric segment that a control does not have is
        // skipped, so its entry in words and titles is never used.
        const int segments[] = { 0, 1, 2, SegmentedControl::NoSegment };
        for (int i = 0; i < 4; ++i) {
            if (segments[i] != SegmentedControl::NoSegment && segments[i] >= static_cast<int>(modeControl.numberOfSegments()))
                continue;
            modeControl.setSelectedSegmentIndex(segments[i]);
            EXPECT_EQ(c.controller->currentModeForAnalytics(), c.words[i]);
            // A missing title (nullopt) is compared as empty text.
            EXPECT_EQ(c.controller->controlButtonTitleForMode(segments[i]).value_or(""), c.titles[i]);
        }
    }
    // Zoom has no device modes: configuring enables its button.
    auto zoomButton = Button::create(ButtonType::Custom, { 0, 0, 44, 44 });
    zoomButton->setEnabled(false);
    zoom->configureWithControlButton(zoomButton);
    // Disabled again after configureWithControlButton, so the check sees that configure alone
    // enables the button.
    zoomButton->setEnabled(false);
    zoom->configure();
    EXPECT_TRUE(zoomButton->isEnabled());
    // A maximum zoom of 1 leaves no zoom range, and the analytics word becomes "disabled".
    control->maxZoom = 1;
    zoom->configureView();
    EXPECT_EQ(zoom->currentModeForAnalytics(), "disabled");

    auto button = Button::create(ButtonType::Custom, { 0, 0, 44, 44 });
    focus->configureWithControlButton(button);
    focus->functionModeControl()->setSelectedSegmentIndex(1);
    focus->updateControlButtonTitle();
    EXPECT_EQ(focus->controlButtonModeLabel()->text(), "MF");
    // The sequence label appears only when steps exist and the sequence is not disabled.
    EXPECT_TRUE(focus->controlButtonSequenceLabel()->isHidden());
    focus->addWaitSequence();
    EXPECT_FALSE(focus->controlButtonSequenceLabel()->isHidden());
    focus->setSequenceDisabled(true);
    EXPECT_TRUE(focus->controlButtonSequenceLabel()->isHidden());
    // Disabling the whole function hides the mode label and disables the button.
    focus->setDisabled(true);
    EXPECT_TRUE(focus->controlButtonModeLabel()->isHidden());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(FunctionControllers, ExposureFrameMultiplesAt24And30FramesPerSecond)
{
    struct Case {
        double frameRate;
        long denominator;
        std::optional<long> multiple;
    };
    // At 24 fps, 1/42 to 1/54 give multiple 2 and 1/125 gives 5, while 1/41, 1/60, 1/20 and 1/150
    // give none. At 30 fps, 1/30 to 1/37 give 1 and 1/53 to 1/67 give 2. Frame rates of 0.5 and 0
    // give nothing.
    const Case cases[] = {
        { 24, 50, 2 }, { 24, 42, 2 }, { 24, 54, 2 }, { 24, 41, std::nullopt }, { 24, 60, std::nullopt },
        { 24, 20, std::nullopt }, { 24, 125, 5 }, { 24, 150, std::nullopt }, { 24, 24, 1 },
        { 30, 29, std::nullopt }, { 30, 30, 1 }, { 30, 37, 1 }, { 30, 38, std::nullopt }, { 30, 53, 2 }, { 30, 67, 2 },
        { 30, 52, std::nullopt }, { 0.5, 50, std::nullopt }, { 0, 50, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameRate) + " fps, 1/" + std::to_string(c.denominator));
        // A shutter whose reciprocal truncates to the denominator.
        double seconds = 1 / (c.denominator + 0.5);
        EXPECT_EQ(ExposureFunctionViewController::frameMultipleForExposureDuration(seconds, c.frameRate), c.multiple);
    }
    // A zero duration yields no multiple.
    EXPECT_EQ(ExposureFunctionViewController::frameMultipleForExposureDuration(0, 24), std::nullopt);

    // Releasing on the 1/48 pop-up sets exactly the position of 1/48 s.
    auto exposure = make<ExposureFunctionViewController>();
    auto& slider = *exposure->exposureDurationSlider();
    // This is the slider position of a 1/50 shutter. Tag 2 and the text "1/48" are consistent with
    // multiple 2 at 24 fps.
    float at50 = control->exposureSliderValueFromExposureDuration(1.0 / 50.5);
    auto view = exposure->viewForPopUpSlider(slider, at50);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->tag(), 2);
    EXPECT_EQ(exposure->popUpView()->text(), "1/48");
    // Releasing on the pop-up snaps the slider to 1/48 s, not to the 1/50 that was dragged.
    EXPECT_EQ(exposure->popUpSlider(slider, *view), control->exposureSliderValueFromExposureDuration(1.0 / 48));
    // 1/60 has no multiple at 24 fps, so no pop-up view is returned.
    EXPECT_FALSE(exposure->viewForPopUpSlider(slider, control->exposureSliderValueFromExposureDuration(1.0 / 60.5)));
    control->frameRate = 0.5;
    // At 0.5 fps even 1/50 gets no pop-up.
    EXPECT_FALSE(exposure->viewForPopUpSlider(slider, at50));
}

TEST_F(FunctionControllers, ExposureModesShowInThePanelAndRecallsGoCustom)
{
    // Device exposure modes show as segments: mode 2 as segment 0, mode 0 as segment 1 and mode 3
    // as segment 2. In segment 0 the ISO and duration labels are dimmed to 0.3 and the ISO slider
    // is selected.
    control->exposure = 2;
    auto exposure = make<ExposureFunctionViewController>();
    EXPECT_EQ(exposure->functionModeControl()->selectedSegmentIndex(), 0);
    EXPECT_DOUBLE_EQ(exposure->ISOValueLabel()->alpha(), 0.3);
    EXPECT_DOUBLE_EQ(exposure->exposureDurationLabel()->alpha(), 0.3);
    EXPECT_TRUE(exposure->ISOSlider()->isSelected());
    // The views that belong to Auto and Lock are on the panel and shown.
    auto basicShown = [&] {
        auto& views = exposure->basicExposureHUDViews();
        EXPECT_FALSE(views.empty());
        return !views.empty() && std::all_of(views.begin(), views.end(), [&](auto& view) {
            return view->isDescendantOf(exposure->view().get()) && !view->isHidden();
        });
    };
    EXPECT_TRUE(basicShown());
    control->exposure = 0;
    control->announce("exposureMode");
    env.runUntilIdle();
    EXPECT_EQ(exposure->functionModeControl()->selectedSegmentIndex(), 1);
    EXPECT_TRUE(basicShown());

    exposure->setOrRecallValuesForMemorySlotAtIndex(1);
    drag(*exposure->ISOSlider(), 400);
    control->exposure = 2;
    // Slot 1 stored ISO 100. After the drag to 400 and the switch to mode 2, the recall sets mode
    // 3 and ISO 100.
    exposure->setOrRecallValuesForMemorySlotAtIndex(1);
    EXPECT_EQ(control->exposure, 3);
    EXPECT_EQ(control->iso, 100);
    control->announce("exposureMode");
    env.runUntilIdle();
    EXPECT_EQ(exposure->functionModeControl()->selectedSegmentIndex(), 2);
    EXPECT_DOUBLE_EQ(exposure->ISOValueLabel()->alpha(), 1.0);
    EXPECT_FALSE(exposure->ISOSlider()->isSelected());
    EXPECT_FALSE(basicShown()) << "hidden in Man";

    drag(*exposure->exposureTargetBiasSlider(), 1.5);
    // resetToAuto clears the bias to 0 and sets the device back to mode 2.
    exposure->resetToAuto();
    EXPECT_EQ(control->bias, 0);
    EXPECT_EQ(control->exposure, 2);

    // A refused mode change shows the device's actual mode again.
    control->refuseChanges = true;
    control->exposure = 0;
    exposure->functionModeControl()->setSelectedSegmentIndex(2);
    exposure->functionModeControl()->sendActionsForControlEvents(ControlEventValueChanged);
    EXPECT_EQ(exposure->functionModeControl()->selectedSegmentIndex(), 1);
}

TEST_F(FunctionControllers, WhiteBalancePresetsGrayWorldAndGainReports)
{
    struct Case {
        float temperature;
        int preset; // 0: none
    };
    // Temperatures near 3200, 4500, 8000 and 5500 snap to that preset, while 3450 and 5250 get no
    // preset.
    const Case cases[] = { { 3350, 3200 }, { 3450, 0 }, { 4700, 4500 }, { 5250, 0 }, { 7800, 8000 }, { 5500, 5500 } };
    auto whiteBalance = make<WhiteBalanceFunctionViewController>();
    auto& slider = *whiteBalance->temperatureSlider();
    for (auto& c : cases) {
        SCOPED_TRACE(c.temperature);
        auto view = whiteBalance->viewForPopUpSlider(slider, c.temperature);
        EXPECT_EQ(view != nullptr, c.preset != 0);
        // No picture or value of an earlier preset lingers.
        EXPECT_EQ(whiteBalance->popUpView()->tag(), c.preset);
        EXPECT_EQ(whiteBalance->popUpView()->image() != nullptr, c.preset != 0);
        if (view)
            EXPECT_EQ(whiteBalance->popUpSlider(slider, *view), static_cast<float>(c.preset));
    }

    whiteBalance->functionModeControl()->setSelectedSegmentIndex(2);
    whiteBalance->functionModeControl()->sendActionsForControlEvents(ControlEventValueChanged);
    // Segment 2 acts once: the device ends in mode 0 showing temperature 4321, and the control
    // returns to segment 1.
    EXPECT_EQ(control->whiteBalance, 0);
    EXPECT_FLOAT_EQ(whiteBalance->temperatureSlider()->value(), 4321);
    EXPECT_EQ(whiteBalance->temperatureValueLabel()->text(), "4321");
    EXPECT_EQ(whiteBalance->functionModeControl()->selectedSegmentIndex(), 1);

    // While the tint slider is dragged only the temperature slider follows.
    auto touches = show(*whiteBalance);
    // New device gains arrive while the finger holds the tint slider.
    control->gains = { 6000, 20 };
    whiteBalance->tintSlider()->setValue(-40);
    touches.down(1, thumbCenter(*whiteBalance->tintSlider()));
    env.runUntilIdle();
    ASSERT_TRUE(whiteBalance->tintSlider()->isTracking());
    control->announce("deviceWhiteBalanceGains");
    env.runUntilIdle();
    EXPECT_EQ(whiteBalance->tintValueLabel()->text(), "20");
    EXPECT_FLOAT_EQ(whiteBalance->temperatureSlider()->value(), 6000);
    // The tint label shows the device's 20, but the held tint slider keeps -40 while temperature
    // follows to 6000.
    EXPECT_FLOAT_EQ(whiteBalance->tintSlider()->value(), -40);
}

TEST_F(FunctionControllers, ZoomRangesLossyAndLossless)
{
    control->maxZoom = 16;
    control->maxLosslessZoom = 2.5;
    auto zoom = make<ZoomFunctionViewController>();
    auto& slider = *zoom->zoomFactorSlider();
    // With a device maximum of 16, the slider maximum is 15.
    EXPECT_EQ(slider.maximumValue(), 15);
    drag(slider, 6);
    zoom->setOrRecallValuesForMemorySlotAtIndex(1);
    zoom->addWaitSequence();

    auto& modeControl = *zoom->functionModeControl();
    modeControl.setSelectedSegmentIndex(0);
    // Selecting segment 0 keeps slot 1.
    modeControl.sendActionsForControlEvents(ControlEventValueChanged);
    EXPECT_TRUE(zoom->isMemorySlotFullAtIndex(1));

    modeControl.setSelectedSegmentIndex(1);
    modeControl.sendActionsForControlEvents(ControlEventValueChanged);
    // Switching to lossless narrows the range to 2.5, pulls the device zoom down from 6 to 2.5 and
    // clears slots and steps.
    EXPECT_EQ(slider.maximumValue(), 2.5);
    EXPECT_DOUBLE_EQ(control->zoom, 2.5);
    EXPECT_FALSE(zoom->isMemorySlotFullAtIndex(1));
    EXPECT_TRUE(zoom->sequenceStepsArray().empty());

    // The panel follows the device's zoom, also during a ramp.
    control->zoom = 1.7;
    control->announce("videoZoomFactor");
    env.runUntilIdle();
    EXPECT_FLOAT_EQ(slider.value(), 1.7f);
    // The label shows one decimal followed by "x".
    EXPECT_EQ(zoom->zoomValueLabel()->text(), "1.7x");
}

TEST_F(FunctionControllers, SlidersFollowTheDeviceButNotADragOrARunningSequence)
{
    control->focus = 2;
    auto focus = make<FocusFunctionViewController>();
    auto& slider = *focus->lensPositionSlider();
    // In focus mode 2 the lens slider starts selected.
    EXPECT_TRUE(slider.isSelected());
    control->lens = 0.8f;
    control->announce("lensPosition");
    env.runUntilIdle();
    EXPECT_FLOAT_EQ(slider.value(), 0.8f);

    auto touches = show(*focus);
    touches.down(1, thumbCenter(slider));
    env.runUntilIdle();
    EXPECT_TRUE(focus->isTracking());
    // While the thumb is held, the value label grows from 10 to 15 points.
    EXPECT_EQ(focus->lensPositionValueLabel()->font().pointSize, 15);
    control->lens = 0.1f;
    control->announce("lensPosition");
    env.runUntilIdle();
    // The held slider ignores the device update, yet the label still shows the device's 0.10.
    EXPECT_FLOAT_EQ(slider.value(), 0.8f);
    EXPECT_EQ(focus->lensPositionValueLabel()->text(), "0.10");
    touches.up(1, thumbCenter(slider));
    env.runUntilIdle();
    EXPECT_FALSE(focus->isTracking());
    EXPECT_EQ(focus->lensPositionValueLabel()->font().pointSize, 10);
}
