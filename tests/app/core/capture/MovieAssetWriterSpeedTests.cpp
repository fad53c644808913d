#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "app/core/capture/MovieOutputSettings.h"
#include "platform/media/movie/EncodingSpeed.h"
#include "tests/app/core/capture/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

// When the writer measures what this machine's encoder holds: between takes,
// once the camera's pictures have flowed a while, and never beside a take.

namespace {

namespace fs = std::filesystem;

struct SpeedFixture : ::testing::Test {
    TestEnvironment env;
    fs::path clips = env.home() / "Documents";
    std::shared_ptr<FakeWriterHost> host = std::make_shared<FakeWriterHost>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MovieAssetWriter> writer = MovieAssetWriter::create(delegate, host);
    CaptureFeed feed { writer };
    std::atomic<int> bursts { 0 };
    std::atomic<int> burstsBesideATake { 0 };
    std::atomic<bool> takeRunning { false };

    SpeedFixture()
    {
        fs::create_directories(clips);
        host->directory = clips.string();
        feed.withSound = false;
        EncodingSpeed::shared().useCacheFile({}, {});
        EncodingSpeed::shared().setMeasurerForTesting([this](const VideoOutputSettings&, const VideoSourceFormat&) {
            ++bursts;
            if (takeRunning)
                ++burstsBesideATake;
            return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { 200, 0 });
        });
    }
    ~SpeedFixture() override
    {
        EncodingSpeed::shared().setMeasurerForTesting(nullptr);
        EncodingSpeed::shared().resetForTesting();
    }

    // The camera's pictures for `seconds` as the clock moves.
    void preview(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.1) {
            feed.run(env, 0.1);
            env.advance(0.1);
        }
    }
    void take(double seconds)
    {
        takeRunning = true;
        int stops = delegate->count("didStop");
        writer->startWriting();
        ASSERT_TRUE(env.runUntil([&] { return delegate->count("willStart") > stops; }));
        preview(seconds);
        writer->stopWriting();
        ASSERT_TRUE(env.waitUntilReal([&] { return delegate->count("didStop") > stops; }));
        takeRunning = false;
        env.runUntilIdle();
    }
    // What is known of the format the next take would record.
    std::optional<double> figure()
    {
        auto settings = videoOutputSettingsFromDictionary(writer->videoSettings());
        if (!settings)
            return std::nullopt;
        return EncodingSpeed::shared().knownFramesPerSecond(
            *settings, VideoSourceFormat { PixelFormat::YUV420BiPlanar8Video });
    }
};

}

TEST_F(SpeedFixture, MeasuresOnceThePicturesHaveFlowedAWhile)
{
    // A new format with no pictures yet: nothing to measure.
    writer->measureEncodingSpeedWhenIdle();
    env.advance(5);
    EXPECT_EQ(bursts, 0);
    EXPECT_FALSE(figure());

    // Tried again a while later, with the pictures flowing.
    preview(12);
    EXPECT_EQ(bursts, EncodingSpeed::IdleBursts);
    EXPECT_EQ(figure(), 200);
    // Known, it is not measured again.
    writer->measureEncodingSpeedWhenIdle();
    preview(5);
    EXPECT_EQ(bursts, EncodingSpeed::IdleBursts);
}

TEST_F(SpeedFixture, ATakePutsTheMeasurementOffAndNothingIsMeasuredBesideIt)
{
    preview(1);
    writer->measureEncodingSpeedWhenIdle();
    take(6);
    EXPECT_EQ(burstsBesideATake, 0);
    EXPECT_EQ(delegate->count("failed"), 0);
    // After it the format is known: measured once idle, or taught by the take itself.
    preview(5);
    EXPECT_TRUE(figure());
    take(2);
    EXPECT_EQ(burstsBesideATake, 0);
}

TEST_F(SpeedFixture, AFormatMeasuredFarBelowItsRateIsRefusedAndMeasuredAgainWhenIdle)
{
    EncodingSpeed::shared().setMeasurerForTesting([this](const VideoOutputSettings&, const VideoSourceFormat&) {
        ++bursts;
        return ErrorOr<EncodingSpeed::Measurement>(EncodingSpeed::Measurement { bursts <= 3 ? 5.0 : 100.0, 0 });
    });
    preview(1);
    writer->measureEncodingSpeedWhenIdle();
    preview(5);
    ASSERT_EQ(bursts, 3);

    writer->startWriting();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("failed") > 0; }));
    auto refused = delegate->last("failed");
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, CaptureEngineErrorBeyondThisComputer);
    EXPECT_NE(refused->error->localizedDescription.find("is beyond this computer: choose"), std::string::npos)
        << refused->error->localizedDescription;
    EXPECT_EQ(delegate->count("willStart"), 0);

    // The figure that refused is not final: measured again while idle, the format records.
    preview(5);
    EXPECT_EQ(bursts, 6);
    take(2);
    auto stopped = delegate->last("didStop");
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->error);
    EXPECT_TRUE(fs::exists(stopped->path));
}
