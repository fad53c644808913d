#include "platform/media/movie/EncodingSpeed.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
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
        // A quiet machine unless a test says otherwise.
        MachineLoad::shared().setOthersShareForTesting(0.0);
        speed.useCacheFile(cacheFile, "1.0");
        speed.setMeasurerForTesting([this](const VideoOutputSettings&, const VideoSourceFormat&) {
            ++bursts;
            return ErrorOr<EncodingSpeed::Measurement>(next);
        });
    }
    ~EncodingSpeedTest() override
    {
        MachineLoad::shared().setOthersShareForTesting(std::nullopt);
        speed.setCostModelForTesting(nullptr);
        speed.resetForTesting();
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

    // Other programs only slow a burst down: the best one, their share
    // counted back out, counts; beyond half the processors nothing does.
    std::vector<EncodingSpeed::Measurement> results { { 31, 0.02 }, { 60, 0.5 }, { 36, 0.05 } };
    speed.setMeasurerForTesting([&](const VideoOutputSettings&, const VideoSourceFormat&) {
        return ErrorOr<EncodingSpeed::Measurement>(results[std::size_t(bursts++) % results.size()]);
    });
    EXPECT_EQ(speed.measureWhenIdle(hevc1080p30, std::nullopt, {}), EncodingSpeed::IdleMeasurement::Kept);
    EXPECT_EQ(bursts, EncodingSpeed::IdleBursts);
    EXPECT_NEAR(speed.knownFramesPerSecond(hevc1080p30, std::nullopt).value_or(0), 36 / 0.95, 1e-9);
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
// what this process got beside them with their share counted back out, the
// quiet machine's, not nothing.
TEST_F(EncodingSpeedTest, AMachineOthersUsePartOfStillGetsTheQuietMachinesFigure)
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
        EXPECT_NEAR(speed.knownFramesPerSecond(h264At120, std::nullopt).value_or(0), 170 / (1 - share), 1e-9);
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

// Whether a format is refused is asked of the quiet machine: a figure
// measured while others used part of the processors is counted back to it,
// and a rate whole takes held is never refused by a later figure; only a
// quiet take that lost frames undoes that proof.
TEST_F(EncodingSpeedTest, ARateTheMachineRecordsIsNeverRefusedByAFigureMeasuredBesideOthers)
{
    // Only the figures and the takes decide here, not the cost model.
    speed.setCostModelForTesting([](const VideoOutputSettings&) { return true; });
    struct Case {
        const char* name;
        int width, height, rate;
        double measured, othersShare; // the idle measurement, after the takes
        std::vector<EncodingSpeed::Take> takes; // at the same rate, before it
        bool refused;
    };
    const EncodingSpeed::Take whole { 1200, 0, 0.05, 10 }, wholeBusy { 1200, 0, 0.6, 10 },
        quietLossy { 840, 360, 0.02, 10 };
    const Case cases[] = {
        { "1080p120 measured at 87 beside others using 45%", 1920, 1080, 120, 87, 0.45, {}, false },
        { "1080p120 measured at 70 beside others using 49%", 1920, 1080, 120, 70, 0.49, {}, false },
        { "2160p30 measured at 20 beside others using 40%", 3840, 2160, 30, 20, 0.40, {}, false },
        { "the same after whole quiet takes", 1920, 1080, 120, 87, 0.45, { whole, whole }, false },
        { "a whole take on a busy machine proves the rate too", 1920, 1080, 120, 45, 0.45, { wholeBusy }, false },
        { "a whole take outweighs even a low quiet figure", 1920, 1080, 120, 50, 0, { whole }, false },
        { "a low figure on a quiet machine with no takes", 1920, 1080, 120, 50, 0, {}, true },
        { "a low figure beside others and no takes", 1920, 1080, 120, 45, 0.40, {}, true },
        { "a quiet take that lost frames undoes a whole one", 1920, 1080, 120, 50, 0, { whole, quietLossy }, true },
        { "a lossy take on a busy machine does not", 1920, 1080, 120, 50, 0, { whole, { 840, 360, 0.6, 10 } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speed.resetForTesting();
        auto settings = settingsFor(VideoCodec::H264, c.width, c.height, c.rate);
        for (const auto& take : c.takes)
            speed.noteTake(settings, std::nullopt, take);
        next = { c.measured, c.othersShare };
        ASSERT_EQ(
            speed.measureWhenIdle(settings, std::nullopt, [] { return true; }), EncodingSpeed::IdleMeasurement::Kept);
        EXPECT_EQ(speed.holdsInRealTime(settings, std::nullopt), !c.refused);
        // The proof outlives the launch.
        speed.useCacheFile(cacheFile, "1.0");
        EXPECT_EQ(speed.holdsInRealTime(settings, std::nullopt), !c.refused);
    }
}

// Auto asks what is left now: HEVC only where it holds the size and rate
// with the share others use of this process's processors taken away.
TEST_F(EncodingSpeedTest, AutoTakesHEVCOnlyWhereItHoldsWithWhatOthersLeave)
{
    struct Case {
        const char* name;
        int processors;
        double othersShare;
        int width, height, rate;
        std::optional<double> hevcFigure; // the quiet machine's, measured
        VideoCodec codec;
    };
    using V = VideoCodec;
    const Case cases[] = {
        { "quiet, two processors, 1080p30", 2, 0, 1920, 1080, 30, std::nullopt, V::HEVC },
        { "quiet, eight processors, 1080p30", 8, 0.03, 1920, 1080, 30, std::nullopt, V::HEVC },
        { "two busy loops on its two processors", 2, 0.5, 1920, 1080, 30, std::nullopt, V::H264 },
        { "a busy loop per processor on eight", 8, 0.9, 1920, 1080, 30, std::nullopt, V::H264 },
        { "two processors of a machine at load 9", 2, 0.7, 1920, 1080, 30, std::nullopt, V::H264 },
        { "others using a sixth: no room left for HEVC 1080p30", 2, 0.16, 1920, 1080, 30, std::nullopt, V::H264 },
        { "others using a tenth of two: 720p30 still holds", 2, 0.1, 1280, 720, 30, std::nullopt, V::HEVC },
        { "others using a third: not even 720p30", 2, 0.3, 1280, 720, 30, std::nullopt, V::H264 },
        { "quiet 1080p60", 8, 0, 1920, 1080, 60, std::nullopt, V::H264 },
        { "quiet 2160p30", 8, 0, 3840, 2160, 30, std::nullopt, V::H264 },
        { "a quiet figure with room", 2, 0.05, 1920, 1080, 30, 36.0, V::HEVC },
        { "a quiet figure too low", 2, 0, 1920, 1080, 30, 20.0, V::H264 },
        { "a quiet figure with the present share taken away", 8, 0.4, 1920, 1080, 30, 36.0, V::H264 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        speed.resetForTesting();
        auto settings = settingsFor(V::HEVC, c.width, c.height, c.rate);
        if (c.hevcFigure) {
            next = { *c.hevcFigure, 0 };
            ASSERT_EQ(speed.measureWhenIdle(settings, std::nullopt, {}), EncodingSpeed::IdleMeasurement::Kept);
        }
        EXPECT_EQ(speed.preferredCodec({ V::HEVC, V::H264 }, settings, std::nullopt,
                      EncodingSpeed::Room { c.processors, c.othersShare }),
            c.codec);
    }
}

// What is left now is read from the load as it comes (a fake one here):
// a lighter codec is taken at once, a heavier one only once it has held a
// while, so a load that comes and goes does not switch back and forth.
TEST_F(EncodingSpeedTest, AutoFollowsTheLoadAtOnceToTheLighterCodecAndBackOnlyOnceItHeld)
{
    const std::vector<VideoCodec> candidates { VideoCodec::HEVC, VideoCodec::H264 };
    const auto hevc720p30 = settingsFor(VideoCodec::HEVC, 1280, 720, 30);
    auto autoAt = [&](double share) {
        MachineLoad::shared().setOthersShareForTesting(share);
        return speed.preferredCodec(candidates, hevc720p30, std::nullopt);
    };
    EXPECT_EQ(autoAt(0), VideoCodec::HEVC);
    EXPECT_EQ(autoAt(0.6), VideoCodec::H264);
    // The load comes and goes every second: the answer stays.
    for (int second = 0; second < 6; ++second) {
        env.advance(1);
        EXPECT_EQ(autoAt(second % 2 ? 0.6 : 0), VideoCodec::H264) << second;
    }
    // Quiet for long enough: HEVC again.
    EXPECT_EQ(autoAt(0), VideoCodec::H264);
    env.advance(EncodingSpeed::HeavierCodecAfterSeconds - 1);
    EXPECT_EQ(autoAt(0), VideoCodec::H264);
    env.advance(1);
    EXPECT_EQ(autoAt(0), VideoCodec::HEVC);
}

// The bursts' encoder holds a take's memory while it runs; once measured, the
// app goes back to what it held before, not to that plus the encoder's leftovers.
TEST_F(EncodingSpeedTest, AnIdleMeasurementGivesTheEncodersMemoryBack)
{
    if (!EncodingSpeed::burstsInThisBuild())
        GTEST_SKIP() << "a build instrumented by a sanitizer runs no bursts";
    speed.setMeasurerForTesting(nullptr);
    const std::uint64_t before = statusKiB("RssAnon");
    EncodingSpeed::IdleMeasurement result {};
    const std::uint64_t peakRiseMiB = residentRiseMiB([&] {
        result = speed.measureWhenIdle(settingsFor(VideoCodec::HEVC, 1920, 1080, 30),
            VideoSourceFormat { PixelFormat::YUV420BiPlanar8Video }, [] { return true; });
    });
    ASSERT_EQ(result, EncodingSpeed::IdleMeasurement::Kept);
    const std::uint64_t after = statusKiB("RssAnon");
    const std::uint64_t keptMiB = after > before ? (after - before) / 1024 : 0;
    ASSERT_GT(peakRiseMiB, 40u) << "the encoder used too little to tell";
    EXPECT_LT(keptMiB, peakRiseMiB / 4) << "an idle measurement that rose " << peakRiseMiB << " MiB still holds "
                                        << keptMiB << " MiB once done";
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
