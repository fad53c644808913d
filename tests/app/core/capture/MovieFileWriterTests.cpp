/*
 * Exercises the file writer inside a live capture session. The fixture wires the simulated camera
 * and a tone-fed microphone into one session whose output is the writer's video output. Each test
 * then picks a camera format, runs or leaves idle the session, and drives start, stop and toggle.
 * Results are read from the callback kinds the recording delegate logged, from the clips folder on
 * disk, and from stream properties probed in the finished file. Every test chooses its format
 * through useFormat before the session starts or a take begins.
 */
#include "app/core/capture/MovieFileWriter.h"
#include "app/core/capture/CaptureEngineError.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureSession.h"
#include "tests/app/core/capture/WriterTestSupport.h"
#include "tests/platform/media/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The file writer's output in a running session of the simulated camera
// and a stereo test tone.
class FileWriterInSession : public ::testing::Test {
protected:
    // Order matters here. The folder and host directory are set before any take. Both inputs and
    // the writer's video output are added inside one begin/commit pair, and the writer's
    // connections are asserted only after commitConfiguration.
    void SetUp() override
    {
        fs::create_directories(clips);
        host->directory = clips.string();
        camera = makeCamera();
        ASSERT_TRUE(camera);
        // The microphone is built directly on a tone source rather than found among registered
        // devices, so every test has sound available.
        microphone
            = CaptureDevice::createMicrophone("test.mic", "Test Microphone", std::make_shared<ToneSource>(0.5, 2));
        session->beginConfiguration();
        // Each device gets its own input. A failed input creation or a refused addInput is a fatal
        // failure in SetUp, so gtest does not run the test body.
        for (auto& device : { camera, microphone }) {
            auto input = CaptureDeviceInput::deviceInputWithDevice(device);
            ASSERT_FALSE(input.isError());
            ASSERT_TRUE(session->addInput(input.value()));
        }
        ASSERT_TRUE(session->addOutput(writer->videoOutput()));
        session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
        session->commitConfiguration();
        ASSERT_TRUE(writer->videoConnection());
        ASSERT_TRUE(writer->audioConnection());
    }
    // Stopping here ends the session even when a test returned early on a failed assertion.
    void TearDown() override { session->stopRunning(); }

    // Locks the camera, makes the format found by width and maximum rate active, and unlocks it;
    // either step failing ends the test at once.
    void useFormat(int width, double maxRate)
    {
        ASSERT_FALSE(camera->lockForConfiguration().isError());
        ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, width, maxRate)).isError());
        camera->unlockForConfiguration();
    }

    TestEnvironment env;
    // Declared after env and read from it, so this member must stay below env for initialisation
    // order.
    fs::path clips = env.home() / "Documents";
    std::shared_ptr<FakeWriterHost> host = std::make_shared<FakeWriterHost>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Built from the delegate and host declared just above, which must therefore stay above it.
    std::shared_ptr<MovieFileWriter> writer = MovieFileWriter::create(delegate, host);
    std::shared_ptr<CaptureDevice> camera;
    std::shared_ptr<CaptureDevice> microphone;
    std::shared_ptr<CaptureSession> session = CaptureSession::create();
};

TEST_F(FileWriterInSession, RecordsTheSessionToAClipThatASecondStartDoesNotDisturb)
{
    useFormat(1280, 30);
    session->startRunning();
    EXPECT_EQ(writer->videoOrientation(), 3);
    // No separate audio output is exposed, yet the aac track probed at the end shows sound still
    // reaches the file, through the audio connection asserted in SetUp.
    EXPECT_FALSE(writer->audioOutput());
    writer->startWriting();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    EXPECT_TRUE(writer->isWriting());
    auto announced = delegate->last("willStart");
    ASSERT_TRUE(announced);
    // The take is written into the host's directory under a temporary .unprocessed.mov name, and
    // the same path is reported again on stop.
    EXPECT_EQ(fs::path(announced->path).parent_path(), clips);
    EXPECT_TRUE(announced->path.ends_with(".unprocessed.mov"));

    // A second start while writing is refused with a failed callback that carries no error. The
    // running take goes on, as the later kinds list shows.
    writer->startWriting();
    auto refused = delegate->last("failed");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->error);

    // Two clock seconds at 30 frames a second give about 60 frames, which the nb_read_frames check
    // allows within 2.
    env.advance(2.0);
    writer->toggleWriting();
    // Finishing the file takes real time, so this waits on the wall clock, up to 60, instead of
    // stepping the test clock.
    ASSERT_TRUE(env.waitUntilReal([&] { return delegate->count("didStop") == 1; }, 60));
    auto stopped = delegate->last("didStop");
    EXPECT_FALSE(stopped->error);
    EXPECT_EQ(stopped->path, announced->path);
    // Gives the full callback order: the refused second start falls between didStart and willStop,
    // and toggleWriting during a take acted as a stop.
    EXPECT_EQ(delegate->kinds(), (std::vector<std::string> { "willStart", "didStart", "failed", "willStop", "didStop" }));
    EXPECT_FALSE(writer->isWriting());

    // A 1280-wide format at 30 must come back as 1280x720 h264 at 30/1.
    auto video = probeStream(stopped->path, "v:0", "stream=codec_name,width,height,r_frame_rate,nb_read_frames");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], "1280");
    EXPECT_EQ(video["height"], "720");
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_NEAR(std::stoi(video["nb_read_frames"]), 60, 2);
    EXPECT_EQ(probeStream(stopped->path, "a:0", "stream=codec_name")["codec_name"], "aac");
}

TEST_F(FileWriterInSession, TheRecordedOrientationBecomesTheTracksTurn)
{
    useFormat(1280, 30);
    session->startRunning();
    // Orientation 1, set before the start, reaches the video connection as Portrait once the take
    // has begun.
    writer->setVideoOrientation(1);
    writer->startWriting();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    EXPECT_EQ(writer->videoConnection()->videoOrientation(), CaptureVideoOrientation::Portrait);
    env.advance(0.5);
    writer->stopWriting();
    ASSERT_TRUE(env.waitUntilReal([&] { return delegate->count("didStop") == 1; }, 60));
    auto matrix = probeDisplayMatrix(delegate->last("didStop")->path);
    ASSERT_TRUE(matrix);
    // A quarter turn: no scale on the diagonal.
    EXPECT_EQ((*matrix)[0], 0);
    EXPECT_EQ((*matrix)[4], 0);
}

TEST_F(FileWriterInSession, AFormatBeyondTheOutputIsRefusedWith90004)
{
    // 3840 at 60 is a format this output cannot take. The connection is already inactive once
    // running, and the start is refused immediately.
    useFormat(3840, 60);
    session->startRunning();
    EXPECT_FALSE(writer->videoConnection()->isActive());
    writer->startWriting();
    auto refused = delegate->last("failed");
    ASSERT_TRUE(refused && refused->error);
    EXPECT_EQ(refused->error->domain, CaptureEngineErrorDomain);
    EXPECT_EQ(refused->error->code, 90004);
    EXPECT_EQ(refused->error->localizedDescription,
        "The current fromat is not supported, please change to a lower resolution in the settings.");
    // The failed callback is the only callback, and the unchanged empty clips folder shows no file
    // was ever created.
    EXPECT_EQ(delegate->kinds(), std::vector<std::string> { "failed" });
    EXPECT_FALSE(writer->isWriting());
    EXPECT_TRUE(fs::is_empty(clips));
}

TEST_F(FileWriterInSession, AStopBeforeTheFirstFrameLeavesNoFile)
{
    useFormat(1280, 30);
    // Not running: no frame ever arrives.
    writer->startWriting();
    // Even without frames, the writer creates its file and reports writing. The stop is issued
    // only once both are seen, so it lands on a take whose file exists but holds nothing.
    ASSERT_TRUE(env.waitUntilReal([&] { return writer->isWriting() && !fs::is_empty(clips); }, 10));
    writer->stopWriting();
    // A stop with no frame written ends in an error-less failed callback instead of didStart and
    // didStop, and the empty file is removed.
    ASSERT_TRUE(env.waitUntilReal([&] { return delegate->count("failed") == 1; }, 30));
    EXPECT_FALSE(delegate->last("failed")->error);
    EXPECT_EQ(delegate->count("didStart"), 0);
    EXPECT_EQ(delegate->count("didStop"), 0);
    EXPECT_TRUE(env.waitUntilReal([&] { return !writer->isWriting(); }, 10));
    EXPECT_TRUE(fs::is_empty(clips));
}

}
