/*
 * Checks what the writer builds before any recording starts. Video settings come from the host's
 * recommendation for 640x360 at 30 fps, adjusted for codec, bit-rate setting, aspect ratio and
 * process type. Audio settings depend on format and rate. A third check covers the turn from the
 * sensor's orientation to the recording's. The dictionaries are also parsed into the typed
 * settings used to write the file, so a dictionary that parsing would reject fails here as well.
 */
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/capture/MovieOutputSettings.h"
#include "tests/app/core/capture/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// No clips folder is set because nothing is written; these tests only read settings and
// transforms.
struct Fixture {
    TestEnvironment env;
    std::shared_ptr<FakeWriterHost> host = std::make_shared<FakeWriterHost>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MovieAssetWriter> writer = MovieAssetWriter::create(delegate, host);
    UserSettings& settings = *host->settings;
};

// Defaults give a cropping, unrotated, unmirrored shape.
std::shared_ptr<AspectRatio> ratio(float value, long gravity = 0, bool rotated = false, bool mirrored = false)
{
    auto shape = AspectRatio::create();
    shape->setRatio(value);
    shape->setGravity(gravity);
    shape->setRotated(rotated);
    shape->setMirrored(mirrored);
    return shape;
}

struct VideoCase {
    const char* name;
    PixelFormat pixels = PixelFormat::YUV420BiPlanar8Video;
    VideoCodecType codec = VideoCodecType::Automatic;
    VideoBitRateSetting bitRate = VideoBitRateSetting::Standard;
    std::shared_ptr<AspectRatio> shape;
    FileProcessType process = FileProcessType::ApplyAspectRatio;
    const char* codecTag;
    int width;
    int height;
    const char* scaling; // nullptr: as recommended (none)
    double averageBitRate; // 0: none
};

// The recommendation for 640x360 at 30 frames per second: 0.15 bits per pixel
// for H.264, 0.09 for HEVC, none for ProRes.
constexpr double H264Rate = 0.15 * 640 * 360 * 30;
// 640 * 360 * 30 = 6,912,000 pixels a second. That makes 1,036,800 bit/s for H.264 and 622,080 for
// HEVC, rounded before being scaled by the bit-rate setting.
constexpr double HEVCRate = 0.09 * 640 * 360 * 30;
constexpr auto Crop = FileProcessType::ApplyAspectRatio;

std::vector<VideoCase> videoCases()
{
    // Automatic yields hvc1 here. Low, High and UltraHigh scale the rate by 0.5, 2 and 3. Crops:
    // 640 / 2.39 = 267.8 becomes 268, 4/3 keeps the height and cuts the width to 360 * 4 / 3 =
    // 480, and gravity 1 stretches to 640x320. A ratio of 5000 would leave 0.13 rows, so the full
    // frame stays. 640 / 267 gives 267 rows, raised to the even 268.
    return {
        { "AutomaticTakesTheFirstOffered", {}, VideoCodecType::Automatic, {}, nullptr, Crop, "hvc1", 640, 360, nullptr,
            std::round(HEVCRate) },
        { "LowHalvesTheRate", {}, VideoCodecType::H264, VideoBitRateSetting::Low, nullptr, Crop, "avc1", 640, 360,
            nullptr, std::round(H264Rate) * 0.5 },
        { "HighDoubles", {}, VideoCodecType::H264, VideoBitRateSetting::High, nullptr, Crop, "avc1", 640, 360, nullptr,
            std::round(H264Rate) * 2 },
        { "UltraHighTriples", {}, VideoCodecType::HEVC, VideoBitRateSetting::UltraHigh, nullptr, Crop, "hvc1", 640, 360,
            nullptr, std::round(HEVCRate) * 3 },
        { "ProResHasNoRateToScale", PixelFormat::YUV422BiPlanar10Video, VideoCodecType::ProRes422,
            VideoBitRateSetting::High, nullptr, Crop, "apcn", 640, 360, nullptr, 0 },
        { "CropFillsAndCutsTheExcess", {}, VideoCodecType::H264, {}, ratio(2.39f), Crop, "avc1", 640, 268,
            VideoScalingModeResizeAspectFill, std::round(H264Rate) },
        { "AnamorphicStretches", {}, VideoCodecType::H264, {}, ratio(2.0f, 1), Crop, "avc1", 640, 320,
            VideoScalingModeResize, std::round(H264Rate) },
        { "TallRatioCropsTheWidth", {}, VideoCodecType::H264, {}, ratio(4.0f / 3), Crop, "avc1", 480, 360,
            VideoScalingModeResizeAspectFill, std::round(H264Rate) },
        { "FullFrameKeepsTheRecommendedSize", {}, VideoCodecType::H264, {}, ratio(2.39f),
            FileProcessType::KeepFullFrame, "avc1", 640, 360, nullptr, std::round(H264Rate) },
        { "ARatioLeavingNoPixelsKeepsTheFullFrame", {}, VideoCodecType::H264, {}, ratio(5000.0f), Crop, "avc1", 640,
            360, nullptr, std::round(H264Rate) },
        { "ARatioLeavingAnOddSizeIsMadeEven", {}, VideoCodecType::H264, {}, ratio(640.0f / 267), Crop, "avc1", 640, 268,
            VideoScalingModeResizeAspectFill, std::round(H264Rate) },
    };
}

void PrintTo(const VideoCase& c, std::ostream* os)
{
    *os << c.name;
}

class VideoSettings : public ::testing::TestWithParam<VideoCase> { };

TEST_P(VideoSettings, FollowTheRecommendationAndTheClipSettings)
{
    const VideoCase& c = GetParam();
    Fixture f;
    f.host->format = makeFormat(640, 360, c.pixels);
    f.settings.setVideoCodecType(c.codec);
    f.settings.setVideoBitRateSetting(c.bitRate);
    f.settings.setAspectRatio(c.shape);
    f.settings.setFileProcessType(c.process);

    Value settings = f.writer->videoSettings();
    EXPECT_EQ(settings[VideoCodecKey].toString(), c.codecTag);
    EXPECT_EQ(settings[VideoWidthKey].toDouble(), c.width);
    EXPECT_EQ(settings[VideoHeightKey].toDouble(), c.height);
    // With no scaling mode, the key reads as an empty string.
    EXPECT_EQ(settings[VideoScalingModeKey].toString(), c.scaling ? c.scaling : "");
    const Value& compression = settings[VideoCompressionPropertiesKey];
    // ProRes carries no average bit rate key at all.
    EXPECT_EQ(compression.contains(VideoAverageBitRateKey), c.averageBitRate != 0);
    EXPECT_DOUBLE_EQ(compression[VideoAverageBitRateKey].toDouble(), c.averageBitRate);

    // What the file is written with.
    auto typed = videoOutputSettingsFromDictionary(settings);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->width, c.width);
    EXPECT_EQ(typed->height, c.height);
}

INSTANTIATE_TEST_SUITE_P(Table, VideoSettings, ::testing::ValuesIn(videoCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoSettings, NothingRecommendedGivesNoSettings)
{
    Fixture f;
    f.host->recommendsNothing = true;
    // With nothing recommended, the dictionary is null, and parsing a null Value gives no typed
    // settings.
    EXPECT_TRUE(f.writer->videoSettings().isNull());
    EXPECT_FALSE(videoOutputSettingsFromDictionary(Value()));
}

TEST(AudioSettings, FollowTheFormatAndRate)
{
    struct Case {
        AudioFormatSetting format;
        AudioSampleRateSetting rate;
        Value expected;
        std::optional<AudioOutputSettings> typed;
    };
    // An unhandled format value gives a null dictionary and no typed settings. The Apple Lossless
    // and linear PCM dictionaries carry their own bit-depth keys, while AAC carries none.
    const std::vector<Case> cases = {
        // Without a microphone nothing is recommended: AAC in stereo.
        { AudioFormatSetting::AAC, AudioSampleRateSetting::Rate44100,
            ValueDictionary {
                { AudioFormatIDKey, "aac " }, { AudioSampleRateKey, 44100.0 }, { AudioNumberOfChannelsKey, 2 } },
            AudioOutputSettings { AudioCodec::AAC, 44100, 2, 16, 0 } },
        { AudioFormatSetting::AppleLossless, AudioSampleRateSetting::Rate48000,
            ValueDictionary { { AudioFormatIDKey, "alac" }, { AudioSampleRateKey, 48000.0 },
                { AudioEncoderBitDepthHintKey, 16 }, { AudioNumberOfChannelsKey, 2 } },
            AudioOutputSettings { AudioCodec::AppleLossless, 48000, 2, 16, 0 } },
        { AudioFormatSetting::LinearPCM, AudioSampleRateSetting::Rate48000,
            ValueDictionary { { AudioFormatIDKey, "lpcm" }, { AudioSampleRateKey, 48000.0 },
                { AudioLinearPCMBitDepthKey, 16 }, { AudioLinearPCMIsBigEndianKey, false },
                { AudioLinearPCMIsFloatKey, false }, { AudioLinearPCMIsNonInterleavedKey, false },
                { AudioNumberOfChannelsKey, 2 } },
            AudioOutputSettings { AudioCodec::LinearPCM, 48000, 2, 16, 0 } },
        { static_cast<AudioFormatSetting>(7), AudioSampleRateSetting::Rate48000, Value(), std::nullopt },
    };
    for (const Case& c : cases) {
        Fixture f;
        f.settings.setAudioFormatSetting(c.format);
        f.settings.setAudioSampleRateSetting(c.rate);
        Value settings = f.writer->audioSettings();
        // The description is streamed only on failure, to show the dictionary actually built.
        EXPECT_EQ(settings, c.expected) << settings.description();
        EXPECT_EQ(audioOutputSettingsFromDictionary(settings), c.typed) << settings.description();
    }
}

TEST(AudioSettings, ALayoutTheFilesCannotCarryIsRefused)
{
    Value bigEndian = ValueDictionary { { AudioFormatIDKey, "lpcm" }, { AudioSampleRateKey, 48000.0 },
        { AudioLinearPCMBitDepthKey, 16 }, { AudioLinearPCMIsBigEndianKey, true } };
    Value twentyFourBits = ValueDictionary { { AudioFormatIDKey, "lpcm" }, { AudioSampleRateKey, 48000.0 },
        { AudioLinearPCMBitDepthKey, 24 } };
    Value noRate = ValueDictionary { { AudioFormatIDKey, "aac " } };
    // Big-endian samples, 24-bit samples and a missing sample rate each parse to nothing.
    EXPECT_FALSE(audioOutputSettingsFromDictionary(bigEndian));
    EXPECT_FALSE(audioOutputSettingsFromDictionary(twentyFourBits));
    EXPECT_FALSE(audioOutputSettingsFromDictionary(noRate));
}

TEST(OrientationTransform, TurnsFromTheSensorToTheRecordingOrientation)
{
    struct Case {
        const char* name;
        long orientation;
        std::shared_ptr<AspectRatio> shape;
        FileProcessType process;
        std::array<double, 4> expected; // a, b, c, d
    };
    const std::array<double, 4> identity { 1, 0, 0, 1 }, quarter { 0, 1, -1, 0 }, half { -1, 0, 0, -1 },
        threeQuarters { 0, -1, 1, 0 };
    const auto crop = FileProcessType::ApplyAspectRatio;
    const auto full = FileProcessType::KeepFullFrame;
    // a, b, c and d form the matrix's rotation part. Orientations 0 and 9 give the same matrix as
    // portrait. A rotated ratio swaps 3 and 4 and then adds a half turn when cropping: 4 becomes 3
    // (identity) and then a half turn; 3 becomes 4 (half) and then a half turn, giving identity.
    // Without cropping there is only the swap. A mirrored ratio flips x only when cropping.
    const std::vector<Case> cases = {
        { "landscape right is the sensor's own", 3, nullptr, crop, identity },
        { "portrait", 1, nullptr, crop, quarter },
        { "landscape left", 4, nullptr, crop, half },
        { "upside down", 2, nullptr, crop, threeQuarters },
        { "unknown counts as no turn", 0, nullptr, crop, quarter },
        { "out of range counts as no turn", 9, nullptr, crop, quarter },
        { "rotated ratio swaps left to right and turns half", 4, ratio(2, 0, true), crop, half },
        { "rotated ratio from right", 3, ratio(2, 0, true), crop, identity },
        { "rotated ratio without cropping only swaps", 3, ratio(2, 0, true), full, half },
        { "mirrored ratio flips", 3, ratio(2, 0, false, true), crop, { -1, 0, 0, 1 } },
        { "mirrored ratio without cropping", 3, ratio(2, 0, false, true), full, identity },
    };
    for (const Case& c : cases) {
        Fixture f;
        f.settings.setAspectRatio(c.shape);
        f.settings.setFileProcessType(c.process);
        AffineTransform t = f.writer->transformFromVideoBufferOrientationToOrientation(c.orientation);
        std::array<double, 4> got { t.a, t.b, t.c, t.d };
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.name << " element " << i;
        // The transform never translates.
        EXPECT_EQ(t.tx, 0);
        EXPECT_EQ(t.ty, 0);
    }
}

}
