#pragma once
// DeviceFormatInfo: a camera's device format as the settings model sees it.
// The model compares formats by identity, so each platform format has at
// most one DeviceFormatInfo alive at a time: `forFormat` hands out the same
// object for the same format for as long as anyone holds it.
//
// Threading: immutable; `forFormat` is safe from any thread.

#include "app/core/model/CaptureDeviceFormatInfo.h"
#include "platform/media/capture/CaptureDeviceFormat.h"

#include <memory>

class DeviceFormatInfo final : public CaptureDeviceFormatInfo {
public:
    // Null for a null format.
    static std::shared_ptr<const DeviceFormatInfo> forFormat(const std::shared_ptr<const CaptureDeviceFormat>& format);
    // The platform format behind a format of the model; null when it is not one of ours.
    static std::shared_ptr<const CaptureDeviceFormat> platformFormat(
        const std::shared_ptr<const CaptureDeviceFormatInfo>& format);

    const std::shared_ptr<const CaptureDeviceFormat>& format() const { return m_format; }

    long width() const override { return m_format->width(); }
    long height() const override { return m_format->height(); }
    std::vector<FrameRateRange> videoSupportedFrameRateRanges() const override;
    std::uint32_t mediaSubType() const override;
    std::vector<int> supportedColorSpaces() const override;
    double videoMaxZoomFactor() const override { return m_format->videoMaxZoomFactor(); }
    double videoZoomFactorUpscaleThreshold() const override { return m_format->videoZoomFactorUpscaleThreshold(); }
    double videoFieldOfView() const override { return m_format->videoFieldOfView(); }
    bool isVideoBinned() const override { return m_format->isVideoBinned(); }
    bool isVideoStabilizationModeSupported(long mode) const override;
    std::string description() const override { return m_format->description(); }

private:
    explicit DeviceFormatInfo(std::shared_ptr<const CaptureDeviceFormat> format)
        : m_format(std::move(format))
    {
    }
    const std::shared_ptr<const CaptureDeviceFormat> m_format;
};
