#pragma once
// CaptureDeviceInput: a device offered to a capture session.  Making one
// fails with an Error when the device is missing or disconnected, or when the
// process may not use its kind of media.
//
// Threading: immutable; safe from any thread.

#include "platform/foundation/Error.h"
#include "platform/media/capture/CaptureDevice.h"

#include <memory>

class CaptureDeviceInput {
public:
    static ErrorOr<std::shared_ptr<CaptureDeviceInput>> deviceInputWithDevice(std::shared_ptr<CaptureDevice> device);

    const std::shared_ptr<CaptureDevice>& device() const { return m_device; }
    MediaType mediaType() const { return m_device->mediaType(); }

private:
    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : m_device(std::move(device)) { }
    std::shared_ptr<CaptureDevice> m_device;
};
