/*
 * Ensures the capture device registry offers at least one microphone. It adds a simulated built-in
 * one over the shared audio session only when no connected audio device exists. Errors from making
 * the simulated microphone go back to the caller, and the registry is left unchanged.
 */
#include "app/core/capture/MicrophoneCaptureSource.h"

#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "platform/media/capture/CaptureDeviceRegistry.h"

#include <mutex>

ErrorOr<void> MicrophoneCaptureSource::registerDefaultMicrophone()
{
    // Serialises callers, so two threads cannot both find no microphone and each add one.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& registry = CaptureDeviceRegistry::shared();
    for (const auto& device : registry.devices()) {
        // Any connected audio device is enough; disconnected ones do not count.
        if (device->hasMediaType(MediaType::Audio) && device->isConnected())
            return {};
    }
    auto microphone = SimulatedMicrophone::create({}, AudioSession::sharedInstance());
    if (microphone.isError())
        return microphone.error();
    registry.addDevice(CaptureDevice::createMicrophone(
        "sim.builtin.microphone", "Built-In Microphone", microphone.releaseValue()));
    return {};
}
