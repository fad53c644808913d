/*
 * Tests MovieAssetWriter from start to finished file. A fake host supplies the clips folder, the
 * camera format and the user settings. A CaptureFeed pushes synthetic frames and sound, and a
 * RecordingDelegate logs each announcement by kind. Every test goes through WriterFixture to
 * start, feed and stop. The start is awaited on the test environment's clock, and the stop is
 * awaited in real time, because finishing the file happens outside that clock. The resulting movie
 * is then probed for codec, size, colour tags, frame counts, timestamps, rotation and clean
 * playback.
 */
#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/MovieAssetWriter.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "tests/app/core/capture/WriterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A plain struct rather than a gtest fixture, so loops and parameterised tests can build a fresh
// one per case. Members initialise in declaration order: env comes before clips, which reads
// env.home(), and host comes before writer and settings, which both dereference it.
struct WriterFixture {
    WriterFixture()
    {
        // The folder is created before any start, because the host only hands the writer its path
        // as a string.
        fs::create_directories(clips);
        host->directory = clips.string();
    }

    // Starts a file and waits until the writer has announced it.
    std::string start()
    {
        // The baseline counts both willStart and failed, so the wait ends on either outcome and
        // does not run out on a refused start.
        int before = delegate->count("willStart") + delegate->count("failed");
        writer->startWriting();
        EXPECT_TRUE(env.runUntil([&] { return delegate->count("willStart") + delegate->count("failed") > before; }));
        auto announced = delegate->last("willStart");
        // An empty string comes back when the delegate has recorded no willStart at all.
        return announced ? announced->path : std::string();
    }
    // Stops and waits for the finished file.
    std::optional<RecordingDelegate::Event> stop()
    {
        int before = delegate->count("didStop");
        writer->stopWriting();
        // Finishing the file is awaited in real time, not on the virtual clock. nullopt means no
        // didStop arrived before waitUntilReal returned false.
        if (!env.waitUntilReal([&] { return delegate->count("didStop") > before; }))
            return std::nullopt;
        return delegate->last("didStop");
    }

    TestEnvironment env;
    fs::path clips = env.home() / "Documents";
    std::shared_ptr<FakeWriterHost> host = std::make_shared<FakeWriterHost>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MovieAssetWriter> writer = MovieAssetWriter::create(delegate, host);
    // A reference into the host's settings, so a test can change what the writer reads without
    // going through the writer.
    UserSettings& settings = *host->settings;
};

// Builds an uncropped-by-default AspectRatio from a width-to-height value and a gravity. In the
// table, gravity 0 goes with the cropped case and gravity 1 with the stretched one.
std::shared_ptr<AspectRatio> ratio(float value, long gravity)
{
    auto shape = AspectRatio::create();
    shape->setRatio(value);
    shape->setGravity(gravity);
    return shape;
}

// Turns an ffprobe rate such as "30/1" into a double. Text not of the form num/den, or a zero
// denominator, gives 0, which then fails the near-30 check instead of throwing. For example,
// "2997/100" gives 29.97, within 0.3 of 30.
double fraction(const std::string& text)
{
    int num = 0, den = 1;
    if (std::sscanf(text.c_str(), "%d/%d", &num, &den) != 2 || den == 0)
        return 0;
    return double(num) / den;
}

// One row of the file table. After the name come seven inputs, from pixels to orientation, that
// are set on the host, the settings and the writer. The rest are what probing the finished file
// must report.
struct FileCase {
    const char* name;
    PixelFormat pixels;
    CaptureColorSpace colorSpace;
    VideoCodecType codec;
    AudioFormatSetting audio;
    AudioSampleRateSetting rate;
    std::shared_ptr<AspectRatio> shape;
    // Uses the writer's orientation numbers: 3 adds no turn, 1 is portrait and 4 is landscape
    // left. These match the rotation column's 0, -90 and 180.
    long orientation;
    const char* codecTag;
    int width;
    int height;
    const char* primaries;
    const char* transfer;
    const char* audioCodec;
    int sampleRate;
    int rotation; // degrees, as ffprobe reads the track matrix
};

// One row per codec, each with a different colour space, sound format and shape. Heights come from
// the 640x360 source: 640 / 2.39 = 267.8 is kept as the even 268 (cropped), and 640 / 2.0 = 320
// (stretched).
std::vector<FileCase> fileCases()
{
    using CS = CaptureColorSpace;
    // 8-bit 4:2:0 frames go to the compressed codecs, and 10-bit 4:2:2 frames go to ProRes.
    const auto nv12 = PixelFormat::YUV420BiPlanar8Video, x422 = PixelFormat::YUV422BiPlanar10Video;
    return {
        { "H264sRGBAACFullFrame", nv12, CS::SRGB, VideoCodecType::H264, AudioFormatSetting::AAC,
            AudioSampleRateSetting::Rate44100, nullptr, 3, "avc1", 640, 360, "bt709", "bt709", "aac", 44100, 0 },
        { "HEVCWideP3LosslessCroppedPortrait", nv12, CS::P3D65, VideoCodecType::HEVC, AudioFormatSetting::AppleLossless,
            AudioSampleRateSetting::Rate48000, ratio(2.39f, 0), 1, "hvc1", 640, 268, "smpte432", "bt709", "alac", 48000,
            -90 },
        { "ProResHLGPCMResizedLandscapeLeft", x422, CS::HLGBT2020, VideoCodecType::ProRes422,
            AudioFormatSetting::LinearPCM, AudioSampleRateSetting::Rate48000, ratio(2.0f, 1), 4, "apcn", 640, 320,
            "bt2020", "arib-std-b67", "pcm_s16le", 48000, 180 },
    };
}

// gtest prints a failing parameter through this overload, so it shows the row's name instead of
// the struct's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class WriterFiles : public ::testing::TestWithParam<FileCase> { };

TEST_P(WriterFiles, CarryWhatTheSettingsAsked)
{
    const FileCase& c = GetParam();
    WriterFixture f;
    // The host's format is always 640x360 in the case's pixel format, which must match the feed
    // built below.
    f.host->format = makeFormat(640, 360, c.pixels);
    f.host->colorSpace = c.colorSpace;
    f.settings.setVideoCodecType(c.codec);
    f.settings.setAudioFormatSetting(c.audio);
    f.settings.setAudioSampleRateSetting(c.rate);
    f.settings.setAspectRatio(c.shape);
    f.writer->setVideoOrientation(c.orientation);
    CaptureFeed feed(f.writer, 640, 360, c.pixels);
    // The feed's colour tags are set to agree with the host's colour space. SRGB keeps the feed's
    // defaults.
    if (c.colorSpace == CaptureColorSpace::P3D65)
        feed.primaries = ColorPrimaries::P3D65;
    if (c.colorSpace == CaptureColorSpace::HLGBT2020) {
        feed.primaries = ColorPrimaries::BT2020;
        feed.transfer = TransferFunction::HLG;
        feed.matrix = YCbCrMatrix::BT2020;
    }

    std::string path = f.start();
    // The expected name is the start time formatted to the second. This holds because the virtual
    // clock does not move between the start and this line.
    std::string stem = DateFormatter::withPattern("yyyy-MM-dd-HH-mm-ss").stringFromDate(Clock::current().date());
    EXPECT_EQ(path, (f.clips / (stem + ".unprocessed.mov")).string());
    // One second at 30 fps gives the 30 frames checked below.
    feed.run(f.env, 1.0);
    EXPECT_TRUE(f.writer->isWriting());
    auto stopped = f.stop();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->path, path);
    // gtest evaluates the streamed description only when the expectation fails, which is exactly
    // when error is set.
    EXPECT_FALSE(stopped->error) << stopped->error->description();
    EXPECT_FALSE(f.writer->isWriting());
    // The exact sequence also rules out a failed event and any repeated announcement.
    EXPECT_EQ(f.delegate->kinds(), (std::vector<std::string> { "willStart", "didStart", "willStop", "didStop" }));

    auto video = probeStream(path, "v:0",
        "stream=codec_tag_string,width,height,avg_frame_rate,nb_read_frames,color_primaries,color_transfer");
    EXPECT_EQ(video["codec_tag_string"], c.codecTag);
    EXPECT_EQ(video["width"], std::to_string(c.width));
    EXPECT_EQ(video["height"], std::to_string(c.height));
    EXPECT_EQ(video["nb_read_frames"], "30");
    // avg_frame_rate can come back as a fraction, hence the 0.3 tolerance.
    EXPECT_NEAR(fraction(video["avg_frame_rate"]), 30, 0.3);
    EXPECT_EQ(video["color_primaries"], c.primaries);
    EXPECT_EQ(video["color_transfer"], c.transfer);
    auto audio = probeStream(path, "a:0", "stream=codec_name,sample_rate,duration");
    EXPECT_EQ(audio["codec_name"], c.audioCodec);
    EXPECT_EQ(audio["sample_rate"], std::to_string(c.sampleRate));
    auto rotation = probeStream(path, "v:0", "stream_side_data=rotation");
    // A file with no turn may carry no rotation side data at all, which is read as 0.
    int degrees = rotation.count("rotation") ? std::stoi(rotation["rotation"]) : 0;
    // Compares angles modulo 360. The outer + 360 and % keep the result non-negative, since C++ %
    // keeps the sign of the dividend. Example: degrees 270 against -90 gives (360 % 360 + 360) %
    // 360 = 0, a match. Degrees 90 against -90 gives 180, a failure.
    EXPECT_EQ(((degrees - c.rotation) % 360 + 360) % 360, 0) << degrees;
    std::string messages;
    // messages collects what the playback check reports, and is printed only on failure.
    EXPECT_TRUE(playsCleanly(path, &messages)) << messages;
}

// The lambda makes each row's name the test's suffix, for example
// Table/WriterFiles.CarryWhatTheSettingsAsked/HEVCWideP3LosslessCroppedPortrait.
INSTANTIATE_TEST_SUITE_P(Table, WriterFiles, ::testing::ValuesIn(fileCases()),
    [](const auto& info) { return std::string(info.param.name); });

// Sound alone must not open the file: 0.5 s of sound gives no didStart. After 15 skipped frames,
// the first video frame arrives at 15 / 30 = 0.5 s, and the file's timeline starts there. Video
// starts at 0, and audio starts within 0.03 s, about one frame period. Keeping the earlier sound
// would have made the audio about 1.5 s long, breaking the under-1.1 s check.
TEST(WriterFiles, OnlyAVideoFrameStartsAFileAndSoundBeforeItIsLeftOut)
{
    WriterFixture f;
    CaptureFeed feed(f.writer);
    std::string path = f.start();
    feed.runSoundOnly(f.env, 0.5);
    EXPECT_EQ(f.delegate->count("didStart"), 0);
    EXPECT_FALSE(f.writer->isWriting());

    feed.skipFrames(15); // the camera's first frame comes at 0.5 s
    feed.run(f.env, 1.0);
    EXPECT_EQ(f.delegate->count("didStart"), 1);
    ASSERT_TRUE(f.stop());

    auto video = probeStream(path, "v:0", "stream=start_time,nb_read_frames");
    EXPECT_EQ(video["nb_read_frames"], "30");
    EXPECT_NEAR(std::stod(video["start_time"]), 0, 1e-6);
    auto audio = probeStream(path, "a:0", "stream=start_time,duration");
    EXPECT_NEAR(std::stod(audio["start_time"]), 0, 0.03);
    EXPECT_LT(std::stod(audio["duration"]), 1.1);
}

// 0.2 s before the start plus 0.2 s while writing is 6 + 6 = 12 video frames at 30 fps. The
// expected count shows that the preprocessor sees every frame whether or not a file is open, and
// sees no sound.
TEST(WriterFiles, EveryVideoFrameReachesThePreprocessorRecordingOrNot)
{
    struct Counter final : VideoPreprocessorProtocol {
        void handleSampleBuffer(
            const std::shared_ptr<SampleBuffer>& buffer, const std::shared_ptr<CaptureConnection>&) override
        {
            (buffer->isVideo() ? video : audio)++;
        }
        // Atomics, because the counts are read on the test thread while deliveries may come from
        // the feed's side.
        std::atomic<int> video { 0 }, audio { 0 };
    };
    WriterFixture f;
    auto counter = std::make_shared<Counter>();
    f.writer->setVideoProcessor(counter);
    CaptureFeed feed(f.writer);
    feed.run(f.env, 0.2);
    f.start();
    feed.run(f.env, 0.2);
    ASSERT_TRUE(f.stop());
    EXPECT_EQ(counter->video.load(), 12);
    EXPECT_EQ(counter->audio.load(), 0);
}

// Kept frames are laid down 1/24 s apart whatever their capture time. One second per frame over 5
// s keeps 5 frames, at pts 0, 3750, 7500, 11250 and 15000. Zero seconds per frame over 0.5 s keeps
// all 15.
TEST(WriterTimelapse, KeepsOneFramePerIntervalAtExactTimesWithoutSound)
{
    struct Case {
        float secondsPerFrame;
        double seconds;
        int expectedFrames;
    };
    // One second per frame from a 30 fps camera keeps frames 0, 30, 60...;
    // 0 keeps every frame.
    for (Case c : { Case { 1.0f, 5.0, 5 }, Case { 0.0f, 0.5, 15 } }) {
        WriterFixture f;
        f.settings.setTimelapse(true);
        f.settings.setTimelapseSecondsPerFrame(c.secondsPerFrame);
        // The expected timestamps and notifications assume this 24 fps output rate, so it is
        // checked first.
        ASSERT_EQ(f.settings.frameRate(), 24);
        std::vector<std::pair<long long, double>> notes;
        std::mutex notesMutex;
        // The mutex guards notes in case the observer runs off the test thread; the main-thread
        // expectation would flag that as well.
        auto token = NotificationCenter::defaultCenter().addObserver(
            QVMMovieFrameWrittenNotification, {}, [&](const Notification& n) {
                EXPECT_TRUE(RunLoop::isMainThread());
                std::lock_guard lock(notesMutex);
                notes.emplace_back(n.userInfo[QVMMovieFrameWrittenNotificationInfoCountKey].toInteger(),
                    n.userInfo[QVMMovieFrameWrittenNotificationInfoFrameRateKey].toDouble());
            });
        CaptureFeed feed(f.writer);
        std::string path = f.start();
        feed.run(f.env, c.seconds);
        ASSERT_TRUE(f.stop());
        // Delivers notifications still queued on the run loop before they are compared.
        f.env.runUntilIdle();

        std::vector<std::string> expected;
        std::vector<std::pair<long long, double>> expectedNotes;
        for (int n = 0; n < c.expectedFrames; ++n) {
            expected.push_back(std::to_string(n * 3750)); // n/24 s at 90,000 ticks a second
            // Each written frame posts its running count, starting from 1, together with the 24
            // fps rate.
            expectedNotes.emplace_back(n + 1, 24.0);
        }
        EXPECT_EQ(probeFramePts(path), expected) << c.secondsPerFrame;
        EXPECT_EQ(notes, expectedNotes);
        EXPECT_NEAR(fraction(probeStream(path, "v:0", "stream=avg_frame_rate")["avg_frame_rate"]), 24, 0.01);
        // There is no audio stream at all, not merely a silent one.
        EXPECT_TRUE(probeStream(path, "a", "stream=codec_name").empty()) << "a timelapse has no sound";
    }
}

// Frames 0 to 5, sent before stopWriting, must all reach the file, including the three possibly
// still queued. Frames 6 to 8, sent after, must be refused. That leaves 6 frames.
TEST(WriterFaults, StopLetsEveryFrameTakenInReachTheFileAndRefusesLaterOnes)
{
    WriterFixture f;
    CaptureFeed feed(f.writer);
    feed.withSound = false;
    std::string path = f.start();
    // The encoder shows its pace first, so the burst below fits the writer's time budget.
    for (int i = 0; i < 3; ++i) {
        feed.sendFrame(i);
        f.env.runUntilIdle();
    }
    // A burst that the writing queue has not appended yet when stop comes.
    for (int i = 3; i < 6; ++i)
        feed.sendFrame(i);
    f.writer->stopWriting();
    for (int i = 6; i < 9; ++i)
        feed.sendFrame(i);
    f.env.runUntilIdle();
    // Finishing the file is awaited in real time, as in WriterFixture::stop.
    ASSERT_TRUE(f.env.waitUntilReal([&] { return f.delegate->count("didStop") == 1; }));
    EXPECT_FALSE(f.delegate->last("didStop")->error);
    EXPECT_EQ(probeStream(path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "6");
    EXPECT_FALSE(f.writer->isWriting());
}

TEST(WriterFaults, ASecondStartMakesNoSecondFile)
{
    WriterFixture f;
    CaptureFeed feed(f.writer);
    // Two starts in a row, before the run loop has handled the first, must still produce a single
    // willStart.
    f.writer->startWriting();
    f.writer->startWriting();
    f.env.runUntilIdle();
    feed.run(f.env, 0.2);
    f.writer->startWriting(); // while writing
    f.env.runUntilIdle();
    ASSERT_TRUE(f.stop());
    EXPECT_EQ(f.delegate->count("willStart"), 1);
    // One file in the folder, not one per start call.
    EXPECT_EQ(filesIn(f.clips).size(), 1u);
}

TEST(WriterFaults, ARefusedStartLeavesNothingToStop)
{
    struct Case {
        const char* name;
        std::function<void(WriterFixture&)> arrange;
        std::optional<Error> expected;
    };
    // Each arrangement makes the start fail. Only a failed event may follow, with the listed
    // domain, code and text where one is given. A later feed and stop must announce nothing more
    // and leave no file.
    const std::vector<Case> cases = {
        { "no recommended video settings", [](WriterFixture& f) { f.host->recommendsNothing = true; },
            makeCaptureEngineError(90001, "Failed to add video input to asset writer") },
        { "a sound format the files cannot carry",
            [](WriterFixture& f) { f.settings.setAudioFormatSetting(static_cast<AudioFormatSetting>(9)); },
            makeCaptureEngineError(90002, "Failed to add audio input to asset writer") },
        { "an odd frame size", [](WriterFixture& f) { f.host->format = makeFormat(641, 361); },
            makeCaptureEngineError(90001, "Failed to add video input to asset writer") },
        { "no clips folder", [](WriterFixture& f) { f.host->directory.reset(); }, std::nullopt },
    };
    for (const Case& c : cases) {
        WriterFixture f;
        c.arrange(f);
        f.start();
        ASSERT_EQ(f.delegate->kinds(), std::vector<std::string> { "failed" }) << c.name;
        auto failure = f.delegate->last("failed");
        ASSERT_TRUE(failure->error) << c.name;
        // The no-folder case checks only that an error is present, not its code.
        if (c.expected) {
            EXPECT_EQ(failure->error->domain, CaptureEngineErrorDomain) << c.name;
            EXPECT_EQ(failure->error->code, c.expected->code) << c.name;
            EXPECT_EQ(failure->error->localizedDescription, c.expected->localizedDescription) << c.name;
        }
        CaptureFeed feed(f.writer);
        feed.run(f.env, 0.1);
        // A stop after a refused start must not produce willStop or didStop.
        f.writer->stopWriting();
        f.env.runUntilIdle();
        EXPECT_EQ(f.delegate->kinds(), std::vector<std::string> { "failed" }) << c.name;
        EXPECT_TRUE(filesIn(f.clips).empty()) << c.name;
    }
}

// A file that was opened but never got a frame is deleted on stop. It is reported as failed with
// no error rather than as a clip, and the writer must then accept a normal start.
TEST(WriterFaults, AFileStoppedBeforeItsFirstFrameIsNoClip)
{
    WriterFixture f;
    std::string path = f.start();
    // The file is on disk as soon as willStart has been announced, before any frame arrives.
    EXPECT_TRUE(fs::exists(path));
    f.writer->stopWriting();
    ASSERT_TRUE(f.env.waitUntilReal([&] { return f.delegate->count("failed") == 1; }));
    f.env.runUntilIdle();
    EXPECT_EQ(f.delegate->kinds(), (std::vector<std::string> { "willStart", "failed" }));
    EXPECT_FALSE(f.delegate->last("failed")->error);
    EXPECT_TRUE(filesIn(f.clips).empty());

    // The writer is free for the next clip.
    CaptureFeed feed(f.writer);
    f.start();
    feed.run(f.env, 0.2);
    auto stopped = f.stop();
    ASSERT_TRUE(stopped);
    // 0.2 s at 30 fps is 6 frames.
    EXPECT_EQ(probeStream(stopped->path, "v:0", "stream=nb_read_frames")["nb_read_frames"], "6");
}

// A stop with no file open announces nothing. toggleWriting from idle behaves as a start, so
// willStart is the only event.
TEST(WriterFaults, StopWithoutAFileTellsNobody)
{
    WriterFixture f;
    f.writer->stopWriting();
    f.writer->toggleWriting(); // starts
    f.env.runUntilIdle();
    EXPECT_EQ(f.delegate->kinds(), std::vector<std::string> { "willStart" });
}

TEST(WriterNames, RecordingsInTheSameSecondNeverReplaceAClip)
{
    WriterFixture f;
    CaptureFeed feed(f.writer);
    // The virtual clock stands still: every start falls in the same second.
    std::string first = f.start();
    feed.run(f.env, 0.2);
    ASSERT_TRUE(f.stop());
    auto firstSize = fs::file_size(first);

    std::string second = f.start();
    feed.run(f.env, 0.2);
    ASSERT_TRUE(f.stop());
    // The second start in the same second must get a different name.
    EXPECT_NE(second, first);
    // The first clip's size is unchanged, so the second recording did not overwrite it.
    EXPECT_EQ(fs::file_size(first), firstSize);

    // The capture manager renames finished clips; their names stay taken.
    std::string stem = first.substr(0, first.size() - std::string(".unprocessed.mov").size());
    fs::rename(first, stem + ".mov");
    fs::remove(second);
    std::string third = f.start();
    feed.run(f.env, 0.2);
    ASSERT_TRUE(f.stop());
    // stem.mov now exists, so the bare stem is still taken. The third start takes "-2" again,
    // because the second file with that name was removed.
    EXPECT_EQ(third, stem + "-2.unprocessed.mov");
    EXPECT_EQ(second, stem + "-2.unprocessed.mov");
    // The folder holds only stem.mov and the third file.
    EXPECT_EQ(filesIn(f.clips).size(), 2u);
    // The renamed clip still holds its 6 frames.
    EXPECT_EQ(probeStream(stem + ".mov", "v:0", "stream=nb_read_frames")["nb_read_frames"], "6");
}

}
