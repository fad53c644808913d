#pragma once
// CameraDiscovery: how the capture engine finds its cameras — the device
// types it searches, the device for a `CameraDevice` number, the numbers of
// the cameras present, and the number of a device.
//
// Threading: stateless; any thread.

#include "app/core/model/CaptureSettingsTypes.h"
#include "platform/media/capture/CaptureDevice.h"

#include <memory>
#include <vector>

class CameraDiscovery final {
public:
    // Ultra-wide, wide-angle, telephoto, in this order.
    static std::vector<CaptureDeviceType> qvmSupportedDeviceTypes();
    // The device of that kind, else the first one at that position; none for `CameraDevice::None`.
    static std::shared_ptr<CaptureDevice> captureDeviceForCamera(CameraDevice camera);
    // In discovery order; a device with two front cameras lists Front twice.
    static std::vector<CameraDevice> availableCameras();
    static CameraDevice cameraForDevice(const std::shared_ptr<CaptureDevice>& device);
};
