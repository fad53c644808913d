/*
 * Drives the volume view's route button, its output-list alert and the volume settings alert
 * through a simulated session backend and the test clock. The fixture sets up a PlayAndRecord
 * session that defaults to the speaker, plus a key, visible window. Teardown closes every system
 * alert window still open and advances the clock, so dismissals finish while the environment still
 * exists. Backend changes reach the UI only after runUntilIdle.
 */
#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/audio/ui/SystemAlertWindow.h"
#include "platform/audio/ui/VolumeSettingsAlert.h"
#include "platform/audio/ui/VolumeView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using Backend = SimulatedAudioSessionBackend;

// Members are built in declaration order: `env` first, then backend, session and window. The
// constructor body runs after all of them exist.
struct AudioUITest : ::testing::Test {
    AudioUITest()
    {
        (void)session->setCategory(AudioSessionCategory::PlayAndRecord, AudioSessionCategoryOptionDefaultToSpeaker);
        window->makeKeyAndVisible();
    }
    ~AudioUITest() override
    {
        while (!SystemAlertWindow::windows().empty())
            SystemAlertWindow::close(SystemAlertWindow::windows().back());
        // Presentations and dismissals finish on the clock.
        env.advance(1);
    }
    // Assumes the current route has at least one output.
    std::string outputUID() const { return session->currentRoute().outputs.front().UID(); }

    TestEnvironment env;
    std::shared_ptr<Backend> backend = Backend::create();
    std::shared_ptr<AudioSession> session = AudioSession::create(backend);
    std::shared_ptr<Window> window = Window::create(Rect(0, 0, 480, 320));
};

TEST_F(AudioUITest, RouteButtonShowsOnlyWhileAnExternalOutputIsPlugged)
{
    auto view = VolumeView::create(Rect(0, 0, 32, 32), session);
    std::vector<std::pair<double, double>> changes;
    view->setRouteButtonAlphaDidChange([&](double from, double to) { changes.emplace_back(from, to); });
    EXPECT_EQ(view->routeButton()->alpha(), 0);

    // A headset's microphone alone changes nothing; its headphones do.
    ASSERT_FALSE(backend->plug(Backend::Device::lineIn()).isError());
    env.runUntilIdle();
    EXPECT_EQ(view->routeButton()->alpha(), 0);
    ASSERT_FALSE(backend->plug(Backend::Device::headphones()).isError());
    env.runUntilIdle();
    EXPECT_EQ(view->routeButton()->alpha(), 1);
    ASSERT_FALSE(backend->unplug("Headphones").isError());
    env.runUntilIdle();
    EXPECT_EQ(view->routeButton()->alpha(), 0);
    // The callback fires only on real changes: once on plugging headphones, once on unplugging
    // them, and never for the line-in.
    EXPECT_EQ(changes, (std::vector<std::pair<double, double>> { { 0, 1 }, { 1, 0 } }));
}

TEST_F(AudioUITest, RouteButtonListsTheOutputsAndPickingOneMakesItPreferred)
{
    ASSERT_FALSE(backend->plug(Backend::Device::headphones()).isError());
    auto view = VolumeView::create(Rect(0, 0, 32, 32), session);
    window->addSubview(view);
    // Simulates a tap. The list appears in its own system alert window only after the clock runs.
    view->routeButton()->sendActionsForControlEvents(ControlEventTouchUpInside);
    env.runUntilIdle();
    auto list = view->outputList();
    ASSERT_TRUE(list);
    ASSERT_EQ(SystemAlertWindow::windows().size(), 1u);
    EXPECT_GT(SystemAlertWindow::windows().front()->windowLevel(), window->windowLevel());
    std::vector<std::string> titles;
    for (auto& action : list->actions())
        titles.push_back(action.title);
    // The current output carries two spaces and a check mark, and Cancel comes last, so index 1 is
    // Speaker.
    EXPECT_EQ(titles, (std::vector<std::string> { "Receiver", "Speaker", "Headphones  \u2713", "Cancel" }));

    // Choosing Speaker makes the built-in speaker preferred. The list closes and the app window
    // becomes key again.
    list->performAction(1);
    env.runUntilIdle();
    EXPECT_EQ(outputUID(), "BuiltInSpeaker");
    EXPECT_FALSE(view->outputList());
    EXPECT_TRUE(SystemAlertWindow::windows().empty());
    EXPECT_TRUE(window->isKeyWindow());

    // The list goes away with the last external output: it offered a choice that is no longer there.
    view->showOutputList();
    ASSERT_FALSE(backend->unplug("Headphones").isError());
    env.runUntilIdle();
    EXPECT_FALSE(view->outputList());
    EXPECT_TRUE(SystemAlertWindow::windows().empty());
}

TEST_F(AudioUITest, VolumeAlertSetsAndFollowsTheOutputVolume)
{
    auto alert = VolumeSettingsAlert::show(session);
    env.runUntilIdle();
    // A second show returns the same alert and opens no second window.
    EXPECT_EQ(VolumeSettingsAlert::show(session), alert) << "one alert at a time";
    ASSERT_EQ(SystemAlertWindow::windows().size(), 1u);
    EXPECT_DOUBLE_EQ(alert->volumeSlider().value(), 0.5);

    alert->volumeSlider().setValue(0.8);
    // The slider's new value reaches the session through the ValueChanged action.
    alert->volumeSlider().sendActionsForControlEvents(ControlEventValueChanged);
    EXPECT_FLOAT_EQ(session->outputVolume(), 0.8f);
    ASSERT_FALSE(backend->setOutputVolume(0.1f).isError());
    env.runUntilIdle();
    // A volume change made in the backend reaches the slider after the clock runs. The tolerance
    // allows for float-to-double conversion.
    EXPECT_NEAR(alert->volumeSlider().value(), 0.1, 1e-6);

    // Closing takes effect at once: the window list and `current()` are empty without advancing
    // the clock.
    alert->close();
    EXPECT_TRUE(SystemAlertWindow::windows().empty());
    EXPECT_FALSE(VolumeSettingsAlert::current());
}

}
