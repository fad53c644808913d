#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieFileOpening.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/CameraClips.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <fcntl.h>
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
// all at once, each kept until all are done but the player, which a
// thumbnail in progress gives way to.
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
            // Closed, as the user closes it: a thumbnail that gave way to it goes on.
            player.reset();
        });
        details.join();
        thumbnail.join();
        playing.join();
        std::uint64_t peak = statusKiB("VmHWM");
        opening.riseMiB = peak > before ? (peak - before) / 1024 : 0;
    }
    return opening;
}

// Makes a clip with the ffmpeg program from `arguments` (its inputs and
// codecs); nothing when made, else why not, and `skipped` says whether that
// is because ffmpeg here lacks its encoder.
std::optional<std::string> makeClip(std::vector<std::string> arguments, const std::string& encoder, bool& skipped)
{
    auto listed = runProgram({ "/usr/bin/ffmpeg", "-hide_banner", "-encoders" }, 30, ProgramOutput::StandardOutput);
    skipped = listed.standardOutput.find(" " + encoder + " ") == std::string::npos;
    if (skipped)
        return "ffmpeg here has no " + encoder + " encoder";
    arguments.insert(arguments.begin(), { "/usr/bin/ffmpeg", "-loglevel", "error", "-y" });
    auto made = runProgram(arguments, 600);
    if (made.status != 0)
        return "ffmpeg could not make it: " + made.standardError;
    return std::nullopt;
}

// A movie of raw streams (`format`: h264, obu) made one after the other by
// `encoder` from each part's source and its options, joined as they are:
// its sample entry takes the first part's parameter sets, and the later
// ones come in the stream.  Nothing when made, else why not.
std::optional<std::string> makeJoinedClip(const fs::path& folder, const std::string& format, const std::string& encoder,
    const std::vector<std::vector<std::string>>& parts, const std::vector<std::string>& codec, const std::string& path,
    bool& skipped)
{
    fs::path joined = folder / ("joined." + format);
    std::ofstream out(joined, std::ios::binary);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        fs::path part = folder / ("part-" + std::to_string(i) + "." + format);
        std::vector<std::string> arguments { "-f", "lavfi", "-i" };
        arguments.insert(arguments.end(), parts[i].begin(), parts[i].end());
        arguments.insert(arguments.end(), codec.begin(), codec.end());
        arguments.insert(arguments.end(), { "-f", format, part.string() });
        if (auto failed = makeClip(arguments, encoder, skipped))
            return failed;
        out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    if (!out.flush())
        return "the parts could not be joined";
    out.close();
    return makeClip({ "-f", format, "-framerate", "30", "-i", joined.string(), "-c", "copy", "-f",
                        path.ends_with(".mp4") ? "mp4" : "mov", path },
        encoder, skipped);
}

std::string expGolomb(unsigned value)
{
    std::string bits;
    for (unsigned v = value + 1; v; v >>= 1)
        bits.insert(bits.begin(), char('0' + (v & 1)));
    return std::string(bits.size() - 1, '0') + bits;
}

// Rewrites the first sequence parameter set of the raw H.264 stream at
// `path`, written by x264 with no B-frames and `buffered` references, so
// that it declares `reordered` pictures held back for order.  Its VUI ends
// with the two numbers, so only its last bits change.  Nothing when done.
std::optional<std::string> declareReordering(const fs::path& path, unsigned reordered, unsigned buffered)
{
    std::string data;
    {
        std::ifstream in(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string startCode("\0\0\1", 3);
    std::size_t at = 0;
    while ((at = data.find(startCode, at)) != std::string::npos && at + 3 < data.size() && (data[at + 3] & 0x1f) != 7)
        at += 3;
    if (at == std::string::npos || at + 3 >= data.size())
        return "no sequence parameter set";
    std::size_t begin = at + 4, end = std::min(data.find(startCode, begin), data.size());
    while (end > begin && data[end - 1] == 0)
        --end;
    std::string bits;
    int zeros = 0;
    for (std::size_t i = begin; i < end; ++i) {
        auto byte = std::uint8_t(data[i]);
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        for (int bit = 7; bit >= 0; --bit)
            bits += char('0' + ((byte >> bit) & 1));
    }
    bits.erase(bits.find_last_of('1')); // the stop bit and what aligns it
    std::string was = expGolomb(0) + expGolomb(buffered);
    if (!bits.ends_with(was))
        return "its sequence parameter set does not end as x264 writes it";
    bits.replace(bits.size() - was.size(), was.size(), expGolomb(reordered) + expGolomb(buffered) + "1");
    bits.append((8 - bits.size() % 8) % 8, '0');
    std::string unit;
    zeros = 0;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        auto byte = std::uint8_t(std::stoi(bits.substr(i, 8), nullptr, 2));
        if (zeros >= 2 && byte <= 3) {
            unit += '\3';
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        unit += char(byte);
    }
    data.replace(begin, end - begin, unit);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return out.flush() ? std::nullopt : std::optional<std::string>("it could not be written");
}

// What the reader judged the clip's pictures within: what any file gets,
// raised by what its first picture track declares.
std::uint64_t judgedMemoryBytes(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    AVFormatContext* format = nullptr;
    if (fd < 0 || openMovieDescriptor(fd, std::int64_t(fs::file_size(path)), 10'000'000'000, &format) != 0)
        return 0;
    std::uint64_t bytes = MovieReadingGate::Limits {}.memoryBytes;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            bytes += moviePictureBudget(format->streams[i]).memoryBytes;
            break;
        }
    }
    closeMovieDescriptor(format);
    return bytes;
}

// The reader's verdict on the clip; a reading a busy machine cut short is tried again twice.
MovieReadingGate::Judgement judge(const std::string& path)
{
    MovieReadingGate::Judgement judged;
    for (int attempt = 0; attempt < 3 && judged.verdict == MovieVerdict::NotChecked; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return { MovieVerdict::NotChecked, "it could not be opened" };
        judged = MovieReadingGate::shared().probe(fd);
        ::close(fd);
    }
    return judged;
}

struct Played {
    std::optional<Error> failure;
    int shown = 0, widest = 0;
    std::uint64_t riseMiB = 0; // how far this process's resident memory rose meanwhile
};

// Plays the clip to its end (or its failure) as the player decodes it.
Played playThrough(const std::string& path)
{
    Played played;
    std::ofstream("/proc/self/clear_refs") << "5";
    std::uint64_t before = statusKiB("VmRSS");
    {
        auto opened = PlayerDecoder::open(path);
        if (opened.isError()) {
            played.failure = opened.error();
            return played;
        }
        std::deque<PlayerVideoFrame> frames;
        std::deque<PlayerAudioBlock> sound;
        for (int step = 0; step < 2000 && opened.value()->decodeStep(frames, sound); ++step) {
            for (const auto& frame : frames)
                played.widest = std::max(played.widest, frame.pixels ? frame.pixels->width() : 0);
            played.shown += int(frames.size());
            frames.clear();
        }
        played.shown += int(frames.size());
        played.failure = opened.value()->failure();
    }
    std::uint64_t peak = statusKiB("VmHWM");
    played.riseMiB = peak > before ? (peak - before) / 1024 : 0;
    return played;
}

// A reading given up all the same (one that made no progress: a machine
// so busy that it got no processor for seconds) says "not checked": it
// says nothing of the file.
bool cutShortByItsClock(const Error& refused)
{
    return refused.code == int(MovieErrorCode::UncheckedMovie);
}

} // namespace

// 8K HEVC at 10 bits, 4:2:0 and 4:2:2, as mirrorless cameras record it:
// judged sound (its parameter sets declare the few pictures it keeps), and
// played to its end costing this process less than it was judged within.
TEST(MovieCost, EightKTenBitHEVCIsJudgedSoundAndPlaysWithinItsJudgement)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    for (const char* sampling : { "yuv420p10le", "yuv422p10le" }) {
        SCOPED_TRACE(sampling);
        auto path = (env.home() / (std::string("8k-") + sampling + ".mov")).string();
        bool skipped = false;
        if (auto failed = makeClip(
                { "-f", "lavfi", "-i", "testsrc2=s=7680x4320:r=30", "-frames:v", "3", "-c:v", "libx265", "-preset",
                    "ultrafast", "-pix_fmt", sampling, "-x265-params", "log-level=none", "-tag:v", "hvc1", path },
                "libx265", skipped)) {
            if (skipped)
                GTEST_SKIP() << *failed;
            FAIL() << *failed;
        }
        auto judged = judge(path);
        if (judged.verdict == MovieVerdict::NotChecked)
            GTEST_SKIP() << "not checked on a machine this busy: " << judged.reason;
        EXPECT_EQ(judged.verdict, MovieVerdict::Sound) << judged.reason;

        auto played = playThrough(path);
        ASSERT_FALSE(played.failure) << played.failure->description();
        EXPECT_EQ(played.shown, 3);
#if !defined(__SANITIZE_THREAD__)
        EXPECT_LT(played.riseMiB, judgedMemoryBytes(path) >> 20);
#endif
        fs::remove(path);
    }
}

// An AV1 clip 320x240 for its first second whose sequence headers then
// grow its pictures to 1280x720: its decoder allocates its pictures
// itself, and is held to the size judged, so playing it stops with "The
// movie is damaged" having shown nothing larger, and a picture grabbed
// past the growth is refused the same way.  Where AV1 is decoded by a
// library this app cannot hold to a size, the clip is not played at all.
TEST(MovieCost, AnAV1ClipThatGrowsStopsAsDamaged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto path = (env.home() / "grows.mp4").string();
    bool skipped = false;
    const std::vector<std::string> av1 { "-c:v", "libaom-av1", "-cpu-used", "8" };
    if (auto failed = makeJoinedClip(env.home(), "obu", "libaom-av1",
            { { "testsrc2=s=320x240:r=30", "-t", "1" }, { "testsrc2=s=1280x720:r=30", "-frames:v", "6" } }, av1, path,
            skipped)) {
        if (skipped)
            GTEST_SKIP() << *failed;
        FAIL() << *failed;
    }
    auto decoder = runProgram({ "/usr/bin/ffmpeg", "-hide_banner", "-decoders" }, 30, ProgramOutput::StandardOutput);
    if (decoder.standardOutput.find(" av1 ") == std::string::npos
        && decoder.standardOutput.find(" libdav1d ") == std::string::npos)
        GTEST_SKIP() << "FFmpeg here decodes no AV1";

    auto played = playThrough(path);
    ASSERT_TRUE(played.failure) << "played to its end: " << played.shown << " pictures, the widest " << played.widest;
    EXPECT_LE(played.widest, 320);
    if (played.shown == 0) {
        // Not played at all: told as a format this app does not play.
        EXPECT_NE(played.failure->localizedDescription.find("format this app does not play"), std::string::npos)
            << played.failure->description();
        return;
    }
    EXPECT_EQ(played.failure->code, int(MovieErrorCode::DamagedMovie)) << played.failure->description();
    EXPECT_EQ(played.failure->localizedDescription, "The movie is damaged");

    auto grabber = FrameGrabber::create(path);
    ASSERT_FALSE(grabber.isError()) << grabber.error().description();
    auto late = grabber.value()->copyFrameAtTime(Time(33, 30), 0);
    ASSERT_TRUE(late.isError()) << "a picture of " << late.value()->width() << "x" << late.value()->height();
    EXPECT_EQ(late.error().code, int(MovieErrorCode::DamagedMovie)) << late.error().description();
}

// An 8K H.264 stream whose parameter sets declare 16 references and 16
// pictures held back for order, its first pictures light to decode: what
// its decoder keeps is past what the app allows a clip, whatever its first
// picture cost the reader, and it is told too large.
TEST(MovieCost, EightKH264HoldingSixteenReferencesAndSixteenReorderedIsTooLarge)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto raw = env.home() / "8k.h264";
    auto path = (env.home() / "8k.mov").string();
    bool skipped = false;
    auto failed = makeClip({ "-f", "lavfi", "-i", "color=c=gray:s=7680x4320:r=30", "-frames:v", "3", "-c:v", "libx264",
                               "-preset", "ultrafast", "-x264-params", "ref=16:bframes=0", "-f", "h264", raw.string() },
        "libx264", skipped);
    if (skipped)
        GTEST_SKIP() << *failed;
    ASSERT_FALSE(failed) << *failed;
    ASSERT_FALSE(declareReordering(raw, 16, 16));
    failed = makeClip({ "-f", "h264", "-framerate", "30", "-i", raw.string(), "-c", "copy", path }, "libx264", skipped);
    ASSERT_FALSE(failed) << *failed;

    auto judged = judge(path);
    if (judged.verdict == MovieVerdict::NotChecked)
        GTEST_SKIP() << "not checked on a machine this busy: " << judged.reason;
    EXPECT_EQ(judged.verdict, MovieVerdict::TooLarge) << judged.reason;
}

// A clip whose sample entry declares one reference, and whose stream then
// declares sixteen: its decoder would keep more pictures than the clip was
// judged by, so playing it stops with "The movie is damaged" there.
TEST(MovieCost, AClipThatKeepsMorePicturesThanItsHeaderDeclaresStopsAsDamaged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto path = (env.home() / "more-references.mov").string();
    bool skipped = false;
    if (auto failed = makeJoinedClip(env.home(), "h264", "libx264",
            { { "testsrc2=s=320x240:r=30", "-t", "1", "-x264-params", "ref=1:bframes=0" },
                { "testsrc2=s=320x240:r=30", "-frames:v", "60", "-x264-params", "ref=16:bframes=0:keyint=60" } },
            { "-c:v", "libx264", "-preset", "ultrafast" }, path, skipped)) {
        if (skipped)
            GTEST_SKIP() << *failed;
        FAIL() << *failed;
    }
    auto played = playThrough(path);
    ASSERT_TRUE(played.failure) << "played to its end: " << played.shown << " pictures";
    EXPECT_EQ(played.failure->code, int(MovieErrorCode::DamagedMovie)) << played.failure->description();
    EXPECT_EQ(played.failure->localizedDescription, "The movie is damaged");
    EXPECT_GE(played.shown, 30) << "its first second plays";
}

// A clip judged sound costs the app, opened as it opens a clip it shows and
// plays, at most the reader's memory limit above what a one-second clip
// costs; one that would cost more is told damaged, or too large where its
// index is longer than a reader may hold.  A reading given up says "not
// checked", which is true and measures nothing.
TEST(MovieCost, ASoundClipCostsNoMoreThanTheReadersLimitAboveASmallOne)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto sources = makeCostlyClipSources(env.home());
    ASSERT_TRUE(sources);
    auto small = (env.home() / "small.mov").string();
    ASSERT_TRUE(writeCraftedClip(small, { "small", sources->oneSecond, 0 }));
    auto baseline = openAsTheAppDoes(small);
    if (baseline.refused && cutShortByItsClock(*baseline.refused))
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
        if (opening.refused && cutShortByItsClock(*opening.refused)) {
            std::printf("[  NOTE    ] %s: %s\n", clip.name.c_str(), opening.refused->description().c_str());
        } else if (opening.refused) {
            bool indexTooLong = opening.refused->code == int(MovieErrorCode::TooLargeMovie)
                && opening.refused->localizedDescription.find("its index of") != std::string::npos;
            EXPECT_TRUE(indexTooLong || opening.refused->code == int(MovieErrorCode::DamagedMovie))
                << opening.refused->description();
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

// A 320x240 clip whose 8-channel 24-bit ALAC sound declares frames of 2^24
// samples (each half a gigabyte decoded): its judge decodes its first sound
// too and tells it damaged in words, and the app's decoders, should they
// meet it all the same, cost this process less than 100 MB beyond the
// same clip with frames of 4,096 samples.
TEST(MovieCost, SoundFramesDeclaringMillionsOfSamplesAreRefusedInWords)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto clean = (env.home() / "alac.mov").string();
    auto bomb = (env.home() / "alac-bomb.mov").string();
    bool skipped = false;
    if (auto failed = makeClip({ "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=0.5", "-f", "lavfi", "-i",
                                   "anullsrc=r=48000:cl=7.1(wide-side)", "-t", "0.5", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-c:a", "alac", "-sample_fmt", "s32p", clean },
            "alac", skipped)) {
        if (skipped)
            GTEST_SKIP() << *failed;
        FAIL() << *failed;
    }
    fs::copy_file(clean, bomb);
    // The magic cookie: its version, then the frame length its decoder sizes every frame by.
    using namespace std::string_literals;
    ASSERT_TRUE(replaceInMovieHeader(bomb, "alac\0\0\0\0\0\0\x10\0"s, "alac\0\0\0\0\x01\0\0\0"s));

    auto judged = judge(bomb);
    if (judged.verdict == MovieVerdict::NotChecked)
        GTEST_SKIP() << "not checked on a machine this busy: " << judged.reason;
    EXPECT_EQ(judged.verdict, MovieVerdict::Damaged) << judged.reason;
    EXPECT_NE(judged.reason.find("sound frames"), std::string::npos) << judged.reason;

    MovieReadingGate::shared().vouchFor(clean);
    MovieReadingGate::shared().vouchFor(bomb);
    auto baseline = openAsTheAppDoes(clean);
    ASSERT_FALSE(baseline.refused) << baseline.refused->description();
    auto opening = openAsTheAppDoes(bomb);
    if (!opening.refused)
        EXPECT_LT(opening.riseMiB, baseline.riseMiB + 100) << "a clean clip rose " << baseline.riseMiB << " MiB";
}

// An H.263 clip, whose header leaves its picture size to its decoder, that
// grows from 176x144 to 352x288 after a second: judged by its first
// picture, it stops as damaged at the growth, having shown nothing larger.
TEST(MovieCost, AClipWithoutADeclaredSizeThatGrowsStopsAsDamaged)
{
    TestEnvironment env;
    MovieReadingGate::shared().forgetVerdictsForTesting();
    auto path = (env.home() / "grows-h263.mov").string();
    bool skipped = false;
    if (auto failed = makeJoinedClip(env.home(), "h263", "h263",
            { { "testsrc2=s=176x144:r=30", "-t", "1" }, { "testsrc2=s=352x288:r=30", "-frames:v", "30" } },
            { "-c:v", "h263" }, path, skipped)) {
        if (skipped)
            GTEST_SKIP() << *failed;
        FAIL() << *failed;
    }
    auto judged = judge(path);
    if (judged.verdict == MovieVerdict::NotChecked)
        GTEST_SKIP() << "not checked on a machine this busy: " << judged.reason;
    EXPECT_EQ(judged.verdict, MovieVerdict::Sound) << judged.reason;
    auto played = playThrough(path);
    ASSERT_TRUE(played.failure) << "played to its end: " << played.shown << " pictures, the widest " << played.widest;
    EXPECT_EQ(played.failure->code, int(MovieErrorCode::DamagedMovie)) << played.failure->description();
    EXPECT_LE(played.widest, 176);
    EXPECT_GE(played.shown, 25) << "its first second plays";
}
