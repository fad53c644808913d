#include "platform/media/player/Player.h"

#include "platform/audio/AudioOutput.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StandardErrorLog.h"
#include "platform/media/movie/FFmpegLogLimiter.h"
#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/media/player/PlayerView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

// Keeps what it is given, as a sound device would play it.
class RecordingOutput : public AudioOutput {
public:
    explicit RecordingOutput(bool available = true)
        : m_available(available)
    {
    }
    ErrorOr<void> open(const AudioStreamFormat& format) override
    {
        std::lock_guard lock(m_mutex);
        ++opens;
        if (!m_available)
            return Error("test", 1, "No sound device is available.");
        m_format = format;
        m_open = true;
        return {};
    }
    void enqueue(const SampleBuffer& buffer) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_open || !(buffer.audioFormat() == m_format))
            return;
        auto& data = buffer.audioData();
        std::vector<float> samples(data.size() / sizeof(float));
        std::memcpy(samples.data(), data.data(), samples.size() * sizeof(float));
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
    }
    void close() override
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    bool isOpen() const override
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::vector<float> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
    }
    AudioStreamFormat format() const
    {
        std::lock_guard lock(m_mutex);
        return m_format;
    }
    int opens = 0;

private:
    mutable std::mutex m_mutex;
    bool m_available;
    bool m_open = false;
    AudioStreamFormat m_format;
    std::vector<float> m_samples;
};

// The tone's frequency from its upward zero crossings (first channel).
double frequencyOf(const std::vector<float>& samples, int channels, double sampleRate)
{
    int crossings = 0, first = -1, last = -1;
    for (std::size_t i = channels; i < samples.size(); i += channels) {
        if (samples[i - channels] < 0 && samples[i] >= 0) {
            int frame = int(i / channels);
            if (first < 0)
                first = frame;
            last = frame;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * sampleRate / (last - first);
}

class PlayerTest : public ::testing::Test {
protected:
    std::string movie(const TestMovieSpec& spec, const std::string& name = "clip.mov")
    {
        auto path = (env.home() / name).string();
        std::string messages;
        EXPECT_TRUE(makeTestMovieWithFFmpeg(path, spec, &messages)) << messages;
        return path;
    }

    std::shared_ptr<Player> openPlayer(const std::string& path, std::shared_ptr<AudioOutput> output)
    {
        auto asset = MovieAsset::open(path);
        EXPECT_FALSE(asset.isError());
        auto player = Player::create(PlayerItem::create(asset.value()), std::move(output));
        EXPECT_TRUE(env.runUntil([&] {
            return player->currentItem()->status() != PlayerItemStatus::Unknown && player->currentFrame() != nullptr;
        }));
        return player;
    }

    TestEnvironment env;
};

}

TEST_F(PlayerTest, OpensReadyWithTheFirstPictureAndTheDuration)
{
    auto player = openPlayer(movie({ .width = 320, .height = 240, .seconds = 2 }), nullptr);
    EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
    EXPECT_NEAR(player->currentItem()->duration().seconds(), 2.0, 0.05);
    ASSERT_TRUE(player->currentFrame());
    EXPECT_EQ(player->currentFrame()->width(), 320);
    EXPECT_EQ(player->currentFrame()->height(), 240);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 0);
}

TEST_F(PlayerTest, AnUnreadableFileFailsTheItem)
{
    auto path = (env.home() / "broken.mov").string();
    std::ofstream(path) << "not a movie at all";
    auto asset = MovieAsset::open(path);
    ASSERT_TRUE(asset.isError()); // an asset that cannot open is the caller's to report
    // A file that vanished between opening its asset and playing it fails the item.
    auto good = movie({});
    auto opened = MovieAsset::open(good);
    ASSERT_FALSE(opened.isError());
    std::filesystem::remove(good);
    auto player = Player::create(PlayerItem::create(opened.value()), nullptr);
    ASSERT_TRUE(env.runUntil([&] { return player->currentItem()->status() != PlayerItemStatus::Unknown; }));
    EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::Failed);
    EXPECT_TRUE(player->currentItem()->error().has_value());
}

// Sound that decodes does not make up for pictures that do not: the item fails
// once the opening read finds no picture in the whole movie.
TEST_F(PlayerTest, AMovieNoneOfWhosePicturesDecodesFailsTheItem)
{
    auto path = movie({ .seconds = 1 });
    ASSERT_TRUE(zeroMovieMediaData(path));
    // Read apart, such a movie is refused before it opens; as a take of the
    // app's own (never judged) it opens, and the player finds it out.
    MovieReadingGate::shared().vouchFor(path);
    auto asset = MovieAsset::open(path);
    ASSERT_FALSE(asset.isError());
    auto player = Player::create(PlayerItem::create(asset.value()), nullptr);
    ASSERT_TRUE(env.runUntil([&] { return player->currentItem()->status() == PlayerItemStatus::Failed; }, 10));
    ASSERT_TRUE(player->currentItem()->error().has_value());
    EXPECT_EQ(player->currentItem()->error()->code, long(MovieErrorCode::DecodingFailed));
    EXPECT_FALSE(player->currentFrame());
}

// A damaged clip whose few samples never decode, repeated by its edit list:
// the demuxer would hand out a million packets, each a complaint or two
// from FFmpeg.  The item fails once decoding shows no progress, and the
// complaints reach standard error a few times only.
TEST_F(PlayerTest, AMovieThatNeverDecodesFailsSoonAndSaysLittle)
{
    auto path = (env.home() / "repeating.mov").string();
    ASSERT_TRUE(writeRepeatingUndecodableMovie(path, 1000, 1000));
    // The reading gate would refuse it before it is played: the player itself is tried here.
    MovieReadingGate::shared().vouchFor(path);
    auto asset = MovieAsset::open(path);
    ASSERT_FALSE(asset.isError()) << asset.error().description();
    ::testing::internal::CaptureStderr();
    auto player = Player::create(PlayerItem::create(asset.value()), nullptr);
    player->play();
    // Real time: reading the whole clip would take minutes of decoding on the player's thread.
    bool failed = env.waitUntilReal([&] { return player->currentItem()->status() == PlayerItemStatus::Failed; }, 20);
    player->close();
    StandardErrorLog::flush();
    auto written = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(written.begin(), written.end(), '\n'), 2 * FFmpegLogLimiter::LinesPerBurst)
        << written.substr(0, 4000);
    ASSERT_TRUE(failed);
    ASSERT_TRUE(player->currentItem()->error().has_value());
    EXPECT_EQ(player->currentItem()->error()->code, long(MovieErrorCode::DecodingFailed));
    EXPECT_FALSE(player->currentFrame());
}

// Pictures that stop decoding part-way (the rest of the take lost): the
// player shows the good part, then fails the item and stops, instead of
// freezing on the last picture to the end.
TEST_F(PlayerTest, PicturesThatStopDecodingPartWayFailTheItem)
{
    auto path = movie({ .frameRate = 30, .seconds = 40, .toneHz = {} });
    ASSERT_TRUE(zeroMovieMediaData(path, 0.25));
    auto player = openPlayer(path, nullptr);
    ASSERT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay);
    player->play();
    ASSERT_TRUE(env.runUntil([&] { return player->currentItem()->status() == PlayerItemStatus::Failed; }, 40));
    EXPECT_EQ(player->currentItem()->error()->code, long(MovieErrorCode::DecodingFailed));
    EXPECT_GT(player->shownFrameCount(), 60);
    EXPECT_LT(player->currentTime().seconds(), 30);
    env.runUntilIdle();
    EXPECT_EQ(player->rate(), 0);
}

TEST_F(PlayerTest, TimeFollowsTheClockAtTheRateAndPicturesKeepUp)
{
    auto player = openPlayer(movie({ .frameRate = 30, .seconds = 3, .toneHz = {} }), nullptr);
    player->setRate(1);
    env.advance(1.0);
    EXPECT_NEAR(player->currentTime().seconds(), 1.0, 0.01);
    long shownAtOne = player->shownFrameCount();
    EXPECT_NEAR(shownAtOne, 31, 2);
    player->setRate(2);
    env.advance(0.5);
    EXPECT_NEAR(player->currentTime().seconds(), 2.0, 0.01);
    player->pause();
    env.advance(1.0);
    EXPECT_NEAR(player->currentTime().seconds(), 2.0, 0.01);
    EXPECT_EQ(player->droppedFrameCount(), 0);
}

// Decoding that cannot keep up (here each step takes a tenth of a second,
// three pictures' time): the time never runs ahead of the picture shown,
// to the end.
TEST_F(PlayerTest, WhereDecodingFallsBehindTheTimeFollowsThePictureShown)
{
    auto player = openPlayer(movie({ .frameRate = 30, .seconds = 2 }), std::make_shared<RecordingOutput>());
    player->setDecodingDelayForTesting(0.1);
    int ends = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        PlayerItemDidPlayToEndTimeNotification, player->currentItem(), [&](const Notification&) { ++ends; });
    double mostAhead = 0;
    auto observer = player->addPeriodicTimeObserver(Time(1, 30), [&](Time time) {
        // The picture shown stands for one frame from its time on.
        double pictures = double(player->shownFrameCount() + player->droppedFrameCount()) / 30;
        mostAhead = std::max(mostAhead, time.seconds() - pictures);
    });
    player->setRate(1);
    ASSERT_TRUE(env.runUntil([&] { return ends > 0; }, 60));
    EXPECT_LT(mostAhead, 2.5 / 30);
    EXPECT_GE(player->shownFrameCount() + player->droppedFrameCount(), 59);
}

TEST_F(PlayerTest, ReachingTheEndStopsAtTheDurationAndTellsOnce)
{
    auto player = openPlayer(movie({ .seconds = 1 }), std::make_shared<RecordingOutput>());
    int ends = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        PlayerItemDidPlayToEndTimeNotification, player->currentItem(), [&](const Notification&) { ++ends; });
    player->setRate(2);
    ASSERT_TRUE(env.runUntil([&] { return ends > 0; }, 3));
    env.advance(1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_NEAR(player->currentTime().seconds(), player->currentItem()->duration().seconds(), 1e-6);
}

TEST_F(PlayerTest, SoundFollowsTheSpeedInPitch)
{
    struct Case {
        float rate;
        double expectedHz;
    };
    for (auto c : { Case { 1.0f, 1000 }, Case { 2.0f, 2000 }, Case { 0.5f, 500 } }) {
        SCOPED_TRACE(c.rate);
        auto output = std::make_shared<RecordingOutput>();
        auto player = openPlayer(movie({ .seconds = 4, .toneHz = 1000 }), output);
        player->setRate(c.rate);
        env.advance(0.8);
        auto format = output->format();
        auto samples = output->samples();
        ASSERT_GT(samples.size(), std::size_t(format.sampleRate * 0.3) * format.channelCount);
        EXPECT_NEAR(frequencyOf(samples, format.channelCount, format.sampleRate), c.expectedHz, c.expectedHz * 0.03);
        player->close();
    }
}

TEST_F(PlayerTest, VolumeScalesTheSound)
{
    auto output = std::make_shared<RecordingOutput>();
    auto player = openPlayer(movie({ .seconds = 2 }), output);
    auto peak = [&] {
        float m = 0;
        for (float s : output->samples())
            m = std::max(m, std::abs(s));
        return m;
    };
    player->play();
    env.advance(0.4);
    float full = peak();
    ASSERT_GT(full, 0.05f);
    player->pause();
    output->clear();
    player->setVolume(0.25f);
    player->play();
    env.advance(0.4);
    EXPECT_NEAR(peak(), full * 0.25f, full * 0.05f);
    player->setVolume(7);
    EXPECT_EQ(player->volume(), 1.0f);
}

TEST_F(PlayerTest, WithoutASoundDeviceTheMoviePlaysSilently)
{
    auto output = std::make_shared<RecordingOutput>(false);
    auto player = openPlayer(movie({ .seconds = 6 }), output);
    EXPECT_EQ(output->opens, 1);
    player->play();
    env.advance(5.0);
    // Longer than the sound decoded ahead: unplayed sound must not hold the pictures up.
    EXPECT_NEAR(player->currentTime().seconds(), 5.0, 0.01);
    EXPECT_GT(player->shownFrameCount(), 145);
    EXPECT_TRUE(output->samples().empty());
}

TEST_F(PlayerTest, SeekingIsExactAndALaterSeekReplacesAnEarlierOne)
{
    auto path = movie({ .frameRate = 30, .seconds = 3, .toneHz = {} });
    auto player = openPlayer(path, nullptr);
    std::vector<bool> results;
    player->seekToTime(Time(500, 1000), [&](bool finished) { results.push_back(finished); });
    player->seekToTime(Time(1500, 1000), [&](bool finished) { results.push_back(finished); });
    ASSERT_TRUE(env.runUntil([&] { return results.size() == 2; }));
    EXPECT_EQ(results, (std::vector<bool> { false, true }));
    EXPECT_NEAR(player->currentTime().seconds(), 1.5, 1e-6);

    auto grabber = FrameGrabber::create(path);
    ASSERT_FALSE(grabber.isError());
    auto expected = grabber.value()->copyFrameAtTime(Time(1500, 1000), 240);
    ASSERT_FALSE(expected.isError());
    auto shown = player->currentFrame();
    ASSERT_TRUE(shown);
    double difference = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 4; ++x)
            difference += std::abs(shown->row<std::uint8_t>(0, y)[x] - expected.value()->row<std::uint8_t>(0, y)[x]);
    EXPECT_LT(difference / (320 * 240 * 4), 3.0);

    // Past the end clamps to the end.
    bool done = false;
    player->seekToTime(Time(99, 1), [&](bool) { done = true; });
    ASSERT_TRUE(env.runUntil([&] { return done; }));
    EXPECT_NEAR(player->currentTime().seconds(), player->currentItem()->duration().seconds(), 1e-6);
}

TEST_F(PlayerTest, PeriodicObserversRunAtTheirIntervalUntilRemoved)
{
    auto player = openPlayer(movie({ .seconds = 3, .toneHz = {} }), nullptr);
    std::vector<double> times;
    auto token = player->addPeriodicTimeObserver(Time(250, 1000), [&](Time t) { times.push_back(t.seconds()); });
    int badIntervalCalls = 0;
    auto fallback
        = player->addPeriodicTimeObserver(Time::withSeconds(std::nan(""), 1000), [&](Time) { ++badIntervalCalls; });
    player->play();
    env.advance(1.0);
    // One for the rate change, then every quarter second.
    EXPECT_NEAR(double(times.size()), 5, 1);
    EXPECT_NEAR(badIntervalCalls, 11, 2);
    token.remove();
    auto before = times.size();
    env.advance(0.5);
    EXPECT_EQ(times.size(), before);

    // An observer that removes itself from its own callback.
    ObserverToken self;
    int selfCalls = 0;
    self = player->addPeriodicTimeObserver(Time(1, 10), [&](Time) {
        ++selfCalls;
        self.remove();
    });
    env.advance(0.5);
    EXPECT_EQ(selfCalls, 1);
}

TEST_F(PlayerTest, ClosingStopsDecodingTheDeviceAndTheCallbacks)
{
    auto output = std::make_shared<RecordingOutput>();
    auto player = openPlayer(movie({ .seconds = 3 }), output);
    int calls = 0;
    auto token = player->addPeriodicTimeObserver(Time(1, 10), [&](Time) { ++calls; });
    bool seekResult = true;
    player->play();
    env.advance(0.3);
    EXPECT_TRUE(output->isOpen());
    player->seekToTime(Time(2, 1), [&](bool finished) { seekResult = finished; });
    player->close();
    // `close` waits a bounded while for the decoding queue; on a busy machine the device may close
    // just after it returns, but it closes.
    EXPECT_TRUE(env.waitUntilReal([&] { return !output->isOpen(); }, 10));
    int callsAtClose = calls;
    env.advance(1);
    EXPECT_EQ(calls, callsAtClose);
    EXPECT_FALSE(seekResult);
    std::weak_ptr<Player> weak = player;
    player.reset();
    env.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

// A sound device that takes its time to open: it holds `open` until the test
// lets it go (or, when the main thread is stuck, a bound of real time).
class SlowOpeningOutput final : public RecordingOutput {
public:
    ErrorOr<void> open(const AudioStreamFormat& format) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_opening = true;
            m_changed.notify_all();
            m_releasedInTime = m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_released; });
            m_returned = true;
        }
        return RecordingOutput::open(format);
    }
    bool waitUntilOpening()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_opening; });
    }
    bool stillOpening() const
    {
        std::lock_guard lock(m_mutex);
        return m_opening && !m_returned;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool releasedInTime() const
    {
        std::lock_guard lock(m_mutex);
        return m_releasedInTime;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opening = false;
    bool m_released = false;
    bool m_releasedInTime = false;
    bool m_returned = false;
};

TEST_F(PlayerTest, TheMainThreadDoesNotWaitForTheSoundDeviceToOpen)
{
    auto output = std::make_shared<SlowOpeningOutput>();
    auto asset = MovieAsset::open(movie({ .seconds = 1 }));
    ASSERT_FALSE(asset.isError());
    auto player = Player::create(PlayerItem::create(asset.value()), output);
    ASSERT_TRUE(output->waitUntilOpening());
    // What the player's controls do while the device opens.
    player->setVolume(0.5f);
    player->setRate(1);
    EXPECT_DOUBLE_EQ(player->currentTime().seconds(), 0);
    player->setRate(0);
    output->release();
    EXPECT_TRUE(env.runUntil([&] { return player->currentItem()->status() == PlayerItemStatus::ReadyToPlay; }));
    EXPECT_TRUE(output->releasedInTime());
    EXPECT_EQ(player->volume(), 0.5f);
    player->close();
    EXPECT_FALSE(output->isOpen());
}

// Closing never waits on the decoding queue without a bound: here a sound
// device holds the queue in its `open`; closing returns while it still
// does, and the device is closed once the queue lets go.
TEST_F(PlayerTest, ClosingReturnsWhileTheDecodingQueueIsHeldUp)
{
    auto output = std::make_shared<SlowOpeningOutput>();
    auto asset = MovieAsset::open(movie({ .seconds = 1 }));
    ASSERT_FALSE(asset.isError());
    auto player = Player::create(PlayerItem::create(asset.value()), output);
    ASSERT_TRUE(output->waitUntilOpening());
    player->close();
    EXPECT_TRUE(output->stillOpening());
    output->release();
    env.runUntilIdle();
    EXPECT_FALSE(output->isOpen());
    EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::Unknown);
}

TEST_F(PlayerTest, PlayerViewFitsThePictureAndRedrawsOnNewFrames)
{
    auto player = openPlayer(movie({ .width = 320, .height = 240, .seconds = 1, .toneHz = {} }), nullptr);
    auto view = PlayerView::create({ { 0, 0 }, { 800, 300 } });
    EXPECT_EQ(view->videoRect(), Rect {});
    view->setPlayer(player);
    EXPECT_EQ(view->videoRect(), (Rect { { 200, 0 }, { 400, 300 } }));
    EXPECT_EQ(view->pictureLayer().frame(), view->videoRect());
    EXPECT_EQ(view->pictureLayer().contentsPixelBuffer(), player->currentFrame());
    player->play();
    env.advance(0.5);
    EXPECT_EQ(view->pictureLayer().contentsPixelBuffer(), player->currentFrame());
    view->setFrame({ { 0, 0 }, { 300, 600 } });
    view->layoutIfNeeded();
    EXPECT_EQ(view->pictureLayer().frame(), (Rect { { 0, 187.5 }, { 300, 225 } }));
    view->setPlayer(nullptr);
    EXPECT_EQ(view->pictureLayer().contentsPixelBuffer(), nullptr);
}

// A portrait clip carries its turn in the track's display matrix: the view
// shows it as ffmpeg shows it, standing, and the decoder's frames stay as stored.
TEST_F(PlayerTest, PlayerViewTurnsThePictureAsTheTrackAsks)
{
    struct Case {
        int rotation;
        Rect shown; // in a 400 by 400 view
    };
    for (auto c : { Case { 0, { { 0, 50 }, { 400, 300 } } }, Case { 90, { { 50, 0 }, { 300, 400 } } },
             Case { 180, { { 0, 50 }, { 400, 300 } } }, Case { 270, { { 50, 0 }, { 300, 400 } } } }) {
        SCOPED_TRACE(c.rotation);
        auto path = movie({ .width = 320, .height = 240, .seconds = 1, .toneHz = {}, .rotation = c.rotation },
            "turned" + std::to_string(c.rotation) + ".mov");
        auto player = openPlayer(path, nullptr);
        ASSERT_TRUE(player->currentFrame());
        EXPECT_EQ(player->currentFrame()->width(), 320);
        auto view = PlayerView::create({ { 0, 0 }, { 400, 400 } });
        view->setBackgroundColor(Color::blackColor());
        view->setPlayer(player);
        EXPECT_EQ(view->videoRect(), c.shown);
        EXPECT_EQ(view->pictureLayer().frame(), c.shown);

        auto snapshot = view->snapshotImage();
        ASSERT_TRUE(snapshot);
        double k = snapshot->pixelWidth() / 400.0;
        int x = int(std::lround(c.shown.origin.x * k)), y = int(std::lround(c.shown.origin.y * k));
        int w = int(std::lround(c.shown.size.width * k)), h = int(std::lround(c.shown.size.height * k));
        std::size_t stride = snapshot->stride();
        const unsigned char* corner = snapshot->data() + std::size_t(y) * stride + std::size_t(x) * 4;
        double difference = differenceFromFFmpegPicture(path, 0, w, h, corner, stride);
        EXPECT_GE(difference, 0);
        EXPECT_LT(difference, 12);
    }
}
