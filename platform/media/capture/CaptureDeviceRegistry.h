#pragma once
// CaptureDeviceRegistry: every capture device of the process.  On first use
// it makes one simulated camera per profile of CameraProfile's default folder
// (a bad profile leaves no cameras and keeps its error in `loadError`) and the
// built-in microphone, a SimulatedMicrophone on the shared audio session;
// other microphones are added as they appear.  Discovery sessions read from here.
//
// Threading: safe from any thread; one mutex guards the list.

#include "platform/foundation/Error.h"
#include "platform/media/capture/CaptureDevice.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CaptureDeviceRegistry {
public:
    static constexpr const char* DefaultMicrophoneID = "sim.microphone";

    static CaptureDeviceRegistry& shared();

    // Connected and disconnected devices, in the order they were added.
    std::vector<std::shared_ptr<CaptureDevice>> devices();
    std::shared_ptr<CaptureDevice> deviceWithUniqueID(const std::string& uniqueID);

    void addDevice(std::shared_ptr<CaptureDevice> device);
    // Marks the device disconnected and forgets it.
    void removeDevice(const std::string& uniqueID);

    // Replaces the simulated cameras by those of the folder's profiles; on
    // error the cameras stay as they were.
    ErrorOr<void> loadCameraProfiles(const std::string& folder);
    std::optional<Error> loadError();

    // Fresh simulated cameras and microphone, as at first use (tests).
    void resetToDefaults();

    CaptureDeviceRegistry(const CaptureDeviceRegistry&) = delete;
    CaptureDeviceRegistry& operator=(const CaptureDeviceRegistry&) = delete;

private:
    CaptureDeviceRegistry() = default;
    void loadDefaultsIfNeeded(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<std::shared_ptr<CaptureDevice>> m_devices;
    std::optional<Error> m_loadError;
};
