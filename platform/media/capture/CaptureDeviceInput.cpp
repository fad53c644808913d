/*
 * Builds an input only for a device that exists, is connected and whose media type is neither
 * Denied nor Restricted, checking in that order. Each refusal comes back as an Error, so a null
 * device gives DeviceNotAvailable before any other check runs.
 */
#include "platform/media/capture/CaptureDeviceInput.h"

#include "platform/media/capture/CaptureError.h"

ErrorOr<std::shared_ptr<CaptureDeviceInput>> CaptureDeviceInput::deviceInputWithDevice(std::shared_ptr<CaptureDevice> device)
{
    if (!device)
        return makeCaptureError(CaptureErrorCode::DeviceNotAvailable, "No capture device was given");
    if (!device->isConnected())
        return makeCaptureError(CaptureErrorCode::DeviceNotAvailable, "The device " + device->localizedName() + " is not connected");
    auto status = CaptureDevice::authorizationStatusForMediaType(device->mediaType());
    // Any authorization status other than these two lets the input be made.
    if (status == CaptureAuthorizationStatus::Denied || status == CaptureAuthorizationStatus::Restricted)
        return makeCaptureError(CaptureErrorCode::NotAuthorized,
            std::string("Access to the ") + (device->mediaType() == MediaType::Video ? "camera" : "microphone")
                + " is not allowed");
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}
