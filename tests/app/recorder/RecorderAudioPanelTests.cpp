/*
 * Tests that the audio panel's level meter polls only while the panel is shown and the app is
 * active, and not in the background. The fixture resets the shared application, launches it, makes
 * it active and waits up to 10 s for the splash to go. Its destructor resets the application
 * again.
 */
#include "app/recorder/audio/AudioViewController.h"
#include "platform/ui/Application.h"
#include "tests/app/recorder/RecorderFixture.h"

namespace {

struct RecorderAudioPanel : RecorderFixture {
    RecorderAudioPanel()
    {
        auto& application = Application::shared();
        application.resetForTesting();
        application.launch();
        application.becomeActive();
        env.runUntil([&] { return !screen->splashController(); }, 10);
    }
    ~RecorderAudioPanel() override { Application::shared().resetForTesting(); }
    // The cast throws if the screen's audio controller is not an `AudioViewController`.
    AudioViewController& panel() { return dynamic_cast<AudioViewController&>(*screen->audioController()); }
    bool polling() { return panel().audioLevelController()->isPolling(); }
};

TEST_F(RecorderAudioPanel, MeterPollsExactlyWhileThePanelIsOutAndTheAppIsNotInTheBackground)
{
    ASSERT_TRUE(panel().isReady()) << "started when the splash ended";
    EXPECT_FALSE(polling());
    auto& application = Application::shared();

    // Regaining focus while the panel is closed starts nothing.
    application.resignActive();
    application.becomeActive();
    EXPECT_FALSE(polling());

    panel().show(true, false, nullptr);
    env.advance(0.5);
    EXPECT_FALSE(screen->isAudioControllerHidden());
    EXPECT_TRUE(polling());

    // Focus lost and regained twice: still one timer, ten readings a second.
    for (int i = 0; i < 2; ++i) {
        application.resignActive();
        application.becomeActive();
    }
    auto before = panel().audioLevelController()->updateCount();
    env.advance(1.0);
    // Ten readings in one second show a single timer running every 0.1 s; a second timer would
    // double the count.
    EXPECT_EQ(panel().audioLevelController()->updateCount() - before, 10u);

    application.enterBackground();
    EXPECT_FALSE(polling());
    application.enterForeground();
    application.becomeActive();
    EXPECT_TRUE(polling());

    panel().hide(true, true, nullptr);
    env.advance(0.5);
    EXPECT_TRUE(screen->isAudioControllerHidden());
    EXPECT_FALSE(polling());
}

}
