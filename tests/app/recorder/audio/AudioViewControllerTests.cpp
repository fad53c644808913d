/*
 * Tests the audio panel controller on top of AudioPanelFixture, which supplies the panel, a fake
 * audio backend and session, a recording owner, an output stub, a window and a controllable
 * environment. Each test changes the route by plugging or unplugging fake devices, or drives a
 * control the way a user would, then runs the environment until idle and checks labels, image
 * names, enabled states and session values. Several tests use breadcrumbs the panel logs to
 * confirm that a rejected or skipped action was noticed. QueueGate holds the panel's audio queue
 * so that the route can change between a tap and the work that tap schedules.
 */
#include "app/recorder/audio/InputRouteViewController.h"
#include "platform/audio/ui/VolumeSettingsAlert.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchInjector.h"
#include "platform/ui/ViewLookup.h"
#include "tests/app/recorder/audio/AudioPanelFixture.h"

#include <condition_variable>
#include <functional>

namespace {

using PanelTest = AudioPanelFixture;

// Matches any substring of any recent breadcrumb, so a test can look for the key part of a longer
// logged line; returns false when there are no breadcrumbs.
bool breadcrumbContains(const std::string& text)
{
    for (auto& line : Breadcrumbs::recent()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// The panel keeps a fixed set of buttons and hides the ones it does not need, so the count of
// visible buttons is the number actually offered.
std::size_t shownButtons(const std::vector<std::shared_ptr<Button>>& buttons)
{
    return std::count_if(buttons.begin(), buttons.end(), [](auto& b) { return !b->isHidden(); });
}

TEST_F(PanelTest, InputButtonsAndCountFollowTheRoute)
{
    // The cases run in order and each builds on the route the previous one left: built-in alone,
    // then a headset, then a USB interface, then a line in with the built-in made preferred.
    struct Case {
        const char* name;
        std::function<void()> route;
        const char* count;
        bool externalEnabled;
        bool deviceSelected;
        const char* externalImage;
    };
    // The count label stays empty with zero or one external input and reads current/total once
    // there are two or more, as in "2/2".
    std::vector<Case> cases {
        { "built-in only", [] {}, "", false, true, "noExternalMic" },
        { "one headset", [&] { plug(Device::wiredHeadset()); }, "", true, false, "headsetMicSelected" },
        { "second of two current", [&] { plug(Device::usbAudioInterface()); }, "2/2", true, false, "usbMicSelected" },
        { "built-in preferred among three", [&] {
             plug(Device::lineIn());
             // The first available input is the built-in microphone in this fixture, so preferring
             // it moves the current input off the external ones.
             ASSERT_FALSE(session->setPreferredInput(session->availableInputs().front()).isError());
             // Lets the route-change notification reach the panel before the expectations read it.
             env.runUntilIdle();
         },
            "1/3", true, true, "headsetMic" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.route();
        EXPECT_EQ(panel->externalInputCountLabel()->text(), c.count);
        EXPECT_EQ(panel->externalInputButton()->isEnabled(), c.externalEnabled);
        EXPECT_EQ(panel->deviceInputButton()->isSelected(), c.deviceSelected);
        EXPECT_EQ(panel->externalInputImageName(), c.externalImage);
    }
}

// With the built-in microphone the gain is settable, so the slider is live and writes to the
// session; the USB interface switches the panel to Auto, disables the slider and parks it at 0.76.
TEST_F(PanelTest, GainIsManualWhereSettableElseAutoAt076)
{
    EXPECT_EQ(panel->inputGainModeLabel()->text(), "Manual");
    EXPECT_TRUE(panel->gainSlider()->isEnabled());
    panel->gainSlider()->setValue(0.3);
    // setValue alone fires no action; sending the value-changed event is what makes the panel push
    // the value to the session.
    panel->gainSlider()->sendActionsForControlEvents(ControlEventValueChanged);
    EXPECT_FLOAT_EQ(session->inputGain(), 0.3f);
    EXPECT_EQ(panel->inputNameLabel()->text(), "Built-In Microphone Bottom");

    plug(Device::usbAudioInterface());
    EXPECT_EQ(panel->inputGainModeLabel()->text(), "Auto");
    EXPECT_FALSE(panel->gainSlider()->isEnabled());
    EXPECT_FLOAT_EQ(float(panel->gainSlider()->value()), 0.76f);
    // No sources: the options button is off and the gain area shows.
    EXPECT_FALSE(panel->inputOptionsButton()->isEnabled());
    // With no sources to choose, the options container is hidden and the gain container is what
    // the user sees.
    EXPECT_TRUE(panel->inputOptionsContainer()->isHidden());
    EXPECT_FALSE(panel->gainControlContainer()->isHidden());
}

TEST_F(PanelTest, VolumePictureStepsAtStrictBounds)
{
    // Values sit on both sides of each step, so 0.1 still shows level 1 while 0.11 shows level 2,
    // and 0.79 shows level 5 while 0.8 shows level 6.
    std::vector<std::pair<float, const char*>> cases { { 0, "volumeLevel1" }, { 0.1f, "volumeLevel1" },
        { 0.11f, "volumeLevel2" }, { 0.2f, "volumeLevel3" }, { 0.4f, "volumeLevel4" }, { 0.79f, "volumeLevel5" },
        { 0.8f, "volumeLevel6" }, { 1, "volumeLevel6" } };
    for (auto [volume, picture] : cases) {
        // The volume is set through the session, and the run until idle lets the panel receive the
        // change; the streamed volume names the failing case.
        ASSERT_FALSE(session->setOutputVolume(volume).isError());
        env.runUntilIdle();
        EXPECT_EQ(panel->volumeImageName(), picture) << volume;
    }
}

TEST_F(PanelTest, BuiltInMicrophoneFollowsTheCamera)
{
    struct Case {
        CaptureDevicePosition position;
        const char* source;
        AudioSessionPolarPattern pattern;
    };
    // The port lists Bottom, Front, Back: the front camera takes the first of front or back.
    for (auto c : { Case { CaptureDevicePosition::Back, "Back", AudioSessionPolarPattern::Subcardioid },
             Case { CaptureDevicePosition::Front, "Front", AudioSessionPolarPattern::Subcardioid },
             Case { CaptureDevicePosition::Unspecified, "Back", AudioSessionPolarPattern::Subcardioid } }) {
        // The built-in source follows the camera: Back picks Back, Front picks Front, and
        // Unspecified falls back to Back, each with the subcardioid pattern.
        panel->setupInternalInputForCameraPosition(c.position);
        env.runUntilIdle();
        EXPECT_EQ(sourceName(), c.source);
        EXPECT_EQ(session->inputDataSource()->selectedPolarPattern(), c.pattern);
        // The third polar button must be the selected one after each switch, so the buttons track
        // the session rather than the last tap.
        EXPECT_TRUE(panel->polarButtons()[2]->isSelected()) << "the panel shows the new pattern";
    }
    // A source with only the omnidirectional pattern keeps it.
    auto bottom = session->availableInputs().front().dataSources().front();
    // The static helper is checked on the bottom source, which offers only the omnidirectional
    // pattern.
    EXPECT_EQ(AudioViewController::polarPatternForDataSource(bottom), AudioSessionPolarPattern::Omnidirectional);
}

TEST_F(PanelTest, RouteChangesBringThePanelOutOnlyAfterStart)
{
    // On the speaker there is no route to choose: the button is invisible and its picture stands in.
    EXPECT_EQ(panel->routeButtonImageName(), "noOutputSource");
    // While the route button shows the no-output picture, the separate image view holds a picture
    // in its place.
    EXPECT_TRUE(panel->outputRouteImageView()->image());
    plug(Device::headphones());
    settle();
    // Before start, a route change updates the labels and button but never asks the owner to show
    // or hide the panel.
    EXPECT_TRUE(owner->calls.empty());
    EXPECT_TRUE(owner->hidden);
    EXPECT_EQ(panel->headphoneLabel()->text(), "Headphones");
    EXPECT_EQ(panel->routeButtonImageName(), "outputSource");
    EXPECT_EQ(panel->routeButton()->alpha(), 1);
    EXPECT_FALSE(panel->outputRouteImageView()->image());

    // Only after start does a route change call the owner, which the unplug below then proves with
    // a single "show".
    panel->start();
    unplug("Headphones");
    settle();
    EXPECT_EQ(owner->calls, (std::vector<std::string> { "show" }));
    EXPECT_FALSE(owner->hidden);
    EXPECT_FALSE(panel->audioOptionsHidden()) << "fully: meter strip and options";
    // Showing the panel through a route change also starts polling the level meter.
    EXPECT_TRUE(panel->audioLevelController()->isPolling());
    EXPECT_EQ(panel->headphoneLabel()->text(), "Speaker");
}

TEST_F(PanelTest, MonitoringRunsOnlyOnHeadphonesAndNeverAfterAFailedStart)
{
    auto& control = *panel->headphoneControl();
    // Picks the second segment and fires value-changed, as a user tap would, then lets the panel's
    // work finish.
    auto turnOn = [&] {
        control.setSelectedSegmentIndex(1);
        control.sendActionsForControlEvents(ControlEventValueChanged);
        env.runUntilIdle();
    };
    // On the built-in speaker the switch stays disabled and off.
    EXPECT_FALSE(control.isEnabled()) << "the speaker would feed back";
    EXPECT_EQ(control.selectedSegmentIndex(), 0);

    plug(Device::wiredHeadset());
    EXPECT_TRUE(control.isEnabled());
    turnOn();
    ASSERT_TRUE(panel->audioEngine());
    EXPECT_TRUE(panel->audioEngine()->isRunning());
    ASSERT_TRUE(output->opened);
    // The output is opened in the input's format, here 44100 Hz mono.
    EXPECT_EQ(output->opened->sampleRate, 44100) << "the input's own format";
    EXPECT_EQ(output->opened->channelCount, 1);

    // Losing the headset disables the switch, returns it to off and stops the engine.
    unplug("WiredHeadset");
    EXPECT_FALSE(control.isEnabled());
    EXPECT_EQ(control.selectedSegmentIndex(), 0);
    EXPECT_FALSE(panel->audioEngine()->isRunning());

    plug(Device::headphones());
    struct Failure {
        const char* name;
        std::function<void()> arrange;
    };
    // Each failure is tried in turn; the second clears the output failure so that only the
    // activation error applies, and both must leave the switch off and the engine stopped.
    for (auto& f : { Failure { "no sound device",
                         [&] { output->failure = Error(AudioErrorDomain, AudioErrorOutputUnavailable, "no device"); } },
             Failure { "activation refused", [&] {
                          output->failure.reset();
                          backend->setActivationError(Error(AudioErrorDomain, AudioErrorActivationFailed, "busy"));
                      } } }) {
        f.arrange();
        turnOn();
        EXPECT_EQ(control.selectedSegmentIndex(), 0) << f.name;
        EXPECT_FALSE(panel->audioEngine()->isRunning()) << f.name;
    }
}

TEST_F(PanelTest, ShowAndHideStepByStepOrFully)
{
    // Encodes the panel as "off" when the owner hides it, "meter" when only the options pane is
    // hidden and "options" otherwise, with " polling" appended while the meter polls.
    auto state = [&] {
        return std::string(owner->hidden ? "off" : panel->audioOptionsHidden() ? "meter" : "options")
            + (panel->audioLevelController()->isPolling() ? " polling" : "");
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* after;
    };
    int completions = 0;
    auto done = [&] { ++completions; };
    // A show or hide without the full flag moves one stage, off to meter to options and back; with
    // the full flag it jumps to the far end; a hide while already off leaves it off.
    std::vector<Step> steps {
        { "show", [&] { panel->show(true, false, done); }, "meter polling" },
        { "show again", [&] { panel->show(true, false, done); }, "options polling" },
        { "hide retracts the pane only", [&] { panel->hide(true, false, done); }, "meter polling" },
        { "hide again", [&] { panel->hide(true, false, done); }, "off" },
        { "hide while off", [&] { panel->hide(true, false, done); }, "off" },
        { "show fully", [&] { panel->show(true, true, done); }, "options polling" },
        { "hide fully", [&] { panel->hide(true, true, done); }, "off" },
    };
    for (auto& step : steps) {
        // The counter is reset per step because every show and hide must call its completion
        // exactly once, even when the state does not change.
        completions = 0;
        step.act();
        settle();
        EXPECT_EQ(state(), step.after) << step.name;
        EXPECT_EQ(completions, 1) << step.name;
    }
    // In the background nothing polls, even when a route change brings the panel out.
    Application::shared().resetForTesting();
    Application::shared().launch();
    Application::shared().enterBackground();
    panel->show(true, false, nullptr);
    settle();
    // The panel still comes out to the meter but does not poll.
    EXPECT_EQ(state(), "meter");
    Application::shared().resetForTesting();
}

TEST_F(PanelTest, TappingTheMeterWhileThePaneSlidesChangesNothing)
{
    // Starts without animation at the meter stage so the first tap is the one that begins a slide.
    panel->show(false, false, nullptr);
    settle();
    panel->audioMeterTapGesture();
    EXPECT_TRUE(panel->isAnimating());
    // While the slide runs, audioOptionsHidden reports the state being animated to, so the pane
    // already counts as out.
    EXPECT_FALSE(panel->audioOptionsHidden()) << "counts by its target";
    // A tap during the slide is ignored, so after settling the pane is still out; only the tap
    // after that hides it.
    panel->audioMeterTapGesture();
    settle();
    EXPECT_FALSE(panel->audioOptionsHidden());
    panel->audioMeterTapGesture();
    settle();
    EXPECT_TRUE(panel->audioOptionsHidden());
}

// A stroke that begins on one of the pane's controls is that control's, however
// quick: a flick of the gain slider raises the gain and the pane stays out.  A
// swipe right that begins on the pane's background still closes the pane.
TEST_F(PanelTest, AFlickOnTheGainSliderKeepsThePaneAndASwipeOnItsBackgroundClosesIt)
{
    // A headset has no sources to choose: the gain slider shows.
    plug(Device::wiredHeadset());
    auto touches = TouchInjector(window);
    auto& slider = *panel->gainSlider();
    auto& pane = *panel->gainControlContainer()->superview();
    // Three drag durations show that even the quickest stroke on the slider stays with the slider.
    for (double seconds : { 0.1, 0.2, 0.4 }) {
        SCOPED_TRACE(seconds);
        // Each pass reopens the pane fully and puts the gain back at 0.5, so every drag starts
        // from the same state.
        panel->show(false, true, nullptr);
        settle();
        ASSERT_FALSE(panel->audioOptionsHidden());
        slider.setValue(0.5);
        slider.sendActionsForControlEvents(ControlEventValueChanged);
        const Point from = ViewLookup::pointInWindow(slider, 0.5, 0.5);
        // Confirms the stroke really begins on the slider and not on the pane behind it.
        ASSERT_EQ(window->hitTest(from, nullptr).get(), &slider);
        // The drag moves 60 points right from the slider's centre; time is advanced past the
        // duration it returns, plus one, so the gesture has ended before the checks.
        env.advance(touches.drag(from, { from.x + 60, from.y }, seconds) + 1);
        // The gain must rise above 0.6 from 0.5, so the drag reached the slider.
        EXPECT_GT(session->inputGain(), 0.6f);
        EXPECT_FALSE(panel->audioOptionsHidden());
    }
    // Below the monitoring switch there is nothing but the pane itself.
    const Point background = ViewLookup::pointInWindow(pane, 0.2, 0.95);
    ASSERT_EQ(window->hitTest(background, nullptr).get(), &pane);
    env.advance(touches.swipe(background, SwipeRight) + 1);
    EXPECT_TRUE(panel->audioOptionsHidden());
}

// Holds the audio queue until released, so the route can change between a tap and its work.
class QueueGate {
public:
    // Queues a block that waits on the condition until the gate is opened, which keeps every later
    // block on that queue from running.
    explicit QueueGate(DispatchQueue& queue)
    {
        // The block holds its own copy of the shared state, so the state outlives the gate while
        // the block is still waiting.
        queue.async([state = m_state] {
            std::unique_lock lock(state->mutex);
            state->condition.wait(lock, [&] { return state->open; });
        });
    }
    // The wait checks open under the same mutex, so a release that comes before the block starts
    // waiting still lets it through.
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->condition.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Each case queues a tap's work behind the gate, changes the route while that work waits, then
// releases it; the stale choice must change nothing and must leave the named breadcrumb.
TEST_F(PanelTest, ChoicesGoneStaleBeforeTheQueueRunsSetNothing)
{
    plug(Device::wiredHeadset());
    plug(Device::usbAudioInterface());
    // The first available input is the built-in microphone here, so this makes it current.
    auto preferBuiltIn = [&] {
        ASSERT_FALSE(session->setPreferredInput(session->availableInputs().front()).isError());
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> tap;
        std::function<void()> change;
        std::function<void()> check;
        const char* breadcrumb;
    };
    std::vector<Case> cases {
        { "picked input unplugged", [&] { panel->createExternalInputAlert(); },
            [&] { panel->inputRouteViewControllerDidSelectInputAtIndex(*panel->inputRouteController(), 0); },
            [&] { ASSERT_FALSE(backend->unplug("WiredHeadset").isError()); },
            [&] { EXPECT_EQ(inputUID(), "USBAudioInterface"); }, "input WiredHeadset is gone" },
        // Another input became current: its sources are not the ones offered.
        { "data source of an input no longer current", preferBuiltIn,
            [&] { panel->audioDataSourceTapped(*panel->dataSourceButtons()[2]); },
            [&] { ASSERT_FALSE(backend->plug(Device::lineIn()).isError()); },
            [&] {
                // Returns to the built-in so that its source can be read; it must still be Bottom
                // and not the Back that was tapped.
                preferBuiltIn();
                EXPECT_EQ(sourceName(), "Bottom");
            },
            "data source Back of BuiltInMicrophone is gone" },
        { "polar pattern of a source no longer selected", [&] {
             preferBuiltIn();
             ASSERT_FALSE(session->setInputDataSource(session->inputDataSources()[1]).isError());
             env.runUntilIdle();
         },
            [&] { panel->polarPatternTapped(*panel->polarButtons()[1]); },
            [&] { ASSERT_FALSE(session->setInputDataSource(session->inputDataSources()[2]).isError()); },
            [&] {
                // The second source of the built-in is Front, the one selected when Cardioid was
                // tapped; it keeps the omnidirectional pattern.
                auto front = session->availableInputs().front().dataSources()[1];
                EXPECT_EQ(front.selectedPolarPattern(), AudioSessionPolarPattern::Omnidirectional);
            },
            "polar pattern Cardioid of Front is gone" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        env.runUntilIdle();
        // Cleared after preparing so that only breadcrumbs from the tap and its queued work are
        // searched.
        Breadcrumbs::clear();
        {
            // The gate lives only inside this block, and release is called before it is destroyed,
            // so the queue is always reopened.
            QueueGate gate(panel->audioQueue());
            c.tap();
            c.change();
            gate.release();
        }
        // Runs the tap's queued work, now that it finds the route changed.
        env.runUntilIdle();
        c.check();
        EXPECT_TRUE(breadcrumbContains(c.breadcrumb)) << c.breadcrumb;
    }
}

TEST_F(PanelTest, PickerListsTheExternalInputsAndTheChoiceBecomesCurrent)
{
    plug(Device::wiredHeadset());
    plug(Device::usbAudioInterface());
    // A touch-up on the external input button opens the picker in its own alert window.
    panel->externalInputButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    env.runUntilIdle();
    auto picker = panel->inputRouteController();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(panel->alertWindow());
    EXPECT_EQ(picker->numberOfRows(), 2u);
    // Two rows of 52 points give 104.
    EXPECT_EQ(picker->tableHeight()->constant(), 104);
    EXPECT_FALSE(picker->rowData(0).selected);
    // The USB interface, plugged last and current, is the checked row.
    EXPECT_TRUE(picker->rowData(1).selected);
    EXPECT_EQ(picker->rowData(0).name, "Headset");

    // Choosing the headset makes it current and the count reads 1/2; the panel dismisses both the
    // picker and its window.
    picker->didSelectRow(0);
    settle();
    EXPECT_EQ(inputUID(), "WiredHeadset");
    EXPECT_EQ(panel->externalInputCountLabel()->text(), "1/2");
    EXPECT_FALSE(panel->inputRouteController()) << "dismissed by the panel";
    EXPECT_FALSE(panel->alertWindow());

    // While it shows, the rows follow the route.
    panel->createExternalInputAlert();
    env.runUntilIdle();
    // The open picker is reloaded on route changes, so the new line in appears as a third, checked
    // row.
    plug(Device::lineIn());
    EXPECT_EQ(panel->inputRouteController()->numberOfRows(), 3u);
    EXPECT_TRUE(panel->inputRouteController()->rowData(2).selected);
    panel->inputRouteController()->cancel();
    settle();
    EXPECT_FALSE(panel->inputRouteController());
}

// Uses a built-in microphone with four sources, the first of which lists four patterns, to show
// that the panel offers at most three of each.
struct MoreThanThree : AudioPanelFixture {
    static std::shared_ptr<Backend> manySources()
    {
        using P = AudioSessionPolarPattern;
        auto microphone = Device::builtInMicrophone();
        microphone.dataSources = { { 1, "A", AudioSessionOrientation::Bottom, { P::Omnidirectional, P::Cardioid, P::Subcardioid, P::Omnidirectional } },
            { 2, "B", AudioSessionOrientation::Front, {} }, { 3, "C", AudioSessionOrientation::Back, {} },
            { 4, "D", AudioSessionOrientation::Top, {} } };
        return Backend::create({ microphone });
    }
    // The comma expression clears breadcrumbs before the fixture is built, so the warnings logged
    // while the panel sets up are the ones the test finds.
    MoreThanThree()
        : AudioPanelFixture((Breadcrumbs::clear(), manySources()))
    {
    }
};

TEST_F(MoreThanThree, SurplusSourcesAndPatternsGetNoButtonAndARouteWithoutOutputsNoMonitoring)
{
    EXPECT_EQ(shownButtons(panel->dataSourceButtons()), 3u);
    EXPECT_EQ(shownButtons(panel->polarButtons()), 3u);
    EXPECT_TRUE(breadcrumbContains("holy crap, this device has more than 3 audio datasources"));
    EXPECT_TRUE(breadcrumbContains("holy crap, this datasource has more than 3 audio polar patterns"));
    // This device has no output at all.
    EXPECT_FALSE(panel->headphoneControl()->isEnabled());
    EXPECT_EQ(panel->headphoneLabel()->text(), "");

    // A source without patterns is chosen without one.
    Breadcrumbs::clear();
    // The front camera picks source B, which has no patterns, so it is selected without one and a
    // breadcrumb says so.
    panel->setupInternalInputForCameraPosition(CaptureDevicePosition::Front);
    env.runUntilIdle();
    EXPECT_EQ(sourceName(), "B");
    EXPECT_TRUE(breadcrumbContains("B has no polar patterns"));
}

struct NoSources : AudioPanelFixture {
    // Keeps the built-in microphone but strips its sources, and adds the built-in speaker.
    static std::shared_ptr<Backend> bare()
    {
        auto microphone = Device::builtInMicrophone();
        microphone.dataSources.clear();
        return Backend::create({ microphone, Device::builtInSpeaker() });
    }
    NoSources()
        : AudioPanelFixture(bare())
    {
    }
};

TEST_F(NoSources, CameraPositionSetsNothingOnAPortWithoutSources)
{
    Breadcrumbs::clear();
    panel->setupInternalInputForCameraPosition(CaptureDevicePosition::Back);
    env.runUntilIdle();
    // Without sources the camera position selects nothing, and the panel shows no source buttons
    // and a disabled options button.
    EXPECT_FALSE(session->inputDataSource());
    EXPECT_TRUE(breadcrumbContains("Built-In Microphone has no data sources"));
    EXPECT_EQ(shownButtons(panel->dataSourceButtons()), 0u);
    EXPECT_FALSE(panel->inputOptionsButton()->isEnabled());
}

}
