/*
 * Builds a discovery session from a snapshot of the shared registry's devices. The outer loop runs
 * over the requested kinds, so the result is grouped in the order the kinds were asked for, and
 * within each kind follows the registry's order.
 */
#include "platform/media/capture/CaptureDeviceDiscoverySession.h"

#include "platform/media/capture/CaptureDeviceRegistry.h"

std::shared_ptr<CaptureDeviceDiscoverySession> CaptureDeviceDiscoverySession::create(
    std::vector<CaptureDeviceType> deviceTypes, MediaType mediaType, CaptureDevicePosition position)
{
    auto all = CaptureDeviceRegistry::shared().devices();
    std::vector<std::shared_ptr<CaptureDevice>> found;
    for (auto type : deviceTypes) {
        for (auto& device : all) {
            if (device->deviceType() != type || !device->hasMediaType(mediaType) || !device->isConnected())
                continue;
            if (position != CaptureDevicePosition::Unspecified && device->position() != position)
                continue;
            // A kind listed twice in the request would match the same devices again; this check
            // keeps each device in the result once.
            if (std::find(found.begin(), found.end(), device) == found.end())
                found.push_back(device);
        }
    }
    return std::shared_ptr<CaptureDeviceDiscoverySession>(new CaptureDeviceDiscoverySession(std::move(found)));
}
