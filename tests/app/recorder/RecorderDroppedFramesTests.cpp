#include "app/core/model/UserSettings.h"
#include "app/recorder/RecorderAutomation.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/ui/Button.h"
#include "tests/app/recorder/RecorderFixture.h"
#include "tests/platform/media/movie/StalledEncoder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

// Every encoder holds the format (no burst is run); the alerts are heard here.
struct RecorderDroppedFrames : RecorderFixture {
    std::vector<std::pair<std::string, std::string>> alerts;
    std::shared_ptr<RecorderAutomation> automation;

    RecorderDroppedFrames()
    {
        EncodingSpeed::shared().setMeasurerForTesting([](const VideoOutputSettings&, const VideoSourceFormat&) {
            return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { 1000, 0 });
        });
        VideoCaptureSessionManager::setAlertHandler([this](const std::string& title, const std::string& message) {
            RunLoop::main().post([this, title, message] { alerts.emplace_back(title, message); });
        });
        automation = RecorderAutomation::create(window, screen, [] {});
    }
    ~RecorderDroppedFrames() override
    {
        VideoCaptureSessionManager::setAlertHandler(nullptr);
        EncodingSpeed::shared().setMeasurerForTesting(nullptr);
    }

    // The number after "dropped=" in the automation's state.
    long droppedInState()
    {
        std::smatch match;
        std::string state = automation->state();
        return std::regex_search(state, match, std::regex(" dropped=(\\d+)")) ? std::stol(match[1]) : -1;
    }
    bool indicatorShown() { return !screen->droppedFramesIndicator()->isHidden(); }
};

}

TEST_F(RecorderDroppedFrames, ATakeThatLosesFramesShowsItInTheHeaderThenSaysHowManyAndAWholeTakeShowsNothing)
{
    auto manager = screen->sessionManager();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }, 10));
    auto record = [&] {
        screen->toggleMovieRecording();
        ASSERT_TRUE(env.runUntil([&] { return manager->recording() && screen->recordButton()->isSelected(); }));
    };
    auto stop = [&] {
        screen->toggleMovieRecording();
        ASSERT_TRUE(env.waitUntilReal([&] { return !screen->recordButton()->isSelected(); }, 120));
        env.runUntilIdle();
    };

    // A whole take: nothing in the header, no alert, nothing dropped.
    record();
    env.advance(2.2);
    EXPECT_FALSE(indicatorShown());
    EXPECT_EQ(droppedInState(), 0);
    stop();
    EXPECT_FALSE(indicatorShown());
    EXPECT_TRUE(alerts.empty()) << alerts.front().second;
    EXPECT_EQ(droppedInState(), 0);

    // The encoder stalls: time passes on the camera's clock while it holds
    // its frame, so the frames behind it are refused.
    {
        // The test loop would wait for the stalled encoder: the clock is moved by hand.
        StalledEncoder stall;
        screen->toggleMovieRecording();
        // However late the take starts on a loaded machine, the clock moves
        // on until the counter's tick has shown what the take lost.
        bool shown = false;
        for (int step = 0; step < 600 && !shown; ++step) {
            env.clock().advance(Clock::fromSeconds(0.1));
            shown = env.waitUntilReal(
                [&] { return screen->recordButton()->isSelected() && droppedInState() > 0 && indicatorShown(); }, 0.05);
        }
        ASSERT_TRUE(shown) << automation->state();
        stall.release();
        stop();
    }
    EXPECT_FALSE(indicatorShown());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Frames dropped");
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(alerts[0].second, counts, std::regex("^(\\d+) of (\\d+) frames")))
        << alerts[0].second;
    EXPECT_EQ(std::stol(counts[1]), droppedInState());
    EXPECT_GT(std::stol(counts[2]), std::stol(counts[1]));
    EXPECT_NE(alerts[0].second.find("lighter format"), std::string::npos);
}

// Auto is the codec this machine holds when the take starts: a figure
// measured after the settings were applied that rules out the codec Auto
// chose then (HEVC) does not refuse the take; the clip is H.264.
TEST_F(RecorderDroppedFrames, AFigureThatRulesOutAutosCodecAfterTheSettingsWereAppliedStillRecords)
{
    EncodingSpeed::shared().resetForTesting();
    EncodingSpeed::shared().setMeasurerForTesting([](const VideoOutputSettings& settings, const VideoSourceFormat&) {
        const double measured = settings.codec == VideoCodec::HEVC ? 5 : 1000;
        return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { measured, 0 });
    });
    auto manager = screen->sessionManager();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }, 10));
    ASSERT_TRUE(manager->appliedPlan());
    EXPECT_EQ(UserSettings::nameForCodec(manager->appliedPlan()->codec), "HEVC");
    // The figure comes from the measurement made once the preview has run a
    // while, never from a burst at the take's start.
    env.advance(5);
    screen->toggleMovieRecording();
    // The take's frames follow the clock.
    ASSERT_TRUE(env.runUntil([&] { return manager->recording() || !alerts.empty(); }, 60));
    ASSERT_TRUE(alerts.empty()) << alerts.front().second;
    env.advance(1);
    screen->toggleMovieRecording();
    ASSERT_TRUE(env.waitUntilReal([&] { return !screen->recordButton()->isSelected(); }, 120));
    env.runUntilIdle();
    EncodingSpeed::shared().resetForTesting();

    // The clip's sample description names its codec.
    auto documents = AppHome::documentsDirectory();
    ASSERT_FALSE(documents.isError());
    std::vector<std::string> clips;
    for (const auto& entry : std::filesystem::directory_iterator(documents.value()))
        if (entry.path().extension() == ".mov")
            clips.push_back(entry.path().string());
    ASSERT_EQ(clips.size(), 1u);
    std::ifstream file(clips[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("avc1"), std::string::npos);
    EXPECT_EQ(bytes.find("hvc1"), std::string::npos);
}
