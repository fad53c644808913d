#pragma once
// One complete set of capture settings: camera, resolution, device format,
// frame rate, codec, colour space, bit rate, audio, orientation, aspect ratio,
// stabilisation, framing grid, quick-zoom steps, exposure limit, timelapse.
//
// Not a passive record: the setters of camera, resolution, frame rate,
// timelapse, codec, colour space and device format keep the combination valid
// for the hardware the capture manager reports, re-choosing the dependent
// values and the matching device format.  The option lists the settings
// screens offer are computed from the hardware and cached until a setting they
// depend on changes.  The display and analytics texts describe the values.
//
// Threading: any thread.  The settings manager changes the current settings on
// the capture session queue while the interface and the movie writer read
// them, so each instance guards its state (caches included) with one
// recursive mutex; a cascade holds it throughout.  The lock is never held
// while an aspect ratio is read, because the "Moondog lens" ratio reads other
// settings.  Hand other queues a `copy()`.

#include "app/core/model/AspectRatio.h"
#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CaptureSettingsTypes.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/StoredUserSettingsRow.h"
#include "platform/foundation/ObservableObject.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UserSettings final : public ObservableObject {
public:
    using Format = std::shared_ptr<const CaptureDeviceFormatInfo>;

    // The defaults: no resolution, no device format, frame rate 0, file
    // process type 1, exposure locked to the frame rate, quick zoom 3 and 6,
    // one second per timelapse frame.
    static std::shared_ptr<UserSettings> create();
    // The settings of a stored preset, set through the cascading setters.
    static std::shared_ptr<UserSettings> createWithRealmUserSettings(const StoredUserSettingsRow& row);
    // A copy made through the cascading setters, ending with this object's
    // device format.  Name, identifier, the shortcut flag and caches are not copied.
    std::shared_ptr<UserSettings> copy() const;
    // The stored numbers this version read as defaults; a preset made from
    // these settings writes them back for each setting still at the value it
    // was read as, so a newer version finds what it stored.  Copies keep them.
    std::vector<UnknownStoredValue> unknownStoredValues() const;

    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;

    // Equal capture values (name, identifier, shortcut flag, device format and
    // the gesture overlay do not take part).  A stored row keeps standard
    // ratios as an identifier only.
    bool isEqual(const UserSettings& other) const;
    bool isEqual(const StoredUserSettingsRow& row) const;
    // The resolution belongs to the active device exactly when the settings
    // name the active camera.
    bool validateSettings() const;
    std::string description() const;

    // `observeKeys` (ObservableObject) hears the key of every setter called,
    // by the property's name ("cameraDevice", "frameRate"...), after the
    // setter's cascade; and "aspectRatio.ratio" and "aspectRatio.customName"
    // when the held ratio changes in place.

    bool isShortcut() const;
    void setIsShortcut(bool isShortcut);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> name);
    std::optional<std::string> identifier() const;
    void setIdentifier(std::optional<std::string> identifier);
    long long cameraPosition() const;
    void setCameraPosition(long long cameraPosition);
    CameraDevice cameraDevice() const;
    void setCameraDevice(CameraDevice cameraDevice);
    std::shared_ptr<NativeResolution> resolution() const;
    // Refuses a resolution the camera does not offer unless it is a stored placeholder.
    void setResolution(std::shared_ptr<NativeResolution> resolution);
    double frameRate() const;
    // In timelapse the value is the seconds per frame and capture runs at 24.
    void setFrameRate(double frameRate);
    void setFrameRateCappedToMaxAvailable(double frameRate);
    VideoBitRateSetting videoBitRateSetting() const;
    void setVideoBitRateSetting(VideoBitRateSetting setting);
    FileProcessType fileProcessType() const;
    void setFileProcessType(FileProcessType type);
    // None means the resolution's own shape.
    std::shared_ptr<AspectRatio> aspectRatio() const;
    void setAspectRatio(std::shared_ptr<AspectRatio> aspectRatio);
    AudioFormatSetting audioFormatSetting() const;
    void setAudioFormatSetting(AudioFormatSetting setting);
    AudioSampleRateSetting audioSampleRateSetting() const;
    void setAudioSampleRateSetting(AudioSampleRateSetting setting);
    bool stabilisationOn() const;
    void setStabilisationOn(bool on);
    CameraOrientation cameraOrientation() const;
    void setCameraOrientation(CameraOrientation orientation);
    bool framingGridOn() const;
    void setFramingGridOn(bool on);
    // 1 means off.
    float quickZoomStep1() const;
    void setQuickZoomStep1(float step);
    float quickZoomStep2() const;
    void setQuickZoomStep2(float step);
    Format deviceFormat() const;
    void setDeviceFormat(Format format);
    bool lockExposureDurationToFrameRate() const;
    void setLockExposureDurationToFrameRate(bool lock);
    bool timelapse() const;
    void setTimelapse(bool timelapse);
    float timelapseSecondsPerFrame() const;
    void setTimelapseSecondsPerFrame(float seconds);
    VideoCodecType videoCodecType() const;
    void setVideoCodecType(VideoCodecType codec);
    // The codec that will really be used.
    VideoCodecType actualVideoCodecType() const;
    ColorSpaceType colorSpaceType() const;
    void setColorSpaceType(ColorSpaceType colorSpace);
    ColorSpaceType actualColorSpaceType() const;
    bool gestureAreaOverlayOn() const;
    void setGestureAreaOverlayOn(bool on);

    double videoBitRateMultiplier() const;
    float audioSampleRate() const;
    bool isStabilisationSupported() const;
    // Width over height of the chosen shape, or of the resolution's own one;
    // 0 without either.
    float aspectRatioValue() const;
    // Bits per second at the frame rate with the actual codec.
    double videoBitRate() const;
    float maximumSupportedFrameRate() const;
    float minimumSupportedFrameRate() const;

    // Option lists of the settings screens.
    std::vector<CameraDevice> cameraDeviceValuesForCurrentConfiguration() const;
    std::vector<std::shared_ptr<NativeResolution>> resolutionsForCurrentConfiguration() const;
    // Whole frame rates of the resolution (seconds per frame 1 to 60 in timelapse).
    std::vector<long> frameRateValuesForCurrentConfiguration() const;
    std::vector<long> quickZoomValuesForCurrentConfiguration() const;
    std::vector<VideoBitRateSetting> videoBitRateValuesForCurrentConfiguration() const;
    std::vector<VideoCodecType> videoCodecsForCurrentConfiguration() const;
    std::vector<ColorSpaceType> colorSpacesForCurrentConfiguration() const;

    // Display texts.
    std::string originalResolutionDisplayValue() const;
    std::string resolutionDisplayValue() const;
    std::string aspectRatioDisplayName() const;
    std::string aspectRatioDisplayValue() const;
    std::optional<std::string> bitRateDisplayName() const;
    std::string bitRateDisplayValue() const;
    std::string bitRateDisplayUnits() const;
    std::string frameRateDisplayValue() const;
    std::string timelapseRateDisplayValue() const;
    std::string timelapseDisplayValue() const;
    std::string audioSampleRateDisplayValue() const;
    std::string audioFormatDisplayName() const;
    std::string cameraDisplayValue() const;
    std::string frameGuideDisplayValue() const;
    std::optional<std::string> orientationDisplayValue() const;
    std::string videoCodecTypeDisplayValue() const;
    // The codec a take records, as the screens name it: a codec the format
    // cannot carry shows as the one used instead, and Auto with the codec it
    // resolves to on this machine ("Auto (H264)").
    std::string videoCodecInUseDisplayValue() const;
    std::string quickZoom1DisplayValue() const;
    std::string quickZoom2DisplayValue() const;
    std::string fovDisplayValue() const;
    std::string losslessZoomDisplayValue() const;
    std::string lossyZoomDisplayValue() const;
    std::string isBinnedDisplayValue() const;

    // Analytics texts.
    std::string bitRateDisplayNameAnalytics() const;
    std::string cameraDisplayValueAnalytics() const;
    std::string orientationDisplayValueAnalytics() const;

    static std::string nameForCodec(VideoCodecType codec);
    static std::string nameForColorSpace(ColorSpaceType colorSpace);

private:
    void setUnknownStoredValues(std::vector<UnknownStoredValue> values);
    UserSettings() = default;

    // The stored values, read together under the lock.
    struct Values {
        bool isShortcut = false;
        std::optional<std::string> name;
        std::optional<std::string> identifier;
        long long cameraPosition = 0;
        CameraDevice cameraDevice = CameraDevice::WideAngle;
        std::shared_ptr<NativeResolution> resolution;
        double frameRate = 0;
        VideoBitRateSetting videoBitRateSetting = VideoBitRateSetting::Standard;
        FileProcessType fileProcessType = FileProcessType::ApplyAspectRatio;
        std::shared_ptr<AspectRatio> aspectRatio;
        AudioFormatSetting audioFormatSetting = AudioFormatSetting::AAC;
        AudioSampleRateSetting audioSampleRateSetting = AudioSampleRateSetting::Rate44100;
        bool stabilisationOn = false;
        CameraOrientation cameraOrientation = CameraOrientation::Automatic;
        bool framingGridOn = false;
        float quickZoomStep1 = 3.0f;
        float quickZoomStep2 = 6.0f;
        Format deviceFormat;
        bool lockExposureDurationToFrameRate = true;
        bool timelapse = false;
        float timelapseSecondsPerFrame = 1.0f;
        VideoCodecType videoCodecType = VideoCodecType::Automatic;
        ColorSpaceType colorSpaceType = ColorSpaceType::Automatic;
        bool gestureAreaOverlayOn = false;
        std::vector<UnknownStoredValue> unknownStoredValues;
    };
    Values values() const;
    void pickDeviceFormat();
    std::string quickZoomDisplayValue(float step) const;

    mutable std::recursive_mutex m_mutex;
    Values m_values;
    ObserverToken m_aspectRatioObservation; // of m_values.aspectRatio

    mutable std::optional<std::vector<long>> m_frameRateValuesForCurrentConfiguration;
    mutable std::optional<std::vector<long>> m_quickZoomValuesForCurrentConfiguration;
    mutable std::optional<std::vector<std::shared_ptr<NativeResolution>>> m_resolutionsForCurrentConfiguration;
    mutable std::optional<std::vector<VideoCodecType>> m_videoCodecsForCurrentConfiguration;
    mutable std::optional<std::vector<ColorSpaceType>> m_colorSpacesForCurrentConfiguration;
};
