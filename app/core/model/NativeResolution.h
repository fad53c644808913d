#pragma once
// One width by height that one camera can record, with every device format of
// that camera of this size and, per format, what it offers.  The capture
// manager catalogues them per camera; settings hold one as their resolution
// and ask it for the format, codec, colour space and bit rate that fit a frame
// rate.  A resolution read back from a stored row is a placeholder (size and
// device only, no formats) until it is swapped for the catalogued one.
//
// Threading: any thread.  The capture manager adds formats on its session
// queue while settings read from others, so the state is guarded by the
// instance's mutex; nothing is called out while it is held.

#include "app/core/model/AspectRatio.h"
#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CaptureSettingsTypes.h"
#include "app/core/model/FormatFinder.h"
#include "app/core/model/NativeResolutionFormatDexcription.h"
#include "app/core/model/ResolutionDescription.h"
#include "app/core/model/StoredNativeResolutionRow.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class UserSettings;

class NativeResolution {
public:
    using Format = std::shared_ptr<const CaptureDeviceFormatInfo>;
    using FormatDescription = std::shared_ptr<const NativeResolutionFormatDexcription>;

    static std::shared_ptr<NativeResolution> create(long width, long height, std::string deviceID = {});
    // The catalogued resolution of the row's device with the row's size, else a placeholder.
    static std::shared_ptr<NativeResolution> nativeResolutionWithRealmNativeResolution(
        const StoredNativeResolutionRow& row);
    // A placeholder: the row's size and device, no formats.
    static std::shared_ptr<NativeResolution> createWithRealmNativeResolution(const StoredNativeResolutionRow& row);
    // The catalogued resolution this placeholder stands for, or nothing (with a breadcrumb).
    std::shared_ptr<NativeResolution> nativeResolutionFromPlaceholder() const;

    NativeResolution(const NativeResolution&) = delete;
    NativeResolution& operator=(const NativeResolution&) = delete;

    // The native shape: made on first read as preset 0 with width over height, then kept.
    std::shared_ptr<AspectRatio> aspectRatio() const;
    void setAspectRatio(std::shared_ptr<AspectRatio> aspectRatio);
    std::vector<Format> supportedFormats() const;
    std::vector<FormatDescription> supportedFormatDescriptions() const;
    // Without one set, each read gives a fresh finder.
    std::shared_ptr<FormatFinder> formatFinder() const;
    void setFormatFinder(std::shared_ptr<FormatFinder> finder);
    // Without one set, each read describes the width and height.
    ResolutionDescription resolutionDescription() const;
    void setResolutionDescription(std::optional<ResolutionDescription> description);
    bool createdFromRealm() const;
    void setCreatedFromRealm(bool createdFromRealm);
    long width() const { return m_width; }
    long height() const { return m_height; }
    // "WxH", the key of the stored row.
    std::string realmIdentifier() const;
    // Computed from the formats on first read and kept; formats added later do
    // not change them.  Without formats the range is 0 to +infinity.
    float maxSupportedFrameRate() const;
    float minSupportedFrameRate() const;
    std::string deviceID() const;
    void setDeviceID(std::string deviceID);
    bool supportsAudio() const;
    void setSupportsAudio(bool supportsAudio);

    // Adds the capture device's active format (when it has this size) and
    // records what it offers from the capture manager.
    void addActiveDeviceFormat(const Format& format);

    Format deviceFormatForFrameRate(float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;
    FormatDescription formatDescriptionForFrameRate(
        float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;
    // Bits per second; 0 when no format fits.
    double videoBitRateForFrameRate(float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;
    // The codec and colour-space answers are 0 when no format fits.
    // Auto's codec is asked for the file `sizedBy` crops (the current settings' when null).
    VideoCodecType preferredVideoCodecForFrameRate(
        float frameRate, VideoCodecType codec, ColorSpaceType colorSpace, const UserSettings* sizedBy = nullptr) const;
    VideoCodecType actualVideoCodecForFrameRate(float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;
    ColorSpaceType preferredColorSpaceForFrameRate(
        float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;
    ColorSpaceType actualColorSpaceForFrameRate(float frameRate, VideoCodecType codec, ColorSpaceType colorSpace) const;

    // The highest maximum of the format's ranges, 0 without ranges.
    static double maximumFrameRateForFormat(const CaptureDeviceFormatInfo& format);
    // The lowest minimum of the format's ranges, the largest double without ranges.
    static double minimumFrameRateForFormat(const CaptureDeviceFormatInfo& format);

    // Same width and height; the device is not compared.
    bool isEqual(const NativeResolution& other) const;
    std::string description() const;

private:
    NativeResolution(long width, long height, std::string deviceID);
    std::shared_ptr<NativeResolution> catalogued(const std::string& deviceID) const;

    const long m_width;
    const long m_height;
    mutable std::mutex m_mutex;
    mutable std::shared_ptr<AspectRatio> m_aspectRatio;
    std::vector<Format> m_supportedFormats;
    std::vector<FormatDescription> m_supportedFormatDescriptions;
    std::shared_ptr<FormatFinder> m_formatFinder;
    std::optional<ResolutionDescription> m_resolutionDescription;
    bool m_createdFromRealm = false;
    mutable float m_maxSupportedFrameRate = 0;
    mutable float m_minSupportedFrameRate = 0;
    std::string m_deviceID;
    bool m_supportsAudio = false;
};
