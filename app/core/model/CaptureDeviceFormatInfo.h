#pragma once
// What the settings model needs to know about one device format of a camera:
// its size, frame-rate ranges, pixel format, colour spaces, zoom and
// stabilisation.  The capture layer's formats answer it; tests use fakes.
// Formats are compared by identity: the same format is the same object.
//
// Threading: implementations are immutable and may be read from any thread.

#include "platform/foundation/FrameRateRange.h"

#include <cstdint>
#include <string>
#include <vector>

class CaptureDeviceFormatInfo {
public:
    using FrameRateRange = ::FrameRateRange;

    virtual ~CaptureDeviceFormatInfo() = default;

    // Pixel dimensions from the format description.
    virtual long width() const = 0;
    virtual long height() const = 0;
    virtual std::vector<FrameRateRange> videoSupportedFrameRateRanges() const = 0;
    // The pixel format's four-character code, such as 'x422' or '420v'.
    virtual std::uint32_t mediaSubType() const = 0;
    // PlatformColorSpace values, in the format's order.
    virtual std::vector<int> supportedColorSpaces() const = 0;
    virtual double videoMaxZoomFactor() const = 0;
    // The largest zoom factor that does not upscale.
    virtual double videoZoomFactorUpscaleThreshold() const = 0;
    virtual double videoFieldOfView() const = 0;
    virtual bool isVideoBinned() const = 0;
    virtual bool isVideoStabilizationModeSupported(long mode) const = 0;
    // A text that identifies the format among those of its camera.
    virtual std::string description() const = 0;

    static constexpr std::uint32_t fourCharacterCode(const char (&code)[5])
    {
        return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16)
            | (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
    }
};

// 10-bit 4:2:2 bi-planar pixels, the format ProRes recording needs.
inline constexpr std::uint32_t PixelFormatType422YpCbCr10BiPlanarVideoRange
    = CaptureDeviceFormatInfo::fourCharacterCode("x422");
