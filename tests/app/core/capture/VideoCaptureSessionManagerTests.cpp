/*
 * Exercises the session manager set up by CaptureEngineTest against simulated devices. Covered
 * here are configuring, format cataloguing, start and stop, restart after runtime errors, applied
 * user settings, orientation, clip renaming, the clips folder, writer callbacks and key-path
 * observation. Most tests call configure() first, then drive the manager directly or through
 * onSessionQueue, which passes a completion that the call must invoke. Outcomes are read from the
 * delegate's logged callbacks and errors, from the alerts returned by takeAlerts, and from the
 * manager's own accessors. Waits and back-offs follow the test clock stepped by runUntil and
 * advance.
 */
#include "app/core/capture/VideoCaptureSessionManager.h"

#include "CaptureEngineTestSupport.h"
#include "app/core/capture/CaptureEngineError.h"
#include "app/core/capture/PreviewView.h"
#include "app/core/model/UserSettings.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedAudioSessionBackend.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/capture/CaptureConnection.h"
#include "platform/media/capture/CaptureError.h"

#include <filesystem>

namespace {

using VideoCaptureSessionManagerTest = CaptureEngineTest;

TEST_F(VideoCaptureSessionManagerTest, SetUpCataloguesTheBackCameraAndAppliesTheCurrentSettings)
{
    ASSERT_TRUE(configure());
    EXPECT_TRUE(delegate->errors().empty());
    // Every delegate callback made during setup must have arrived on the main thread.
    EXPECT_TRUE(delegate->allOnMain());

    EXPECT_EQ(manager->currentCamera(), CameraDevice::WideAngle);
    auto resolutions = manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::WideAngle);
    ASSERT_FALSE(resolutions.empty());
    for (const auto& resolution : resolutions)
        EXPECT_FALSE(resolution->supportedFormats().empty()) << resolution->description();
    // Formats that cannot record sound alongside are left out while the microphone may be used.
    size_t withSound = 0;
    for (const auto& format : manager->videoDevice()->formats())
        withSound += format->supportsAudio() ? 1 : 0;
    // With a microphone present, the supported list must hold exactly as many formats as the
    // device has formats whose supportsAudio is true.
    EXPECT_EQ(manager->supportedVideoFormats(*manager->videoDeviceUniqueID()).size(), withSound);
    EXPECT_TRUE(manager->deviceSupportsCodec(VideoCodecType::H264));
    EXPECT_TRUE(manager->deviceSupportsColorSpace(ColorSpaceType::HLGBT2020));
    EXPECT_TRUE(manager->deviceSupportsMultipleColorSpaces());
    // Other cameras are catalogued on first use only.
    EXPECT_TRUE(manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::Front).empty());

    // The current settings came back in sync with the device.
    auto current = settings->currentSettings();
    EXPECT_EQ(current->cameraDevice(), CameraDevice::WideAngle);
    // The settings' device format must be the format the camera now has active, showing the apply
    // came back through the device.
    EXPECT_EQ(current->deviceFormat(), manager->activeFormat());
    EXPECT_FALSE(manager->isSessionRunning()) << "the delegate starts the session";
}

// A media type to remove before configuring, and the engine error code expected for its absence.
struct MissingDeviceCase {
    const char* name;
    MediaType removed;
    long long engineCode;
};

class MissingDeviceTest : public CaptureEngineTest, public testing::WithParamInterface<MissingDeviceCase> { };

TEST_P(MissingDeviceTest, AMissingDeviceIsARefusedInputWithItsCode)
{
    // Devices of this media type are taken out before configure, so the manager meets a missing
    // input.
    removeDevices(GetParam().removed);
    ASSERT_TRUE(configure());
    auto errors = delegate->errors();
    // Exactly two errors: the platform's refusal first, then the engine's own error carrying 90001
    // for the camera or 90002 for the microphone.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].domain, CaptureErrorDomain) << "the platform's refusal comes first";
    EXPECT_EQ(errors[1].domain, CaptureEngineErrorDomain);
    EXPECT_EQ(errors[1].code, GetParam().engineCode);
    EXPECT_EQ(errors[1].localizedDescription,
        GetParam().engineCode == 90001 ? "Failed to access video input" : "Failed to access audio input");
    // Defaults are still made from whatever camera there is.
    EXPECT_EQ(settings->defaultSettings()->cameraDevice(), manager->currentCamera());
    // Only the camera case checks these. With just the microphone removed, a camera is still
    // current.
    if (GetParam().removed == MediaType::Video) {
        EXPECT_EQ(manager->currentCamera(), CameraDevice::None);
        EXPECT_TRUE(manager->cameraDeviceIDs().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, MissingDeviceTest,
    testing::Values(MissingDeviceCase { "camera", MediaType::Video, 90001 },
        MissingDeviceCase { "microphone", MediaType::Audio, 90002 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoCaptureSessionManagerTest, WithoutMicrophoneAccessFormatsAreCataloguedWithoutSound)
{
    // Record permission is controlled through the simulated backend. The cast fails, and so does
    // the test, if another backend is installed.
    auto backend = std::dynamic_pointer_cast<SimulatedAudioSessionBackend>(AudioSession::sharedInstance()->backend());
    ASSERT_TRUE(backend);
    backend->setRecordPermission(AudioSessionRecordPermission::Denied);
    removeDevices(MediaType::Audio);
    bool configured = configure();
    // Permission is restored before asserting, so a failed configure cannot leave it denied for
    // later tests.
    backend->setRecordPermission(AudioSessionRecordPermission::Undetermined);
    ASSERT_TRUE(configured);

    auto resolutions = manager->uniqueResolutionsForSupportedVideoFormatsForCamera(CameraDevice::WideAngle);
    ASSERT_FALSE(resolutions.empty());
    // Without microphone access no resolution claims audio, and no format is dropped for lacking
    // sound, so the supported count equals the device's full list.
    for (const auto& resolution : resolutions)
        EXPECT_FALSE(resolution->supportsAudio()) << resolution->description();
    EXPECT_EQ(manager->supportedVideoFormats(*manager->videoDeviceUniqueID()).size(),
        manager->videoDevice()->formats().size());
}

TEST_F(VideoCaptureSessionManagerTest, AudioLevelsComeOnePerChannelOfTheRunningSession)
{
    // The default microphone is removed and a two-channel simulated one registered, so the levels
    // must cover exactly two channels.
    removeDevices(MediaType::Audio);
    SimulatedMicrophone::Configuration stereo;
    stereo.channelCount = 2;
    auto microphone = SimulatedMicrophone::create(stereo);
    ASSERT_FALSE(microphone.isError());
    CaptureDeviceRegistry::shared().addDevice(
        CaptureDevice::createMicrophone("test.stereo", "Stereo Microphone", microphone.releaseValue()));
    ASSERT_TRUE(configure());
    EXPECT_TRUE(manager->currentAudioLevels().empty()) << "nothing flows before the session runs";

    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    env.advance(0.5);
    auto levels = manager->currentAudioLevels();
    ASSERT_EQ(levels.size(), 2u);
    // Channels are numbered from 1 in the level dictionaries, while the vector index is channel -
    // 1.
    for (std::int64_t channel = 1; channel <= 2; ++channel) {
        const auto& level = levels[channel - 1];
        EXPECT_EQ(level.at(QVMAudioChannelKey).toInteger(), channel);
        // An average above -40 shows sound is really flowing, and each peak must be at least its
        // average.
        EXPECT_GT(level.at(QVMAudioLevelAverageKey).toDouble(), -40.0);
        EXPECT_GE(level.at(QVMAudioLevelPeakKey).toDouble(), level.at(QVMAudioLevelAverageKey).toDouble());
    }
}

TEST_F(VideoCaptureSessionManagerTest, StartAndStopAreIdempotent)
{
    ASSERT_TRUE(configure());
    manager->startSession();
    // A second start before the first completes must not start again: one willStart and one
    // didStart.
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    env.runUntilIdle();
    EXPECT_TRUE(manager->isSessionRunning());
    EXPECT_EQ(delegate->count("willStart"), 1);

    manager->stopSession();
    // The doubled stop must likewise give a single didStop.
    manager->stopSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStop") == 1; }));
    env.runUntilIdle();
    EXPECT_FALSE(manager->isSessionRunning());
    EXPECT_EQ(delegate->count("didStop"), 1);
    EXPECT_TRUE(delegate->allOnMain());
}

TEST_F(VideoCaptureSessionManagerTest, PersistentRuntimeErrorsRestartWithBackOffAndStopEndsThem)
{
    ASSERT_TRUE(configure());
    manager->startSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStart") == 1; }));
    // Posts a runtime error naming the manager's session as object, with the error dictionary
    // under the session's error key.
    auto postError = [&] {
        ValueDictionary error { { "domain", Value("test") }, { "code", Value(7) },
            { "localizedDescription", Value("media services were reset") } };
        NotificationCenter::defaultCenter().post(CaptureSession::RuntimeErrorNotification, AnyValue(manager->session()),
            Value(ValueDictionary { { CaptureSession::ErrorKey, Value(error) } }));
    };

    // The first error restarts at once.
    postError();
    // The first error restarts without delay, seen as one restarted callback.
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("restarted") == 1; }));

    // While errors keep coming, each restart waits longer than the one before.
    double previousWait = 0;
    // In rounds 2 to 5, each restart's wait in test-clock seconds must exceed the one before it. A
    // larger limit is passed to runUntil so the growing waits fit.
    for (int round = 2; round <= 5; ++round) {
        postError();
        auto start = env.clock().now();
        ASSERT_TRUE(env.runUntil([&] { return delegate->count("restarted") == round; }, 120));
        double waited = Clock::toSeconds(env.clock().now() - start);
        EXPECT_GT(waited, previousWait) << "round " << round;
        previousWait = waited;
    }
    // Five errors posted and five runtimeError callbacks: each error is reported even while its
    // restart is delayed.
    EXPECT_EQ(delegate->count("runtimeError"), 5);

    // Errors that pile up while a restart waits give one restart, and stopping cancels it.
    postError();
    postError();
    manager->stopSession();
    ASSERT_TRUE(env.runUntil([&] { return delegate->count("didStop") == 1; }));
    // Sixty clock seconds after the stop is far longer than any restart waited above. The count
    // staying at 5 shows the pending restart never ran.
    env.advance(60);
    EXPECT_EQ(delegate->count("restarted"), 5);
    EXPECT_FALSE(manager->isSessionRunning());
}

// One case: the camera, size, requested rate and stabilisation, and the rate the device must end
// up running at.
struct ApplyCase {
    const char* name;
    CameraDevice camera;
    long width;
    long height;
    double frameRate;
    bool stabilisation;
    double expectedDeviceRate;
};

class ApplySettingsTest : public CaptureEngineTest, public testing::WithParamInterface<ApplyCase> { };

TEST_P(ApplySettingsTest, CameraFormatFrameRateAndStabilisationReachTheDevice)
{
    const auto& wanted = GetParam();
    ASSERT_TRUE(configure());
    // The settings screens choose among the cameras' resolutions: switch first so they are catalogued.
    onSessionQueue([&](auto done) { settings->setCamera(wanted.camera, done); });

    // A fresh settings object rather than the current one, so only the values set here are
    // applied.
    auto applied = UserSettings::create();
    applied->setCameraDevice(wanted.camera);
    for (const auto& resolution : manager->uniqueResolutionsForSupportedVideoFormatsForCamera(wanted.camera)) {
        if (resolution->width() == wanted.width && resolution->height() == wanted.height)
            applied->setResolution(resolution);
    }
    ASSERT_TRUE(applied->resolution()) << "no " << wanted.width << "x" << wanted.height;
    applied->setFrameRate(wanted.frameRate);
    applied->setStabilisationOn(wanted.stabilisation);
    // The chosen resolution and rate must resolve to a device format, which the manager is then
    // expected to make active.
    ASSERT_TRUE(applied->deviceFormat());

    onSessionQueue([&](auto done) { manager->applyUserSettings(applied, done); });

    EXPECT_EQ(manager->currentCamera(), wanted.camera);
    EXPECT_EQ(manager->activeFormat(), applied->deviceFormat());
    EXPECT_DOUBLE_EQ(manager->currentFrameRate(), wanted.expectedDeviceRate);
    // Minimum and current rate must both equal the expected rate, so the camera runs at one fixed
    // rate.
    EXPECT_DOUBLE_EQ(manager->currentMinFrameRate(), wanted.expectedDeviceRate);
    // Stabilisation is on only when the case asks for it and the manager reports support for the
    // active format.
    EXPECT_EQ(manager->isStabilisationEnabled(), wanted.stabilisation && manager->isStabilisationSupported());
}

// 29.97 becomes 29 on the device: the fraction is dropped, not rounded up to 30.
INSTANTIATE_TEST_SUITE_P(Settings, ApplySettingsTest,
    testing::Values(ApplyCase { "BackHD30", CameraDevice::WideAngle, 1920, 1080, 30, false, 30 },
        ApplyCase { "BackHD2997TruncatedTo29", CameraDevice::WideAngle, 1920, 1080, 29.97, false, 29 },
        ApplyCase { "BackUHD24Stabilised", CameraDevice::WideAngle, 3840, 2160, 24, true, 24 },
        ApplyCase { "Front1080At60Stabilised", CameraDevice::Front, 1920, 1080, 60, true, 60 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoCaptureSessionManagerTest, TheSettingsManagerTakesOverTheTruncated2997Rate)
{
    ASSERT_TRUE(configure());
    auto current = settings->currentSettings();
    current->setFrameRate(29.97);
    onSessionQueue([&](auto done) { settings->applyCurrentSettingsWithCompletion(done); });
    EXPECT_DOUBLE_EQ(manager->currentFrameRate(), 29);
    // After the apply the settings themselves read 29, taken back from the device, not the 29.97
    // that was set.
    EXPECT_DOUBLE_EQ(settings->currentSettings()->frameRate(), 29) << "the settings follow the device";
}

TEST_F(VideoCaptureSessionManagerTest, TheSettingsOrientationReachesTheManagerAndThePreview)
{
    // The manager holds the opposite side first, so a step that reads the manager's own value fails every case.
    makeManager();
    auto preview = PreviewView::create();
    manager->configureSessionWithPreviewView(preview, delegate, SettingsSelection::current());
    ASSERT_TRUE(env.runUntil([&] { return delegate->configured(); }));
    env.runUntilIdle();
    auto connection = manager->previewConnection();
    ASSERT_TRUE(connection);
    struct Case {
        CameraOrientation chosen;
        bool rotated;
        CameraOrientation expected;
    };
    // Rotated swaps a fixed Left or Right for the other side. Automatic stays Automatic whether
    // rotated or not.
    for (auto [chosen, rotated, expected] : { Case { CameraOrientation::Left, false, CameraOrientation::Left },
             Case { CameraOrientation::Right, false, CameraOrientation::Right },
             Case { CameraOrientation::Left, true, CameraOrientation::Right },
             Case { CameraOrientation::Right, true, CameraOrientation::Left },
             Case { CameraOrientation::Automatic, true, CameraOrientation::Automatic } }) {
        // For the Automatic case the expected value is neither Left nor Right, so the manager is
        // primed with Left.
        manager->setCameraOrientation(
            expected == CameraOrientation::Left ? CameraOrientation::Right : CameraOrientation::Left);
        env.runUntilIdle();
        // Each case applies a copy, so one case's orientation and ratio are not written into the
        // stored current settings.
        auto applied = settings->currentSettings()->copy();
        applied->setCameraOrientation(chosen);
        auto ratio = AspectRatio::aspectRatioWithIdentifier(AspectRatioIdentifier::StandardHD);
        ratio->setRotated(rotated);
        applied->setAspectRatio(ratio);
        onSessionQueue([&](auto done) { manager->applyUserSettings(applied, done); });
        env.runUntilIdle();
        EXPECT_EQ(manager->cameraOrientation(), expected)
            << static_cast<long>(chosen) << (rotated ? " rotated" : "");
        // Automatic has no fixed preview orientation of its own, so only Left and Right are
        // checked on the connection.
        if (expected != CameraOrientation::Automatic) {
            EXPECT_EQ(connection->videoOrientation(),
                expected == CameraOrientation::Left ? CaptureVideoOrientation::LandscapeLeft
                                                    : CaptureVideoOrientation::LandscapeRight);
        }
    }
}

TEST_F(VideoCaptureSessionManagerTest, RenamingNeverReplacesAnExistingClip)
{
    makeManager();
    auto documents = *manager->recordedClipsDircetory();
    std::vector<std::string> announced;
    auto token = NotificationCenter::defaultCenter().addObserver(QVMDidProcessVideoClipNotification, {},
        [&](const Notification& notification) { announced.push_back(notification.object.value().toString()); });

    std::string fresh = documents + "/2024-05-01-14-03-22.unprocessed.mov";
    // createExclusively fails if the name is already taken, so each setup step here also proves
    // the name was free.
    ASSERT_FALSE(FileManager::createExclusively(fresh, "new clip").isError());
    // Renaming drops .unprocessed, keeps the mov extension, returns the new path and announces it
    // once.
    EXPECT_EQ(manager->changeFileAtURL(fresh, "mov", true), documents + "/2024-05-01-14-03-22.mov");
    EXPECT_EQ(announced, std::vector<std::string> { documents + "/2024-05-01-14-03-22.mov" });

    // A second clip of the same name: both files stay, nothing is announced, the alert names the file.
    std::string clash = documents + "/2024-05-01-14-03-22.unprocessed.mov";
    ASSERT_FALSE(FileManager::createExclusively(clash, "second clip").isError());
    // With the target name taken, the original path comes back unchanged, so no rename happened.
    EXPECT_EQ(manager->changeFileAtURL(clash, "mov", true), clash);
    // Comparing sizes shows each file kept its own contents and neither replaced the other.
    EXPECT_EQ(
        FileManager::readFile(documents + "/2024-05-01-14-03-22.mov").value().size(), std::string("new clip").size());
    EXPECT_EQ(FileManager::readFile(clash).value().size(), std::string("second clip").size());
    EXPECT_EQ(announced.size(), 1u);
    auto shown = takeAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Processing error");
    EXPECT_EQ(shown[0].second,
        "Unable to move unprocessed movie file to processed. Check in iTunes file sharing for file named "
        "2024-05-01-14-03-22.unprocessed.mov");
}

TEST_F(VideoCaptureSessionManagerTest, AClipsFolderThatCannotBeMadeIsTriedAgainOnTheNextRead)
{
    makeManager();
    std::string documents = AppHome::pathOf(AppHome::Folder::Documents);
    // A plain file is placed where the documents folder belongs, so the folder cannot be created.
    std::filesystem::remove_all(documents);
    std::filesystem::create_directories(std::filesystem::path(documents).parent_path());
    ASSERT_FALSE(FileManager::createExclusively(documents, "in the way").isError());
    // Both folder reads come back empty while the path is blocked.
    EXPECT_FALSE(manager->recordedClipsDircetory());
    EXPECT_FALSE(manager->recordedClipsThumbnailDirectory());

    // Once the blocking file is gone, the next read creates the folder and its thumbs subfolder,
    // so the earlier failure was not kept.
    ASSERT_FALSE(FileManager::removeItem(documents).isError());
    EXPECT_EQ(manager->recordedClipsDircetory(), documents);
    EXPECT_EQ(manager->recordedClipsThumbnailDirectory(), documents + "/thumbs");
    EXPECT_TRUE(FileManager::isDirectory(documents + "/thumbs"));
}

TEST_F(VideoCaptureSessionManagerTest, AStartThatFailsAfterItsFileReleasesRotationAndBackgroundTask)
{
    makeManager();
    auto writer = manager->movieWriter();
    std::string path = *manager->recordedClipsDircetory() + "/2024-05-01-14-03-22.unprocessed.mov";
    // The writer callbacks are called directly: willStart locks rotation and opens a background
    // task for the path.
    manager->movieWriterWillStartWriting(writer, path);
    EXPECT_TRUE(manager->lockInterfaceRotation());
    EXPECT_EQ(manager->filesWithBackgroundTasks(), std::vector<std::string> { path });

    // A failed start after willStart must undo both, leave recording off, and show its error text
    // once under the Error title.
    manager->movieWriterFailedToStartWriting(writer, makeCaptureEngineError(90001, "Failed to start asset writer"));
    EXPECT_FALSE(manager->lockInterfaceRotation());
    EXPECT_TRUE(manager->filesWithBackgroundTasks().empty());
    EXPECT_FALSE(manager->recording());
    auto shown = takeAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_pair(std::string("Error"), std::string("Failed to start asset writer")));
}

TEST_F(VideoCaptureSessionManagerTest, ThePreviewCarriesTheOrientationThatNewFilesAreRecordedIn)
{
    makeManager();
    auto preview = PreviewView::create();
    manager->configureSessionWithPreviewView(preview, delegate, SettingsSelection::current());
    ASSERT_TRUE(env.runUntil([&] { return delegate->configured(); }));
    env.runUntilIdle();
    EXPECT_EQ(preview->session(), manager->session());
    auto connection = manager->previewConnection();
    ASSERT_TRUE(connection);
    // Before any orientation change, the preview connection is LandscapeRight.
    EXPECT_EQ(connection->videoOrientation(), CaptureVideoOrientation::LandscapeRight);

    manager->setCameraOrientation(CameraOrientation::Left);
    env.runUntilIdle();
    EXPECT_EQ(connection->videoOrientation(), CaptureVideoOrientation::LandscapeLeft);
    manager->mainInterfaceWillRotateToOrientation(CaptureVideoOrientation::Portrait, false);
    manager->setCameraOrientation(CameraOrientation::Automatic);
    env.runUntilIdle();
    // Under Automatic the connection keeps the last orientation the interface rotated to, here
    // Portrait.
    EXPECT_EQ(connection->videoOrientation(), CaptureVideoOrientation::Portrait)
        << "automatic leaves it as the interface set it";

    auto writer = manager->movieWriter();
    // After willStart the writer holds the preview's current orientation as a number, so new files
    // record in Portrait.
    manager->movieWriterWillStartWriting(writer, *manager->recordedClipsDircetory() + "/a.unprocessed.mov");
    EXPECT_EQ(writer->videoOrientation(), static_cast<long>(CaptureVideoOrientation::Portrait));
}

TEST_F(VideoCaptureSessionManagerTest, VideoDeviceIsObservableThroughItsKeyPaths)
{
    ASSERT_TRUE(configure());
    std::vector<std::string> seen;
    std::mutex mutex;
    // The position must be reported as 2 after switching to the front camera, so an observer on a
    // path through videoDevice follows the device swap itself.
    auto position = manager->observe("videoDevice.position", ObservingOptions::New, [&](const ObservedChange& change) {
        std::lock_guard lock(mutex);
        seen.push_back(change.keyPath + "=" + std::to_string(change.newValue.value().toInteger()));
    });
    auto exposure
        = manager->observe("videoDevice.exposureMode", ObservingOptions::New, [&](const ObservedChange& change) {
              std::lock_guard lock(mutex);
              seen.push_back(change.keyPath);
          });
    onSessionQueue([&](auto done) { manager->changeToCamera(CameraDevice::Front, done); });
    EXPECT_FALSE(manager->changeFocusMode(CaptureFocusMode::ContinuousAutoFocus)) << "the front camera focuses fixed";
    EXPECT_TRUE(manager->changeExposureMode(CaptureExposureMode::Locked));
    // Observer callbacks may run on other threads, so seen is read under the same lock they use.
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "videoDevice.position=2"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "videoDevice.exposureMode"), seen.end());
}

} // namespace
