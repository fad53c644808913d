#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

struct Opening {
    std::optional<Error> refused; // why the details could not be read
    std::uint64_t riseMiB = 0; // how far this process's resident memory rose meanwhile
};

// Opens the clip as the app does when the library shows it and it is played:
// its details, its thumbnail's first picture and the player's first pictures,
// all at once, each kept until all are done.
Opening openAsTheAppDoes(const std::string& path)
{
    Opening opening;
    // Writing 5 to clear_refs starts the peak (VmHWM) afresh from what is resident now.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::uint64_t before = statusKiB("VmRSS");
    {
        std::shared_ptr<MovieAsset> asset;
        std::unique_ptr<FrameGrabber> grabber;
        std::shared_ptr<PixelBuffer> picture;
        std::unique_ptr<PlayerDecoder> player;
        std::deque<PlayerVideoFrame> frames;
        std::deque<PlayerAudioBlock> sound;
        std::thread details([&] {
            auto opened = MovieAsset::open(path);
            if (opened.isError())
                opening.refused = opened.error();
            else
                asset = opened.value();
        });
        std::thread thumbnail([&] {
            auto opened = FrameGrabber::create(path);
            if (opened.isError())
                return;
            grabber = std::move(opened.value());
            if (auto got = grabber->copyFrameAtTime(Time(1, 30), 0); !got.isError())
                picture = got.value();
        });
        std::thread playing([&] {
            auto opened = PlayerDecoder::open(path);
            if (opened.isError())
                return;
            player = std::move(opened.value());
            for (int step = 0; step < 100 && frames.size() < 4 && player->decodeStep(frames, sound); ++step) { }
        });
        details.join();
        thumbnail.join();
        playing.join();
        std::uint64_t peak = statusKiB("VmHWM");
        opening.riseMiB = peak > before ? (peak - before) / 1024 : 0;
    }
    return opening;
}

} // namespace

// A clip judged sound costs the app, opened as it opens a clip it shows and
// plays, at most the reader's memory limit above what a one-second clip
// costs; one that would cost more is told damaged.
TEST(MovieCost, ASoundClipCostsNoMoreThanTheReadersLimitAboveASmallOne)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto sources = makeCostlyClipSources(env.home());
    ASSERT_TRUE(sources);
    auto small = (env.home() / "small.mov").string();
    ASSERT_TRUE(writeCraftedClip(small, { "small", sources->oneSecond, 0 }));
    auto baseline = openAsTheAppDoes(small);
    ASSERT_FALSE(baseline.refused) << baseline.refused->description();
    const std::uint64_t limitMiB = MovieReadingGate::Limits {}.memoryBytes >> 20;

    int index = 0;
    for (const auto& clip : costlyClips(*sources)) {
        SCOPED_TRACE(clip.name);
        // A name of its own, so that no verdict of a file before it could stand for it.
        auto path = (env.home() / ("costly-" + std::to_string(index++) + ".mov")).string();
        ASSERT_TRUE(writeCraftedClip(path, clip));
        auto opening = openAsTheAppDoes(path);
        if (opening.refused) {
            EXPECT_EQ(opening.refused->code, int(MovieErrorCode::DamagedMovie)) << opening.refused->description();
        } else {
            EXPECT_LT(opening.riseMiB, baseline.riseMiB + limitMiB) << "judged sound";
        }
        fs::remove(path);
    }
}

// A clip whose first sample cannot be read is damaged before it is played,
// so its details never show a duration or a rate read from its header.
TEST(MovieCost, AClipWhoseFirstSampleCannotBeReadIsDamaged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto sources = makeCostlyClipSources(env.home());
    auto take = makeCraftedMovieSources(env.home());
    ASSERT_TRUE(sources && take);
    int index = 0;
    for (const auto& clip : unreadableSampleClips(*sources, *take)) {
        SCOPED_TRACE(clip.name);
        auto path = (env.home() / ("unreadable-" + std::to_string(index++) + ".mov")).string();
        ASSERT_TRUE(writeCraftedClip(path, clip));
        auto asset = MovieAsset::open(path);
        EXPECT_TRUE(asset.isError() && asset.error().code == int(MovieErrorCode::DamagedMovie))
            << (asset.isError() ? asset.error().description()
                                : "opened with a duration of "
                           + std::to_string(asset.value()->duration().value_or(Time::zero()).seconds()));
        fs::remove(path);
    }
}

// Clips that are sound, however odd their atoms, still pass, show their
// details and decode in the thumbnail and the player.
TEST(MovieCost, OddButSoundClipsStillPassAndDecode)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto sources = makeCostlyClipSources(env.home());
    ASSERT_TRUE(sources);
    int index = 0;
    for (const auto& clip : soundOddClips(*sources)) {
        SCOPED_TRACE(clip.name);
        auto path = (env.home() / ("odd-" + std::to_string(index++) + ".mov")).string();
        ASSERT_TRUE(writeCraftedClip(path, clip));
        auto asset = MovieAsset::open(path);
        ASSERT_FALSE(asset.isError()) << asset.error().description();
        EXPECT_NEAR(asset.value()->duration().value_or(Time::zero()).seconds(), 1.0, 0.1);
        auto grabber = FrameGrabber::create(path);
        ASSERT_FALSE(grabber.isError()) << grabber.error().description();
        auto picture = grabber.value()->copyFrameAtTime(Time(1, 30), 0);
        ASSERT_FALSE(picture.isError()) << picture.error().description();
        EXPECT_EQ(picture.value()->width(), 320);
        auto player = PlayerDecoder::open(path);
        ASSERT_FALSE(player.isError()) << player.error().description();
        std::deque<PlayerVideoFrame> frames;
        std::deque<PlayerAudioBlock> sound;
        for (int step = 0; step < 100 && frames.empty() && player.value()->decodeStep(frames, sound); ++step) { }
        EXPECT_FALSE(frames.empty());
        fs::remove(path);
    }
}
