/*
 * Test doubles whose answers are public fields, so a test sets a value and the overridden query
 * returns it unchanged. catalogue is the one method with logic: it records a camera's device ID
 * and groups formats into NativeResolution objects by size, and NativeResolution later reaches
 * this same manager through the installed environment. InstalledFakes owns both fakes and keeps a
 * ModelEnvironment scope alive for its own lifetime.
 */
#pragma once
// Fakes of the capture layer's device formats, the capture manager's queries
// and the settings manager's answers, and a catalogue builder that adds
// formats to resolutions the way the capture manager does.

#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "app/core/model/CaptureManagerQueries.h"
#include "app/core/model/ModelEnvironment.h"
#include "app/core/model/NativeResolution.h"
#include "app/core/model/SettingsManagerQueries.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Defaults describe a 1920x1080 format with the "420v" subtype, sRGB only and stabilisation on.
// Tests overwrite single fields after make to build variants.
class FakeDeviceFormat final : public CaptureDeviceFormatInfo {
public:
    std::string name;
    long formatWidth = 1920;
    long formatHeight = 1080;
    // Returned as given, with no sorting or merging, so tests can pass overlapping, out-of-order
    // or empty ranges.
    std::vector<FrameRateRange> ranges;
    std::uint32_t subType = fourCharacterCode("420v");
    // Holds raw platform colour space codes, so tests can add codes that the model does not know.
    std::vector<int> colorSpaces { PlatformColorSpaceSRGB };
    double maxZoom = 16;
    double upscaleThreshold = 2;
    double fieldOfView = 63.5;
    bool binned = false;
    bool stabilisation = true;

    static std::shared_ptr<FakeDeviceFormat> make(
        std::string name, long width, long height, std::vector<FrameRateRange> ranges)
    {
        auto format = std::make_shared<FakeDeviceFormat>();
        format->name = std::move(name);
        format->formatWidth = width;
        format->formatHeight = height;
        format->ranges = std::move(ranges);
        return format;
    }

    long width() const override { return formatWidth; }
    long height() const override { return formatHeight; }
    std::vector<FrameRateRange> videoSupportedFrameRateRanges() const override { return ranges; }
    std::uint32_t mediaSubType() const override { return subType; }
    std::vector<int> supportedColorSpaces() const override { return colorSpaces; }
    double videoMaxZoomFactor() const override { return maxZoom; }
    double videoZoomFactorUpscaleThreshold() const override { return upscaleThreshold; }
    double videoFieldOfView() const override { return fieldOfView; }
    bool isVideoBinned() const override { return binned; }
    // True only for mode 1, and only while stabilisation is left on.
    bool isVideoStabilizationModeSupported(long mode) const override { return stabilisation && mode == 1; }
    // The name given to make, which the format-finder tests compare against.
    std::string description() const override { return name; }
};

class FakeCaptureManager final : public CaptureManagerQueries {
public:
    std::vector<CameraDevice> cameras { CameraDevice::WideAngle, CameraDevice::Front };
    // Filled by catalogue, and a camera with no entry yields an empty resolution list.
    std::map<CameraDevice, std::string> deviceIDs;
    std::map<std::string, std::vector<std::shared_ptr<NativeResolution>>> resolutionsByDevice;
    std::set<VideoCodecType> codecs { VideoCodecType::H264, VideoCodecType::HEVC };
    std::set<ColorSpaceType> colorSpaces { ColorSpaceType::SRGB, ColorSpaceType::P3 };
    CameraDevice activeCamera = CameraDevice::WideAngle;
    std::optional<std::string> activeDeviceID;
    // What the "active format" records while catalogued.
    std::map<VideoCodecType, double> averageBitRates { { VideoCodecType::H264, 10'000'000 },
        { VideoCodecType::HEVC, 6'000'000 } };
    VideoCodecType preferredCodec = VideoCodecType::HEVC;
    // Raw identifier strings. Unknown ones stay in this list, and they also count toward
    // currentFormatSupportsMultipleVideoCodecs.
    std::vector<std::string> codecIdentifiers { VideoCodecIdentifierHEVC, VideoCodecIdentifierH264 };

    std::vector<CameraDevice> availableCameras() const override { return cameras; }
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForCamera(
        CameraDevice camera) const override
    {
        auto id = deviceIDs.find(camera);
        return id == deviceIDs.end() ? std::vector<std::shared_ptr<NativeResolution>> {}
                                     : uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(id->second);
    }
    std::vector<std::shared_ptr<NativeResolution>> uniqueResolutionsForSupportedVideoFormatsForVideoDeviceId(
        const std::string& deviceID) const override
    {
        auto list = resolutionsByDevice.find(deviceID);
        return list == resolutionsByDevice.end() ? std::vector<std::shared_ptr<NativeResolution>> {} : list->second;
    }
    bool deviceSupportsCodec(VideoCodecType codec) const override { return codecs.count(codec) > 0; }
    bool deviceSupportsColorSpace(ColorSpaceType colorSpace) const override
    {
        return colorSpaces.count(colorSpace) > 0;
    }
    CameraDevice currentCamera() const override { return activeCamera; }
    std::optional<std::string> videoDeviceUniqueID() const override { return activeDeviceID; }
    double recommendedAverageBitRateForVideoCodecType(VideoCodecType codec) const override
    {
        auto rate = averageBitRates.find(codec);
        return rate == averageBitRates.end() ? 0 : rate->second;
    }
    VideoCodecType preferredVideoCodecTypeForCurrentFormat() const override { return preferredCodec; }
    // Ignores all of its arguments and always answers Automatic.
    VideoCodecType preferredVideoCodecTypeForFormat(
        const std::shared_ptr<const CaptureDeviceFormatInfo>&, double, const UserSettings*) const override
    {
        return VideoCodecType::Automatic;
    }
    bool currentFormatSupportsMultipleVideoCodecs() const override { return codecIdentifiers.size() > 1; }
    std::vector<std::string> availableCodecsForCurrentFormat() const override { return codecIdentifiers; }

    // Catalogues a camera's formats in order, one resolution per size.
    std::vector<std::shared_ptr<NativeResolution>>& catalogue(CameraDevice camera, const std::string& deviceID,
        const std::vector<std::shared_ptr<FakeDeviceFormat>>& formats, bool supportsAudio = true)
    {
        // Overwrites any earlier ID for the camera, while the list for deviceID keeps growing
        // across calls.
        deviceIDs[camera] = deviceID;
        auto& list = resolutionsByDevice[deviceID];
        for (const auto& format : formats) {
            auto resolution = NativeResolution::create(format->width(), format->height(), deviceID);
            // Only a resolution that gets appended keeps this flag, because one that matches an
            // existing size is thrown away.
            resolution->setSupportsAudio(supportsAudio);
            std::shared_ptr<NativeResolution> target = resolution;
            // isEqual matches by size, so formats of the same size share one resolution. For
            // example, two 1920x1080 formats give one entry holding both.
            for (const auto& existing : list) {
                if (existing->isEqual(*resolution))
                    target = existing;
            }
            target->addActiveDeviceFormat(format);
            if (target == resolution)
                list.push_back(resolution);
        }
        // A reference into the map, which stays valid as later catalogue calls add entries.
        return list;
    }
};

class FakeSettingsManager final : public SettingsManagerQueries {
public:
    std::shared_ptr<NativeResolution> resolution;
    // Returns whatever the test stored, which may be null.
    std::shared_ptr<NativeResolution> resolutionOfEditedOrCurrentSettings() const override { return resolution; }
};

// Installs the fakes as the settings model's environment for one test and
// puts back the one before after it.
struct InstalledFakes {
    std::shared_ptr<FakeCaptureManager> captureManager = std::make_shared<FakeCaptureManager>();
    std::shared_ptr<FakeSettingsManager> settingsManager = std::make_shared<FakeSettingsManager>();

    // Installs straight away with no capture engine and the fake settings manager.
    InstalledFakes() { install(); }
    // The fake capture manager with `engine` applying settings and `settings`
    // answering the settings questions (the fake settings manager when null).
    void install(std::shared_ptr<SettingsCaptureEngine> engine = nullptr,
        std::shared_ptr<SettingsManagerQueries> settings = nullptr)
    {
        ModelEnvironment environment;
        environment.settingsQueries = settings ? std::move(settings) : settingsManager;
        environment.captureQueries = captureManager;
        environment.captureEngine = std::move(engine);
        // Ending the old scope before making the new one lets the earlier environment be put back
        // first, so calling install again replaces the environment rather than nesting it.
        m_scope.reset();
        m_scope.emplace(std::move(environment));
    }

private:
    // Optional so the scope can be replaced. Its destruction at the end of the test ends the
    // scope.
    std::optional<ModelEnvironment::Scope> m_scope;
};

// A format with a single frame-rate range from minRate to maxRate.
inline std::shared_ptr<FakeDeviceFormat> fakeFormat(
    std::string name, long width, long height, double minRate, double maxRate)
{
    return FakeDeviceFormat::make(std::move(name), width, height, { { minRate, maxRate } });
}
