// Clips from elsewhere that are sound must be judged sound: what their
// pictures and their index say, not what a tag or the first picture alone
// suggests.

#include "platform/media/movie/FrameGrabber.h"
#include "platform/media/movie/MovieAsset.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieReadingGate.h"
#include "platform/media/player/Player.h"
#include "platform/media/player/PlayerItem.h"
#include "platform/media/player/internal/PlayerDecoder.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestMovies.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

struct ClipFromElsewhere : ::testing::Test {
    TestEnvironment env;
    ClipFromElsewhere() { MovieReadingGate::shared().forgetVerdictsForTesting(); }

    // Runs ffmpeg with `arguments` after its own; false (and why) when it fails.
    bool ffmpeg(const std::vector<std::string>& arguments, std::string& why)
    {
        std::vector<std::string> command { "/usr/bin/ffmpeg", "-loglevel", "error", "-y" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto run = runProgram(command, 120);
        why = run.standardError;
        return run.status == 0;
    }

    MovieReadingGate::Judgement judge(const std::string& path)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        auto judgement = MovieReadingGate::shared().probe(fd);
        ::close(fd);
        return judgement;
    }
};

} // namespace

// ffmpeg writes ProRes from an RGB source as 4:4:4 10-bit pictures under
// the 4:2:2 HQ tag: its pictures, not its tag, say what decoding them takes.
TEST_F(ClipFromElsewhere, RgbProResUnderA422TagIsSoundAndPlays)
{
    auto path = (env.home() / "rgb-prores.mov").string();
    std::string why;
    if (!ffmpeg({ "-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-t", "0.4", "-c:v", "prores_ks", "-profile:v", "3",
                    path },
            why))
        GTEST_SKIP() << "ffmpeg cannot write ProRes here: " << why;
    auto stream = probeStream(path, "v:0", "stream=codec_tag_string,pix_fmt");
    if (stream["codec_tag_string"] != "apch" || stream["pix_fmt"].rfind("yuv444", 0) != 0)
        GTEST_SKIP() << "this ffmpeg wrote " << stream["codec_tag_string"] << " " << stream["pix_fmt"];

    auto judgement = judge(path);
    EXPECT_EQ(judgement.verdict, MovieVerdict::Sound) << judgement.reason;
    auto asset = MovieAsset::open(path);
    ASSERT_FALSE(asset.isError()) << asset.error().description();
    auto grabber = FrameGrabber::create(path);
    ASSERT_FALSE(grabber.isError()) << grabber.error().description();
    auto picture = grabber.value()->copyFrameAtTime(Time(1, 25), 0);
    ASSERT_FALSE(picture.isError()) << picture.error().description();
    EXPECT_EQ(picture.value()->width(), 320);
}

// The clip editors make of a 4K H.264 take (one keyframe in 600 pictures,
// its edit list starting at picture 561) was refused as too large by a
// foresight of its processor time six times what decoding it takes.  The
// same clip at 960x540, against a ceiling of 4 s that such a foresight put
// it past, takes about a second to judge: a reading may use its processor
// time up to the ceiling, whatever it was foreseen to take, so it is sound.
TEST_F(ClipFromElsewhere, ATrimmedClipWithinTheProcessorCeilingIsSound)
{
    GateLimits limits { { .mostProcessorSeconds = 4 } };
    auto whole = (env.home() / "whole.mov").string(), trimmed = (env.home() / "trimmed.mov").string();
    std::string why;
    ASSERT_TRUE(
        ffmpeg({ "-f", "lavfi", "-i", "testsrc2=s=960x540:r=30", "-frames:v", "600", "-c:v", "libx264", "-preset",
                   "ultrafast", "-x264-params", "keyint=600:min-keyint=600:scenecut=0:log-level=none", "-pix_fmt",
                   "yuv420p", "-f", "mov", whole },
            why))
        << why;
    ASSERT_TRUE(ffmpeg({ "-ss", "18.7", "-i", whole, "-c", "copy", "-f", "mov", trimmed }, why)) << why;

    auto judgement = judge(trimmed);
    EXPECT_EQ(judgement.verdict, MovieVerdict::Sound) << judgement.reason;
    auto asset = MovieAsset::open(trimmed);
    EXPECT_FALSE(asset.isError()) << asset.error().description();
}

// Editors trim a long group of pictures with an edit list: every picture
// from the keyframe to the first one shown is decoded before it shows, and
// the judge allows for them (here 561 dense small pictures, a few seconds
// of a processor, where the first picture alone would be allowed three),
// as the player does.
TEST_F(ClipFromElsewhere, ATrimmedLongGroupOfPicturesIsJudgedSoundAndPlays)
{
    auto trimmed = (env.home() / "trimmed.mov").string();
    std::string why;
    ASSERT_TRUE(writeTrimmedLongGroupMovie(trimmed, &why)) << why;
    auto stream = runProgram({ "/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=nb_frames,duration", "-of", "csv=p=0", trimmed },
        30, ProgramOutput::StandardOutput);
    ASSERT_EQ(stream.standardOutput.substr(0, stream.standardOutput.find('\n')), "1.300000,600");

    auto judgement = judge(trimmed);
    EXPECT_EQ(judgement.verdict, MovieVerdict::Sound) << judgement.reason;

    auto asset = MovieAsset::open(trimmed);
    ASSERT_FALSE(asset.isError()) << asset.error().description();
    auto player = Player::create(PlayerItem::create(asset.value()), nullptr);
    ASSERT_TRUE(env.runUntil([&] {
        return player->currentItem()->status() == PlayerItemStatus::Failed || player->currentFrame() != nullptr;
    }));
    auto error = player->currentItem()->error();
    EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::ReadyToPlay) << (error ? error->description() : "");
    player->close();
}

namespace {

// Plays the clip to its end as the player decodes it: the pictures shown,
// and why it stopped short, if it did.
std::pair<int, std::optional<Error>> playThrough(const std::string& path)
{
    auto opened = PlayerDecoder::open(path);
    if (opened.isError())
        return { 0, opened.error() };
    std::deque<PlayerVideoFrame> frames;
    std::deque<PlayerAudioBlock> sound;
    int shown = 0;
    for (int step = 0; step < 2000 && opened.value()->decodeStep(frames, sound); ++step) {
        shown += int(frames.size());
        frames.clear();
    }
    return { shown + int(frames.size()), opened.value()->failure() };
}

} // namespace

// Older cameras and phones wrote MPEG-4 Part 2 (with B pictures) and H.263,
// whose picture size FFmpeg leaves to the decoder: judged by their first
// picture, they are sound, show their details and play to their end.
TEST_F(ClipFromElsewhere, MPEG4PartTwoAndH263ClipsAreJudgedSoundAndPlay)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int width;
    } cases[] = {
        { "mpeg4.mov",
            { "-f", "lavfi", "-i", "testsrc2=s=640x480:r=30:d=0.7", "-f", "lavfi", "-i", "sine=r=48000:d=0.7", "-c:v",
                "mpeg4", "-q:v", "4", "-bf", "2", "-c:a", "aac" },
            640 },
        { "h263.3gp", { "-f", "lavfi", "-i", "testsrc2=s=352x288:r=30:d=0.7", "-c:v", "h263" }, 352 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = (env.home() / c.name).string();
        auto arguments = c.arguments;
        arguments.push_back(path);
        std::string why;
        ASSERT_TRUE(ffmpeg(arguments, why)) << why;

        auto judgement = judge(path);
        EXPECT_EQ(judgement.verdict, MovieVerdict::Sound) << judgement.reason;
        auto asset = MovieAsset::open(path);
        ASSERT_FALSE(asset.isError()) << asset.error().description();
        EXPECT_NEAR(asset.value()->duration().value_or(Time::zero()).seconds(), 0.7, 0.05);
        auto track = asset.value()->pictureTrack();
        ASSERT_TRUE(track);
        EXPECT_EQ(track->width.value_or(0), c.width) << "the details show its size";
        {
            auto grabber = FrameGrabber::create(path);
            ASSERT_FALSE(grabber.isError()) << grabber.error().description();
            auto picture = grabber.value()->copyFrameAtTime(Time(1, 30), 0);
            ASSERT_FALSE(picture.isError()) << picture.error().description();
            EXPECT_EQ(picture.value()->width(), c.width);
        }
        auto [shown, failure] = playThrough(path);
        EXPECT_FALSE(failure) << failure->description();
        EXPECT_EQ(shown, 21);
    }
}

// A picture track whose sample description names a codec nobody knows, with
// sound beside it: a format this app does not play, told so, not damaged.
TEST_F(ClipFromElsewhere, AnUnknownPictureCodecIsAFormatThisAppDoesNotPlay)
{
    auto path = (env.home() / "unknown.mov").string();
    std::string why;
    ASSERT_TRUE(makeTestMovieWithFFmpeg(path, { .seconds = 0.5, .audioCodec = "aac" }, &why)) << why;
    ASSERT_TRUE(replaceInMovieHeader(path, "avc1", "zq9x"));

    auto judgement = judge(path);
    EXPECT_EQ(judgement.verdict, MovieVerdict::Unsupported) << judgement.reason;
    auto asset = MovieAsset::open(path);
    ASSERT_TRUE(asset.isError());
    EXPECT_EQ(asset.error().code, int(MovieErrorCode::UnsupportedMovie)) << asset.error().description();
    EXPECT_EQ(asset.error().localizedDescription.rfind("The movie is in a format this app does not play", 0), 0u)
        << asset.error().localizedDescription;
}

// A fragment index (`sidx`) may claim any length: one entry claiming 2^32-1
// ticks (77 hours) leaves a two-second clip two seconds long, as its samples say.
TEST_F(ClipFromElsewhere, AFragmentIndexClaimingHoursLeavesTheDurationTheSamplesGive)
{
    auto path = (env.home() / "sidx.mp4").string();
    std::string why;
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v",
                           "libx264", "-preset", "ultrafast", "-g", "300", "-c:a", "aac", "-movflags", "dash", path },
        why))
        << why;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The picture track's index: version, flags, reference, time scale, two
    // times of 4 or 8 bytes, two reserved bytes and the count; then each
    // entry's size, and its duration.
    std::size_t at = bytes.find("sidx");
    ASSERT_NE(at, std::string::npos);
    std::size_t entry = at + 4 + 4 + 8 + (bytes[at + 4] == 1 ? 16 : 8) + 4;
    ASSERT_LT(entry + 8, bytes.size());
    bytes.replace(entry + 4, 4, "\xff\xff\xff\xff");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    auto judgement = judge(path);
    EXPECT_EQ(judgement.verdict, MovieVerdict::Sound) << judgement.reason;
    auto asset = MovieAsset::open(path);
    ASSERT_FALSE(asset.isError()) << asset.error().description();
    EXPECT_NEAR(asset.value()->duration().value_or(Time::zero()).seconds(), 2.0, 0.1);
    auto track = asset.value()->pictureTrack();
    ASSERT_TRUE(track && track->duration);
    EXPECT_NEAR(track->duration->seconds(), 2.0, 0.1);
    EXPECT_GT(track->estimatedDataRate.value_or(0), 50'000) << "its rate is its bytes over its samples' length";
}

// Pictures shown out of order (B pictures) are decoded from before zero: a
// clip lasts as long as all its samples, not to the last one's decoding time.
TEST_F(ClipFromElsewhere, ClipsWithPicturesShownOutOfOrderKeepTheirWholeLength)
{
    struct Case {
        const char* name;
        std::vector<std::string> encoding;
        double seconds;
    };
    const Case cases[] = {
        { "mpeg4-b.mov", { "-frames:v", "60", "-c:v", "mpeg4", "-q:v", "4", "-bf", "2" }, 2.0 },
        { "h264-b.mov", { "-frames:v", "90", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "3" }, 3.0 },
        { "h264-b-fragmented.mp4",
            { "-frames:v", "90", "-c:v", "libx264", "-preset", "ultrafast", "-bf", "3", "-movflags", "dash" }, 3.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = (env.home() / c.name).string();
        std::vector<std::string> arguments { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30" };
        arguments.insert(arguments.end(), c.encoding.begin(), c.encoding.end());
        arguments.push_back(path);
        std::string why;
        ASSERT_TRUE(ffmpeg(arguments, why)) << why;
        auto asset = MovieAsset::open(path);
        ASSERT_FALSE(asset.isError()) << asset.error().description();
        EXPECT_NEAR(asset.value()->duration().value_or(Time::zero()).seconds(), c.seconds, 0.01);
        auto track = asset.value()->pictureTrack();
        ASSERT_TRUE(track && track->duration);
        EXPECT_NEAR(track->duration->seconds(), c.seconds, 0.01);
    }
}
