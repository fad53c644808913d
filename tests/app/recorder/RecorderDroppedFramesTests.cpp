#include "app/core/model/AspectRatio.h"
#include "app/core/model/SettingsManager.h"
#include "app/core/model/UserSettings.h"
#include "app/recorder/RecorderAutomation.h"
#include "app/recorder/RecorderTake.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/app/recorder/RecorderFixture.h"
#include "tests/platform/media/movie/StalledEncoder.h"
#include "tests/support/FakeEncodingSpeed.h"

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

    // Records a second once the preview has run a while (the idle
    // measurement's time); the words of any alert come back.
    void recordASecondAfterThePreview()
    {
        auto manager = screen->sessionManager();
        env.advance(5);
        screen->toggleMovieRecording();
        // The take's frames follow the clock.
        ASSERT_TRUE(env.runUntil([&] { return manager->recording() || !alerts.empty(); }, 60));
        ASSERT_TRUE(alerts.empty()) << alerts.front().second;
        env.advance(1);
        screen->toggleMovieRecording();
        ASSERT_TRUE(env.waitUntilReal([&] { return !screen->recordButton()->isSelected(); }, 120));
        env.runUntilIdle();
    }
    // The bytes of the one clip recorded.
    static std::string theClip()
    {
        auto documents = AppHome::documentsDirectory();
        EXPECT_FALSE(documents.isError());
        std::vector<std::string> clips;
        for (const auto& entry : std::filesystem::directory_iterator(documents.value()))
            if (entry.path().extension() == ".mov")
                clips.push_back(entry.path().string());
        EXPECT_EQ(clips.size(), 1u);
        if (clips.size() != 1)
            return {};
        std::ifstream file(clips[0], std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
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
    measureEncodingAs(5, 1000);
    auto manager = screen->sessionManager();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }, 10));
    ASSERT_TRUE(manager->appliedPlan());
    EXPECT_EQ(UserSettings::nameForCodec(manager->appliedPlan()->codec), "HEVC");
    // The figure comes from the measurement made once the preview has run a
    // while, never from a burst at the take's start.
    recordASecondAfterThePreview();
    EncodingSpeed::shared().resetForTesting();

    // The clip's sample description names its codec.
    const std::string bytes = theClip();
    EXPECT_NE(bytes.find("avc1"), std::string::npos);
    EXPECT_EQ(bytes.find("hvc1"), std::string::npos);
}

// Auto asks at the size the file gets: a figure measured for a CinemaScope
// take (1920x804) that rules HEVC out is the one Auto reads, so the take
// records H.264 with no alert rather than being refused HEVC.
TEST_F(RecorderDroppedFrames, AFigureForACroppedTakeThatRulesOutHEVCHasAutoRecordH264)
{
    EncodingSpeed::shared().resetForTesting();
    EncodingSpeed::shared().setMeasurerForTesting([](const VideoOutputSettings& settings, const VideoSourceFormat&) {
        const bool croppedHEVC = settings.codec == VideoCodec::HEVC && settings.height < settings.width * 9 / 16;
        return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { croppedHEVC ? 5.0 : 1000.0, 0 });
    });
    auto manager = screen->sessionManager();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }, 10));
    auto settings = SettingsManager::sharedManager()->currentSettings();
    ASSERT_TRUE(settings);
    settings->setAspectRatio(AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::CinemaScope));
    bool applied = false;
    SettingsManager::sharedManager()->applyCurrentSettingsWithCompletion([&] { applied = true; });
    ASSERT_TRUE(env.runUntil([&] { return applied; }, 10));
    recordASecondAfterThePreview();
    EncodingSpeed::shared().resetForTesting();

    const std::string bytes = theClip();
    EXPECT_NE(bytes.find("avc1"), std::string::npos);
    EXPECT_EQ(bytes.find("hvc1"), std::string::npos);
}

namespace {

const View* viewWithIdentifier(const View& view, const std::string& identifier)
{
    if (view.accessibilityIdentifier() == identifier)
        return &view;
    for (const auto& subview : view.subviews())
        if (auto found = viewWithIdentifier(*subview, identifier))
            return found;
    return nullptr;
}

}

// What other programs use of the processors changes the codec Auto gives
// the next take: the header follows within a few seconds, to H.264 at once
// and back to HEVC only once HEVC has held a while.
TEST_F(RecorderDroppedFrames, TheHeaderFollowsAutosCodecAsTheLoadComesAndGoes)
{
    if (WorkerPool::usableProcessors() < 2)
        GTEST_SKIP() << "HEVC 1080p30 needs two processors";
    // A figure like this machine's: HEVC 1080p30 with little room.
    measureEncodingAs(36, 300);
    auto manager = screen->sessionManager();
    ASSERT_TRUE(env.runUntil([&] { return manager->isSessionRunning(); }, 10));
    auto header = [&] {
        auto label = dynamic_cast<const Label*>(viewWithIdentifier(*screen->view(), "header.settings"));
        return label ? label->text() : std::string();
    };
    auto shows
        = [&](const char* codec) { return header().find(std::string("Auto (") + codec + ")") != std::string::npos; };
    ASSERT_TRUE(env.runUntil([&] { return shows("HEVC"); }, 10)) << header();
    env.advance(5); // the idle measurement has kept its figure

    MachineLoad::shared().setOthersShareForTesting(0.6);
    EXPECT_TRUE(env.runUntil([&] { return shows("H264"); }, 3)) << header();
    MachineLoad::shared().setOthersShareForTesting(0.0);
    env.advance(1);
    EXPECT_TRUE(shows("H264")) << header();
    EXPECT_TRUE(env.runUntil([&] { return shows("HEVC"); }, 6)) << header();
    EncodingSpeed::shared().resetForTesting();
}

// The alert names only ways out that differ from the take: H.264 is no way
// out of an H.264 take.
TEST(RecorderTakeAlert, TheAdviceNamesOnlyWaysOutTheTakeDidNotUse)
{
    struct Case {
        std::optional<VideoCodec> codec;
        bool namesH264;
    } cases[] = { { VideoCodec::H264, false }, { VideoCodec::HEVC, true }, { VideoCodec::AppleProRes422, true } };
    for (const auto& c : cases) {
        const std::string words = RecorderTake::droppedFramesMessage({ 984, 157, c.codec });
        SCOPED_TRACE(words);
        EXPECT_EQ(words.rfind("157 of 1141 frames of this clip were lost", 0), 0u);
        EXPECT_EQ(words.find("H.264") != std::string::npos, c.namesH264);
        EXPECT_NE(words.find("a lower resolution or a lower frame rate."), std::string::npos);
    }
}
