#pragma once
// CaptureDeviceDiscoverySession: the connected devices of some kinds, media
// type and position (Unspecified: any), ordered by the kinds asked for and
// then by the registry's order.
//
// Threading: immutable once made; safe from any thread.

#include "platform/media/capture/CaptureDevice.h"

#include <memory>
#include <vector>

class CaptureDeviceDiscoverySession {
public:
    static std::shared_ptr<CaptureDeviceDiscoverySession> create(std::vector<CaptureDeviceType> deviceTypes,
        MediaType mediaType, CaptureDevicePosition position);

    const std::vector<std::shared_ptr<CaptureDevice>>& devices() const { return m_devices; }

private:
    explicit CaptureDeviceDiscoverySession(std::vector<std::shared_ptr<CaptureDevice>> devices)
        : m_devices(std::move(devices))
    {
    }
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
};
