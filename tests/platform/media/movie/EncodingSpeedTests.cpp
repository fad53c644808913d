#include "platform/media/movie/EncodingSpeed.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

VideoOutputSettings settingsFor(VideoCodec codec, int width, int height, double fps)
{
    VideoOutputSettings settings;
    settings.codec = codec;
    settings.width = width;
    settings.height = height;
    settings.expectedFrameDuration = Time(1, static_cast<std::int32_t>(fps));
    return settings;
}

// The shared figures, kept in the test's home, measured by a fake that says
// what it is told and counts its bursts.
struct EncodingSpeedTest : ::testing::Test {
    TestEnvironment env;
    std::string cacheFile = (env.home() / "EncodingSpeeds.plist").string();
    EncodingSpeed& speed = EncodingSpeed::shared();
    EncodingSpeed::Measurement next { 100, 0 };
    int bursts = 0;
    const VideoOutputSettings hevc1080p30 = settingsFor(VideoCodec::HEVC, 1920, 1080, 30);

    EncodingSpeedTest()
    {
        speed.useCacheFile(cacheFile, "1.0");
        speed.setMeasurerForTesting([this](const VideoOutputSettings&, const VideoSourceFormat&) {
            ++bursts;
            return ErrorOr<EncodingSpeed::Measurement>(next);
        });
    }
    ~EncodingSpeedTest() override
    {
        speed.setMeasurerForTesting(nullptr);
        speed.useCacheFile({}, {});
    }
};

TEST_F(EncodingSpeedTest, OnlyWhatTheIdleMachineCannotHoldIsRefused)
{
    // 30 frames a second need 33 with the headroom.
    struct Case {
        const char* name;
        double measured;
        double othersShare;
        bool holds;
        bool kept;
    };
    const Case cases[] = {
        { "quiet and fast enough", 40, 0, true, true },
        { "quiet and too slow", 31, 0.05, false, true },
        { "busy and slow: it cannot tell", 10, 0.5, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speed.resetForTesting();
        next = { c.measured, c.othersShare };
        bursts = 0;
        EXPECT_EQ(speed.holdsInRealTime(hevc1080p30, std::nullopt), c.holds);
        EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt).has_value(), c.kept);
        // A kept figure answers again without a burst; a busy one is measured afresh.
        EXPECT_EQ(speed.holdsInRealTime(hevc1080p30, std::nullopt), c.holds);
        EXPECT_EQ(bursts, c.kept ? 1 : 2);
    }
    // Another size, rate or source format is another figure.
    speed.resetForTesting();
    next = { 40, 0 };
    EXPECT_TRUE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    EXPECT_FALSE(speed.holdsInRealTime(settingsFor(VideoCodec::HEVC, 1920, 1080, 60), std::nullopt));
    EXPECT_TRUE(speed.holdsInRealTime(hevc1080p30, VideoSourceFormat { PixelFormat::YUV420BiPlanar10Video }));
    EXPECT_TRUE(speed.holdsInRealTime(settingsFor(VideoCodec::H264, 3840, 2160, 30), std::nullopt));
}

TEST_F(EncodingSpeedTest, FiguresAreKeptPerMachineAndVersion)
{
    next = { 45, 0 };
    EXPECT_TRUE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    ASSERT_TRUE(FileManager::exists(cacheFile));

    // The next launch of the same build reads the figure instead of measuring.
    speed.useCacheFile(cacheFile, "1.0");
    EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt), 45);
    EXPECT_EQ(bursts, 1);

    // Another build measures afresh.
    speed.useCacheFile(cacheFile, "1.1");
    EXPECT_FALSE(speed.knownFramesPerSecond(hevc1080p30, std::nullopt));

    // Another machine's file, and a damaged one, say nothing about this one.
    auto other = PropertyList::write(Value(ValueDictionary { { "machine", "another machine | 1.0" },
                                         { "framesPerSecond", Value(ValueDictionary { { "anything", 1.0 } }) } }),
        PropertyList::Format::Xml);
    ASSERT_FALSE(other.isError());
    for (const Data& contents : { other.value(), Data { 'n', 'o', 't', ' ', 'a', ' ', 'p', 'l', 'i', 's', 't' } }) {
        ASSERT_FALSE(FileManager::writeAtomically(cacheFile, contents).isError());
        speed.useCacheFile(cacheFile, "1.0");
        EXPECT_FALSE(speed.knownFramesPerSecond(hevc1080p30, std::nullopt));
    }
}

TEST_F(EncodingSpeedTest, AQuietTakeThatDroppedFramesProvesItsFigureWrong)
{
    next = { 40, 0 };
    ASSERT_TRUE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    struct Case {
        const char* name;
        EncodingSpeed::Take take;
        double figure;
    };
    const Case cases[] = {
        { "nothing dropped", { 300, 0, 0, 10 }, 40 },
        { "dropped on a busy machine", { 200, 100, 0.6, 10 }, 40 },
        { "too short to tell", { 10, 10, 0, 0.6 }, 40 },
        { "dropped on a quiet machine", { 240, 60, 0.02, 10 }, 24 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speed.noteTake(hevc1080p30, std::nullopt, c.take);
        EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt), c.figure);
    }
    // The next take of the format is refused, this launch and the next.
    EXPECT_FALSE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    speed.useCacheFile(cacheFile, "1.0");
    EXPECT_FALSE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    EXPECT_EQ(bursts, 1);
}

TEST(EncodingSpeed, ABurstMeasuresTheEncoderAsATakeSetsItUp)
{
    TestEnvironment env;
    auto measured = EncodingSpeed::measure(
        settingsFor(VideoCodec::H264, 320, 240, 30), VideoSourceFormat { PixelFormat::YUV420BiPlanar8Video });
    ASSERT_FALSE(measured.isError()) << measured.error().description();
    EXPECT_GT(measured.value().framesPerSecond, 0);
    EXPECT_GE(measured.value().othersShare, 0);
    EXPECT_LE(measured.value().othersShare, 1);
    EXPECT_FALSE(EncodingSpeed::machineIdentity().empty());
}

}
