/*
 * Converts capture enums to short display names and wraps capture error codes in Error values
 * under CaptureErrorDomain.
 */
#include "platform/media/capture/CaptureTypes.h"

#include "platform/media/capture/CaptureError.h"

#include <cmath>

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
    // Reached only for a value outside the listed enumerators, such as one cast from a stored
    // integer.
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
    // The error code is the enum's own number.
    return Error(CaptureErrorDomain, static_cast<long long>(code), std::move(description));
}
