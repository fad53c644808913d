/*
 * Maps between the app's CameraDevice values and capture devices found by a discovery session over
 * three built-in device types. captureDeviceForCamera turns a CameraDevice into a type and a
 * position and prefers a device of that type at that position. availableCameras and
 * cameraForDevice go the other way, classifying devices by position first and type second. Each
 * call creates its own discovery session, and nothing is kept between calls.
 */
#include "app/core/capture/CameraDiscovery.h"

#include "platform/foundation/Breadcrumbs.h"
#include "platform/media/capture/CaptureDeviceDiscoverySession.h"

#include <optional>

std::vector<CaptureDeviceType> CameraDiscovery::qvmSupportedDeviceTypes()
{
    return { CaptureDeviceType::BuiltInUltraWideCamera, CaptureDeviceType::BuiltInWideAngleCamera,
        CaptureDeviceType::BuiltInTelephotoCamera };
}

std::shared_ptr<CaptureDevice> CameraDiscovery::captureDeviceForCamera(CameraDevice camera)
{
    // Stays empty for a value the switch does not name, so the loop below matches nothing and the
    // first device found is returned.
    std::optional<CaptureDeviceType> type;
    // Unspecified lets the discovery session return devices at every position.
    auto position = CaptureDevicePosition::Unspecified;
    switch (camera) {
    case CameraDevice::WideAngle:
        type = CaptureDeviceType::BuiltInWideAngleCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::Telephoto:
        type = CaptureDeviceType::BuiltInTelephotoCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::Front:
        type = CaptureDeviceType::BuiltInWideAngleCamera;
        position = CaptureDevicePosition::Front;
        break;
    case CameraDevice::Dual:
        // BuiltInDualCamera is not one of the three searched types, so the type match below relies
        // on what the session returns.
        type = CaptureDeviceType::BuiltInDualCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::UltraWide:
        type = CaptureDeviceType::BuiltInUltraWideCamera;
        position = CaptureDevicePosition::Back;
        break;
    case CameraDevice::None:
        BREADCRUMB("Trying to select unknown camera device");
        return nullptr;
    default:
        break;
    }
    // A new session per call, so a device plugged in or removed since the last call is reflected.
    auto discovery = CaptureDeviceDiscoverySession::create(qvmSupportedDeviceTypes(), MediaType::Video, position);
    const auto& devices = discovery->devices();
    for (const auto& device : devices) {
        if (type && device->deviceType() == *type)
            return device;
    }
    // Falls back to the first device at the position, for example another back camera when no
    // telephoto is found; null when none is found.
    return devices.empty() ? nullptr : devices.front();
}

std::vector<CameraDevice> CameraDiscovery::availableCameras()
{
    std::vector<CameraDevice> cameras;
    auto discovery = CaptureDeviceDiscoverySession::create(
        qvmSupportedDeviceTypes(), MediaType::Video, CaptureDevicePosition::Unspecified);
    for (const auto& device : discovery->devices()) {
        // Back devices of any type other than the three listed add nothing; a front device is
        // Front whatever its type.
        bool back = device->position() == CaptureDevicePosition::Back;
        if (device->position() == CaptureDevicePosition::Front)
            cameras.push_back(CameraDevice::Front);
        else if (back && device->deviceType() == CaptureDeviceType::BuiltInWideAngleCamera)
            cameras.push_back(CameraDevice::WideAngle);
        else if (back && device->deviceType() == CaptureDeviceType::BuiltInTelephotoCamera)
            cameras.push_back(CameraDevice::Telephoto);
        else if (back && device->deviceType() == CaptureDeviceType::BuiltInUltraWideCamera)
            cameras.push_back(CameraDevice::UltraWide);
    }
    return cameras;
}

CameraDevice CameraDiscovery::cameraForDevice(const std::shared_ptr<CaptureDevice>& device)
{
    if (!device)
        return CameraDevice::None;
    // Position is checked before type, so a front wide-angle device is Front, never WideAngle.
    if (device->position() == CaptureDevicePosition::Front)
        return CameraDevice::Front;
    switch (device->deviceType()) {
    case CaptureDeviceType::BuiltInWideAngleCamera:
        return CameraDevice::WideAngle;
    case CaptureDeviceType::BuiltInTelephotoCamera:
        return CameraDevice::Telephoto;
    case CaptureDeviceType::BuiltInDualCamera:
        return CameraDevice::Dual;
    case CaptureDeviceType::BuiltInUltraWideCamera:
        return CameraDevice::UltraWide;
    default:
        return CameraDevice::None;
    }
}
