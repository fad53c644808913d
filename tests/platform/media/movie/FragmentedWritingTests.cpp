// A take must survive whatever happens to the process or the disk: the file
// is readable while it is written, finishing makes a plain movie of it, and
// a full disk ends the take with what was written still playable.
#include "platform/media/movie/AssetWriter.h"
#include "platform/media/movie/EncodingBacklog.h"
#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/MovieRemuxer.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

int countBoxes(const std::string& bytes, const std::string& type)
{
    int count = 0;
    for (auto at = bytes.find(type); at != std::string::npos; at = bytes.find(type, at + 1))
        ++count;
    return count;
}

// Where the track ends on the movie's time line.
double probeSeconds(const std::string& path, const std::string& stream)
{
    auto values = probeStream(path, stream, "stream=start_time,duration");
    return std::atof(values["start_time"].c_str()) + std::atof(values["duration"].c_str());
}

struct Take {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> video;
    std::shared_ptr<AssetWriterInput> audio;
};

Take startTake(const std::string& path, VideoCodec codec = VideoCodec::H264, int width = 160, int height = 120)
{
    Take take;
    auto created = AssetWriter::create(path);
    EXPECT_FALSE(created.isError()) << created.error().description();
    if (created.isError())
        return take;
    take.writer = created.value();
    VideoOutputSettings video;
    video.codec = codec;
    video.width = width;
    video.height = height;
    video.expectedFrameDuration = Time(1, 30);
    take.video = AssetWriterInput::createVideo(video);
    take.audio = AssetWriterInput::createAudio(AudioOutputSettings { AudioCodec::AAC, 48000, 1 });
    take.writer->addInput(take.video);
    take.writer->addInput(take.audio);
    EXPECT_TRUE(take.writer->startWriting());
    take.writer->startSessionAtSourceTime(Time::zero());
    return take;
}

// `frames` pictures at 30 per second from picture `first`, with their sound.
void record(Take& take, int first, int frames, int width = 160, int height = 120)
{
    AudioStreamFormat tone { 48000, 1, AudioSampleFormat::Float32 };
    for (int n = first; n < first + frames; ++n) {
        auto picture = makeTestFrame(PixelFormat::YUV420BiPlanar8Video, width, height, n);
        if (!take.video->appendSampleBuffer(SampleBuffer::createVideo(picture, Time(n, 30), Time(1, 30))))
            return;
        (void)take.audio->appendSampleBuffer(makeToneBlock(tone, 1600, n * 1600, Time(n, 30)));
    }
}

}

TEST(FragmentedWriting, ATakeCutShortPlaysAndFinishesLikeAWholeOne)
{
    TestEnvironment env;
    std::string path = (env.home() / "take.unprocessed.mov").string();
    auto take = startTake(path);
    record(take, 0, 150);
    // Five seconds in: at least three whole fragments are on disk, whatever
    // the encoder still holds.
    ASSERT_TRUE(env.waitUntilReal([&] { return countBoxes(readBytes(path), "moof") >= 3; }, 60));

    // What a kill leaves, and a kill in the middle of a write.
    std::string killed = (env.home() / "killed.unprocessed.mov").string();
    std::string torn = (env.home() / "torn.unprocessed.mov").string();
    std::string bytes = readBytes(path);
    std::ofstream(killed, std::ios::binary) << bytes;
    std::ofstream(torn, std::ios::binary) << bytes.substr(0, bytes.size() - 700);

    std::string messages;
    EXPECT_TRUE(playsCleanly(killed, &messages)) << messages;
    EXPECT_GE(probeSeconds(killed, "v:0"), 2.5);
    std::string videoTimeBase = probeStream(killed, "v:0", "stream=time_base")["time_base"];

    ASSERT_TRUE(finishAndWait(env, *take.writer));
    ASSERT_EQ(take.writer->status(), AssetWriterStatus::Completed) << take.writer->error()->description();
    for (const auto& file : { path, killed, torn }) {
        if (file != path) {
            auto remuxed = MovieRemuxer::remuxInPlace(file);
            ASSERT_FALSE(remuxed.isError()) << file << ": " << remuxed.error().description();
        }
        SCOPED_TRACE(file);
        std::string finished = readBytes(file);
        EXPECT_EQ(countBoxes(finished, "moof"), 0) << "a plain movie";
        EXPECT_EQ(countBoxes(finished, "moov"), 1);
        EXPECT_FALSE(fs::exists(file + ".finishing"));
        EXPECT_TRUE(playsCleanly(file, &messages)) << messages;
        auto video = probeStream(file, "v:0", "stream=codec_tag_string,time_base,nb_read_frames");
        EXPECT_EQ(video["codec_tag_string"], "avc1");
        EXPECT_EQ(video["time_base"], videoTimeBase) << "the track keeps its timescale";
        auto audio = probeStream(file, "a:0", "stream=time_base");
        EXPECT_EQ(audio["time_base"], "1/48000");
        // Within a picture and a block of sound; a take cut short may also
        // lack the sound its encoder still held (its priming, 1024 samples).
        double tolerance = file == path ? 0.06 : 0.06 + 1024.0 / 48000;
        EXPECT_NEAR(probeSeconds(file, "a:0"), probeSeconds(file, "v:0"), tolerance)
            << "sound and picture end together";
    }
    EXPECT_EQ(probeStream(path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "150");
    EXPECT_GE(probeSeconds(torn, "v:0"), 2.0);
}

TEST(FragmentedWriting, SoundThatRunsOnPastThePictureHoldsTheLastPicture)
{
    TestEnvironment env;
    // The picture stops (an encoder that fell behind) while the sound goes on.
    std::string path = (env.home() / "take.unprocessed.mov").string();
    auto take = startTake(path);
    record(take, 0, 110);
    AudioStreamFormat tone { 48000, 1, AudioSampleFormat::Float32 };
    for (int n = 110; n < 120; ++n)
        ASSERT_TRUE(take.audio->appendSampleBuffer(makeToneBlock(tone, 1600, n * 1600, Time(n, 30))));
    ASSERT_TRUE(finishAndWait(env, *take.writer));
    ASSERT_EQ(take.writer->status(), AssetWriterStatus::Completed) << take.writer->error()->description();

    // The same cut short while pictures waited in the encoder for reordering:
    // the last picture decoded is shown after others that never reached the file.
    std::string killed = (env.home() / "killed.unprocessed.mov").string();
    int status = 0;
    runCommand("ffmpeg -v error -y -f lavfi -i testsrc=d=3.5:r=30:s=160x120 -f lavfi -i sine=d=4.06:sample_rate=48000 "
               "-c:v libx264 -x264-params bframes=3:b-adapt=0:b-pyramid=none -g 30 -pix_fmt yuv420p "
               "-bsf:v 'noise=drop=gte(n\\,100)' -c:a aac "
               "-movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 "
            + shellQuote(killed),
        &status);
    ASSERT_EQ(status, 0);
    auto remuxed = MovieRemuxer::remuxInPlace(killed);
    ASSERT_FALSE(remuxed.isError()) << remuxed.error().description();

    for (const auto& file : { path, killed }) {
        SCOPED_TRACE(file);
        EXPECT_GT(probeSeconds(file, "a:0"), 3.95) << "the take keeps its sound";
        EXPECT_NEAR(probeSeconds(file, "v:0"), probeSeconds(file, "a:0"), 0.04) << "the last picture lasts to its end";
        std::string messages;
        EXPECT_TRUE(playsCleanly(file, &messages)) << messages;
    }
}

TEST(FragmentedWriting, AFileWithNothingReadableIsLeftAsItWas)
{
    TestEnvironment env;
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "garbage", std::string(4096, '\x5a') },
        { "header only",
            std::string("\0\0\0\x14"
                        "ftypqt  \0\0\0\0qt  ",
                20) },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::string path = (env.home() / (std::string(name) + ".unprocessed.mov")).string();
        std::ofstream(path, std::ios::binary) << bytes;
        auto remuxed = MovieRemuxer::remuxInPlace(path);
        ASSERT_TRUE(remuxed.isError());
        EXPECT_EQ(remuxed.error().code, int(MovieErrorCode::DamagedMovie)) << remuxed.error().description();
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_FALSE(fs::exists(path + ".finishing"));
    }
}

namespace {

// A small file system of its own, so a disk really fills.  Mounting needs
// root, as CI has; elsewhere the test is skipped.
struct SmallDisk {
    explicit SmallDisk(const fs::path& where, const std::string& size)
        : path(where)
    {
        fs::create_directories(path);
        int status = 0;
        runCommand("mount -t tmpfs -o size=" + size + " tmpfs " + shellQuote(path.string()), &status);
        mounted = status == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            runCommand("umount " + shellQuote(path.string()));
    }
    fs::path path;
    bool mounted = false;
};

}

// Records until the writer gives up (or `limit` pictures); every frame
// waits its turn, as the inputs are not real-time.
bool recordUntilFailure(TestEnvironment& env, Take& take, std::optional<Error>& failure, int width, int height,
    int first = 0, int limit = 3000)
{
    std::atomic<bool> failed { false };
    take.writer->setFailureHandler([&](const Error& error) {
        failure = error;
        failed = true;
    });
    int frame = first;
    bool ended = env.waitUntilReal(
        [&] {
            if (!failed) {
                record(take, frame, 10, width, height);
                frame += 10;
            }
            return failed.load() || frame > limit;
        },
        120);
    return ended && failed;
}

TEST(FragmentedWriting, ADiskFillingUpStopsTheTakeAtTheFloorWithTheClipWhole)
{
    TestEnvironment env;
    SmallDisk disk(env.home() / "disk", "4m");
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a small file system here";
    std::string path = (disk.path / "take.unprocessed.mov").string();
    ASSERT_FALSE(AssetWriter::checkRoomToRecord(disk.path.string()).isError());

    auto take = startTake(path, VideoCodec::AppleProRes422, 320, 240);
    std::optional<Error> failure;
    ASSERT_TRUE(recordUntilFailure(env, take, failure, 320, 240));
    EXPECT_EQ(failure->code, int(MovieErrorCode::DiskFull)) << failure->description();
    EXPECT_TRUE(failure->userInfo["localizedRecoverySuggestion"].isString());
    EXPECT_FALSE(take.video->isReadyForMoreMediaData()) << "nothing more is taken";

    ASSERT_TRUE(finishAndWait(env, *take.writer));
    EXPECT_EQ(take.writer->error()->code, int(MovieErrorCode::DiskFull));
    std::string messages;
    EXPECT_TRUE(playsCleanly(path, &messages)) << messages;
    EXPECT_GT(probeSeconds(path, "v:0"), 1.0);

    // A take on the full disk is refused before it begins.
    std::ofstream(disk.path / "filler", std::ios::binary) << std::string(4 << 20, '\0');
    auto room = AssetWriter::checkRoomToRecord(disk.path.string());
    ASSERT_TRUE(room.isError());
    EXPECT_EQ(room.error().code, int(MovieErrorCode::DiskFull));
}

// A file size limit stands in for a disk that fills between two checks:
// while samples come (the writer fails at once), and as the take finishes
// with pictures still inside the encoder.
TEST(FragmentedWriting, AFailedWriteEndsTheTakeKeepingItsWholeFragments)
{
    for (bool recordsOn : { true, false }) {
        SCOPED_TRACE(recordsOn ? "while recording" : "while finishing");
        TestEnvironment env;
        std::string path = (env.home() / "take.unprocessed.mov").string();
        auto take = startTake(path);
        record(take, 0, recordsOn ? 90 : 75);
        ASSERT_TRUE(env.waitUntilReal([&] { return countBoxes(readBytes(path), "moof") >= 1; }, 60));
        if (!recordsOn)
            env.runUntilIdle(); // the writer has taken every queued picture: the rest sits inside the encoder

        signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = fs::file_size(path) + 512;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::optional<Error> failure;
        bool failed = !recordsOn || recordUntilFailure(env, take, failure, 160, 120, 90, 900);
        bool finished = finishAndWait(env, *take.writer);
        setrlimit(RLIMIT_FSIZE, &saved);

        ASSERT_TRUE(failed);
        ASSERT_TRUE(finished);
        ASSERT_EQ(take.writer->status(), AssetWriterStatus::Failed);
        if (!recordsOn)
            failure = take.writer->error();
        EXPECT_EQ(failure->code, int(MovieErrorCode::DiskFull)) << failure->description();
        EXPECT_LE(fs::file_size(path), static_cast<std::uintmax_t>(limit.rlim_cur));
        std::string messages;
        EXPECT_TRUE(playsCleanly(path, &messages)) << messages;
        EXPECT_GE(probeSeconds(path, "v:0"), 0.9);
    }
}

TEST(EncodingBacklog, AdmitsOnlyWhatCanBeEncodedWithinTheBudget)
{
    struct Case {
        const char* name;
        double secondsPerFrame; // negative: not measured yet
        int queued;
        int insideEncoder;
        bool admitted;
        double secondsIntoCurrentFrame = -1; // negative: the encoder is not busy with a frame
    };
    const Case cases[] = {
        { "nothing queued, even on a hopeless machine", 5.0, 0, 0, true },
        { "nothing queued: an encoder holding its look-ahead is fed", 0.5, 0, 10, true },
        { "unmeasured: an encoder still opening is waited for", -1, 30, 0, true },
        { "unmeasured: up to the memory bound", -1, 60, 0, false },
        // An encoder's first frames are slow (x264 took 43 ms at 1080p, then
        // 5): at 120 a second they must not cost frames.
        { "unmeasured: frames wait behind a first frame within the budget", -1, 5, 0, true, 0.043 },
        { "unmeasured: a first frame that goes on closes the door", -1, 10, 0, false, 0.1 },
        { "unmeasured: a first frame that has taken half a second", -1, 2, 0, false, 0.5 },
        { "a source clock that waits for the encoder (tests)", 0, 59, 20, true },
        { "fast encoder: a deep look-ahead is fine", 0.01, 10, 40, true },
        { "slow encoder: the look-ahead fills the budget", 0.1, 1, 10, false },
        { "slow encoder: a few queued frames", 0.1, 4, 5, true },
        { "slow encoder: one too many", 0.1, 5, 5, false },
        { "memory bound whatever the pace", 0.0001, 60, 0, false },
        { "a fast encoder stalled on one frame", 0.01, 10, 0, false, 0.2 },
        { "a stall shorter than the pace changes nothing", 0.1, 4, 5, true, 0.05 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EncodingBacklog backlog(1.0, 60);
        if (c.secondsPerFrame >= 0) {
            backlog.recordEncodingTime(30.0); // the first frame warms the encoder up: it stands only until the second
            backlog.recordEncodingTime(c.secondsPerFrame);
        }
        EXPECT_EQ(backlog.admits(c.queued, c.insideEncoder, c.secondsIntoCurrentFrame), c.admitted);
    }
}

TEST(EncodingBacklog, AnEncodersWarmUpIsChargedAtItsOwnPaceAndTheRestAtThePlansPace)
{
    // x264 with eight frame threads at 2160p60 on eight processors took
    // 60-85 ms on each thread's first frame, then 10-14 ms: 43 frames queued
    // behind the warm-up, which the old rule refused at 3.3 s.
    EncodingBacklog backlog(2.0, 60);
    backlog.expectWarmUp(8, 1.0 / 60);
    backlog.recordEncodingTime(0.063);
    for (int n = 0; n < 6; ++n)
        backlog.recordEncodingTime(0.08);
    EXPECT_TRUE(backlog.admits(43, 7, 0.065)) << "one warm-up frame left, the rest at 1/60 s";
    EXPECT_FALSE(backlog.admits(43, 7, 1.5)) << "a warm-up frame that stalls still closes the door";
    EXPECT_FALSE(backlog.admits(60, 7)) << "the memory bound holds";

    backlog.recordEncodingTime(0.07); // the last warm-up frame
    backlog.recordEncodingTime(0.024); // the first after it sets the pace afresh
    EXPECT_NEAR(backlog.secondsPerFrame(), 0.024, 1e-9);
    EXPECT_TRUE(backlog.admits(43, 8));
    backlog.recordEncodingTime(0.2);
    backlog.recordEncodingTime(0.2);
    EXPECT_FALSE(backlog.admits(43, 8)) << "after the warm-up, the measured pace decides";

    // x264 at 1080p30 beside busy loops: one warm-up frame met fresh memory
    // and took half a second, the next ones 10 ms.  The frames that came
    // meanwhile are kept; a frame stuck for the whole budget is not.
    EncodingBacklog loaded(2.0, 60);
    loaded.expectWarmUp(8, 1.0 / 30);
    EXPECT_TRUE(loaded.admits(3, 0, 0.57)) << "the first frame inside, nothing measured yet";
    EXPECT_FALSE(loaded.admits(3, 0, 1.95));
    loaded.recordEncodingTime(0.154);
    EXPECT_TRUE(loaded.admits(5, 1, 0.35));
    loaded.recordEncodingTime(0.489);
    EXPECT_TRUE(loaded.admits(4, 2, 0.01));

    EncodingBacklog unplanned(2.0, 60);
    unplanned.expectWarmUp(8, 0); // a plan that does not keep up promises nothing
    unplanned.recordEncodingTime(0.08);
    EXPECT_FALSE(unplanned.admits(43, 1));
}

TEST(EncodingBacklog, FollowsAnEncoderThatSlowsDown)
{
    EncodingBacklog backlog(1.0, 60);
    for (int n = 0; n < 20; ++n)
        backlog.recordEncodingTime(0.01);
    EXPECT_TRUE(backlog.admits(20, 10));
    for (int n = 0; n < 10; ++n)
        backlog.recordEncodingTime(0.2);
    EXPECT_NEAR(backlog.secondsPerFrame(), 0.2, 0.02);
    EXPECT_FALSE(backlog.admits(2, 3));
}
