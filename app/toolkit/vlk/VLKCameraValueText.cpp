/*
 * Turns camera values into display text: shutter durations as a fraction or as seconds,
 * capture-device mode numbers as names, and clip times as clock text. Each function checks its
 * input for non-finite or out-of-range values before it formats anything.
 */
#include "app/toolkit/vlk/VLKCameraValueText.h"

#include "platform/foundation/StringFormat.h"

#include <algorithm>
#include <cmath>

std::string VLKCameraValueText::stringFromExposureDuration(double seconds)
{
    // The reciprocal test catches positive durations so small that 1/seconds overflows to
    // infinity, which would otherwise reach the format call.
    if (!std::isfinite(seconds) || seconds <= 0 || !std::isfinite(1.0 / seconds))
        return "0.00";
    if (seconds >= 1)
        return ::format("%.2f", seconds);
    // The reciprocal is finite and the precision never negative, so the
    // conversions below stay defined.
    int precision = std::max(static_cast<int>(std::floor(std::log10(seconds))) + 2, 0);
    return ::format("1/%." + std::to_string(precision) + "f", 1.0 / seconds);
}

namespace {

// The capture device's mode numbers: focus and white balance use the first
// three, exposure all four.
std::string deviceModeText(long mode, long modeCount, const char* invalid)
{
    static const char* const names[] = { "Locked", "Auto", "ContinuousAuto", "Custom" };
    // The bound check comes before indexing, and modeCount narrows the table. A focus mode of 3
    // gives the invalid text even though "Custom" sits at index 3.
    return mode >= 0 && mode < modeCount ? names[mode] : invalid;
}

}

std::string VLKCameraValueText::stringFromFocusMode(long mode)
{
    return deviceModeText(mode, 3, "INVALID FOCUS MODE");
}

std::string VLKCameraValueText::stringFromExposureMode(long mode)
{
    return deviceModeText(mode, 4, "INVALID EXPOSURE MODE");
}

std::string VLKCameraValueText::stringFromWhiteBalanceMode(long mode)
{
    return deviceModeText(mode, 3, "INVALID WHITE BALANCE MODE");
}

std::string VLKCameraValueText::stringFromTimeInSeconds(double seconds, bool shouldTruncate)
{
    // One million hours in seconds. Clamping to this keeps trunc's result well inside long long,
    // so the later negation cannot overflow.
    constexpr double limit = 3600.0 * 1'000'000.0;
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -limit, limit);
    long long whole = static_cast<long long>(std::trunc(seconds));
    const char* sign = whole < 0 ? "-" : "";
    // The sign is taken from the truncated value and printed once, ahead of all fields. For
    // example, -75.9 truncates to -75 and reads "-01:15" when truncated.
    long long magnitude = whole < 0 ? -whole : whole;
    long long hours = magnitude / 3600;
    long long minutes = (magnitude / 60) % 60;
    long long secs = magnitude % 60;
    // 3599 s gives "59:59", but 3600 s gives "01:00:00" even when truncation is asked for.
    if (shouldTruncate && magnitude <= 3599)
        return ::format("%s%02lld:%02lld", sign, minutes, secs);
    return ::format("%s%02lld:%02lld:%02lld", sign, hours, minutes, secs);
}
