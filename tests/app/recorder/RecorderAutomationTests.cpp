// What the automation's answers say about a press the recorder could not act
// on yet: a touch waits for the splash to go, a disabled control is refused
// with the reason, and `tap record` answers once the take has started or ended.
#include "app/recorder/RecorderAutomation.h"
#include "app/recorder/SplashScreenViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewLookup.h"
#include "tests/app/recorder/RecorderFixture.h"
#include "tests/platform/media/movie/StalledEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RecorderAutomationAnswers : RecorderFixture {
    std::shared_ptr<RecorderAutomation> automation = RecorderAutomation::create(window, screen, [] {});

    // Sends `line`; the answer comes back once given, empty until then.
    std::shared_ptr<std::string> send(const std::string& line)
    {
        auto answer = std::make_shared<std::string>();
        automation->perform(line, [answer](const std::string& words) { *answer = words; });
        return answer;
    }
    bool stateHolds(const std::string& token)
    {
        return (" " + automation->state() + " ").find(" " + token + " ") != std::string::npos;
    }
    // Moves the clock by hand while `done` does not hold: the test loop
    // would wait for a stalled encoder.
    bool stepUntil(const std::function<bool()>& done, double seconds)
    {
        for (double passed = 0; passed < seconds; passed += 0.1) {
            if (env.waitUntilReal(done, 0.02))
                return true;
            env.clock().advance(Clock::fromSeconds(0.1));
        }
        return env.waitUntilReal(done, 0.02);
    }
    void stopTheTake()
    {
        auto manager = screen->sessionManager();
        if (!manager->recording())
            return;
        screen->toggleMovieRecording();
        ASSERT_TRUE(env.waitUntilReal([&] { return !screen->recordButton()->isSelected(); }, 120));
        env.runUntilIdle();
    }
};

} // namespace

TEST_F(RecorderAutomationAnswers, ATapOnRecordWhileTheSplashShowsWaitsForItThenAnswersOnceTheTakeHasStarted)
{
    ASSERT_TRUE(screen->splashController());
    // The splash takes every touch: a press on record would not reach it.
    EXPECT_TRUE(stateHolds("splash=1")) << automation->state();
    EXPECT_TRUE(stateHolds("recordEnabled=0")) << automation->state();

    auto answer = send("tap record");
    env.runUntilIdle();
    EXPECT_EQ(*answer, "");
    auto manager = screen->sessionManager();
    ASSERT_TRUE(env.runUntil([&] { return !answer->empty(); }, 90)) << automation->state();
    EXPECT_EQ(*answer, "ok");
    EXPECT_FALSE(screen->splashController());
    EXPECT_TRUE(manager->recording());
    EXPECT_TRUE(stateHolds("recording=1")) << automation->state();
    EXPECT_TRUE(stateHolds("recordEnabled=1")) << automation->state();
    stopTheTake();
}

TEST_F(RecorderAutomationAnswers, ATouchOnAViewWhileTheSplashShowsLandsOnceItHasGone)
{
    ASSERT_TRUE(screen->splashController());
    auto answer = send("tap controlPanel");
    env.runUntilIdle();
    EXPECT_EQ(*answer, "");
    ASSERT_TRUE(env.runUntil([&] { return !answer->empty(); }, 60));
    EXPECT_EQ(*answer, "ok");
    EXPECT_FALSE(screen->splashController());
    env.advance(1);
    EXPECT_FALSE(screen->isControlPanelHidden());
}

TEST_F(RecorderAutomationAnswers, APressOnADisabledControlIsRefusedWithTheReasonAndDoesNothing)
{
    env.advance(3);
    ASSERT_FALSE(screen->splashController());
    window->layoutIfNeeded();
    auto middle = screen->windowPointOfControl(RecorderControl::Record);
    ASSERT_TRUE(middle);
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        { "tap record", "error record is disabled; nothing was touched" },
        { "tap-id record", "error record is disabled; nothing was touched" },
        { "tap-at " + std::to_string(middle->x) + " " + std::to_string(middle->y),
            "error record is disabled; nothing was touched" },
        { "tap-id focus", "error focus is disabled; nothing was touched" },
        { "drag-id focus 0 -40", "error focus is disabled; nothing was touched" },
    };
    // As a camera that cannot be opened leaves them.
    screen->recordButton()->setEnabled(false);
    auto focus = std::dynamic_pointer_cast<Control>(ViewLookup::find("focus"));
    ASSERT_TRUE(focus);
    focus->setEnabled(false);
    EXPECT_TRUE(stateHolds("recordEnabled=0")) << automation->state();
    for (auto& c : cases) {
        auto answer = send(c.line);
        ASSERT_TRUE(env.runUntil([&] { return !answer->empty(); }, 10)) << c.line;
        EXPECT_EQ(*answer, c.answer) << c.line;
    }
    env.advance(1);
    EXPECT_FALSE(screen->sessionManager()->recording());
    EXPECT_TRUE(stateHolds("recording=0")) << automation->state();
}

TEST_F(RecorderAutomationAnswers, APressOnRecordWhileTheTakeIsStillStoppingAnswersOnceItHasEnded)
{
    env.advance(3);
    ASSERT_FALSE(screen->splashController());
    auto manager = screen->sessionManager();
    window->layoutIfNeeded();
    auto middle = screen->windowPointOfControl(RecorderControl::Record);
    ASSERT_TRUE(middle);
    auto tapAt = "tap-at " + std::to_string(middle->x) + " " + std::to_string(middle->y);
    // By its name, its identifier or its place, a press on record is answered by what the take did.
    for (std::string line : { std::string("tap record"), std::string("tap-id record"), tapAt }) {
        auto started = send("tap record");
        ASSERT_TRUE(env.runUntil([&] { return !started->empty(); }, 60)) << line;
        ASSERT_EQ(*started, "ok") << line;
        env.advance(0.5);
        StalledEncoder stall;
        ASSERT_TRUE(stepUntil([&] { return stall.framesEntered() > 0; }, 10)) << line;
        // The take is ending (the file waits for its frames): still recording.
        screen->toggleMovieRecording();
        auto answer = send(line);
        stepUntil([&] { return !answer->empty(); }, 2);
        EXPECT_EQ(*answer, "") << line << ": answered while the take was still stopping";
        EXPECT_TRUE(stateHolds("recording=1")) << automation->state();
        stall.release();
        ASSERT_TRUE(env.runUntil([&] { return !answer->empty(); }, 60)) << line;
        EXPECT_EQ(*answer, "ok") << line;
        EXPECT_TRUE(stateHolds("recording=0")) << line << ": " << automation->state();
        EXPECT_TRUE(stateHolds("recordSelected=0")) << line << ": " << automation->state();
        // The press did not start another take behind it.
        env.advance(2);
        EXPECT_FALSE(manager->recording()) << line;
    }
}
