#pragma once
// CaptureDeviceFormat: one way a camera can deliver pictures — dimensions,
// pixel format, frame-rate ranges, exposure and ISO limits, colour spaces,
// stabilisation modes, zoom limits, field of view.  Immutable; devices share
// them as `std::shared_ptr<const CaptureDeviceFormat>` and compare them by
// identity.  `description()` is stable and unique within one device: the app
// uses it as the format's identifier.
//
// Threading: immutable, safe from any thread.

#include "platform/foundation/PixelBuffer.h"
#include "platform/foundation/ValueRange.h"
#include "platform/media/capture/CaptureTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CaptureDeviceFormat {
public:
    struct Properties {
        int width = 0;
        int height = 0;
        PixelFormat pixelFormat = PixelFormat::YUV420BiPlanar8Video;
        std::vector<FrameRateRange> frameRateRanges;
        double minExposureDuration = 0; // seconds
        double maxExposureDuration = 0;
        float minISO = 0;
        float maxISO = 0;
        std::vector<CaptureColorSpace> colorSpaces;
        std::vector<CaptureVideoStabilizationMode> stabilizationModes;
        double maxZoomFactor = 1;
        double zoomFactorUpscaleThreshold = 1;
        float fieldOfView = 0; // horizontal, degrees
        bool binned = false;
        bool supportsAudio = true; // whether sound can be recorded alongside
    };

    static std::shared_ptr<const CaptureDeviceFormat> create(Properties properties);

    int width() const { return m_properties.width; }
    int height() const { return m_properties.height; }
    PixelFormat mediaSubType() const { return m_properties.pixelFormat; }
    const std::vector<FrameRateRange>& videoSupportedFrameRateRanges() const { return m_properties.frameRateRanges; }
    double maxFrameRate() const; // over all ranges; 0 without ranges
    double minFrameRate() const; // over all ranges; 0 without ranges
    bool supportsFrameRate(double fps) const; // one range holds it (FrameRateRange.h's tolerance)
    std::optional<double> nearestSupportedFrameRate(double fps) const;
    Time minExposureDuration() const;
    Time maxExposureDuration() const;
    float minISO() const { return m_properties.minISO; }
    float maxISO() const { return m_properties.maxISO; }
    // The ISO limits; a format starts at its lowest ISO.
    ValueRange<float> isoRange() const { return { minISO(), maxISO(), minISO() }; }
    const std::vector<CaptureColorSpace>& supportedColorSpaces() const { return m_properties.colorSpaces; }
    bool supportsColorSpace(CaptureColorSpace space) const;
    bool isVideoStabilizationModeSupported(CaptureVideoStabilizationMode mode) const;
    double videoMaxZoomFactor() const { return m_properties.maxZoomFactor; }
    double videoZoomFactorUpscaleThreshold() const { return m_properties.zoomFactorUpscaleThreshold; }
    float videoFieldOfView() const { return m_properties.fieldOfView; }
    bool isVideoBinned() const { return m_properties.binned; }
    bool supportsAudio() const { return m_properties.supportsAudio; }
    const Properties& properties() const { return m_properties; }

    const std::string& description() const { return m_description; }

    CaptureDeviceFormat(const CaptureDeviceFormat&) = delete;
    CaptureDeviceFormat& operator=(const CaptureDeviceFormat&) = delete;

private:
    explicit CaptureDeviceFormat(Properties properties);
    Properties m_properties;
    std::string m_description;
};
