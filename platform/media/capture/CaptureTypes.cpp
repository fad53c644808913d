#include "platform/media/capture/CaptureTypes.h"

#include "platform/media/capture/CaptureError.h"

#include <cmath>

// Whole rates become exactly 1/n so that 1 / seconds gives the rate back.
static Time frameDurationForRate(double rate)
{
    if (!(rate > 0))
        return Time::invalid();
    if (rate == std::floor(rate) && rate <= 1e6)
        return Time(1, static_cast<std::int32_t>(rate));
    return Time(1000, static_cast<std::int32_t>(std::llround(rate * 1000)));
}

Time FrameRateRange::minFrameDuration() const { return frameDurationForRate(maxFrameRate); }

Time FrameRateRange::maxFrameDuration() const { return frameDurationForRate(minFrameRate); }

std::string toString(CaptureDeviceType type)
{
    switch (type) {
    case CaptureDeviceType::BuiltInWideAngleCamera:
        return "wide-angle";
    case CaptureDeviceType::BuiltInTelephotoCamera:
        return "telephoto";
    case CaptureDeviceType::BuiltInUltraWideCamera:
        return "ultra-wide";
    case CaptureDeviceType::BuiltInDualCamera:
        return "dual";
    case CaptureDeviceType::BuiltInMicrophone:
        return "microphone";
    }
    return "unknown";
}

std::string toString(CaptureColorSpace space)
{
    switch (space) {
    case CaptureColorSpace::SRGB:
        return "sRGB";
    case CaptureColorSpace::P3D65:
        return "P3 D65";
    case CaptureColorSpace::HLGBT2020:
        return "HLG BT.2020";
    }
    return "unknown";
}

Error makeCaptureError(CaptureErrorCode code, std::string description)
{
    return Error(CaptureErrorDomain, static_cast<long long>(code), std::move(description));
}
