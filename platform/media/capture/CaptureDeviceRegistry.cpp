/*
 * Keeps the process-wide device list behind one mutex and fills it lazily. The first call to
 * devices, deviceWithUniqueID, addDevice or loadError loads the default camera profiles and adds
 * the built-in microphone. loadCameraProfiles swaps the cameras but keeps every audio device.
 * removeDevice drops a device and then marks it disconnected, so whatever watches that device
 * hears of it.
 */
#include "platform/media/capture/CaptureDeviceRegistry.h"

#include "platform/audio/AudioSession.h"
#include "platform/audio/SimulatedMicrophone.h"
#include "platform/foundation/Breadcrumbs.h"
#include "platform/media/capture/SimulatedCamera.h"

#include <algorithm>

CaptureDeviceRegistry& CaptureDeviceRegistry::shared()
{
    // Allocated once and never deleted, so the registry outlives static destruction.
    static CaptureDeviceRegistry* instance = new CaptureDeviceRegistry();
    return *instance;
}

void CaptureDeviceRegistry::loadDefaultsIfNeeded(std::unique_lock<std::mutex>& lock)
{
    if (m_loaded)
        return;
    // Set before the lock is dropped so a concurrent caller does not load a second time. The lock
    // is released because loadCameraProfiles takes the mutex itself, and it is taken again before
    // returning to the caller.
    m_loaded = true;
    lock.unlock();
    auto result = loadCameraProfiles(CameraProfile::defaultDirectory());
    if (result.isError())
        BREADCRUMB("%s", result.error().description().c_str());
    auto microphone = SimulatedMicrophone::create({}, AudioSession::sharedInstance());
    lock.lock();
    if (!microphone.isError())
        m_devices.push_back(CaptureDevice::createMicrophone(DefaultMicrophoneID, "Built-in Microphone", microphone.releaseValue()));
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDeviceRegistry::devices()
{
    std::unique_lock lock(m_mutex);
    loadDefaultsIfNeeded(lock);
    return m_devices;
}

std::shared_ptr<CaptureDevice> CaptureDeviceRegistry::deviceWithUniqueID(const std::string& uniqueID)
{
    for (auto& device : devices())
        if (device->uniqueID() == uniqueID)
            return device;
    return nullptr;
}

void CaptureDeviceRegistry::addDevice(std::shared_ptr<CaptureDevice> device)
{
    if (!device)
        return;
    std::unique_lock lock(m_mutex);
    loadDefaultsIfNeeded(lock);
    m_devices.push_back(std::move(device));
}

void CaptureDeviceRegistry::removeDevice(const std::string& uniqueID)
{
    std::shared_ptr<CaptureDevice> removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](auto& d) { return d->uniqueID() == uniqueID; });
        if (it == m_devices.end())
            return;
        removed = *it;
        m_devices.erase(it);
    }
    // Disconnection is set after the mutex is released, so whatever observes it runs without the
    // registry locked.
    removed->setConnected(false);
}

ErrorOr<void> CaptureDeviceRegistry::loadCameraProfiles(const std::string& folder)
{
    auto profiles = CameraProfile::loadDirectory(folder);
    std::lock_guard lock(m_mutex);
    // An explicit load counts as the first one, so later calls never load the default folder or
    // add the default microphone.
    m_loaded = true;
    if (profiles.isError()) {
        m_loadError = profiles.error();
        return profiles.error();
    }
    m_loadError.reset();
    // The new list is one camera per profile, followed by the existing audio devices in their
    // order. Any non-audio device, including a camera added with addDevice, is dropped.
    std::vector<std::shared_ptr<CaptureDevice>> devices;
    for (auto& profile : *profiles)
        devices.push_back(CaptureDevice::createCamera(profile, SimulatedCamera::create(profile.scene)));
    for (auto& device : m_devices)
        if (device->mediaType() == MediaType::Audio)
            devices.push_back(device);
    m_devices = std::move(devices);
    return {};
}

std::optional<Error> CaptureDeviceRegistry::loadError()
{
    std::unique_lock lock(m_mutex);
    loadDefaultsIfNeeded(lock);
    return m_loadError;
}

void CaptureDeviceRegistry::resetToDefaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_devices.clear();
        m_loaded = false;
    }
    std::unique_lock lock(m_mutex);
    loadDefaultsIfNeeded(lock);
}
