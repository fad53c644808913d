/*
 * Records real takes through the whole session manager and checks the finished clips with a stream
 * prober. The parameterised test sets resolution, rate, codec, colour space and audio format on
 * the current settings, applies them, and starts the session. It then records two clock seconds
 * and collects the clip path from the processed-clip notification. After that it checks the clip's
 * name and folder, that no unprocessed file is left, and every stream property its case lists. A
 * second test stops the whole session during a take and expects the clip to be finished anyway.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"

#include "CaptureEngineTestSupport.h"
#include "app/core/model/UserSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/movie/AssetWriter.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "tests/platform/media/movie/MovieTestSupport.h"

#include <filesystem>
#include <regex>

namespace {

// One row of the recording matrix: the fields down to sampleRate are applied to the settings, and
// the remaining fields are the texts the prober must read back from the clip.
struct RecordingCase {
    const char* name;
    VideoCodecType codec;
    long width;
    long height;
    double frameRate;
    ColorSpaceType colorSpace;
    AudioFormatSetting audioFormat;
    AudioSampleRateSetting sampleRate;
    // What ffprobe must read.
    const char* codecName;
    const char* primaries;
    const char* transfer;
    const char* audioCodecPrefix;
    // Kept as text because the prober's sample_rate value is compared as a string.
    const char* audioRate;
};

class RecordingTest : public CaptureEngineTest, public testing::WithParamInterface<RecordingCase> {
protected:
    EveryFormatHeld held;
};

TEST_P(RecordingTest, TwoSecondsOnTheSimulatedCameraBecomeAClipNamedByDateAndTime)
{
    const auto& wanted = GetParam();
    ASSERT_TRUE(configure());
    ASSERT_TRUE(delegate->errors().empty());

    // Only a resolution of exactly the wanted size is set. If none matches, the current resolution
    // stays and the width and height checks at the end fail.
    auto current = settings->currentSettings();
    for (const auto& resolution :
        manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::WideAngle)) {
        if (resolution->width() == wanted.width && resolution->height() == wanted.height)
            current->setResolution(resolution);
    }
    current->setFrameRate(wanted.frameRate);
    current->setVideoCodecType(wanted.codec);
    current->setColorSpaceType(wanted.colorSpace);
    current->setAudioFormatSetting(wanted.audioFormat);
    current->setAudioSampleRateSetting(wanted.sampleRate);
    // The actual codec and colour space must equal the requested ones, otherwise the later checks
    // would be testing a fallback instead of the case.
    ASSERT_EQ(current->actualVideoCodecType(), wanted.codec);
    ASSERT_EQ(current->actualColorSpaceType(), wanted.colorSpace);
    onSessionQueue([&](auto done) { settings->applyCurrentSettingsWithCompletion(done); });

    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));

    std::mutex mutex;
    std::vector<std::string> clips;
    // The notification may arrive off the test thread, hence the mutex. The token is kept in scope
    // for the whole test so the observer outlives the waits below.
    auto token = NotificationCenter::defaultCenter().addObserver(
        QVMDidProcessVideoClipNotification, {}, [&](const Notification& notification) {
            std::lock_guard lock(mutex);
            clips.push_back(notification.object.value().toString());
        });

    manager->startRecording();
    // A format this machine cannot encode as fast as it comes (measured) is
    // said before the take, rather than recorded with holes.
    std::vector<std::pair<std::string, std::string>> alerts;
    // Each poll drains the alerts shown so far, and stops as soon as an alert has appeared or
    // recording has begun, whichever comes first.
    ASSERT_TRUE(env.runUntil([&] {
        for (auto& alert : takeAlerts())
            alerts.push_back(alert);
        return !alerts.empty() || manager->recording();
    }));
    // Not recording here means the start was refused with an alert. Exactly one alert must mention
    // a lower resolution, and the case is then skipped rather than failed.
    if (!manager->recording()) {
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_NE(alerts[0].second.find("lower resolution"), std::string::npos) << alerts[0].second;
        GTEST_SKIP() << "this machine cannot encode " << wanted.name << " as fast as it comes, and says so";
    }
    ASSERT_TRUE(env.runUntil([&] { return manager->recording(); }));
    // Interface rotation stays locked for the whole take and must be released once the clip is
    // processed.
    EXPECT_TRUE(manager->lockInterfaceRotation());
    env.advance(2.0);
    manager->toggleVideoRecording();
    // Stopping, processing and renaming take real time, so this waits on the wall clock, up to
    // 120, for the notification.
    ASSERT_TRUE(env.waitUntilReal(
        [&] {
            std::lock_guard lock(mutex);
            return !clips.empty();
        },
        120));
    env.runUntilIdle();
    EXPECT_FALSE(manager->recording());
    EXPECT_FALSE(manager->lockInterfaceRotation());
    EXPECT_TRUE(manager->filesWithBackgroundTasks().empty());

    std::string clip = clips.front();
    std::filesystem::path path(clip);
    EXPECT_EQ(path.parent_path().string(), *manager->recordedClipsDircetory());
    // Final names are a four-digit field followed by five two-digit fields, all dash-separated,
    // then .mov, with no .unprocessed part left.
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.mov)")))
        << path.filename();
    // No file left in the folder may still contain unprocessed, not only the clip just announced.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_EQ(entry.path().string().find("unprocessed"), std::string::npos) << entry.path();
    // Its writer vouched for the take before it was renamed: it is read without being judged apart.
    int probes = MovieReadingGate::shared().probesRun();
    auto asset = MovieAsset::open(clip);
    EXPECT_FALSE(asset.isError()) << asset.error().description();
    EXPECT_EQ(MovieReadingGate::shared().probesRun(), probes);

    auto video = probeStream(
        clip, "v:0", "stream=codec_name,width,height,r_frame_rate,color_primaries,color_transfer,nb_read_frames");
    EXPECT_EQ(video["codec_name"], wanted.codecName);
    EXPECT_EQ(video["width"], std::to_string(wanted.width));
    EXPECT_EQ(video["height"], std::to_string(wanted.height));
    EXPECT_EQ(video["r_frame_rate"], std::to_string(static_cast<int>(wanted.frameRate)) + "/1");
    EXPECT_EQ(video["color_primaries"], wanted.primaries);
    EXPECT_EQ(video["color_transfer"], wanted.transfer);
    // An empty frame count is read as zero, so it fails the near-check instead of throwing from
    // stod. Two seconds at 25 expects 50 frames and at 30 expects 60, each within 2.
    EXPECT_NEAR(std::stod(video["nb_read_frames"].empty() ? "0" : video["nb_read_frames"]), 2 * wanted.frameRate, 2);
    auto audio = probeStream(clip, "a:0", "stream=codec_name,sample_rate");
    // rfind at position 0 is a prefix test, so pcm accepts any PCM sample-layout name the prober
    // reports.
    EXPECT_EQ(audio["codec_name"].rfind(wanted.audioCodecPrefix, 0), 0u) << audio["codec_name"];
    EXPECT_EQ(audio["sample_rate"], wanted.audioRate);
}

// Three rows, one per video codec, each paired with a different colour space, audio format and
// rate. The lambda turns each row's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Settings, RecordingTest,
    testing::Values(
        RecordingCase { "H264Hd720At30Aac44k", VideoCodecType::H264, 1280, 720, 30, ColorSpaceType::SRGB,
            AudioFormatSetting::AAC, AudioSampleRateSetting::Rate44100, "h264", "bt709", "bt709", "aac", "44100" },
        RecordingCase { "HevcHd1080At25HlgPcm48k", VideoCodecType::HEVC, 1920, 1080, 25, ColorSpaceType::HLGBT2020,
            AudioFormatSetting::LinearPCM, AudioSampleRateSetting::Rate48000, "hevc", "bt2020", "arib-std-b67", "pcm",
            "48000" },
        RecordingCase { "ProResHd1080At30Alac48k", VideoCodecType::ProRes422, 1920, 1080, 30, ColorSpaceType::SRGB,
            AudioFormatSetting::AppleLossless, AudioSampleRateSetting::Rate48000, "prores", "bt709", "bt709", "alac",
            "48000" }),
    [](const auto& info) { return std::string(info.param.name); });

using StoppingTest = CaptureEngineTest;

TEST_F(StoppingTest, StoppingTheSessionWhileRecordingFinishesTheClip)
{
    ASSERT_TRUE(configure());
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    std::mutex mutex;
    std::vector<std::string> clips;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QVMDidProcessVideoClipNotification, {}, [&](const Notification& notification) {
            std::lock_guard lock(mutex);
            clips.push_back(notification.object.value().toString());
        });
    // Toggling while not recording starts a take.
    manager->toggleVideoRecording();
    ASSERT_TRUE(env.runUntil([&] { return manager->recording(); }));
    env.advance(1.0);

    // Stopping the session mid-take must still finish and process the clip: one didStop and
    // exactly one notification.
    manager->stopSession();
    ASSERT_TRUE(env.waitUntilReal(
        [&] {
            std::lock_guard lock(mutex);
            return clips.size() == 1;
        },
        120));
    env.runUntilIdle();
    EXPECT_EQ(delegate->count("didStop"), 1);
    EXPECT_FALSE(manager->recording());
    auto frames = probeStream(clips.front(), "v:0", "stream=nb_read_frames")["nb_read_frames"];
    // One clock second of recording must leave at least 25 frames. An empty count reads as zero
    // and fails.
    EXPECT_GE(std::stoi(frames.empty() ? "0" : frames), 25);
}

} // namespace
