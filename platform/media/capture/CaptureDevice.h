#pragma once
// CaptureDevice: one camera or microphone.  A camera has formats, an active
// format and frame durations, focus, exposure, white balance, zoom and colour
// space; every value the app watches is an observable property (keys below),
// announced on the thread that changed it — the caller's for settings, the
// frame queue for what the automatic modes and ramps move.
//
// Changing a setting needs the configuration lock (`lockForConfiguration`),
// which may be refused; a setter without the lock, with an unsupported mode or
// an out-of-range value changes nothing and answers an Error.  The lock is a
// count shared by all threads of the process, as the device is one resource.
//
// Completions of the lens, custom-exposure, bias and white-balance changes get
// the presentation time of the first frame that carries the change, called on
// a capture completion queue as that frame is made; while the device makes no
// frames they are called at once with the current time — so every completion
// fires, also when streaming stops before the change reached a frame.
//
// State machine of the automatic modes: a continuous mode follows the scene on
// every frame; a one-shot mode (AutoFocus, AutoExpose, AutoWhiteBalance) does
// the same until it has converged and then turns into Locked.  A one-shot
// focus or exposure meters the point of interest in force when its mode was
// set: moving the point afterwards waits for the next pass.
//
// Observable keys: activeFormat, activeVideoMinFrameDuration,
// activeVideoMaxFrameDuration, focusMode, lensPosition, focusPointOfInterest,
// exposureMode, exposureDuration, ISO, exposureTargetBias,
// exposurePointOfInterest, whiteBalanceMode, deviceWhiteBalanceGains,
// videoZoomFactor, rampingVideoZoom, activeColorSpace, position, connected.
//
// Threading: every operation is safe from any thread; values are guarded by
// the object's one mutex (ObservableObject) and a second one for the control
// state, never held while observers run.

#include "platform/foundation/Error.h"
#include "platform/foundation/ObservableObject.h"
#include "platform/foundation/ObservableProperty.h"
#include "platform/audio/Microphone.h"
#include "platform/media/capture/CameraProfile.h"
#include "platform/media/capture/CaptureDeviceFormat.h"
#include "platform/media/capture/CaptureFrameSource.h"
#include "platform/media/capture/CaptureTypes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CaptureDevice final : public ObservableObject, public std::enable_shared_from_this<CaptureDevice> {
public:
    // Receives the presentation time of the frame that carries the change.
    using SyncCompletion = std::function<void(Time syncTime)>;

    static std::shared_ptr<CaptureDevice> createCamera(const CameraProfile& profile, std::shared_ptr<CaptureFrameSource> source);
    static std::shared_ptr<CaptureDevice> createMicrophone(std::string uniqueID, std::string localizedName,
        std::shared_ptr<Microphone> microphone);
    ~CaptureDevice() override;

    // Camera and microphone permission of the process.  The status starts
    // undetermined; a request answers with what `setAccessRequestAnswer`
    // says (yes by default) and stores it.  Settable for tests.
    static CaptureAuthorizationStatus authorizationStatusForMediaType(MediaType type);
    static void requestAccessForMediaType(MediaType type, std::function<void(bool granted)> completion);
    static void setAuthorizationStatus(MediaType type, CaptureAuthorizationStatus status);
    static void setAccessRequestAnswer(MediaType type, bool granted);

    const std::string& uniqueID() const { return m_uniqueID; }
    const std::string& localizedName() const { return m_localizedName; }
    CaptureDeviceType deviceType() const { return m_deviceType; }
    CaptureDevicePosition position() const { return m_position.get(); }
    bool hasMediaType(MediaType type) const { return type == m_mediaType; }
    MediaType mediaType() const { return m_mediaType; }
    bool isConnected() const { return m_connected.get(); }
    void setConnected(bool connected); // a device that goes away (tests)
    const std::shared_ptr<Microphone>& microphone() const { return m_microphone; }

    // Configuration lock.
    ErrorOr<void> lockForConfiguration();
    void unlockForConfiguration();
    bool isLockedForConfiguration() const { return m_lockCount.load() > 0; }
    void setRefusesConfigurationLock(bool refuses) { m_refusesLock = refuses; } // another client holds it (tests)

    // Formats and frame rate.
    const std::vector<std::shared_ptr<const CaptureDeviceFormat>>& formats() const { return m_formats; }
    std::shared_ptr<const CaptureDeviceFormat> activeFormat() const { return m_activeFormat.get(); }
    // Resets the frame durations to the format's default, clamps exposure and
    // zoom into its limits and falls back to its first colour space.
    ErrorOr<void> setActiveFormat(std::shared_ptr<const CaptureDeviceFormat> format);
    Time activeVideoMinFrameDuration() const { return m_activeVideoMinFrameDuration.get(); }
    Time activeVideoMaxFrameDuration() const { return m_activeVideoMaxFrameDuration.get(); }
    // An invalid time restores the format's default; otherwise the duration
    // must lie within one of the format's frame-rate ranges.
    ErrorOr<void> setActiveVideoMinFrameDuration(Time duration);
    ErrorOr<void> setActiveVideoMaxFrameDuration(Time duration);

    // Focus.  Lens position 0 focuses at the closest distance, 1 at infinity.
    bool isFocusModeSupported(CaptureFocusMode mode) const;
    CaptureFocusMode focusMode() const { return m_focusMode.get(); }
    ErrorOr<void> setFocusMode(CaptureFocusMode mode);
    float lensPosition() const { return m_lensPosition.get(); }
    // LensPositionCurrent keeps the lens where it is.
    ErrorOr<void> setFocusModeLockedWithLensPosition(float lensPosition, SyncCompletion completion = {});
    bool isFocusPointOfInterestSupported() const { return m_profile.focusPointOfInterestSupported; }
    Point focusPointOfInterest() const { return m_focusPointOfInterest.get(); }
    ErrorOr<void> setFocusPointOfInterest(Point point);
    float minimumFocusDistance() const { return m_profile.minimumFocusDistance; }

    // Exposure.
    bool isExposureModeSupported(CaptureExposureMode mode) const;
    CaptureExposureMode exposureMode() const { return m_exposureMode.get(); }
    ErrorOr<void> setExposureMode(CaptureExposureMode mode);
    Time exposureDuration() const { return m_exposureDuration.get(); }
    float ISO() const { return m_ISO.get(); }
    // ExposureDurationCurrent and ISOCurrent keep the present value.
    ErrorOr<void> setExposureModeCustomWithDuration(Time duration, float ISO, SyncCompletion completion = {});
    float exposureTargetBias() const { return m_exposureTargetBias.get(); }
    float minExposureTargetBias() const { return m_profile.minExposureTargetBias; }
    float maxExposureTargetBias() const { return m_profile.maxExposureTargetBias; }
    ValueRange<float> exposureTargetBiasRange() const
    {
        return { minExposureTargetBias(), maxExposureTargetBias(), 0.0f };
    }
    ErrorOr<void> setExposureTargetBias(float bias, SyncCompletion completion = {});
    bool isExposurePointOfInterestSupported() const { return m_profile.exposurePointOfInterestSupported; }
    Point exposurePointOfInterest() const { return m_exposurePointOfInterest.get(); }
    ErrorOr<void> setExposurePointOfInterest(Point point);

    // White balance.
    bool isWhiteBalanceModeSupported(CaptureWhiteBalanceMode mode) const;
    CaptureWhiteBalanceMode whiteBalanceMode() const { return m_whiteBalanceMode.get(); }
    ErrorOr<void> setWhiteBalanceMode(CaptureWhiteBalanceMode mode);
    WhiteBalanceGains deviceWhiteBalanceGains() const { return m_deviceWhiteBalanceGains.get(); }
    float maxWhiteBalanceGain() const { return m_profile.maxWhiteBalanceGain; }
    // Each gain must lie in [1, maxWhiteBalanceGain].
    ErrorOr<void> setWhiteBalanceModeLockedWithDeviceWhiteBalanceGains(WhiteBalanceGains gains, SyncCompletion completion = {});
    // The gains that make the latest picture grey on average.
    WhiteBalanceGains grayWorldDeviceWhiteBalanceGains() const;
    WhiteBalanceGains deviceWhiteBalanceGainsForTemperatureAndTintValues(WhiteBalanceTemperatureAndTintValues values) const;
    WhiteBalanceTemperatureAndTintValues temperatureAndTintValuesForDeviceWhiteBalanceGains(WhiteBalanceGains gains) const;

    // Zoom.  Ramps move by `rate` doublings per second (its sign is ignored:
    // the ramp heads for the factor from either side) and advance every frame.
    double videoZoomFactor() const { return m_videoZoomFactor.get(); }
    ErrorOr<void> setVideoZoomFactor(double factor); // cancels a ramp
    ErrorOr<void> rampToVideoZoomFactor(double factor, float rate);
    ErrorOr<void> cancelVideoZoomRamp();
    bool isRampingVideoZoom() const { return m_rampingVideoZoom.get(); }

    CaptureColorSpace activeColorSpace() const { return m_activeColorSpace.get(); }
    ErrorOr<void> setActiveColorSpace(CaptureColorSpace space);

    // Streaming, driven by a running capture session.
    void startStreaming(CaptureFrameSource::FrameHandler handler);
    void stopStreaming();
    bool isStreaming() const;

    // The frame source's side: a snapshot of the settings for the next frame,
    // then what that frame showed and when.
    CaptureDeviceFrameSettings beginFrame();
    void finishFrame(const CaptureFrameStatistics& statistics, Time presentationTime);

    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

private:
    CaptureDevice(MediaType mediaType, std::string uniqueID, std::string localizedName, CaptureDeviceType type,
        CaptureDevicePosition position);

    struct PendingCompletion {
        std::uint64_t serial;
        SyncCompletion completion;
    };

    ErrorOr<void> requireLock() const;
    ErrorOr<void> checkFrameDuration(Time duration) const;
    ErrorOr<void> setFrameDuration(Time duration, bool minimum);
    void addCompletion(SyncCompletion completion);
    void flushCompletions(); // calls every pending completion now
    CaptureDeviceFrameSettings currentSettings() const;
    CaptureFrameStatistics latestStatistics() const;
    // `scanMetered`: the frame began after the running one-shot focus or exposure did, so it metered its point.
    void advanceAutomaticModes(const CaptureFrameStatistics& statistics, double elapsed, bool scanMetered = true);

    const MediaType m_mediaType;
    const std::string m_uniqueID;
    const std::string m_localizedName;
    const CaptureDeviceType m_deviceType;
    CameraProfile m_profile;
    std::vector<std::shared_ptr<const CaptureDeviceFormat>> m_formats;
    std::shared_ptr<CaptureFrameSource> m_frameSource;
    std::shared_ptr<Microphone> m_microphone;

    std::atomic<int> m_lockCount { 0 };
    std::atomic<bool> m_refusesLock { false };

    mutable std::mutex m_controlMutex; // guards the members below
    std::vector<PendingCompletion> m_pendingCompletions;
    std::uint64_t m_changeSerial = 0;
    std::uint64_t m_frameSerial = 0; // the change serial the frame in progress carries
    std::uint64_t m_scanSerial = 0; // counts the one-shot focus and exposure passes begun
    std::uint64_t m_frameScanSerial = 0; // the pass the frame in progress metered for
    bool m_streaming = false;
    double m_rampTarget = 1;
    double m_rampRate = 0;
    Time m_lastPresentationTime;
    mutable std::optional<CaptureFrameStatistics> m_statistics;
    Point m_focusScanPoint { 0.5, 0.5 }; // where the running one-shot focus meters
    Point m_exposureScanPoint { 0.5, 0.5 }; // where the running one-shot exposure meters

    ObservableProperty<std::shared_ptr<const CaptureDeviceFormat>> m_activeFormat { this, "activeFormat" };
    ObservableProperty<Time> m_activeVideoMinFrameDuration { this, "activeVideoMinFrameDuration" };
    ObservableProperty<Time> m_activeVideoMaxFrameDuration { this, "activeVideoMaxFrameDuration" };
    ObservableProperty<CaptureFocusMode> m_focusMode { this, "focusMode", CaptureFocusMode::Locked };
    ObservableProperty<float> m_lensPosition { this, "lensPosition", 0.5f };
    ObservableProperty<Point> m_focusPointOfInterest { this, "focusPointOfInterest", Point { 0.5, 0.5 } };
    ObservableProperty<CaptureExposureMode> m_exposureMode { this, "exposureMode", CaptureExposureMode::Locked };
    ObservableProperty<Time> m_exposureDuration { this, "exposureDuration" };
    ObservableProperty<float> m_ISO { this, "ISO", 100.0f };
    ObservableProperty<float> m_exposureTargetBias { this, "exposureTargetBias", 0.0f };
    ObservableProperty<Point> m_exposurePointOfInterest { this, "exposurePointOfInterest", Point { 0.5, 0.5 } };
    ObservableProperty<CaptureWhiteBalanceMode> m_whiteBalanceMode { this, "whiteBalanceMode", CaptureWhiteBalanceMode::Locked };
    ObservableProperty<WhiteBalanceGains> m_deviceWhiteBalanceGains { this, "deviceWhiteBalanceGains" };
    ObservableProperty<double> m_videoZoomFactor { this, "videoZoomFactor", 1.0 };
    ObservableProperty<bool> m_rampingVideoZoom { this, "rampingVideoZoom", false };
    ObservableProperty<CaptureColorSpace> m_activeColorSpace { this, "activeColorSpace", CaptureColorSpace::SRGB };
    ObservableProperty<CaptureDevicePosition> m_position;
    ObservableProperty<bool> m_connected { this, "connected", true };
};
