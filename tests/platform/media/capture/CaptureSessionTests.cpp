/*
 * Tests run a capture session on the virtual clock that TestEnvironment provides. The fixture sets
 * a simulated camera to its 1280-wide, 30 fps format. assemble() then adds that camera and a tone
 * microphone to a session with a video data output and an audio data output, and points both
 * outputs at one shared Receiver on a serial queue. Each test starts the session, moves the clock
 * forward, then checks the Receiver's counts, the connection state, the audio metering, errors
 * posted through NotificationCenter, and the recommended writer settings.
 */
#include "CaptureTestSupport.h"

#include "platform/audio/SimulatedMicrophone.h"
#include "platform/media/capture/CaptureAudioDataOutput.h"
#include "platform/media/capture/CaptureDeviceDiscoverySession.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"
#include "platform/media/capture/CaptureError.h"
#include "platform/media/capture/CaptureMovieFileOutput.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/media/capture/CaptureSettingsKeys.h"
#include "platform/media/capture/CaptureVideoDataOutput.h"
#include "platform/media/capture/CaptureVideoPreview.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Counts the video and audio buffers it is handed, and notes whether each call ran on its queue.
// The fields are atomic because the callbacks run on the delegate queue while the test thread
// reads them.
class Receiver final : public CaptureVideoDataOutputSampleBufferDelegate, public CaptureAudioDataOutputSampleBufferDelegate {
public:
    void captureOutput(const std::shared_ptr<CaptureOutput>&, const std::shared_ptr<SampleBuffer>& buffer,
        const std::shared_ptr<CaptureConnection>&) override
    {
        // A default shared_future is invalid, so no wait happens. Once a test installs a gate,
        // every callback blocks until the promise is set. That stalls the serial queue, so later
        // frames pile up behind the first one.
        if (gate.valid())
            gate.wait();
        (buffer->isVideo() ? video : audio)++;
        (buffer->isVideo() ? lastVideoQueueCheck : lastAudioQueueCheck) = queue && queue->isCurrent();
    }
    std::atomic<int> video { 0 };
    std::atomic<int> audio { 0 };
    std::atomic<bool> lastVideoQueueCheck { false };
    std::atomic<bool> lastAudioQueueCheck { false };
    // SetUp sets this to the fixture's queue, so the queue check compares against the queue the
    // delegates were registered with.
    std::shared_ptr<DispatchQueue> queue;
    std::shared_future<void> gate;
};

class CaptureSessionTest : public testing::Test {
protected:
    // The format can only be changed between lockForConfiguration and unlockForConfiguration. An
    // ASSERT failure here stops the test before its body runs.
    void SetUp() override
    {
        camera = makeCamera();
        ASSERT_FALSE(camera->lockForConfiguration().isError());
        ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, 1280, 30)).isError());
        camera->unlockForConfiguration();
        receiver->queue = queue;
    }
    // Runs even when a test failed partway or never started the session. The running test shows
    // that a second stopRunning does no harm.
    void TearDown() override { session->stopRunning(); }

    // On failure it records a non-fatal test failure and returns nullptr. The caller's addInput
    // then receives null rather than the test aborting here.
    std::shared_ptr<CaptureDeviceInput> inputFor(std::shared_ptr<CaptureDevice> device)
    {
        auto input = CaptureDeviceInput::deviceInputWithDevice(std::move(device));
        EXPECT_FALSE(input.isError());
        return input.isError() ? nullptr : input.value();
    }

    // A session with the camera, a stereo tone at -9 dBFS RMS and both data outputs.
    void assemble(std::shared_ptr<Microphone> source = std::make_shared<ToneSource>(0.5, 2))
    {
        // A gtest ASSERT inside this void helper returns only from assemble, not from the calling
        // test.
        microphone = CaptureDevice::createMicrophone("test.mic", "Test Microphone", source);
        // Wrapping the changes in begin/commit applies every input and output together when
        // commitConfiguration is called.
        session->beginConfiguration();
        ASSERT_TRUE(session->addInput(inputFor(camera)));
        ASSERT_TRUE(session->addInput(inputFor(microphone)));
        ASSERT_TRUE(session->addOutput(videoOutput));
        ASSERT_TRUE(session->addOutput(audioOutput));
        session->commitConfiguration();
        // Both outputs share one receiver and one serial queue, so video and audio callbacks never
        // run at the same time.
        videoOutput->setSampleBufferDelegate(receiver, queue);
        audioOutput->setSampleBufferDelegate(receiver, queue);
    }

    TestEnvironment env;
    std::shared_ptr<CaptureDevice> camera;
    std::shared_ptr<CaptureDevice> microphone;
    // Each test gets a fresh session, fresh outputs, a fresh queue and a fresh receiver, so counts
    // never carry over between tests.
    std::shared_ptr<CaptureSession> session = CaptureSession::create();
    std::shared_ptr<CaptureVideoDataOutput> videoOutput = CaptureVideoDataOutput::create();
    std::shared_ptr<CaptureAudioDataOutput> audioOutput = CaptureAudioDataOutput::create();
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("test sample buffers");
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

} // namespace

TEST_F(CaptureSessionTest, OneInputPerMediaTypeAndOneDataOutputEach)
{
    auto first = inputFor(camera);
    EXPECT_TRUE(session->addInput(first));
    EXPECT_FALSE(session->canAddInput(first));
    // Only one input per media type is allowed, so a second video device is rejected even though
    // it is a different camera.
    EXPECT_FALSE(session->addInput(inputFor(makeCamera("sim.front")))); // a second camera is refused
    EXPECT_TRUE(session->addOutput(videoOutput));
    // The session also holds at most one video data output.
    EXPECT_FALSE(session->canAddOutput(CaptureVideoDataOutput::create()));
    EXPECT_TRUE(session->canAddOutput(audioOutput));
    auto preview = CaptureVideoPreview::create();
    preview->setSession(session);
    // Attaching the preview registers it as a session output, so the session holds two outputs:
    // the video data output and the preview.
    EXPECT_EQ(session->outputs().size(), 2u);
    ASSERT_TRUE(videoOutput->connectionWithMediaType(MediaType::Video));
    EXPECT_EQ(videoOutput->connectionWithMediaType(MediaType::Video)->device(), camera);
    ASSERT_TRUE(preview->connection());
    // There are two connections, both from the camera: one feeding the data output and one feeding
    // the preview.
    EXPECT_EQ(session->connections().size(), 2u);

    // Swapping cameras inside one configuration keeps the output's connection settings per input.
    session->beginConfiguration();
    // The remove and the add happen inside one configuration. Both outputs are rebound to the new
    // camera when commitConfiguration runs.
    session->removeInput(first);
    EXPECT_TRUE(session->addInput(inputFor(makeCamera("sim.front"))));
    session->commitConfiguration();
    EXPECT_EQ(videoOutput->connectionWithMediaType(MediaType::Video)->device()->position(), CaptureDevicePosition::Front);
    EXPECT_TRUE(preview->connection()->isVideoMirrored()); // automatic mirroring of a front camera
    // Detaching the preview removes it from the session's outputs and clears its connection.
    preview->setSession(nullptr);
    EXPECT_EQ(session->outputs().size(), 1u);
    EXPECT_FALSE(preview->connection());
}

TEST_F(CaptureSessionTest, InputsFailForMissingDevicesAndDeniedAccess)
{
    EXPECT_TRUE(CaptureDeviceInput::deviceInputWithDevice(nullptr).isError());
    auto gone = makeCamera();
    gone->setConnected(false);
    auto input = CaptureDeviceInput::deviceInputWithDevice(gone);
    ASSERT_TRUE(input.isError());
    EXPECT_EQ(input.error().code, int(CaptureErrorCode::DeviceNotAvailable));
    // The authorization status is process-wide state.
    CaptureDevice::setAuthorizationStatus(MediaType::Video, CaptureAuthorizationStatus::Denied);
    input = CaptureDeviceInput::deviceInputWithDevice(camera);
    // The status is restored before any ASSERT can return early, so a failure here cannot leave
    // video access denied for later tests.
    CaptureDevice::setAuthorizationStatus(MediaType::Video, CaptureAuthorizationStatus::NotDetermined);
    ASSERT_TRUE(input.isError());
    EXPECT_EQ(input.error().code, int(CaptureErrorCode::NotAuthorized));
}

TEST_F(CaptureSessionTest, RunningDeliversFramesAndSoundOnTheDelegateQueue)
{
    assemble();
    std::vector<bool> runningChanges;
    // The observation lasts as long as token does. Each change records the new value of "running".
    auto token = session->observe("running", ObservingOptions::New,
        [&](const ObservedChange& change) { runningChanges.push_back(change.newValue.value().toBool()); });
    // No level channels are reported before the session runs.
    EXPECT_TRUE(audioOutput->connectionWithMediaType(MediaType::Audio)->audioChannels().empty());
    session->startRunning();
    session->startRunning(); // idempotent
    EXPECT_TRUE(session->isRunning());
    env.advance(0.5);
    // Half a second at 30 fps gives 15 frames, and at least 14 are required. The tone's 10 ms
    // buffers give 50, and at least 45 are required.
    EXPECT_GE(receiver->video.load(), 14);
    EXPECT_GE(receiver->audio.load(), 45);
    EXPECT_TRUE(receiver->lastVideoQueueCheck);
    EXPECT_TRUE(receiver->lastAudioQueueCheck);

    // Levels of the tone: RMS of a 0.5 sine is -9.03 dBFS, its peak -6.02.
    auto channels = audioOutput->connectionWithMediaType(MediaType::Audio)->audioChannels();
    ASSERT_EQ(channels.size(), 2u);
    for (auto& channel : channels) {
        EXPECT_NEAR(channel->averagePowerLevel(), -9.03, 1.0);
        EXPECT_NEAR(channel->peakHoldLevel(), -6.02, 1.0);
    }

    session->stopRunning();
    session->stopRunning();
    // Drains buffers already queued for the delegate, so the snapshot taken next is final before
    // the clock moves on.
    env.runUntilIdle();
    int video = receiver->video, audio = receiver->audio;
    env.advance(0.5);
    EXPECT_EQ(receiver->video.load(), video);
    EXPECT_EQ(receiver->audio.load(), audio);
    EXPECT_TRUE(audioOutput->connectionWithMediaType(MediaType::Audio)->audioChannels().empty());
    // Two starts and two stops still produce exactly one change each.
    EXPECT_EQ(runningChanges, std::vector<bool>({ true, false }));
}

TEST_F(CaptureSessionTest, TheSimulatedMicrophoneReadsAtItsKnownLevel)
{
    SimulatedMicrophone::Configuration tone;
    tone.sampleRate = 44100;
    tone.channelCount = 2;
    tone.toneLevel = -20; // dBFS RMS at the default gain
    // The tone level is set directly in dBFS, where the ToneSource used elsewhere takes a linear
    // amplitude.
    auto microphone = SimulatedMicrophone::create(tone);
    ASSERT_FALSE(microphone.isError());
    assemble(microphone.value());
    session->startRunning();
    env.advance(0.5);
    auto channels = audioOutput->connectionWithMediaType(MediaType::Audio)->audioChannels();
    ASSERT_EQ(channels.size(), 2u);
    for (auto& channel : channels) {
        EXPECT_NEAR(channel->averagePowerLevel(), -20, 1.0);
        EXPECT_NEAR(channel->peakHoldLevel(), -17, 1.0); // a sine peaks 3 dB above its RMS
    }
    // Half a second of buffers is expected, with a wide margin below the nominal count.
    EXPECT_GT(receiver->audio.load(), 10);
}

TEST_F(CaptureSessionTest, DisabledAndInactiveConnectionsCarryNothing)
{
    assemble();
    session->startRunning();
    auto audio = audioOutput->connectionWithMediaType(MediaType::Audio);
    auto video = videoOutput->connectionWithMediaType(MediaType::Video);
    // Disabling the connection stops delivery to the delegate but, as checked below, not the level
    // metering.
    audio->setEnabled(false);
    env.advance(0.3);
    EXPECT_EQ(receiver->audio.load(), 0);
    EXPECT_FALSE(audio->audioChannels().empty()); // still metered
    audio->setEnabled(true);

    // 1080p at 240 frames a second records no sound.
    ASSERT_FALSE(camera->lockForConfiguration().isError());
    ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, 1920, 240)).isError());
    camera->unlockForConfiguration();
    // Changing the camera format alone makes the audio connection inactive, while video stays
    // active.
    EXPECT_FALSE(audio->isActive());
    EXPECT_TRUE(video->isActive());
    // This first advance lets buffers already in flight settle before the baseline is taken.
    env.advance(0.1);
    int before = receiver->audio;
    env.advance(0.3);
    EXPECT_EQ(receiver->audio.load(), before);
}

TEST_F(CaptureSessionTest, LateFramesAreDiscardedOnlyWhenAsked)
{
    // A preview counts the frames made, as it is handed each on the camera's thread.
    auto preview = CaptureVideoPreview::create();
    // The preview's handler is invoked for every frame the camera makes, whatever happens to the
    // data output's delegate, so made counts frames produced.
    std::atomic<int> made { 0 };
    preview->setFrameHandler([&] { ++made; });
    ASSERT_TRUE(session->addInput(inputFor(camera)));
    ASSERT_TRUE(session->addOutput(videoOutput));
    preview->setSession(session);
    videoOutput->setSampleBufferDelegate(receiver, queue);
    // Runs once with discarding on and once with it off, reusing the same session and outputs.
    for (bool discard : { true, false }) {
        std::promise<void> release;
        // A new promise on each pass blocks the delegate on the first frame it receives.
        receiver->gate = release.get_future().share();
        receiver->video = 0;
        made = 0;
        videoOutput->setAlwaysDiscardsLateVideoFrames(discard);
        // The dropped count is cumulative across passes, so each pass compares against its own
        // starting value.
        auto dropped = videoOutput->droppedSampleBufferCount();
        session->startRunning();
        // Step the clock by hand, frame by frame, while the delegate is stuck on its first frame.
        for (int frame = 1; frame <= 10; ++frame) {
            auto started = std::chrono::steady_clock::now();
            while (made < frame && std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            env.clock().advance(Clock::fromSeconds(1.0 / 30));
        }
        session->stopRunning();
        // The gate opens only after stopRunning, so every frame held back while the delegate was
        // blocked is either delivered now or already counted as dropped.
        release.set_value();
        env.runUntilIdle();
        ASSERT_GE(made.load(), 10);
        // With discarding on, only the frame that blocked is delivered and every later one is
        // dropped. For example, made = 10 gives 1 delivery and 9 drops.
        if (discard) {
            EXPECT_EQ(receiver->video.load(), 1);
            EXPECT_EQ(videoOutput->droppedSampleBufferCount(), dropped + made - 1);
        } else {
            // With discarding off, the queued frames are all delivered once the gate opens, and
            // nothing is dropped.
            EXPECT_EQ(receiver->video.load(), made.load());
            EXPECT_EQ(videoOutput->droppedSampleBufferCount(), dropped);
        }
    }
    // Clears the gate so any later callback skips the wait.
    receiver->gate = {};
}

TEST_F(CaptureSessionTest, AStartThatFailsPostsOneRuntimeError)
{
    // The fourth ToneSource argument makes start() return an error.
    assemble(std::make_shared<ToneSource>(0.5, 1, 48000, true));
    std::vector<Error> errors;
    // Only notifications whose object is this session are collected.
    auto token = NotificationCenter::defaultCenter().addObserver(CaptureSession::RuntimeErrorNotification, AnyValue(session),
        [&](const Notification& n) { errors.push_back(CaptureSession::errorFromNotification(n)); });
    session->startRunning();
    EXPECT_FALSE(session->isRunning());
    // The second start fails for the same reason, but no second error is posted.
    session->startRunning(); // a restart that fails the same way stays quiet
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].localizedDescription, "The microphone is busy");
    env.advance(0.2);
    // The camera is not left streaming after the microphone fails, so no frames arrive even after
    // the clock moves.
    EXPECT_EQ(receiver->video.load(), 0); // the camera did not keep streaming
}

TEST_F(CaptureSessionTest, ACameraThatGoesAwayPostsARuntimeError)
{
    assemble();
    std::vector<Error> errors;
    auto token = NotificationCenter::defaultCenter().addObserver(CaptureSession::RuntimeErrorNotification, AnyValue(session),
        [&](const Notification& n) { errors.push_back(CaptureSession::errorFromNotification(n)); });
    session->startRunning();
    env.advance(0.1);
    camera->setConnected(false);
    // The error is checked without advancing the clock, so it must be posted during
    // setConnected(false) itself.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, int(CaptureErrorCode::DeviceNotAvailable));
    int frames = receiver->video;
    env.advance(0.3);
    // One frame already in progress when the camera disconnected is tolerated.
    EXPECT_LE(receiver->video.load(), frames + 1);
}

TEST_F(CaptureSessionTest, RecommendedWriterSettingsFollowTheActiveFormat)
{
    assemble(std::make_shared<ToneSource>(0.5, 1, 44100));
    auto codecs = videoOutput->availableVideoCodecTypesForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie);
    // Codecs are listed in preference order, so HEVC comes before H.264 for the 8-bit 4:2:0
    // format.
    EXPECT_EQ(codecs, std::vector<std::string>({ VideoCodecTypeHEVC, VideoCodecTypeH264 }));
    auto h264 = videoOutput->recommendedVideoSettingsForVideoCodecType(VideoCodecTypeH264, FileTypeQuickTimeMovie);
    EXPECT_EQ(h264[VideoWidthKey].toInteger(), 1280);
    EXPECT_EQ(h264[VideoCompressionPropertiesKey][VideoAverageBitRateKey].toInteger(), 4147200); // 0.15 × 1280 × 720 × 30
    // ProRes 422 is not available for the 8-bit format, so its recommended settings come back
    // null.
    EXPECT_TRUE(videoOutput->recommendedVideoSettingsForVideoCodecType(VideoCodecTypeProRes422, FileTypeQuickTimeMovie).isNull());

    ASSERT_FALSE(camera->lockForConfiguration().isError());
    // With a 10-bit 4:2:2 format active, ProRes 422 moves to the front of the codec list.
    ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, 1920, 30, PixelFormat::YUV422BiPlanar10Video)).isError());
    camera->unlockForConfiguration();
    codecs = videoOutput->availableVideoCodecTypesForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie);
    ASSERT_FALSE(codecs.empty());
    EXPECT_EQ(codecs.front(), VideoCodecTypeProRes422);
    auto prores = videoOutput->recommendedVideoSettingsForVideoCodecType(VideoCodecTypeProRes422, FileTypeQuickTimeMovie);
    EXPECT_EQ(prores[VideoCodecKey].toString(), VideoCodecTypeProRes422);
    // ProRes settings carry compression properties but no average bit rate.
    EXPECT_FALSE(prores[VideoCompressionPropertiesKey].contains(VideoAverageBitRateKey));

    auto audio = audioOutput->recommendedAudioSettingsForAssetWriterWithOutputFileType(FileTypeQuickTimeMovie);
    EXPECT_EQ(audio[AudioFormatIDKey].toString(), AudioFormatMPEG4AAC);
    // The recommended audio settings follow the microphone: 44100 Hz mono, as ToneSource(0.5, 1,
    // 44100) reports.
    EXPECT_EQ(audio[AudioSampleRateKey].toDouble(), 44100);
    EXPECT_EQ(audio[AudioNumberOfChannelsKey].toInteger(), 1);
}

TEST_F(CaptureSessionTest, PreviewKeepsTheLatestFrame)
{
    auto preview = CaptureVideoPreview::create();
    ASSERT_TRUE(session->addInput(inputFor(camera)));
    preview->setSession(session);
    std::atomic<int> redraws { 0 };
    preview->setFrameHandler([&] { ++redraws; });
    // No frame exists before the session runs.
    EXPECT_FALSE(preview->latestPixelBuffer());
    session->startRunning();
    env.advance(0.2);
    ASSERT_TRUE(preview->latestPixelBuffer());
    EXPECT_EQ(preview->latestPixelBuffer()->width(), 1280);
    // 0.2 s at 30 fps is about 6 frames, and at least 5 are required.
    EXPECT_GE(redraws.load(), 5);
    EXPECT_TRUE(preview->connection()->isVideoOrientationSupported());
    // videoOutput was never added to this session, so it has no connection.
    EXPECT_FALSE(videoOutput->connectionWithMediaType(MediaType::Video)); // not in the session
}

TEST(CaptureDeviceDiscovery, FindsCamerasByKindAndPosition)
{
    TestEnvironment env;
    // The registry is shared across tests. Resetting it first makes the device lists below
    // predictable.
    CaptureDeviceRegistry::shared().resetToDefaults();
    ASSERT_FALSE(CaptureDeviceRegistry::shared().loadError());
    auto back = CaptureDeviceDiscoverySession::create({ CaptureDeviceType::BuiltInUltraWideCamera,
                                                          CaptureDeviceType::BuiltInWideAngleCamera, CaptureDeviceType::BuiltInTelephotoCamera },
        MediaType::Video, CaptureDevicePosition::Back);
    ASSERT_EQ(back->devices().size(), 3u);
    // Devices are returned in the order of the requested types, so ultra-wide comes first and
    // wide-angle second.
    EXPECT_EQ(back->devices()[0]->deviceType(), CaptureDeviceType::BuiltInUltraWideCamera);
    EXPECT_EQ(back->devices()[1]->deviceType(), CaptureDeviceType::BuiltInWideAngleCamera);
    auto front = CaptureDeviceDiscoverySession::create({ CaptureDeviceType::BuiltInWideAngleCamera }, MediaType::Video,
        CaptureDevicePosition::Front);
    ASSERT_EQ(front->devices().size(), 1u);
    EXPECT_EQ(front->devices()[0]->position(), CaptureDevicePosition::Front);

    auto microphones = [] {
        return CaptureDeviceDiscoverySession::create({ CaptureDeviceType::BuiltInMicrophone }, MediaType::Audio,
            CaptureDevicePosition::Unspecified)->devices();
    };
    ASSERT_EQ(microphones().size(), 1u); // the simulated one
    EXPECT_EQ(microphones()[0]->uniqueID(), CaptureDeviceRegistry::DefaultMicrophoneID);
    auto microphone = CaptureDevice::createMicrophone("test.mic", "Mic", std::make_shared<ToneSource>(0.1, 1));
    CaptureDeviceRegistry::shared().addDevice(microphone);
    EXPECT_EQ(microphones().size(), 2u);
    CaptureDeviceRegistry::shared().removeDevice("test.mic");
    // Removing a device from the registry also marks it disconnected.
    EXPECT_FALSE(microphone->isConnected());
    EXPECT_EQ(microphones().size(), 1u);
    auto bad = CaptureDeviceRegistry::shared().loadCameraProfiles("/nonexistent/profiles");
    EXPECT_TRUE(bad.isError());
    // A failed profile load leaves the existing six registered devices in place.
    EXPECT_EQ(CaptureDeviceRegistry::shared().devices().size(), 6u); // the cameras and the microphone stay
}

TEST_F(CaptureSessionTest, AMovieFileOutputTakesBothStreamsUpTo4KAt30)
{
    microphone = CaptureDevice::createMicrophone("test.mic", "Test Microphone", std::make_shared<ToneSource>(0.5, 2));
    auto file = CaptureMovieFileOutput::create();
    session->beginConfiguration();
    ASSERT_TRUE(session->addInput(inputFor(camera)));
    ASSERT_TRUE(session->addInput(inputFor(microphone)));
    ASSERT_TRUE(session->addOutput(file));
    session->commitConfiguration();
    // Pictures and sound both reach it; a video data output beside it would not.
    EXPECT_FALSE(session->canAddOutput(CaptureVideoDataOutput::create()));
    auto video = file->connectionWithMediaType(MediaType::Video);
    auto sound = file->connectionWithMediaType(MediaType::Audio);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(sound->device(), microphone);
    // The file records the turn; a data output's frames stay as the sensor sees them.
    video->setVideoOrientation(CaptureVideoOrientation::Portrait);
    EXPECT_EQ(video->videoOrientation(), CaptureVideoOrientation::Portrait);

    struct Case {
        int width;
        double rate;
        bool active;
    };
    // The file output's video connection stays active only up to 1920 at 120 fps and 3840 at 30
    // fps. 1280 at 240 fps passes, but 1920 at 240 fps and 3840 at 60 fps do not.
    for (auto [width, rate, active] : { Case { 1280, 240, true }, Case { 1920, 120, true }, Case { 1920, 240, false },
             Case { 3840, 30, true }, Case { 3840, 60, false } }) {
        ASSERT_FALSE(camera->lockForConfiguration().isError());
        ASSERT_FALSE(camera->setActiveFormat(findFormat(*camera, width, rate)).isError());
        camera->unlockForConfiguration();
        EXPECT_EQ(video->isActive(), active) << width << " at " << rate;
    }
}
