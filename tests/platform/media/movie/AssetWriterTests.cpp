/*
 * Tests the movie writer end to end. A table of codecs, pixel formats, colour tags, sound tracks
 * and track matrices is written, then read back with ffprobe and played through. Single tests
 * cover exact timing, the session start, refusals once finishing has begun, real-time inputs and
 * the frame kept to close a clip, encoders that stall or slow down against the stop's time budget,
 * abandoned writers, which inputs can be added, a full disk and trimming sound at the session
 * start. A last table checks the real-time encoder plan. Each test writes under a fresh
 * TestEnvironment home with its own virtual clock.
 */
#include "platform/foundation/WorkerPool.h"
#include "platform/media/movie/AssetWriter.h"

#include "platform/media/movie/MovieError.h"
#include "platform/media/movie/VideoTrackEncoder.h"
#include "tests/platform/media/movie/MovieTestSupport.h"
#include "tests/platform/media/movie/StalledEncoder.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace {

// One row of the file table: the movie to write and what ffprobe and the colr atom must report for
// it.
struct WriterCase {
    const char* name;
    TestMovie movie;
    const char* codecTag;
    const char* pixelFormat;
    int width, height;
    // Code points of ISO/IEC 23091-2: 1 is BT.709, 9 is BT.2020 primaries or matrix, 18 is HLG,
    // and 12 is P3 D65 primaries.
    std::array<int, 3> colr; // primaries, transfer, matrix
    const char* audioCodec; // nullptr: no sound track
    int audioRate;
    // Present only when the track has a transform; 65536 is 1.0 in 16.16.
    std::optional<std::array<int, 4>> matrix; // a, b, c, d in 16.16
};

std::vector<WriterCase> writerCases()
{
    std::vector<WriterCase> cases;
    {
        auto m = makeTestMovie(VideoCodec::H264, 320, 240, 30);
        m.audio = AudioOutputSettings { AudioCodec::AAC, 48000, 2 };
        m.audioSource = { 48000, 1, AudioSampleFormat::Float32 };
        // No transform, so no matrix is expected; 8-bit 4:2:0 video comes out as yuv420p.
        cases.push_back({ "H264_AAC_30fps", m, "avc1", "yuv420p", 320, 240, { 1, 1, 1 }, "aac", 48000, {} });
        // Told of its frames ahead, the writer opens the encoder at the start.
        m.sourceFormatHint = VideoSourceFormat { PixelFormat::YUV420BiPlanar8Video, ColorPrimaries::BT709,
            TransferFunction::BT709, YCbCrMatrix::BT709, 0 };
        // The same movie and expectations, but with a source format hint, so the encoder can be
        // opened at start; the output must not differ.
        cases.push_back(
            { "H264_AAC_encoder_ready_ahead", m, "avc1", "yuv420p", 320, 240, { 1, 1, 1 }, "aac", 48000, {} });
    }
    {
        auto m = makeTestMovie(VideoCodec::HEVC, 256, 144, 25);
        m.sourceFormat = PixelFormat::YUV420BiPlanar10Video;
        m.primaries = ColorPrimaries::BT2020;
        m.transfer = TransferFunction::HLG;
        m.matrix = YCbCrMatrix::BT2020;
        m.audio = AudioOutputSettings { AudioCodec::AppleLossless, 44100, 2 };
        // 48 kHz 16-bit stereo input encoded as ALAC at 44.1 kHz, so the file must report the
        // output rate, not the source's.
        m.audioSource = { 48000, 2, AudioSampleFormat::Int16 };
        cases.push_back({ "HEVC_ALAC_25fps_HLG", m, "hvc1", "yuv420p10le", 256, 144, { 9, 18, 9 }, "alac", 44100, {} });
        // Frames unlike what was announced (the camera's format changed) get an encoder of their own.
        m.sourceFormatHint = VideoSourceFormat {};
        // The empty hint does not match the 10-bit HLG frames that actually arrive, yet the file
        // must still come out 10-bit with HLG tags.
        cases.push_back({ "HEVC_10bit_HLG_frames_under_an_8bit_hint", m, "hvc1", "yuv420p10le", 256, 144, { 9, 18, 9 },
            "alac", 44100, {} });
    }
    {
        auto m = makeTestMovie(VideoCodec::AppleProRes422, 320, 180, 24);
        m.sourceFormat = PixelFormat::YUV422BiPlanar10Video;
        m.primaries = ColorPrimaries::P3D65;
        m.audio = AudioOutputSettings { AudioCodec::LinearPCM, 48000, 2 };
        m.audioSource = { 44100, 1, AudioSampleFormat::Float32 };
        cases.push_back(
            { "ProRes_PCM_24fps_P3", m, "apcn", "yuv422p10le", 320, 180, { 12, 1, 1 }, "pcm_s16le", 48000, {} });
    }
    {
        // Cropped to a square from full-range 4:3, portrait by a quarter turn.
        auto m = makeTestMovie(VideoCodec::H264, 240, 240, 60);
        m.sourceFormat = PixelFormat::YUV420BiPlanar8Full;
        m.sourceWidth = 320;
        m.video.scalingMode = VideoScalingMode::ResizeAspectFill;
        m.transform = AffineTransform::rotation(M_PI / 2);
        // yuvj420p is the full-range 4:2:0 format. A 320-wide source filled into 240 by 240 is
        // cropped. The quarter turn is a = 0, b = 1, c = -1, d = 0 in 16.16. No sound.
        cases.push_back({ "H264_60fps_cropped_rotated", m, "avc1", "yuvj420p", 240, 240, { 1, 1, 1 }, nullptr, 0,
            std::array<int, 4> { 0, 65536, -65536, 0 } });
    }
    {
        // Stretched down from BGRA, mirrored, with the tags given in the settings.
        auto m = makeTestMovie(VideoCodec::HEVC, 160, 120, 30);
        m.sourceFormat = PixelFormat::BGRA32;
        m.sourceWidth = 320;
        m.sourceHeight = 180;
        m.video.scalingMode = VideoScalingMode::Resize;
        m.video.colorProperties
            = VideoColorProperties { ColorPrimaries::P3D65, TransferFunction::BT709, YCbCrMatrix::BT709 };
        m.transform = AffineTransform::scale(-1, 1);
        m.audio = AudioOutputSettings { AudioCodec::AAC, 44100, 1 };
        m.audioSource = { 48000, 2, AudioSampleFormat::Float32 };
        // A 320 by 180 source stretched to 160 by 120 changes its aspect. The colour tags come
        // from the settings (P3 D65 → 12). Mirroring by scale(-1, 1) gives a = -1, d = 1.
        cases.push_back({ "HEVC_AAC_mono_stretched_mirrored", m, "hvc1", "yuv420p", 160, 120, { 12, 1, 1 }, "aac",
            44100, std::array<int, 4> { -65536, 0, 0, 65536 } });
    }
    return cases;
}

class AssetWriterFiles : public ::testing::TestWithParam<WriterCase> { };

TEST_P(AssetWriterFiles, ReadBackByFFprobeAndPlayToTheEnd)
{
    TestEnvironment env;
    const WriterCase& c = GetParam();
    std::string path = (env.home() / (std::string(c.name) + ".unprocessed.mov")).string();
    auto failure = writeTestMovie(env, path, c.movie);
    // writeTestMovie returns an optional message; it is empty on success.
    ASSERT_FALSE(failure) << *failure;

    auto video = probeStream(
        path, "v:0", "stream=codec_tag_string,width,height,pix_fmt,nb_read_frames,avg_frame_rate,color_primaries");
    EXPECT_EQ(video["codec_tag_string"], c.codecTag);
    EXPECT_EQ(video["width"], std::to_string(c.width));
    EXPECT_EQ(video["height"], std::to_string(c.height));
    EXPECT_EQ(video["pix_fmt"], c.pixelFormat);
    EXPECT_EQ(video["nb_read_frames"], std::to_string(c.movie.frameCount));
    int num = 0, den = 1;
    // ffprobe reports the average rate as a fraction such as 30/1; a rate within 1% of the movie's
    // passes.
    ASSERT_EQ(std::sscanf(video["avg_frame_rate"].c_str(), "%d/%d", &num, &den), 2) << video["avg_frame_rate"];
    EXPECT_NEAR(double(num) / den, c.movie.frameRate, c.movie.frameRate * 0.01);

    auto colr = readColrAtom(path);
    ASSERT_TRUE(colr) << "no colr atom";
    EXPECT_EQ(*colr, c.colr);

    auto matrix = probeDisplayMatrix(path);
    if (c.matrix) {
        ASSERT_TRUE(matrix) << "no track matrix";
        // The probed matrix is compared through the entries at 0, 1, 3 and 4, taken as a, b, c, d.
        EXPECT_EQ((std::array<int, 4> { (*matrix)[0], (*matrix)[1], (*matrix)[3], (*matrix)[4] }), *c.matrix);
    } else {
        EXPECT_FALSE(matrix);
    }

    auto audio = probeStream(path, "a:0", "stream=codec_name,sample_rate,channels");
    if (c.audioCodec) {
        EXPECT_EQ(audio["codec_name"], c.audioCodec);
        EXPECT_EQ(audio["sample_rate"], std::to_string(c.audioRate));
        EXPECT_EQ(audio["channels"], std::to_string(c.movie.audio->channelCount));
    } else {
        // A file without sound gives no stream a:0, so the probe returns an empty map.
        EXPECT_TRUE(audio.empty());
    }

    std::string messages;
    EXPECT_TRUE(playsCleanly(path, &messages)) << messages;
}

// Each case is named by its name field so failures show which movie broke.
INSTANTIATE_TEST_SUITE_P(Table, AssetWriterFiles, ::testing::ValuesIn(writerCases()),
    [](const auto& info) { return std::string(info.param.name); });

}

namespace {

struct Recording {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> video;
};

// Creates a writer with one video input of the given size, sets the real-time flag before the
// input is added, and starts writing. No session is started: appends are refused until the caller
// calls startSessionAtSourceTime. If creation fails, the expectation fails and an empty Recording
// comes back.
Recording startRecording(const std::string& path, int width = 160, int height = 120, bool realTime = false)
{
    auto created = AssetWriter::create(path);
    EXPECT_FALSE(created.isError()) << created.error().description();
    if (created.isError())
        return {};
    Recording r { created.value(), nullptr };
    VideoOutputSettings settings;
    settings.width = width;
    settings.height = height;
    r.video = AssetWriterInput::createVideo(settings);
    r.video->setExpectsMediaDataInRealTime(realTime);
    r.writer->addInput(r.video);
    EXPECT_TRUE(r.writer->startWriting());
    return r;
}

// A 4:2:0 8-bit frame lasting 1/30 s; index varies the picture so frames differ.
std::shared_ptr<SampleBuffer> frameAt(Time t, int width = 160, int height = 120, int index = 0)
{
    return SampleBuffer::createVideo(
        makeTestFrame(PixelFormat::YUV420BiPlanar8Video, width, height, index), t, Time(1, 30));
}

}

TEST(AssetWriter, TimelapseFramesKeepTheirExactTimes)
{
    TestEnvironment env;
    std::string path = (env.home() / "timelapse.mov").string();
    auto r = startRecording(path);
    r.writer->startSessionAtSourceTime(Time::zero());
    // One frame every 1/24 s on the 60,000,000 scale the recorder retimes to.
    for (int n = 0; n < 12; ++n)
        ASSERT_TRUE(r.video->appendSampleBuffer(
            SampleBuffer::createVideo(makeTestFrame(PixelFormat::YUV420BiPlanar8Video, 160, 120, n),
                Time(n * 2'500'000LL, 60'000'000), Time(2'500'000, 60'000'000))));
    ASSERT_TRUE(finishAndWait(env, *r.writer));
    ASSERT_EQ(r.writer->status(), AssetWriterStatus::Completed);

    auto stream = probeStream(path, "v:0", "stream=time_base,nb_read_frames");
    // The file uses a 1/90000 time base, in which 1/24 s is 3750 ticks, so frame n must land on n
    // × 3750 with no rounding drift.
    ASSERT_EQ(stream["time_base"], "1/90000");
    EXPECT_EQ(stream["nb_read_frames"], "12");
    std::vector<std::string> expected;
    for (int n = 0; n < 12; ++n)
        expected.push_back(std::to_string(n * 3750));
    EXPECT_EQ(probeFramePts(path), expected);
}

TEST(AssetWriter, FramesBeforeTheSessionAreLeftOutAndTimesStartAtIt)
{
    TestEnvironment env;
    std::string path = (env.home() / "session.mov").string();
    auto r = startRecording(path);
    // The scale is set after startWriting, so the file's time base stays the writer's own.
    r.video->setMediaTimeScale(30); // ignored: writing has started
    r.writer->startSessionAtSourceTime(Time(5, 30));
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30), 160, 120, n)));
    ASSERT_TRUE(finishAndWait(env, *r.writer));
    ASSERT_EQ(r.writer->status(), AssetWriterStatus::Completed);
    auto stream = probeStream(path, "v:0", "stream=time_base,nb_read_frames");
    // Frames 0 to 4 come before the session start at 5/30 and are left out, so five of the ten are
    // written.
    EXPECT_EQ(stream["nb_read_frames"], "5");
    auto pts = probeFramePts(path);
    ASSERT_FALSE(pts.empty());
    // Times are counted from the session start, so the frame at 5/30 is written at 0.
    EXPECT_EQ(pts.front(), "0");
}

TEST(AssetWriter, AnExistingFileIsNeverOverwritten)
{
    TestEnvironment env;
    std::string path = (env.home() / "clip.mov").string();
    std::ofstream(path) << "precious";
    // Creating the writer fails on an existing path with FileExists, and the file's contents stay
    // as they were.
    auto created = AssetWriter::create(path);
    ASSERT_TRUE(created.isError());
    EXPECT_EQ(created.error().domain, MovieErrorDomain);
    EXPECT_EQ(created.error().code, int(MovieErrorCode::FileExists));
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "precious");
}

TEST(AssetWriter, AppendsAfterFinishingBeganAreRefused)
{
    TestEnvironment env;
    std::string path = (env.home() / "finish.mov").string();
    auto r = startRecording(path);
    // An append before any session is refused.
    EXPECT_FALSE(r.video->appendSampleBuffer(frameAt(Time(0, 30)))) << "no session yet";
    r.writer->startSessionAtSourceTime(Time(0, 30));
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30))));
    std::atomic<bool> finished { false };
    r.writer->finishWriting([&] { finished = true; });
    // Once finishWriting is called, the input reports not ready and appends are refused, both
    // before and after the completion runs.
    EXPECT_FALSE(r.video->isReadyForMoreMediaData());
    EXPECT_FALSE(r.video->appendSampleBuffer(frameAt(Time(3, 30))));
    ASSERT_TRUE(env.runUntil([&] { return finished.load(); }, 60));
    EXPECT_FALSE(r.video->appendSampleBuffer(frameAt(Time(4, 30))));
    EXPECT_EQ(r.writer->status(), AssetWriterStatus::Completed);
    // Only the three frames appended before finishing are in the file.
    EXPECT_EQ(probeStream(path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "3");
    std::string messages;
    EXPECT_TRUE(playsCleanly(path, &messages)) << messages;
}

TEST(AssetWriter, RealTimeInputsNeverWaitAndWriteEveryFrameTheyAccepted)
{
    TestEnvironment env;
    std::string path = (env.home() / "realtime.mov").string();
    auto r = startRecording(path, 640, 480, true);
    r.writer->startSessionAtSourceTime(Time(0, 30));
    auto pixels = makeTestFrame(PixelFormat::YUV420BiPlanar8Video, 640, 480, 0);
    int accepted = 0;
    for (int n = 0; n < 60; ++n)
        accepted += r.video->appendSampleBuffer(SampleBuffer::createVideo(pixels, Time(n, 30), Time(1, 30)));
    ASSERT_GT(accepted, 0);
    ASSERT_TRUE(finishAndWait(env, *r.writer));
    ASSERT_EQ(r.writer->status(), AssetWriterStatus::Completed);
    // Every frame the input accepted must be in the file, no more and no fewer.
    EXPECT_EQ(probeStream(path, "v:0", "stream=nb_read_frames")["nb_read_frames"], std::to_string(accepted));
}

TEST(AssetWriter, TheLatestDroppedFrameClosesTheClipWhenNothingLaterWasTaken)
{
    // Frames are taken (T) or dropped and kept (K), in this order; the file
    // holds the frames taken and, when it is later than all of them, the
    // latest kept one.  Only a real-time input keeps frames.
    struct Case {
        const char* name;
        bool realTime;
        std::vector<std::pair<char, int>> steps;
        std::vector<long> written; // by their times, in frame durations
    };
    const Case cases[] = {
        { "latest kept closes", true, { { 'T', 0 }, { 'T', 1 }, { 'K', 5 }, { 'K', 9 } }, { 0, 1, 9 } },
        { "overtaken by a taken frame", true, { { 'T', 0 }, { 'K', 5 }, { 'T', 6 } }, { 0, 6 } },
        { "older than the last taken", true, { { 'T', 0 }, { 'T', 4 }, { 'K', 3 } }, { 0, 4 } },
        { "not real time", false, { { 'T', 0 }, { 'T', 1 }, { 'K', 9 } }, { 0, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment env;
        std::string path = (env.home() / "closing.mov").string();
        auto r = startRecording(path, 160, 120, c.realTime);
        r.writer->startSessionAtSourceTime(Time(0, 30));
        for (auto [how, n] : c.steps) {
            if (how == 'T')
                ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30), 160, 120, n)));
            else
                r.video->keepAsClosingSample(frameAt(Time(n, 30), 160, 120, n));
        }
        ASSERT_TRUE(finishAndWait(env, *r.writer));
        ASSERT_EQ(r.writer->status(), AssetWriterStatus::Completed);
        std::string timeBase = probeStream(path, "v:0", "stream=time_base")["time_base"];
        // The time base is read as 1/N, and N is the number of ticks per second.
        double ticksPerSecond = std::atof(timeBase.substr(timeBase.find('/') + 1).c_str());
        std::vector<long> frames;
        for (const auto& pts : probeFramePts(path))
            frames.push_back(std::lround(std::atof(pts.c_str()) * 30 / ticksPerSecond));
        EXPECT_EQ(frames, c.written) << timeBase;
    }
}

TEST(AssetWriter, AStalledEncoderLosesCountedFramesAndAStopSpendsOnlyItsBudgetOnTheQueue)
{
    TestEnvironment env;
    std::string path = (env.home() / "stalled.mov").string();
    StalledEncoder stall;
    auto r = startRecording(path, 160, 120, true);
    r.writer->startSessionAtSourceTime(Time(0, 30));
    ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(0, 30))));
    // waitUntilReal waits in wall time, because the stalled encoder blocks a real thread and does
    // not advance the virtual clock.
    ASSERT_TRUE(env.waitUntilReal([&] { return stall.framesEntered() == 1; }));
    // The encoder runs at the process's own priority, not below the camera.
    EXPECT_EQ(stall.niceness, getpriority(PRIO_PROCESS, 0));
    // Frames queue while the stall is young; once it has lasted, they are refused.
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30), 160, 120, n)));
    // Three virtual seconds make the stall old enough that the input stops accepting.
    env.clock().advance(Clock::fromSeconds(3));
    for (int n = 6; n <= 8; ++n)
        EXPECT_FALSE(r.video->isReadyForMoreMediaData()) << n;
    EXPECT_EQ(r.writer->videoFrameCounts().taken, 6);
    EXPECT_EQ(r.writer->videoFrameCounts().dropped, 3);

    // Stopping: the queue gets its budget and no more, however slow the
    // encoder became; the last frame taken still closes the picture.
    std::atomic<bool> finished { false };
    r.writer->finishWriting([&] { finished = true; });
    // Two virtual seconds pass before the encoder is released, which uses up the stop's budget.
    env.clock().advance(Clock::fromSeconds(2));
    stall.release();
    ASSERT_TRUE(env.waitUntilReal([&] { return finished.load(); }, 60));
    ASSERT_EQ(r.writer->status(), AssetWriterStatus::Completed);
    EXPECT_EQ(probeFramePts(path).size(), 2u);
    EXPECT_EQ(r.writer->videoFrameCounts().taken, 2);
    // The nine frames seen stay nine: the stop leaves out four queued frames, so two are written
    // and seven are counted as dropped.
    EXPECT_EQ(r.writer->videoFrameCounts().dropped, 7);
}

// An encoder that slows down with a queue behind it (admitted at its
// earlier pace): the stop leaves out what would overrun its budget, counting
// the frame that closes the picture and those the encoder still holds.
TEST(AssetWriter, AStopBehindAnEncoderThatSlowedDownEndsWithinItsBudget)
{
    TestEnvironment env;
    std::string path = (env.home() / "slowed.mov").string();
    std::mutex mutex;
    std::condition_variable changed;
    int encoded = 0;
    bool slow = false, gateOpen = false;
    // The hook runs once per encoded frame. It takes 0.05 virtual seconds normally, or blocks
    // until the gate opens and then takes 0.7 s once slow is set. encoded counts finished frames
    // under the mutex.
    AssetWriter::setVideoEncodeHookForTesting([&] {
        std::unique_lock lock(mutex);
        if (slow)
            changed.wait(lock, [&] { return gateOpen; });
        env.clock().advance(Clock::fromSeconds(slow ? 0.7 : 0.05));
        ++encoded;
        changed.notify_all();
    });
    auto r = startRecording(path, 160, 120, true);
    r.writer->startSessionAtSourceTime(Time(0, 30));
    int n = 0;
    for (; n < 3; ++n)
        ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30), 160, 120, n)));
    // The first three frames are encoded at the fast pace before slowing begins.
    ASSERT_TRUE(env.waitUntilReal([&] {
        std::lock_guard lock(mutex);
        return encoded == 3;
    }));
    {
        std::lock_guard lock(mutex);
        slow = true;
    }
    // The next frame stays in the encoder while a queue builds behind it.
    ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30), 160, 120, n)));
    for (++n; n < 16; ++n)
        r.video->appendSampleBuffer(frameAt(Time(n, 30), 160, 120, n));
    // Frame 16 is kept to close the picture; it counts against the stop's budget.
    r.video->keepAsClosingSample(frameAt(Time(n, 30), 160, 120, n));
    ASSERT_GE(r.writer->videoFrameCounts().taken, 8);

    std::atomic<std::int64_t> finishedAt { -1 };
    const auto stoppedAt = env.clock().now();
    // The completion records the virtual time it ran, measured from stoppedAt.
    r.writer->finishWriting([&] { finishedAt = env.clock().now().count(); });
    {
        std::lock_guard lock(mutex);
        gateOpen = true;
        changed.notify_all();
    }
    // The gate opens only after finishWriting, so every slow encode happens during the stop.
    ASSERT_TRUE(env.waitUntilReal([&] { return finishedAt.load() >= 0; }, 60));
    // The hook is reset once the writer has finished, so it does not apply to later tests.
    AssetWriter::setVideoEncodeHookForTesting(nullptr);
    ASSERT_EQ(r.writer->status(), AssetWriterStatus::Completed);
    // At 0.7 s per slow frame, only the frames that fit in two seconds may be encoded.
    EXPECT_LE(Clock::toSeconds(Clock::Instant(finishedAt.load()) - stoppedAt), 2.0);
    // Frames left out by the stop are taken off the taken count, so it equals the frames in the
    // file.
    EXPECT_EQ(probeFramePts(path).size(), std::size_t(r.writer->videoFrameCounts().taken));
}

TEST(AssetWriter, AWriterDroppedWhileWritingStillFinishesItsFile)
{
    TestEnvironment env;
    std::string path = (env.home() / "dropped.mov").string();
    {
        auto r = startRecording(path);
        r.writer->startSessionAtSourceTime(Time(0, 30));
        for (int n = 0; n < 4; ++n)
            ASSERT_TRUE(r.video->appendSampleBuffer(frameAt(Time(n, 30))));
    }
    // The Recording, and with it the last reference the test holds to the writer, goes out of
    // scope without finishWriting; runUntilIdle lets the writing already queued complete the file.
    env.runUntilIdle();
    EXPECT_EQ(probeStream(path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "4");
}

TEST(AssetWriter, AnAbandonedWriterLeavesNoEmptyFile)
{
    TestEnvironment env;
    std::string unstarted = (env.home() / "unstarted.mov").string();
    std::string unfinished = (env.home() / "finished-unstarted.mov").string();
    {
        auto created = AssetWriter::create(unstarted);
        ASSERT_FALSE(created.isError());
        // Creating the writer puts a file at the path at once, before any input or start.
        EXPECT_TRUE(std::filesystem::exists(unstarted)) << "the name is taken at once";
    }
    // Letting go of a writer that never started removes the file it created.
    EXPECT_FALSE(std::filesystem::exists(unstarted));

    auto created = AssetWriter::create(unfinished);
    ASSERT_FALSE(created.isError());
    ASSERT_TRUE(finishAndWait(env, *created.value()));
    EXPECT_EQ(created.value()->status(), AssetWriterStatus::Failed);
    ASSERT_TRUE(created.value()->error());
    // Finishing a writer that never started fails it with NotWriting and also removes the file.
    EXPECT_EQ(created.value()->error()->code, int(MovieErrorCode::NotWriting));
    EXPECT_FALSE(std::filesystem::exists(unfinished));
}

TEST(AssetWriter, InputsTheWriterCannotEncodeAreRefused)
{
    TestEnvironment env;
    auto created = AssetWriter::create((env.home() / "inputs.mov").string());
    ASSERT_FALSE(created.isError());
    auto writer = created.value();
    auto video = [](int width, int height) {
        VideoOutputSettings s;
        s.width = width;
        s.height = height;
        return AssetWriterInput::createVideo(s);
    };
    auto audio = [](AudioCodec codec, double rate, int channels, int bits) {
        return AssetWriterInput::createAudio(AudioOutputSettings { codec, rate, channels, bits });
    };
    // 321 is refused because the width is odd; 0 and 32768 are refused as sizes out of range.
    EXPECT_FALSE(writer->canAddInput(video(321, 240))) << "odd width";
    EXPECT_FALSE(writer->canAddInput(video(0, 240)));
    EXPECT_FALSE(writer->canAddInput(video(32768, 240)));
    EXPECT_FALSE(writer->canAddInput(AssetWriterInput::createAudio(std::nullopt))) << "no settings";
    EXPECT_FALSE(writer->canAddInput(audio(AudioCodec::AAC, 9000, 2, 16))) << "rate AAC lacks";
    // ALAC with 24-bit samples is refused, and so is linear PCM with six channels.
    EXPECT_FALSE(writer->canAddInput(audio(AudioCodec::AppleLossless, 48000, 2, 24)));
    EXPECT_FALSE(writer->canAddInput(audio(AudioCodec::LinearPCM, 48000, 6, 16)));

    auto first = video(320, 240);
    ASSERT_TRUE(writer->canAddInput(first));
    writer->addInput(first);
    // The same input cannot be added twice, and a second video track is refused.
    EXPECT_FALSE(writer->canAddInput(first)) << "already added";
    EXPECT_FALSE(writer->canAddInput(video(320, 240))) << "one video track";
    auto sound = audio(AudioCodec::LinearPCM, 44100, 2, 16);
    ASSERT_TRUE(writer->canAddInput(sound));
    ASSERT_TRUE(writer->startWriting());
    // After startWriting no inputs can be added; the sound input is never added, yet starting
    // still succeeds with video alone.
    EXPECT_FALSE(writer->canAddInput(sound)) << "writing has started";
    EXPECT_FALSE(writer->startWriting()) << "only once";
}

TEST(AssetWriter, AFullDiskFailsTheWriterWithAnError)
{
    TestEnvironment env;
    std::string path = (env.home() / "full.mov").string();
    auto r = startRecording(path, 640, 480);
    r.writer->startSessionAtSourceTime(Time(0, 30));
    // A file size limit stands in for a full disk: writes past it fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // A 16 KiB limit on file size, small against thirty 640 by 480 frames.
    limit.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    // Appends go on until one is refused or thirty frames have been accepted.
    for (int n = 0; n < 30 && r.video->appendSampleBuffer(frameAt(Time(n, 30), 640, 480, n)); ++n) { }
    bool finished = finishAndWait(env, *r.writer);
    // The limit is restored before any assertion, so a failing check cannot leave it set for later
    // tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(finished);
    EXPECT_EQ(r.writer->status(), AssetWriterStatus::Failed);
    ASSERT_TRUE(r.writer->error());
    // The write failure must surface as DiskFull, not as some other error.
    EXPECT_EQ(r.writer->error()->code, int(MovieErrorCode::DiskFull)) << r.writer->error()->description();
}

TEST(AssetWriter, SoundBeforeTheSessionIsCutAtItsStart)
{
    TestEnvironment env;
    std::string path = (env.home() / "sound.mov").string();
    auto created = AssetWriter::create(path);
    ASSERT_FALSE(created.isError());
    auto writer = created.value();
    VideoOutputSettings video;
    video.width = 160;
    video.height = 120;
    auto videoInput = AssetWriterInput::createVideo(video);
    auto audioInput = AssetWriterInput::createAudio(AudioOutputSettings { AudioCodec::LinearPCM, 48000, 1 });
    writer->addInput(videoInput);
    writer->addInput(audioInput);
    ASSERT_TRUE(writer->startWriting());
    writer->startSessionAtSourceTime(Time(1, 1));
    AudioStreamFormat format { 48000, 1, AudioSampleFormat::Int16 };
    // Half a second before the start and half after; then a block wholly before it.
    ASSERT_TRUE(audioInput->appendSampleBuffer(makeToneBlock(format, 48000, 0, Time(1, 2))));
    // The first block covers 0.5 to 1.5 s and straddles the start at 1 s. The second, 4800 frames
    // from 0 s, is 0.1 s that ends before the start and is dropped whole.
    ASSERT_TRUE(audioInput->appendSampleBuffer(makeToneBlock(format, 4800, 0, Time(0, 1))));
    // Pictures for the same half second: sound is never kept past the picture's end.
    for (int n = 0; n < 15; ++n)
        ASSERT_TRUE(videoInput->appendSampleBuffer(frameAt(Time(30 + n, 30))));
    ASSERT_TRUE(finishAndWait(env, *writer));
    ASSERT_EQ(writer->status(), AssetWriterStatus::Completed) << writer->error()->description();
    auto audio = probeStream(path, "a:0", "stream=duration_ts,start_pts");
    // 24000 samples at 48 kHz is 0.5 s: the 1.0 to 1.5 s part of the first block, which ends where
    // the picture ends, and which starts at 0.
    EXPECT_EQ(audio["duration_ts"], "24000");
    EXPECT_EQ(audio["start_pts"], "0");
}

TEST(VideoTrackEncoder, LiveSourcesGetTheSettingsTheirPixelRateNeedsOrAreNotKeptUpWith)
{
    struct Case {
        VideoCodec codec;
        int width, height;
        double fps;
        int processors;
        bool keepsUp;
        const char* preset;
        int frameThreads;
        // Share of each of these processors already taken by other programs; 0 means idle.
        double othersShare = 0; // of these processors, used by other programs
    };
    const Case cases[] = {
        // ProRes has no faster setting: beyond what the processors hold it is not kept up with.
        { VideoCodec::AppleProRes422, 3840, 2160, 30, 2, false, "", 1 },
        { VideoCodec::AppleProRes422, 3840, 2160, 30, 8, false, "", 1 },
        { VideoCodec::AppleProRes422, 1920, 1080, 30, 2, false, "", 1 },
        { VideoCodec::AppleProRes422, 1920, 1080, 30, 8, true, "", 1 },
        { VideoCodec::AppleProRes422, 1920, 1080, 0, 4, true, "", 1 }, // no rate given: 30
        // HEVC: the default format holds on two processors, and more gain it
        // nothing; frames go side by side as the rate grows, up to four.
        { VideoCodec::HEVC, 1920, 1080, 30, 2, true, "ultrafast", 1 },
        { VideoCodec::HEVC, 1920, 1080, 60, 2, false, "ultrafast", 2 },
        { VideoCodec::HEVC, 1920, 1080, 60, 8, false, "ultrafast", 2 },
        { VideoCodec::HEVC, 1280, 720, 60, 8, false, "ultrafast", 1 }, // x265 costs by the frame too
        { VideoCodec::HEVC, 3840, 2160, 30, 8, false, "ultrafast", 4 },
        { VideoCodec::HEVC, 1920, 1080, 240, 8, false, "ultrafast", 4 },
        { VideoCodec::HEVC, 1280, 720, 240, 8, false, "ultrafast", 4 }, // too many frames, however small
        // H.264 gives up quality for speed before it gives up.
        { VideoCodec::H264, 1920, 1080, 30, 1, true, "veryfast", 1 },
        { VideoCodec::H264, 1920, 1080, 60, 2, true, "superfast", 1 },
        { VideoCodec::H264, 1920, 1080, 120, 2, false, "ultrafast", 1 },
        { VideoCodec::H264, 1920, 1080, 120, 8, true, "veryfast", 1 },
        { VideoCodec::H264, 1920, 1080, 240, 2, false, "ultrafast", 1 },
        { VideoCodec::H264, 3840, 2160, 30, 2, false, "ultrafast", 1 },
        { VideoCodec::H264, 3840, 2160, 30, 8, true, "veryfast", 1 },
        // However many processors, the app moves only so many frames a
        // second: 240 at 720p is beyond it, as 60 at 2160p.
        { VideoCodec::H264, 1280, 720, 240, 8, false, "veryfast", 1 },
        { VideoCodec::H264, 1920, 1080, 240, 8, false, "ultrafast", 1 },
        { VideoCodec::H264, 3840, 2160, 60, 8, false, "ultrafast", 1 },
        // A little load takes its share of each processor: H.264 still holds
        // at its best setting, HEVC 1080p30 on two no longer does.
        { VideoCodec::H264, 1920, 1080, 30, 8, true, "veryfast", 1, 0.2 },
        { VideoCodec::HEVC, 1920, 1080, 30, 2, false, "ultrafast", 2, 0.15 },
        // A busy machine: settings that hold with room to spare on one processor.
        { VideoCodec::H264, 1920, 1080, 30, 8, true, "ultrafast", 1, 0.9 },
        { VideoCodec::H264, 1280, 720, 30, 8, true, "veryfast", 1, 0.9 },
        { VideoCodec::H264, 3840, 2160, 30, 8, false, "ultrafast", 1, 0.9 },
        { VideoCodec::HEVC, 1920, 1080, 30, 8, false, "ultrafast", 2, 0.9 },
    };
    for (const auto& c : cases) {
        VideoOutputSettings settings;
        settings.codec = c.codec;
        settings.width = c.width;
        settings.height = c.height;
        // An fps of 0 gives Time(1, 0), the no-rate case planned as 30 fps.
        settings.expectedFrameDuration = Time(1, static_cast<std::int32_t>(c.fps));
        // The plan decides whether the encoder keeps up, and with which preset and how many frame
        // threads, from the pixel rate, the processors and the share left after other programs.
        auto plan = VideoTrackEncoder::realTimePlan(settings, c.processors, c.othersShare);
        std::string label = fourCCString(std::uint32_t(c.codec)) + " " + std::to_string(c.width) + "x"
            + std::to_string(c.height) + "@" + std::to_string(c.fps) + " on " + std::to_string(c.processors)
            + " beside " + std::to_string(c.othersShare);
        EXPECT_EQ(plan.keepsUp, c.keepsUp) << label;
        EXPECT_EQ(plan.preset, c.preset) << label;
        EXPECT_EQ(plan.frameThreads, c.frameThreads) << label;
        // Every case expects threads equal to the processors given, whatever the codec or load.
        EXPECT_EQ(plan.threads, c.processors) << label;
    }
    // Whatever the machine, at least one processor is reported usable.
    EXPECT_GE(WorkerPool::usableProcessors(), 1);
}
