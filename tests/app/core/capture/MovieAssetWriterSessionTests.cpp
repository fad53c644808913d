/*
 * Records through a running CaptureSession rather than a synthetic feed. The session uses the
 * simulated camera, set to a 1280-wide 30 fps format, and a microphone playing a tone, and the
 * writer's video and audio outputs are added to it. record() starts, lets the virtual clock run
 * for the given seconds, stops, and then waits up to 60 s of real time for the finished file,
 * whose path it returns for probing.
 */
#include "app/core/capture/MovieAssetWriter.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureSession.h"
#include "tests/app/core/capture/WriterTestSupport.h"
#include "tests/platform/media/capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The writer's outputs in a running session of the simulated camera and a
// stereo test tone, as the capture manager sets them up.
class WriterInSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(clips);
        host->directory = clips.string();
        camera = makeCamera();
        ASSERT_TRUE(camera);
        // The active format is changed only between lock and unlock. The host is then given that
        // format and colour space, so the writer's settings describe the frames that will arrive.
        ASSERT_FALSE(camera->lockForConfiguration().isError());
        ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, 1280, 30)).isError());
        camera->unlockForConfiguration();
        host->format = camera->activeFormat();
        host->colorSpace = camera->activeColorSpace();
        microphone
            = CaptureDevice::createMicrophone("test.mic", "Test Microphone", std::make_shared<ToneSource>(0.5, 2));
        session->beginConfiguration();
        for (auto& device : { camera, microphone }) {
            auto input = CaptureDeviceInput::deviceInputWithDevice(device);
            ASSERT_FALSE(input.isError());
            ASSERT_TRUE(session->addInput(input.value()));
        }
        ASSERT_TRUE(session->addOutput(writer->videoOutput()));
        ASSERT_TRUE(session->addOutput(writer->audioOutput()));
        // Keeps the session from changing the camera's colour space, so it stays what
        // host->colorSpace recorded and the bt709 check holds.
        session->setAutomaticallyConfiguresCaptureDeviceForWideColor(false);
        session->commitConfiguration();
        // Both outputs must have a connection once the configuration is committed, or the writer
        // would get no buffers.
        ASSERT_TRUE(writer->videoConnection());
        ASSERT_TRUE(writer->audioConnection());
        session->startRunning();
    }
    // TearDown runs before the members are destroyed, so the session stops while the writer still
    // exists.
    void TearDown() override { session->stopRunning(); }

    std::string record(double seconds)
    {
        writer->startWriting();
        EXPECT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
        env.advance(seconds);
        writer->stopWriting();
        EXPECT_TRUE(env.waitUntilReal([&] { return delegate->count("didStop") == 1; }, 60));
        auto stopped = delegate->last("didStop");
        EXPECT_TRUE(stopped && !stopped->error);
        return stopped ? stopped->path : std::string();
    }

    TestEnvironment env;
    fs::path clips = env.home() / "Documents";
    std::shared_ptr<FakeWriterHost> host = std::make_shared<FakeWriterHost>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<MovieAssetWriter> writer = MovieAssetWriter::create(delegate, host);
    std::shared_ptr<CaptureDevice> camera;
    std::shared_ptr<CaptureDevice> microphone;
    std::shared_ptr<CaptureSession> session = CaptureSession::create();
};

TEST_F(WriterInSession, RecordsTheCameraAndTheMicrophone)
{
    host->settings->setAudioSampleRateSetting(AudioSampleRateSetting::Rate48000);
    std::string path = record(2.0);
    auto video = probeStream(path, "v:0", "stream=codec_tag_string,width,height,nb_read_frames,color_primaries");
    EXPECT_EQ(video["width"], "1280");
    EXPECT_EQ(video["height"], "720");
    // 2 s at 30 fps is about 60 frames; the tolerance allows one frame either way at the start or
    // stop.
    EXPECT_NEAR(std::stoi(video["nb_read_frames"]), 60, 1);
    EXPECT_EQ(video["color_primaries"], "bt709");
    auto audio = probeStream(path, "a:0", "stream=codec_name,sample_rate,channels,duration");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
    EXPECT_NEAR(std::stod(audio["duration"]), 2.0, 0.1);
    EXPECT_TRUE(writer->audioConnection()->isEnabled());
}

TEST_F(WriterInSession, ATimelapseHoldsTheSoundBackUntilItIsFinished)
{
    host->settings->setTimelapse(true);
    host->settings->setTimelapseSecondsPerFrame(0.5f);
    writer->startWriting();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    env.advance(2.0);
    // While a timelapse is writing, the audio connection is switched off.
    EXPECT_FALSE(writer->audioConnection()->isEnabled());
    writer->stopWriting();
    ASSERT_TRUE(env.waitUntilReal([&] { return delegate->count("didStop") == 1; }, 60));
    // The level meters read the connection: it flows again once the file is done.
    EXPECT_TRUE(writer->audioConnection()->isEnabled());
    std::string path = delegate->last("didStop")->path;
    // 2 s at one frame per 0.5 s is about 4 frames.
    EXPECT_NEAR(std::stoi(probeStream(path, "v:0", "stream=nb_read_frames")["nb_read_frames"]), 4, 1);
    EXPECT_TRUE(probeStream(path, "a", "stream=codec_name").empty());
}

}
