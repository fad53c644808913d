/*
 * Creates immutable formats and builds each one's description text once, in the constructor. The
 * remaining methods answer from the stored properties: frame-rate questions go to the free range
 * functions, and exposure limits are turned from seconds into Time.
 */
#include "platform/media/capture/CaptureDeviceFormat.h"

#include <algorithm>
#include <cstdio>

std::shared_ptr<const CaptureDeviceFormat> CaptureDeviceFormat::create(Properties properties)
{
    return std::shared_ptr<const CaptureDeviceFormat>(new CaptureDeviceFormat(std::move(properties)));
}

static std::string formatNumber(const char* pattern, double value)
{
    // snprintf writes at most 63 characters plus the terminator, so an over-long rendering is cut
    // short rather than overrunning the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

CaptureDeviceFormat::CaptureDeviceFormat(Properties properties)
    : m_properties(std::move(properties))
{
    // The pixel format is shown as its four-character code, followed by width x height.
    std::string text = "<'vide'/'" + fourCCString(static_cast<std::uint32_t>(m_properties.pixelFormat)) + "' "
        + std::to_string(m_properties.width) + "x" + std::to_string(m_properties.height) + ", {";
    for (size_t i = 0; i < m_properties.frameRateRanges.size(); ++i) {
        auto& range = m_properties.frameRateRanges[i];
        // Each range is rendered as " min-max" with %g and joined by commas; for example, ranges
        // 1–30 and 60–60 give "{ 1-30, 60-60 fps}".
        text += (i ? "," : "") + formatNumber(" %g", range.minFrameRate) + "-" + formatNumber("%g", range.maxFrameRate);
    }
    text += " fps}, fov:" + formatNumber("%.3f", m_properties.fieldOfView);
    if (m_properties.binned)
        text += ", binned";
    // The marker appears only when Standard is in stabilizationModes, since Off always counts as
    // supported.
    if (isVideoStabilizationModeSupported(CaptureVideoStabilizationMode::Standard))
        text += ", supports vis";
    text += ", max zoom:" + formatNumber("%.2f", m_properties.maxZoomFactor) + " (upscales @"
        + formatNumber("%.2f", m_properties.zoomFactorUpscaleThreshold) + ")";
    text += ", ISO:" + formatNumber("%.1f", m_properties.minISO) + "-" + formatNumber("%.1f", m_properties.maxISO);
    text += ", SS:" + formatNumber("%.6f", m_properties.minExposureDuration) + "-"
        + formatNumber("%.6f", m_properties.maxExposureDuration);
    text += ", cs:[";
    for (size_t i = 0; i < m_properties.colorSpaces.size(); ++i)
        text += (i ? ", " : "") + toString(m_properties.colorSpaces[i]);
    text += "]";
    if (!m_properties.supportsAudio)
        text += ", no audio";
    text += ">";
    // The description is computed once here, so description() returns the same text for the
    // format's whole life.
    m_description = std::move(text);
}

double CaptureDeviceFormat::maxFrameRate() const
{
    // With no frame-rate ranges, the optional is empty and the answer is 0; minFrameRate does the
    // same.
    return highestFrameRate(m_properties.frameRateRanges).value_or(0);
}

double CaptureDeviceFormat::minFrameRate() const
{
    return lowestFrameRate(m_properties.frameRateRanges).value_or(0);
}

bool CaptureDeviceFormat::supportsFrameRate(double fps) const
{
    return ::supportsFrameRate(m_properties.frameRateRanges, fps);
}

std::optional<double> CaptureDeviceFormat::nearestSupportedFrameRate(double fps) const
{
    return ::nearestSupportedFrameRate(m_properties.frameRateRanges, fps);
}

Time CaptureDeviceFormat::minExposureDuration() const
{
    return Time::withSeconds(m_properties.minExposureDuration, 1000000000);
}

Time CaptureDeviceFormat::maxExposureDuration() const
{
    return Time::withSeconds(m_properties.maxExposureDuration, 1000000000);
}

bool CaptureDeviceFormat::supportsColorSpace(CaptureColorSpace space) const
{
    return std::find(m_properties.colorSpaces.begin(), m_properties.colorSpaces.end(), space)
        != m_properties.colorSpaces.end();
}

bool CaptureDeviceFormat::isVideoStabilizationModeSupported(CaptureVideoStabilizationMode mode) const
{
    // Off is reported as supported even when stabilizationModes is empty.
    if (mode == CaptureVideoStabilizationMode::Off)
        return true;
    return std::find(m_properties.stabilizationModes.begin(), m_properties.stabilizationModes.end(), mode)
        != m_properties.stabilizationModes.end();
}
