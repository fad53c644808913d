#pragma once
// BatteryMonitor: the machine's battery charge, read from the kernel's power
// supplies (/sys/class/power_supply).  Only system batteries count (not a
// mouse's or a headset's).  While monitoring is on, the level is re-read on a
// timer and DeviceBatteryLevelDidChangeNotification is posted on the main
// thread when it changed.  A machine without a battery has no level (-1).
//
// Threading: main thread only.

#include "platform/foundation/Timer.h"

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* DeviceBatteryLevelDidChangeNotification = "UIDeviceBatteryLevelDidChangeNotification";

class BatteryMonitor {
public:
    static constexpr double pollInterval = 30;
    static BatteryMonitor& shared();

    // The charge from 0 to 1, or -1 when the machine has no battery (or it cannot be read).
    float batteryLevel() const;
    bool hasBattery() const { return readLevel().has_value(); }

    bool isBatteryMonitoringEnabled() const { return m_timer != nullptr; }
    void setBatteryMonitoringEnabled(bool enabled);

    // Reads the power supplies under `folder` (default /sys/class/power_supply).
    static std::optional<float> readLevel(const std::string& folder);
    std::optional<float> readLevel() const { return readLevel(m_folder); }

    // Tests point the monitor at a folder of their own.
    void setPowerSupplyFolder(std::string folder);
    void resetForTesting();

private:
    BatteryMonitor() = default;
    void poll();
    std::string m_folder = "/sys/class/power_supply";
    std::shared_ptr<Timer> m_timer;
    float m_lastLevel = -1;
};
