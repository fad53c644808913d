#pragma once
// The questions the settings model asks of the capture manager: which cameras
// exist, the resolutions each offers, what the device can encode, which camera
// is active, and (while the manager catalogues a format) what the active
// format records.  The capture manager answers them once it is registered as
// the shared instance; tests register a fake.  With none registered the
// settings see no cameras, no resolutions and no codecs.
//
// Threading: `shared`/`setShared` from any thread.  Implementations answer
// from any thread and never call back into settings objects.

#include "app/core/model/CaptureSettingsTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CaptureDeviceFormatInfo;
class NativeResolution;
class UserSettings;

// The capture layer's codec identifiers of the codecs the recorder offers.
inline constexpr const char* VideoCodecIdentifierH264 = "avc1";
inline constexpr const char* VideoCodecIdentifierHEVC = "hvc1";
inline constexpr const char* VideoCodecIdentifierAppleProRes422 = "apcn";

class CaptureManagerQueries {
public:
    virtual ~CaptureManagerQueries() = default;

    static std::shared_ptr<CaptureManagerQueries> shared();
    static void setShared(std::shared_ptr<CaptureManagerQueries> queries);

    virtual std::vector<CameraDevice> availableCameras() const = 0;
    virtual std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForCamera(
        CameraDevice camera) const = 0;
    virtual std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(
        const std::string& deviceID) const = 0;
    virtual bool deviceSupportsCodec(VideoCodecType codec) const = 0;
    virtual bool deviceSupportsColorSpace(ColorSpaceType colorSpace) const = 0;
    virtual CameraDevice currentCamera() const = 0;
    // The unique identifier of the active video device; nothing without one.
    virtual std::optional<std::string> videoDeviceUniqueID() const = 0;

    // What the active format records, asked while it is catalogued.
    // The average bit rate of the recommended settings for a codec (0 when none).
    virtual double recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const = 0;
    virtual VideoCodecType preferredVideoCodecTypeForCurrentFormat() const = 0;
    // The codec Auto records `format` with at `frameRate`, as this machine
    // holds it (Automatic when the format has no codec Auto may pick), for a
    // file sized as `sizedBy` crops it (the current settings when null).
    virtual VideoCodecType preferredVideoCodecTypeForFormat(
        const std::shared_ptr<const CaptureDeviceFormatInfo>& format, double frameRate,
        const UserSettings* sizedBy) const = 0;
    virtual bool currentFormatSupportsMultipleVideoCodecs() const = 0;
    // Codec identifiers, such as VideoCodecIdentifierHEVC, in the writer's order.
    virtual std::vector<std::string> availableCodecsForCurrentFormat() const = 0;
};
