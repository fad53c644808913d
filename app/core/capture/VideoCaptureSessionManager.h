#pragma once
// VideoCaptureSessionManager: the capture engine.  It owns the capture
// session, the camera and microphone inputs and the movie writer; keeps a
// catalogue of the device formats each camera can record; applies a set of
// capture settings to the camera; starts and stops the session (restarting
// it after runtime errors, backing off while they persist); forwards
// recording to the writer and turns each finished "x.unprocessed.mov" into
// "x.mov", never replacing a file, before announcing it with
// "QVMDidProcessVideoClipNotification"; and drives the camera's focus,
// exposure, white balance, zoom, frame rate, colour space, stabilisation and
// orientation.  It answers the settings model's questions (cameras,
// resolutions, codecs) and carries out the settings manager's requests.
//
// The work is done by parts it owns and forwards to: the format catalogue
// (CaptureFormatCatalogue), the device changes (CaptureDeviceControl: every
// change inside the configuration lock, every refusal a breadcrumb and an
// Error for the caller), the clip files (ClipFiles) and the camera lookup
// (CameraDiscovery).  This class keeps the session, the writer and the
// recording state.
//
// Observable keys: "recording", "videoDevice" (and through it
// "videoDevice.focusMode", "videoDevice.exposureMode",
// "videoDevice.activeFormat", "videoDevice.position"), announced on the
// thread that made the change (the writer's threads for "recording", the
// session queue for "videoDevice"); observers hop to main for the interface.
//
// Threading: any thread.  Set-up, session start and stop, camera switching
// and points of interest run on the serial "session queue"; the format
// catalogue is built there and published as an immutable snapshot that any
// thread reads.  Delegate calls arrive on the main queue.  One mutex guards
// the manager's own mutable state and is never held while calling out.

#include "app/core/capture/CameraDiscovery.h"
#include "app/core/capture/CaptureDeviceControl.h"
#include "app/core/capture/CaptureFormatCatalogue.h"
#include "app/core/capture/CaptureSessionRunner.h"
#include "app/core/capture/ClipFiles.h"
#include "app/core/capture/MovieWriterDelegate.h"
#include "app/core/capture/MovieWriterHost.h"
#include "app/core/capture/MovieWriterProtocol.h"
#include "app/core/capture/VideoCaptureSessionManagerDelegate.h"
#include "app/core/capture/VideoPreprocessorProtocol.h"
#include "app/core/model/CaptureManagerQueries.h"
#include "app/core/model/SettingsCaptureEngine.h"
#include "app/core/model/SettingsSelection.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Time.h"
#include "platform/foundation/Value.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureDeviceInput.h"
#include "platform/media/capture/CaptureSession.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CaptureConnection;
class FocusHelperController;
class CaptureVideoDataOutput;
class CaptureVideoPreview;
class PreviewView;
class SettingsManager;

inline constexpr const char* QVMAudioChannelKey = "QVMAudioChannelKey";
inline constexpr const char* QVMAudioLevelAverageKey = "QVMAudioLevelAverageKey";
inline constexpr const char* QVMAudioLevelPeakKey = "QVMAudioLevelPeakKey";

class VideoCaptureSessionManager final : public ObservableObject,
                                         public MovieWriterDelegate,
                                         public MovieWriterHost,
                                         public CaptureManagerQueries,
                                         public SettingsCaptureEngine,
                                         public std::enable_shared_from_this<VideoCaptureSessionManager> {
public:
    using Completion = std::function<void()>;
    using Format = std::shared_ptr<const CaptureDeviceFormatInfo>;
    using AlertHandler = std::function<void(const std::string& title, const std::string& message)>;

    // The process's one manager: the one the app's environment installed
    // (app/recorder/AppEnvironment).  Without one it is made on first use
    // and registers itself as the settings model's capture manager and engine.
    static std::shared_ptr<VideoCaptureSessionManager> sharedManager();
    // Installed by the app's environment; null goes back to the one made on first use.
    static void setSharedManager(std::shared_ptr<VideoCaptureSessionManager> manager);
    // A manager of its own (tests), working with `settingsManager` (the
    // shared one when null).  It registers nothing.
    static std::shared_ptr<VideoCaptureSessionManager> create(
        std::shared_ptr<SettingsManager> settingsManager = nullptr);
    ~VideoCaptureSessionManager() override;

    // Where alerts go (the application delegate); any thread may call it.
    // Without one, alerts are only left as breadcrumbs.
    static void setAlertHandler(AlertHandler handler);
    // The misspelling is the design's name, kept on purpose.
    static void showAlertWithTitile(const std::string& title, const std::string& message);

    // Set-up and life cycle.
    void configureSessionWithPreviewView(const std::shared_ptr<PreviewView>& previewView,
        std::weak_ptr<VideoCaptureSessionManagerDelegate> delegate, const SettingsSelection& userSettingsIdentifier);
    void startSession() { m_runner->startSession(); }
    void stopSession() { m_runner->stopSession(); }
    bool isSessionRunning() const { return m_session->isRunning(); }
    const std::shared_ptr<CaptureSession>& session() const { return m_session; }
    const std::shared_ptr<DispatchQueue>& sessionQueue() const { return m_sessionQueue; }
    void checkDeviceAuthorizationStatus();
    bool deviceAuthorized() const;
    void addObservers() { m_runner->addObservers(); }
    void removeObservers() { m_runner->removeObservers(); }
    void handleLockForConfigurationError(const Error& error)
    {
        CaptureDeviceControl::handleLockForConfigurationError(error);
    }

    // Settings (the settings manager's engine).  `validate`, on the session
    // queue, plans from the format catalogue what the camera and the writer
    // will do with the settings, for the camera the settings name (switch to
    // it first).  `apply` sets exactly that plan on the camera once, keeps it
    // for the writer's next file and hands it back as applied: its device
    // adjustments say where the camera ended elsewhere.  Each step runs
    // whatever the ones before met; the reporting form hands over every
    // refusal.  The design's `applyUserSettings` switches camera, validates
    // and applies.
    CapturePlan validate(const std::shared_ptr<UserSettings>& settings) const;
    using PlanErrorsCompletion = std::function<void(CapturePlan applied, std::vector<Error> refused)>;
    void apply(CapturePlan plan, PlanErrorsCompletion completion);
    void applyUserSettings(std::shared_ptr<UserSettings> settings, Completion completion) override;
    void validateAndApply(std::shared_ptr<UserSettings> settings, PlanCompletion completion) override;
    using ErrorsCompletion = std::function<void(std::vector<Error> refused)>;
    void applyUserSettingsReportingErrors(std::shared_ptr<UserSettings> settings, ErrorsCompletion completion);
    // The plan last applied, which the writer starts its files from; none before the first.
    std::optional<CapturePlan> appliedPlan() override;
    std::shared_ptr<const CaptureDeviceFormatInfo> activeFormat() const override;

    // The parts, for callers that want a refusal's Error rather than a flag.
    CaptureDeviceControl& deviceControl() const { return *m_deviceControl; }
    CaptureFormatCatalogue& formatCatalogue() const { return *m_catalogue; }
    ClipFiles& clipFiles() const { return *m_clipFiles; }

    // Recording and files.
    std::shared_ptr<MovieWriterProtocol> movieWriter();
    // Makes the inspection window the writer's frame processor and turns it as the preview is turned.
    void setFocusHelper(std::shared_ptr<FocusHelperController> focusHelper);
    void toggleVideoRecording();
    void startRecording();
    void stopRecording();
    bool isRecording();
    bool recording() const { return m_recording.get(); }
    // The take being written, else the last one: frames written and dropped.
    VideoFrameCounts videoFrameCounts() { return movieWriter()->videoFrameCounts(); }
    bool lockInterfaceRotation() const;
    std::optional<std::string> recordedClipsDircetory() override { return m_clipFiles->recordedClipsDircetory(); }
    std::optional<std::string> recordedClipsThumbnailDirectory()
    {
        return m_clipFiles->recordedClipsThumbnailDirectory();
    }
    std::string changeFileAtURL(const std::string& path, const std::string& extension, bool shouldPostNotification)
    {
        return m_clipFiles->changeFileAtURL(path, extension, shouldPostNotification);
    }
    void beginBackgroundTaskForFile(const std::string& path) { m_clipFiles->beginBackgroundTaskForFile(path); }
    void endBackgroundTaskForFile(const std::string& path) { m_clipFiles->endBackgroundTaskForFile(path); }
    // Files with a background task held, for the life-cycle code and tests.
    std::vector<std::string> filesWithBackgroundTasks() const { return m_clipFiles->filesWithBackgroundTasks(); }

    // Writer wiring.
    std::shared_ptr<CaptureConnection> previewConnection() const;
    std::shared_ptr<CaptureConnection> movieFileVideoConnection();
    std::shared_ptr<CaptureConnection> movieFileAudioConnection();
    void mainInterfaceWillRotateToOrientation(CaptureVideoOrientation orientation, bool isMirrored);

    void movieWriterFailedToStartWriting(
        const std::shared_ptr<MovieWriterProtocol>& writer, const std::optional<Error>& error) override;
    void movieWriterWillStartWriting(
        const std::shared_ptr<MovieWriterProtocol>& writer, const std::string& path) override;
    void movieWriterDidStartWriting(const std::shared_ptr<MovieWriterProtocol>& writer) override;
    void movieWriterWillStopWriting(const std::shared_ptr<MovieWriterProtocol>& writer) override;
    void movieWriterDidStopWriting(const std::shared_ptr<MovieWriterProtocol>& writer, const std::string& path,
        const std::optional<Error>& error) override;
    Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) override
    {
        return m_catalogue->recommendedVideoCaptureSettingsForVideoCodecType(codec);
    }
    std::shared_ptr<UserSettings> currentSettings();

    // Format catalogue and codec queries.
    void addSupportedVideoFormatsForDevice(const std::shared_ptr<CaptureDevice>& device, CameraDevice camera);
    std::vector<Format> supportedVideoFormats(const std::string& deviceID) const
    {
        return m_catalogue->supportedVideoFormats(deviceID);
    }
    std::map<CameraDevice, std::string> cameraDeviceIDs() const { return m_catalogue->cameraDeviceIDs(); }
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(
        const std::string& deviceID) const override
    {
        return m_catalogue->uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(deviceID);
    }
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForCamera(
        CameraDevice camera) const override
    {
        return m_catalogue->uniqueResolutionsForSupportedVideoFormatsForCamera(camera);
    }
    float currentFormatAspectRatio() const;
    VideoCodecType preferredVideoCodecTypeForCurrentFormat() const override
    {
        return m_catalogue->preferredVideoCodecTypeForCurrentFormat();
    }
    VideoCodecType preferredVideoCodecTypeForFormat(const std::shared_ptr<const CaptureDeviceFormatInfo>& format,
        double frameRate, const UserSettings* sizedBy) const override;
    std::vector<std::string> availableCodecsForCurrentFormat() const override
    {
        return m_catalogue->availableCodecsForCurrentFormat();
    }
    bool currentFormatSupportsMultipleVideoCodecs() const override
    {
        return m_catalogue->currentFormatSupportsMultipleVideoCodecs();
    }
    double recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const override
    {
        return m_catalogue->recommendedAverageBitRateForVideoCodecType(codec);
    }
    bool deviceSupportsCodec(VideoCodecType codec) const override { return m_catalogue->deviceSupportsCodec(codec); }
    bool deviceSupportsColorSpace(ColorSpaceType colorSpace) const override
    {
        return m_catalogue->deviceSupportsColorSpace(colorSpace);
    }
    bool deviceSupportsMultipleVideoCodecs() const { return m_catalogue->deviceSupportsMultipleVideoCodecs(); }
    bool deviceSupportsMultipleColorSpaces() const { return m_catalogue->deviceSupportsMultipleColorSpaces(); }
    std::set<VideoCodecType> deviceAvailableCodecs() const { return m_catalogue->deviceAvailableCodecs(); }
    std::set<ColorSpaceType> deviceAvailableColorSpaces() const { return m_catalogue->deviceAvailableColorSpaces(); }
    std::optional<std::string> videoDeviceUniqueID() const override;

    // Camera.
    std::shared_ptr<CaptureDevice> captureDeviceForCamera(CameraDevice camera) const
    {
        return CameraDiscovery::captureDeviceForCamera(camera);
    }
    static std::vector<CaptureDeviceType> qvmSupportedDeviceTypes()
    {
        return CameraDiscovery::qvmSupportedDeviceTypes();
    }
    std::vector<CameraDevice> availableCameras() const override;
    CameraDevice currentCamera() const override { return CameraDiscovery::cameraForDevice(videoDevice()); }
    void changeToCamera(CameraDevice camera, Completion completion) override;
    std::shared_ptr<CaptureDevice> videoDevice() const { return m_videoDevice.get(); }
    std::shared_ptr<CaptureDeviceInput> videoDeviceInput() const;

    // Format, frame rate, colour space, stabilisation, orientation.  A
    // refusal comes back as the Error and is left as a breadcrumb; the
    // format's completion has none to hand over (deviceControl() has).
    void setDeviceFormat(const Format& format, Completion completion);
    ErrorOr<void> setFrameRate(double fps) { return m_deviceControl->setFrameRate(fps); }
    static double maximumFrameRateForFormat(const CaptureDeviceFormat& format)
    {
        return CaptureDeviceControl::maximumFrameRateForFormat(format);
    }
    static double minimumFrameRateForFormat(const CaptureDeviceFormat& format)
    {
        return CaptureDeviceControl::minimumFrameRateForFormat(format);
    }
    double maximumFrameRateForActiveFormat() const { return m_deviceControl->maximumFrameRateForActiveFormat(); }
    double minimumFrameRateForActiveFormat() const { return m_deviceControl->minimumFrameRateForActiveFormat(); }
    double currentFrameRate() const override { return m_deviceControl->currentMaxFrameRate(); }
    double currentMinFrameRate() const { return m_deviceControl->currentMinFrameRate(); }
    double currentMaxFrameRate() const { return m_deviceControl->currentMaxFrameRate(); }
    ErrorOr<void> setColorSpace(ColorSpaceType type) { return m_deviceControl->setColorSpace(type); }
    bool isStabilisationSupported() const;
    bool isStabilisationEnabled() const override;
    void setStabilisationOn(bool on);
    void setCameraOrientation(CameraOrientation orientation);
    CameraOrientation cameraOrientation() const;

    // Focus.
    bool changeFocusMode(CaptureFocusMode mode) { return !m_deviceControl->changeFocusMode(mode).isError(); }
    bool changeLensPosition(float position) { return !m_deviceControl->changeLensPosition(position).isError(); }
    void lockFocusAtDevicePoint(Point point);

    // Exposure.
    void lockExposureAtDevicePoint(Point point);
    bool changeExposureMode(CaptureExposureMode mode) { return !m_deviceControl->changeExposureMode(mode).isError(); }
    double exposureDurationSecondsFromSliderValue(float value) const
    {
        return m_deviceControl->exposureDurationSecondsFromSliderValue(value);
    }
    float exposureSliderValueFromExposureDuration(double seconds) const
    {
        return m_deviceControl->exposureSliderValueFromExposureDuration(seconds);
    }
    bool changeExposureDuration(float value) { return changeExposureDurationISO(value, ISOCurrent); }
    bool changeExposureDurationISO(float value, float iso)
    {
        return !m_deviceControl->changeExposureDurationISO(value, iso).isError();
    }
    Time validatedExposureDuration(Time duration) const { return m_deviceControl->validatedExposureDuration(duration); }
    float validateISO(float iso) const { return m_deviceControl->validateISO(iso); }
    bool changeISO(float iso) { return !m_deviceControl->changeISO(iso).isError(); }
    bool changeExposureTargetBias(float bias) { return !m_deviceControl->changeExposureTargetBias(bias).isError(); }
    Time currentExposureDuration() const { return m_deviceControl->currentExposureDuration(); }

    // White balance.
    bool changeWhiteBalanceMode(CaptureWhiteBalanceMode mode)
    {
        return !m_deviceControl->changeWhiteBalanceMode(mode).isError();
    }
    WhiteBalanceGains normalizedGains(WhiteBalanceGains gains) const { return m_deviceControl->normalizedGains(gains); }
    bool setWhiteBalanceGains(WhiteBalanceGains gains, CaptureDevice::SyncCompletion completion)
    {
        return !m_deviceControl->setWhiteBalanceGains(gains, std::move(completion)).isError();
    }
    bool changeTemperature(float temperature, float tint)
    {
        return !m_deviceControl->changeTemperature(temperature, tint).isError();
    }
    bool lockWithGrayWorldWithCompletion(CaptureDevice::SyncCompletion completion)
    {
        return !m_deviceControl->lockWithGrayWorldWithCompletion(std::move(completion)).isError();
    }
    WhiteBalanceTemperatureAndTintValues valuesForWhiteBalanceGains(WhiteBalanceGains gains) const
    {
        return m_deviceControl->valuesForWhiteBalanceGains(gains);
    }

    // Zoom.
    double maximumZoomFactorForActiveFormat() const { return m_deviceControl->maximumZoomFactorForActiveFormat(); }
    double maximumLosslessZoomFactorForActiveFormat() const
    {
        return m_deviceControl->maximumLosslessZoomFactorForActiveFormat();
    }
    ErrorOr<void> changeZoomFactor(float factor) { return changeZoomFactorRampRate(factor, 0); }
    ErrorOr<void> changeZoomFactorRampRate(float factor, float rate)
    {
        return m_deviceControl->changeZoomFactorRampRate(factor, rate);
    }

    // Audio: per channel of the writer's audio connection, a dictionary with
    // "QVMAudioChannelKey" (from 1), "QVMAudioLevelAverageKey" and "QVMAudioLevelPeakKey".
    std::vector<ValueDictionary> currentAudioLevels();

    VideoCaptureSessionManager(const VideoCaptureSessionManager&) = delete;
    VideoCaptureSessionManager& operator=(const VideoCaptureSessionManager&) = delete;

private:
    explicit VideoCaptureSessionManager(std::shared_ptr<SettingsManager> settingsManager);
    std::shared_ptr<SettingsManager> settingsManager() const;
    std::shared_ptr<UserSettings> settingsInEffect() const;
    void setUpSession(SettingsSelection selection);
    void toDelegate(std::function<void(VideoCaptureSessionManagerDelegate&, VideoCaptureSessionManager&)> call);
    void makeParts();
    void validateAndApplyReportingErrors(std::shared_ptr<UserSettings> settings, PlanErrorsCompletion completion);
    void applyRemainingPlan(CapturePlan plan, std::vector<Error> refused, const PlanErrorsCompletion& completion);
    void setRecording(bool recording);
    // Auto's codec for `format` at `framesPerSecond`, asked as a take asks it:
    // for the frames the camera delivers and the size the file gets.  The
    // plan, the screens and the takes read this one answer.
    VideoCodecType autoVideoCodecType(
        const CaptureDeviceFormat& format, double framesPerSecond, const UserSettings* settings) const;

    const std::shared_ptr<SettingsManager> m_settingsManager; // null: the shared one
    const std::shared_ptr<CaptureSession> m_session;
    const std::shared_ptr<DispatchQueue> m_sessionQueue;
    // The parts; each is handed what it needs and lives as long as the manager.
    std::shared_ptr<CaptureDeviceControl> m_deviceControl;
    std::unique_ptr<CaptureFormatCatalogue> m_catalogue;
    std::unique_ptr<ClipFiles> m_clipFiles;
    std::shared_ptr<CaptureSessionRunner> m_runner;

    mutable std::mutex m_mutex; // guards everything below
    std::weak_ptr<VideoCaptureSessionManagerDelegate> m_delegate;
    std::weak_ptr<PreviewView> m_previewView;
    std::shared_ptr<CaptureVideoPreview> m_preview;
    std::shared_ptr<MovieWriterProtocol> m_movieWriter;
    std::shared_ptr<CaptureDeviceInput> m_videoDeviceInput;
    mutable std::optional<std::vector<CameraDevice>> m_availableCameras;
    std::optional<std::string> m_announcedFile; // between a file's announcement and its end
    std::optional<CapturePlan> m_appliedPlan;
    CameraOrientation m_cameraOrientation = CameraOrientation::Automatic;
    bool m_deviceAuthorized = false;
    bool m_lockInterfaceRotation = false;

    ObservableProperty<bool> m_recording { this, "recording", false };
    ObservableProperty<std::shared_ptr<CaptureDevice>> m_videoDevice { this, "videoDevice" };
};
