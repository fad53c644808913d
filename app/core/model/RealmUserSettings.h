#pragma once
// RealmUserSettings: the stored row of one settings preset (the current and
// the default settings among them), keyed by `identifier`.  It links the
// resolution row of its size and, for a custom ratio only, the stored ratio of
// that name; a standard ratio is kept as its identifier alone.
//
// Threading: see StoredObject — a stored row belongs to its handle's thread.

#include "app/core/model/RealmAspectRatio.h"
#include "app/core/model/RealmNativeResolution.h"
#include "app/core/model/StoredUserSettingsRow.h"
#include "platform/foundation/Error.h"
#include "platform/store/StoredObject.h"

#include <memory>
#include <optional>
#include <string>

class Store;
class UserSettings;

class RealmUserSettings final : public StoredObject {
public:
    enum : size_t {
        IsShortcut,
        Name,
        Identifier,
        CameraPosition,
        CameraDevice_,
        Resolution,
        AspectRatio_,
        AspectRatioIdentifier_,
        FrameRate,
        VideoBitRateSetting_,
        FileProcessType_,
        AudioFormatSetting_,
        AudioSampleRateSetting_,
        CameraOrientation_,
        StabilisationOn,
        FramingGridOn,
        QuickZoomStep1,
        QuickZoomStep2,
        LockExposureDurationToFrameRate,
        Timelapse,
        TimelapseSecondsPerFrame,
        VideoCodecType_,
        ColorSpaceType_,
    };

    static const ObjectSchema& objectSchema();
    static std::shared_ptr<RealmUserSettings> create();
    // A new row, not yet stored, that links the resolution row of the
    // settings' size in `store` (or a new one) and the stored custom ratio of
    // the settings' name.  It must be made inside the write transaction that
    // adds it: a row found before the transaction may be gone, or made by
    // another thread, by the time it commits.
    static ErrorOr<std::shared_ptr<RealmUserSettings>> createWithUserSettings(
        const UserSettings& settings, Store& store);

    bool isShortcut() const { return boolValue(IsShortcut); }
    void setIsShortcut(bool isShortcut) { setBool(IsShortcut, isShortcut); }
    std::optional<std::string> name() const { return stringValue(Name); }
    void setName(std::optional<std::string> name) { setString(Name, std::move(name)); }
    std::optional<std::string> identifier() const { return stringValue(Identifier); }
    void setIdentifier(std::optional<std::string> identifier) { setString(Identifier, std::move(identifier)); }
    std::int64_t cameraPosition() const { return integerValue(CameraPosition); }
    void setCameraPosition(std::int64_t position) { setInteger(CameraPosition, position); }
    std::int64_t cameraDevice() const { return integerValue(CameraDevice_); }
    void setCameraDevice(std::int64_t camera) { setInteger(CameraDevice_, camera); }
    std::shared_ptr<RealmNativeResolution> resolution() const { return linkValue<RealmNativeResolution>(Resolution); }
    void setResolution(std::shared_ptr<RealmNativeResolution> resolution)
    {
        setLink(Resolution, std::move(resolution));
    }
    std::shared_ptr<RealmAspectRatio> aspectRatio() const { return linkValue<RealmAspectRatio>(AspectRatio_); }
    void setAspectRatio(std::shared_ptr<RealmAspectRatio> ratio) { setLink(AspectRatio_, std::move(ratio)); }
    std::int64_t aspectRatioIdentifier() const { return integerValue(AspectRatioIdentifier_); }
    void setAspectRatioIdentifier(std::int64_t identifier) { setInteger(AspectRatioIdentifier_, identifier); }
    double frameRate() const { return doubleValue(FrameRate); }
    void setFrameRate(double frameRate) { setDouble(FrameRate, frameRate); }
    std::int64_t videoBitRateSetting() const { return integerValue(VideoBitRateSetting_); }
    void setVideoBitRateSetting(std::int64_t setting) { setInteger(VideoBitRateSetting_, setting); }
    std::int64_t fileProcessType() const { return integerValue(FileProcessType_); }
    void setFileProcessType(std::int64_t type) { setInteger(FileProcessType_, type); }
    std::int64_t audioFormatSetting() const { return integerValue(AudioFormatSetting_); }
    void setAudioFormatSetting(std::int64_t setting) { setInteger(AudioFormatSetting_, setting); }
    std::int64_t audioSampleRateSetting() const { return integerValue(AudioSampleRateSetting_); }
    void setAudioSampleRateSetting(std::int64_t setting) { setInteger(AudioSampleRateSetting_, setting); }
    std::int64_t cameraOrientation() const { return integerValue(CameraOrientation_); }
    void setCameraOrientation(std::int64_t orientation) { setInteger(CameraOrientation_, orientation); }
    bool stabilisationOn() const { return boolValue(StabilisationOn); }
    void setStabilisationOn(bool on) { setBool(StabilisationOn, on); }
    bool framingGridOn() const { return boolValue(FramingGridOn); }
    void setFramingGridOn(bool on) { setBool(FramingGridOn, on); }
    float quickZoomStep1() const { return floatValue(QuickZoomStep1); }
    void setQuickZoomStep1(float step) { setFloat(QuickZoomStep1, step); }
    float quickZoomStep2() const { return floatValue(QuickZoomStep2); }
    void setQuickZoomStep2(float step) { setFloat(QuickZoomStep2, step); }
    bool lockExposureDurationToFrameRate() const { return boolValue(LockExposureDurationToFrameRate); }
    void setLockExposureDurationToFrameRate(bool lock) { setBool(LockExposureDurationToFrameRate, lock); }
    bool timelapse() const { return boolValue(Timelapse); }
    void setTimelapse(bool timelapse) { setBool(Timelapse, timelapse); }
    float timelapseSecondsPerFrame() const { return floatValue(TimelapseSecondsPerFrame); }
    void setTimelapseSecondsPerFrame(float seconds) { setFloat(TimelapseSecondsPerFrame, seconds); }
    std::int64_t videoCodecType() const { return integerValue(VideoCodecType_); }
    void setVideoCodecType(std::int64_t codec) { setInteger(VideoCodecType_, codec); }
    std::int64_t colorSpaceType() const { return integerValue(ColorSpaceType_); }
    void setColorSpaceType(std::int64_t colorSpace) { setInteger(ColorSpaceType_, colorSpace); }

    // The values with the linked rows, as the settings model reads them.
    StoredUserSettingsRow row() const;
    std::shared_ptr<UserSettings> userSettings() const;

private:
    RealmUserSettings();
};
