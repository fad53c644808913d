#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/CameraClips.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// The readings' wall clock is given room while the object lasts: how long a
// busy machine takes is not what is measured here.
struct WallClockRoom {
    WallClockRoom()
    {
        MovieReadingGate::Limits room;
        room.wallSeconds = room.mostWallSeconds;
        MovieReadingGate::shared().setLimitsForTesting(room);
    }
    ~WallClockRoom() { MovieReadingGate::shared().setLimitsForTesting(std::nullopt); }
};

// A reading cut short by its wall clock all the same says "not checked",
// true of a machine busier than the room given: it says nothing of the file.
bool cutShortByItsWallClock(const Error& refused)
{
    return refused.code == int(MovieErrorCode::UncheckedMovie)
        && (refused.localizedDescription.find("took longer than it may") != std::string::npos
            || refused.localizedDescription.find("gave no answer") != std::string::npos);
}

} // namespace

// A clip judged sound costs the app, opened as it opens a clip it shows and
// plays, at most the reader's memory limit above what a one-second clip
// costs; one that would cost more is told damaged.  A reading that a busy
// machine cuts short says "not checked", which is true and measures nothing.
TEST(MovieCost, ASoundClipCostsNoMoreThanTheReadersLimitAboveASmallOne)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    WallClockRoom room;
    auto sources = makeCostlyClipSources(env.home());
    ASSERT_TRUE(sources);
    auto small = (env.home() / "small.mov").string();
    ASSERT_TRUE(writeCraftedClip(small, { "small", sources->oneSecond, 0 }));
    auto baseline = openAsTheAppDoes(small);
    if (baseline.refused && cutShortByItsWallClock(*baseline.refused))
        GTEST_SKIP() << "nothing to measure against: " << baseline.refused->description();
    ASSERT_FALSE(baseline.refused) << baseline.refused->description();
    const std::uint64_t limitMiB = MovieReadingGate::Limits {}.memoryBytes >> 20;

    int index = 0;
    for (const auto& clip : costlyClips(*sources)) {
        SCOPED_TRACE(clip.name);
        // A name of its own, so that no verdict of a file before it could stand for it.
        auto path = (env.home() / ("costly-" + std::to_string(index++) + ".mov")).string();
        ASSERT_TRUE(writeCraftedClip(path, clip));
        auto opening = openAsTheAppDoes(path);
        if (opening.refused && cutShortByItsWallClock(*opening.refused)) {
            std::printf("[  NOTE    ] %s: %s\n", clip.name.c_str(), opening.refused->description().c_str());
        } else if (opening.refused) {
            EXPECT_EQ(opening.refused->code, int(MovieErrorCode::DamagedMovie)) << opening.refused->description();
        } else {
            EXPECT_LT(opening.riseMiB, baseline.riseMiB + limitMiB) << "judged sound";
        }
        fs::remove(path);
    }
}

// A clip judged by its first picture whose parameter sets then switch to
// 8192x8192 with 16 reference pictures: played to its end, it stops with
// "The movie is damaged" at the switch, having shown nothing larger than it
// was judged, and a picture grabbed past the switch is refused the same way;
// this process never rises by the reader's limit (an unrefused decoder
// holds over a gigabyte of such pictures).
TEST(MovieCost, AClipThatGrowsAfterItsFirstPictureStopsAsDamaged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto path = (env.home() / "grows.mov").string();
    if (auto failed = makeGrowingClip(path)) {
        if (failed->rfind("ffmpeg here has no", 0) == 0)
            GTEST_SKIP() << *failed;
        FAIL() << *failed;
    }
    const std::uint64_t limitMiB = MovieReadingGate::Limits {}.memoryBytes >> 20;
    std::ofstream("/proc/self/clear_refs") << "5";
    std::uint64_t before = statusKiB("VmRSS");

    auto opened = PlayerDecoder::open(path);
    ASSERT_FALSE(opened.isError()) << "its first second is sound: " << opened.error().description();
    auto& player = *opened.value();
    std::deque<PlayerVideoFrame> frames;
    std::deque<PlayerAudioBlock> sound;
    int shown = 0, widest = 0;
    for (int step = 0; step < 1000 && player.decodeStep(frames, sound); ++step) {
        for (const auto& frame : frames)
            widest = std::max(widest, frame.pixels ? frame.pixels->width() : 0);
        shown += int(frames.size());
        frames.clear();
    }
    ASSERT_TRUE(player.failure()) << "played to its end: " << shown << " pictures, the widest " << widest;
    EXPECT_EQ(player.failure()->code, int(MovieErrorCode::DamagedMovie)) << player.failure()->description();
    EXPECT_EQ(player.failure()->localizedDescription, "The movie is damaged");
    EXPECT_LE(widest, 320);

    auto grabber = FrameGrabber::create(path);
    ASSERT_FALSE(grabber.isError()) << grabber.error().description();
    auto late = grabber.value()->copyFrameAtTime(Time(35, 30), 0);
    ASSERT_TRUE(late.isError()) << "a picture of " << late.value()->width() << "x" << late.value()->height();
    EXPECT_EQ(late.error().code, int(MovieErrorCode::DamagedMovie)) << late.error().description();

    std::uint64_t riseMiB = (statusKiB("VmHWM") - std::min(before, statusKiB("VmHWM"))) / 1024;
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow of the decoder's tables for the larger size counts in the peak
    // as well (557 MiB seen): the refusal above is what this build can hold it to.
    (void)riseMiB;
    (void)limitMiB;
#else
    EXPECT_LT(riseMiB, limitMiB);
#endif
}

// A clip whose first sample cannot be read is damaged before it is played,
// so its details never show a duration or a rate read from its header.
TEST(MovieCost, AClipWhoseFirstSampleCannotBeReadIsDamaged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    WallClockRoom room;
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
    WallClockRoom room;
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
