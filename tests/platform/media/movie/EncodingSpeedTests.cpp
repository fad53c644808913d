#include "platform/media/movie/EncodingSpeed.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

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

// A figure kept by an idle measurement that found `framesPerSecond`.
void keepFigure(
    EncodingSpeed& speed, EncodingSpeed::Measurement& next, const VideoOutputSettings& settings, double framesPerSecond)
{
    speed.resetForTesting();
    next = { framesPerSecond, 0 };
    ASSERT_EQ(speed.measureWhenIdle(settings, std::nullopt, [] { return true; }), EncodingSpeed::IdleMeasurement::Kept);
}

TEST_F(EncodingSpeedTest, OnlyAFormatClearlyOutOfReachIsRefused)
{
    struct Case {
        const char* name;
        std::optional<double> measured;
        double rate;
        bool encoderKeepsUp;
        bool refused;
    };
    const Case cases[] = {
        { "nothing measured yet", std::nullopt, 30, true, false },
        { "measured on a quiet machine just above the rate", 30.3, 30, true, false },
        { "under the old headroom", 32.85, 30, true, false },
        { "a little short of the rate", 25, 30, true, false },
        { "at the margin", 24, 30, true, false },
        { "under the margin", 23.9, 30, true, true },
        { "far below", 10, 30, true, true },
        { "60 a second, near the edge", 50, 60, true, false },
        { "60 a second, far below", 40, 60, true, true },
        { "the encoder's own cost rules it out", 50, 30, false, true },
        { "measured with room for the rest of the app", 60, 30, false, false },
        { "ruled out before any measurement", std::nullopt, 30, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodingSpeed::refuses(c.measured, c.rate, c.encoderKeepsUp), c.refused);
        // The same through a kept figure, as a take sees it.
        if (c.measured && c.encoderKeepsUp) {
            auto settings = settingsFor(VideoCodec::H264, 1280, 720, c.rate);
            keepFigure(speed, next, settings, *c.measured);
            EXPECT_EQ(speed.holdsInRealTime(settings, std::nullopt), !c.refused);
        }
    }
}

TEST_F(EncodingSpeedTest, ATakeNeverMeasuresAndAnIdleMeasurementKeepsTheBestQuietBurst)
{
    // Nothing known: the take goes ahead without a burst.
    EXPECT_TRUE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    EXPECT_EQ(bursts, 0);
    EXPECT_TRUE(speed.wantsMeasurement(hevc1080p30, std::nullopt));

    // Other programs only slow a burst down: the best quiet one counts.
    std::vector<EncodingSpeed::Measurement> results { { 31, 0.02 }, { 60, 0.5 }, { 36, 0.05 } };
    speed.setMeasurerForTesting([&](const VideoOutputSettings&, const VideoSourceFormat&) {
        return ErrorOr<EncodingSpeed::Measurement>(results[std::size_t(bursts++) % results.size()]);
    });
    EXPECT_EQ(speed.measureWhenIdle(hevc1080p30, std::nullopt, {}), EncodingSpeed::IdleMeasurement::Kept);
    EXPECT_EQ(bursts, EncodingSpeed::IdleBursts);
    EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt), 36);
    // A figure that lets the format record is not measured again.
    EXPECT_FALSE(speed.wantsMeasurement(hevc1080p30, std::nullopt));
    EXPECT_EQ(speed.measureWhenIdle(hevc1080p30, std::nullopt, {}), EncodingSpeed::IdleMeasurement::NotNeeded);
    EXPECT_EQ(bursts, EncodingSpeed::IdleBursts);

    // Bursts while other programs take most of the machine keep nothing.
    const auto hevc1080p60 = settingsFor(VideoCodec::HEVC, 1920, 1080, 60);
    results = { { 10, 0.5 } };
    EXPECT_EQ(speed.measureWhenIdle(hevc1080p60, std::nullopt, {}), EncodingSpeed::IdleMeasurement::Busy);
    EXPECT_FALSE(speed.knownFramesPerSecond(hevc1080p60, std::nullopt));
}

// An ordinary desktop has other programs using part of it: the figure is
// what this process gets beside them, not nothing.
TEST_F(EncodingSpeedTest, AMachineOthersUsePartOfStillGetsAFigureWithTheirShareInIt)
{
    const auto h264At120 = settingsFor(VideoCodec::H264, 1920, 1080, 120);
    for (double share : { 0.12, 0.25, 0.45 }) {
        SCOPED_TRACE(share);
        speed.resetForTesting();
        std::vector<EncodingSpeed::Measurement> results { { 150, share }, { 170, share }, { 160, share } };
        bursts = 0;
        speed.setMeasurerForTesting([&](const VideoOutputSettings&, const VideoSourceFormat&) {
            return ErrorOr<EncodingSpeed::Measurement>(results[std::size_t(bursts++) % results.size()]);
        });
        EXPECT_EQ(speed.measureWhenIdle(h264At120, std::nullopt, {}), EncodingSpeed::IdleMeasurement::Kept);
        EXPECT_EQ(speed.knownFramesPerSecond(h264At120, std::nullopt), 170);
    }
    ASSERT_TRUE(FileManager::exists(cacheFile));
}

TEST_F(EncodingSpeedTest, AFigureThatRefusesIsReplacedByTheNextIdleMeasurementOrAWholeTake)
{
    keepFigure(speed, next, hevc1080p30, 12);
    EXPECT_FALSE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    EXPECT_TRUE(speed.wantsMeasurement(hevc1080p30, std::nullopt));
    next = { 34, 0 };
    EXPECT_EQ(speed.measureWhenIdle(hevc1080p30, std::nullopt, {}), EncodingSpeed::IdleMeasurement::Kept);
    EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt), 34);
    EXPECT_TRUE(speed.holdsInRealTime(hevc1080p30, std::nullopt));

    // A take that held every frame shows the rate is held, even on a busy machine.
    keepFigure(speed, next, hevc1080p30, 12);
    speed.noteTake(hevc1080p30, std::nullopt, { 300, 0, 0.6, 10 });
    EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt), 30);
    EXPECT_TRUE(speed.holdsInRealTime(hevc1080p30, std::nullopt));

    // With nothing known a whole take makes no figure: its rate is only a
    // floor, and as a figure it would refuse the same encoder at twice the rate.
    auto h264At = [&](int rate) { return settingsFor(VideoCodec::H264, 1920, 1080, rate); };
    speed.noteTake(h264At(30), std::nullopt, { 300, 0, 0, 10 });
    EXPECT_FALSE(speed.knownFramesPerSecond(h264At(30), std::nullopt));
    EXPECT_TRUE(speed.holdsInRealTime(h264At(60), std::nullopt));
}

TEST_F(EncodingSpeedTest, ATakeThatWantsTheProcessorsStopsTheBurstsAndNothingIsKept)
{
    bool idle = true;
    speed.setMeasurerForTesting([&](const VideoOutputSettings&, const VideoSourceFormat&) {
        ++bursts;
        idle = false; // a take starts during the first burst
        return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { 40, 0 });
    });
    EXPECT_EQ(speed.measureWhenIdle(hevc1080p30, std::nullopt, [&] { return idle; }),
        EncodingSpeed::IdleMeasurement::Interrupted);
    EXPECT_EQ(bursts, 1);
    EXPECT_FALSE(speed.knownFramesPerSecond(hevc1080p30, std::nullopt));

    // The real burst looks between frames.
    auto measured = EncodingSpeed::measure(settingsFor(VideoCodec::H264, 320, 240, 30),
        VideoSourceFormat { PixelFormat::YUV420BiPlanar8Video }, [] { return false; });
    ASSERT_FALSE(measured.isError()) << measured.error().description();
    EXPECT_TRUE(measured.value().interrupted);
}

TEST_F(EncodingSpeedTest, FiguresAreKeptPerMachineAndVersion)
{
    keepFigure(speed, next, hevc1080p30, 45);
    ASSERT_TRUE(FileManager::exists(cacheFile));

    // The next launch of the same build reads the figure instead of measuring.
    speed.useCacheFile(cacheFile, "1.0");
    EXPECT_EQ(speed.knownFramesPerSecond(hevc1080p30, std::nullopt), 45);
    EXPECT_FALSE(speed.wantsMeasurement(hevc1080p30, std::nullopt));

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

TEST_F(EncodingSpeedTest, TakesCorrectTheFigure)
{
    keepFigure(speed, next, hevc1080p30, 40);
    struct Case {
        const char* name;
        EncodingSpeed::Take take;
        double figure;
    };
    const Case cases[] = {
        { "nothing dropped", { 300, 0, 0, 10 }, 40 },
        { "dropped on a busy machine", { 200, 100, 0.6, 10 }, 40 },
        { "too short to tell", { 10, 10, 0, 0.6 }, 40 },
        { "dropped a few on a quiet machine", { 291, 9, 0.02, 10 }, 29.1 },
        { "dropped a fifth and more on a quiet machine", { 210, 90, 0.02, 10 }, 21 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speed.noteTake(hevc1080p30, std::nullopt, c.take);
        EXPECT_NEAR(speed.knownFramesPerSecond(hevc1080p30, std::nullopt).value_or(0), c.figure, 1e-9);
    }
    // The last one refuses the format, this launch and the next, until measured again.
    EXPECT_FALSE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    speed.useCacheFile(cacheFile, "1.0");
    EXPECT_FALSE(speed.holdsInRealTime(hevc1080p30, std::nullopt));
    EXPECT_TRUE(speed.wantsMeasurement(hevc1080p30, std::nullopt));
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
