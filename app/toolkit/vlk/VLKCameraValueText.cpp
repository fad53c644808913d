#include "app/toolkit/vlk/VLKCameraValueText.h"

#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cmath>

std::string VLKCameraValueText::stringFromExposureDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0 || !std::isfinite(1.0 / seconds))
        return "0.00";
    if (seconds >= 1)
        return ::format("%.2f", seconds);
    // The reciprocal is finite and the precision never negative, so the
    // conversions below stay defined.
    int precision = std::max(static_cast<int>(std::floor(std::log10(seconds))) + 2, 0);
    return ::format("1/%." + std::to_string(precision) + "f", 1.0 / seconds);
}

std::string VLKCameraValueText::stringFromFocusMode(long mode)
{
    switch (mode) {
    case 0:
        return "Locked";
    case 1:
        return "Auto";
    case 2:
        return "ContinuousAuto";
    default:
        return "INVALID FOCUS MODE";
    }
}

std::string VLKCameraValueText::stringFromExposureMode(long mode)
{
    switch (mode) {
    case 0:
        return "Locked";
    case 1:
        return "Auto";
    case 2:
        return "ContinuousAuto";
    case 3:
        return "Custom";
    default:
        return "INVALID EXPOSURE MODE";
    }
}

std::string VLKCameraValueText::stringFromWhiteBalanceMode(long mode)
{
    switch (mode) {
    case 0:
        return "Locked";
    case 1:
        return "Auto";
    case 2:
        return "ContinuousAuto";
    default:
        return "INVALID WHITE BALANCE MODE";
    }
}

std::string VLKCameraValueText::stringFromTimeInSeconds(double seconds, bool shouldTruncate)
{
    constexpr double limit = 3600.0 * 1'000'000.0;
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -limit, limit);
    long long whole = static_cast<long long>(std::trunc(seconds));
    const char* sign = whole < 0 ? "-" : "";
    long long magnitude = whole < 0 ? -whole : whole;
    long long hours = magnitude / 3600;
    long long minutes = (magnitude / 60) % 60;
    long long secs = magnitude % 60;
    if (shouldTruncate && magnitude <= 3599)
        return ::format("%s%02lld:%02lld", sign, minutes, secs);
    return ::format("%s%02lld:%02lld:%02lld", sign, hours, minutes, secs);
}
