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
// Every device change is made inside the device's configuration lock; a
// refused lock leaves the breadcrumb "lock for configuration error %@" and
// skips the change.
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
class CaptureVideoDataOutput;
class CaptureVideoPreview;
class PreviewView;
class SettingsManager;

inline constexpr const char* QVMDidProcessVideoClipNotification = "QVMDidProcessVideoClipNotification";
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

    // The process's one manager, made on first use; it registers itself as
    // the settings model's capture manager and engine and makes sure the
    // default microphone is discoverable.
    static std::shared_ptr<VideoCaptureSessionManager> sharedManager();
    // A manager of its own (tests), working with `settingsManager` (the
    // shared one when null).  It registers nothing.
    static std::shared_ptr<VideoCaptureSessionManager> create(
        std::shared_ptr<SettingsManager> settingsManager = nullptr);
    ~VideoCaptureSessionManager() override;

    // Where alerts go (the application delegate); any thread may call it.
    // Without one, alerts are only left as breadcrumbs.
    static void setAlertHandler(AlertHandler handler);
    void showAlertWithTitile(const std::string& title, const std::string& message);

    // Set-up and life cycle.
    void configureSessionWithPreviewView(const std::shared_ptr<PreviewView>& previewView,
        std::weak_ptr<VideoCaptureSessionManagerDelegate> delegate, const SettingsSelection& userSettingsIdentifier);
    void startSession();
    void stopSession();
    bool isSessionRunning() const { return m_session->isRunning(); }
    const std::shared_ptr<CaptureSession>& session() const { return m_session; }
    const std::shared_ptr<DispatchQueue>& sessionQueue() const { return m_sessionQueue; }
    void checkDeviceAuthorizationStatus();
    bool deviceAuthorized() const;
    void addObservers();
    void removeObservers();
    void handleLockForConfigurationError(const Error& error);

    // Settings (the settings manager's engine).
    void applyUserSettings(std::shared_ptr<UserSettings> settings, Completion completion) override;
    std::shared_ptr<const CaptureDeviceFormatInfo> activeFormat() const override;

    // Recording and files.
    std::shared_ptr<MovieWriterProtocol> movieWriter();
    void setFocusHelper(std::shared_ptr<VideoPreprocessorProtocol> focusHelper);
    void toggleVideoRecording();
    void startRecording();
    void stopRecording();
    bool isRecording();
    bool recording() const { return m_recording.get(); }
    bool lockInterfaceRotation() const;
    std::optional<std::string> recordedClipsDircetory() override;
    std::optional<std::string> recordedClipsThumbnailDirectory();
    // Gives the file at `path` the extension in place of its last two
    // ("x.unprocessed.mov" → "x.mov") without replacing anything; returns
    // the path the file has afterwards.
    std::string changeFileAtURL(const std::string& path, const std::string& extension, bool shouldPostNotification);
    void beginBackgroundTaskForFile(const std::string& path);
    void endBackgroundTaskForFile(const std::string& path);
    // Files with a background task held, for the life-cycle code and tests.
    std::vector<std::string> filesWithBackgroundTasks() const;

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
    Value recommendedVideoCaptureSettingsForVideoCodecType(VideoCodecType codec) override;
    std::shared_ptr<UserSettings> currentSettings() override;

    // Format catalogue and codec queries.
    void addSupportedVideoFormatsForDevice(const std::shared_ptr<CaptureDevice>& device, CameraDevice camera);
    std::vector<Format> supportedVideoFormats(const std::string& deviceID) const;
    std::map<CameraDevice, std::string> cameraDeviceIDs() const;
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(
        const std::string& deviceID) const override;
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForCamera(
        CameraDevice camera) const override;
    float currentFormatAspectRatio() const;
    VideoCodecType preferredVideoCodecTypeForCurrentFormat() const override;
    std::vector<std::string> availableCodecsForCurrentFormat() const override;
    bool currentFormatSupportsMultipleVideoCodecs() const override;
    double recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const override;
    bool deviceSupportsCodec(VideoCodecType codec) const override;
    bool deviceSupportsColorSpace(ColorSpaceType colorSpace) const override;
    bool deviceSupportsMultipleVideoCodecs() const;
    bool deviceSupportsMultipleColorSpaces() const;
    std::set<VideoCodecType> deviceAvailableCodecs() const;
    std::set<ColorSpaceType> deviceAvailableColorSpaces() const;
    std::optional<std::string> videoDeviceUniqueID() const override;

    // Camera.
    std::shared_ptr<CaptureDevice> captureDeviceForCamera(CameraDevice camera) const;
    static std::vector<CaptureDeviceType> qvmSupportedDeviceTypes();
    std::vector<CameraDevice> availableCameras() const override;
    CameraDevice currentCamera() const override;
    void changeToCamera(CameraDevice camera, Completion completion) override;
    std::shared_ptr<CaptureDevice> videoDevice() const { return m_videoDevice.get(); }
    std::shared_ptr<CaptureDeviceInput> videoDeviceInput() const;

    // Format, frame rate, colour space, stabilisation, orientation.
    void setDeviceFormat(const Format& format, Completion completion);
    void setFrameRate(double fps);
    static double maximumFrameRateForFormat(const CaptureDeviceFormat& format);
    static double minimumFrameRateForFormat(const CaptureDeviceFormat& format);
    double maximumFrameRateForActiveFormat() const;
    double minimumFrameRateForActiveFormat() const;
    double currentFrameRate() const override;
    double currentMinFrameRate() const;
    double currentMaxFrameRate() const;
    void setColorSpace(ColorSpaceType type);
    bool isStabilisationSupported() const;
    bool isStabilisationEnabled() const override;
    void setStabilisationOn(bool on);
    void setCameraOrientation(CameraOrientation orientation);
    CameraOrientation cameraOrientation() const;

    // Focus.
    bool changeFocusMode(CaptureFocusMode mode);
    bool changeLensPosition(float position);
    void lockFocusAtDevicePoint(Point point);

    // Exposure.
    void lockExposureAtDevicePoint(Point point);
    bool changeExposureMode(CaptureExposureMode mode);
    double exposureDurationSecondsFromSliderValue(float value) const;
    float exposureSliderValueFromExposureDuration(double seconds) const;
    bool changeExposureDuration(float value);
    bool changeExposureDurationISO(float value, float iso);
    Time validatedExposureDuration(Time duration) const;
    float validateISO(float iso) const;
    bool changeISO(float iso);
    bool changeExposureTargetBias(float bias);
    Time currentExposureDuration() const;

    // White balance.
    bool changeWhiteBalanceMode(CaptureWhiteBalanceMode mode);
    WhiteBalanceGains normalizedGains(WhiteBalanceGains gains) const;
    bool setWhiteBalanceGains(WhiteBalanceGains gains, CaptureDevice::SyncCompletion completion);
    bool changeTemperature(float temperature, float tint);
    bool lockWithGrayWorldWithCompletion(CaptureDevice::SyncCompletion completion);
    WhiteBalanceTemperatureAndTintValues valuesForWhiteBalanceGains(WhiteBalanceGains gains) const;

    // Zoom.
    double maximumZoomFactorForActiveFormat() const;
    double maximumLosslessZoomFactorForActiveFormat() const;
    void changeZoomFactor(float factor);
    void changeZoomFactorRampRate(float factor, float rate);

    // Audio: per channel of the writer's audio connection, a dictionary with
    // "QVMAudioChannelKey" (from 1), "QVMAudioLevelAverageKey" and "QVMAudioLevelPeakKey".
    std::vector<ValueDictionary> currentAudioLevels();

    VideoCaptureSessionManager(const VideoCaptureSessionManager&) = delete;
    VideoCaptureSessionManager& operator=(const VideoCaptureSessionManager&) = delete;

private:
    // One published state of the catalogue; never changed once published.
    struct Catalogue {
        std::map<CameraDevice, std::string> cameraDeviceIDs;
        std::map<std::string, std::vector<Format>> supportedVideoFormats;
        std::map<std::string, std::vector<std::shared_ptr<NativeResolution>>> uniqueResolutions;
        std::set<VideoCodecType> codecs;
        std::set<ColorSpaceType> colorSpaces;
        bool supportsMultipleVideoCodecs = false;
    };

    explicit VideoCaptureSessionManager(std::shared_ptr<SettingsManager> settingsManager);
    void configureAudioSession();
    std::shared_ptr<SettingsManager> settingsManager() const;
    std::shared_ptr<const Catalogue> catalogue() const;
    void publish(std::shared_ptr<const Catalogue> catalogue);
    void setUpSession(SettingsSelection selection);
    void addNativeResolutionForActiveFormat(Catalogue& catalogue,
        const std::shared_ptr<const CaptureDeviceFormat>& format, const std::shared_ptr<CaptureDevice>& device);
    void toDelegate(std::function<void(VideoCaptureSessionManagerDelegate&, VideoCaptureSessionManager&)> call);
    void runtimeErrorOccurred(const Error& error);
    void restartAfterRuntimeError(std::uint64_t generation);
    std::shared_ptr<CaptureVideoDataOutput> videoDataOutput();
    bool lockDevice(const std::shared_ptr<CaptureDevice>& device);
    // Runs `change` on the current device inside its configuration lock; false without a device or the lock.
    template <typename Change> bool lockedChange(Change change);
    std::shared_ptr<const CaptureDeviceFormat> activeDeviceFormat() const;
    std::optional<std::pair<double, double>> exposureSliderLimits() const;
    void applyRemainingSettings(const std::shared_ptr<UserSettings>& settings, const Completion& completion);
    void setRecording(bool recording);
    void setLockInterfaceRotation(bool lock);

    const std::shared_ptr<SettingsManager> m_settingsManager; // null: the shared one
    const std::shared_ptr<CaptureSession> m_session;
    const std::shared_ptr<DispatchQueue> m_sessionQueue;

    mutable std::mutex m_mutex; // guards everything below
    std::weak_ptr<VideoCaptureSessionManagerDelegate> m_delegate;
    std::weak_ptr<PreviewView> m_previewView;
    std::shared_ptr<CaptureVideoPreview> m_preview;
    std::shared_ptr<MovieWriterProtocol> m_movieWriter;
    std::shared_ptr<CaptureDeviceInput> m_videoDeviceInput;
    std::shared_ptr<const Catalogue> m_catalogue;
    mutable std::optional<std::vector<CameraDevice>> m_availableCameras;
    std::optional<std::string> m_recordedClipsDirectory;
    std::optional<std::string> m_recordedClipsThumbnailDirectory;
    std::map<std::string, unsigned long> m_fileWritingBackgroundTasks;
    unsigned long m_nextBackgroundTask = 1;
    std::optional<std::string> m_announcedFile; // between a file's announcement and its end
    CameraOrientation m_cameraOrientation = CameraOrientation::Automatic;
    bool m_deviceAuthorized = false;
    bool m_lockInterfaceRotation = false;
    Time m_currentExposureDuration;
    ObserverToken m_runtimeErrorHandlingObserver;
    // Runtime-error restarts: the session is meant to run between startSession
    // and stopSession; a restart is pending at most once; errors that keep
    // coming push the next restart further out.
    bool m_wantsRunning = false;
    bool m_restartPending = false;
    std::uint64_t m_runGeneration = 0;
    int m_consecutiveRuntimeErrors = 0;
    std::optional<Clock::Instant> m_lastRuntimeError;

    ObservableProperty<bool> m_recording { this, "recording", false };
    ObservableProperty<std::shared_ptr<CaptureDevice>> m_videoDevice { this, "videoDevice" };
};
