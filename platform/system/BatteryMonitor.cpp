/*
 * Computes the battery level by scanning a power-supply folder whose entries hold small text
 * attribute files. It also polls that level on a main-thread timer while monitoring is on.
 * readLevel is static and keeps no state. The shared instance adds the folder, the timer and the
 * last level seen, which poll compares against so the change notification is posted only when the
 * value differs.
 */
#include "platform/system/BatteryMonitor.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

std::optional<std::string> readAttribute(const std::filesystem::path& supply, const char* name)
{
    // Reads are capped at 4096 bytes; a missing or unreadable file gives no value.
    auto data = FileManager::readFile((supply / name).string(), 4096);
    if (data.isError())
        return std::nullopt;
    std::string text(data.value().begin(), data.value().end());
    // Trailing newlines and spaces are trimmed so that values compare equal to plain words such as
    // Battery or Device.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::optional<double> readNumber(const std::filesystem::path& supply, const char* name)
{
    auto text = readAttribute(supply, name);
    if (!text || text->empty())
        return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Only a whole, non-negative integer is accepted: text such as 12abc or -5 gives no value
    // instead of a partial number.
    if (ec != std::errc() || end != text->data() + text->size() || value < 0)
        return std::nullopt;
    return double(value);
}

} // namespace

BatteryMonitor& BatteryMonitor::shared()
{
    static BatteryMonitor monitor;
    return monitor;
}

std::optional<float> BatteryMonitor::readLevel(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    // Several system batteries add up: the level is their joint charge.
    double now = 0, full = 0;
    double capacitySum = 0;
    int capacities = 0;
    for (const auto& entry : it) {
        auto supply = entry.path();
        // Entries that are not batteries are skipped, as are device-scoped ones and ones whose
        // present attribute is 0.
        if (readAttribute(supply, "type") != "Battery")
            continue;
        if (auto scope = readAttribute(supply, "scope"); scope && *scope == "Device")
            continue;
        if (auto present = readAttribute(supply, "present"); present && *present == "0")
            continue;
        auto energyNow = readNumber(supply, "energy_now");
        auto energyFull = readNumber(supply, "energy_full");
        // The charge pair is tried only when the energy pair is incomplete.
        if (!energyNow || !energyFull) {
            energyNow = readNumber(supply, "charge_now");
            energyFull = readNumber(supply, "charge_full");
        }
        if (energyNow && energyFull && *energyFull > 0) {
            // The current value is capped at full, so a battery reporting 51 of 50 counts as 50.
            // For example, batteries at 40/50 and 10/50 give 50/100 = 0.5.
            now += std::min(*energyNow, *energyFull);
            full += *energyFull;
        } else if (auto capacity = readNumber(supply, "capacity")) {
            capacitySum += std::min(*capacity, 100.0) / 100;
            ++capacities;
        }
    }
    if (full > 0)
        return float(now / full);
    if (capacities > 0)
        return float(capacitySum / capacities);
    return std::nullopt;
}

float BatteryMonitor::batteryLevel() const { return readLevel().value_or(-1.0f); }

void BatteryMonitor::setBatteryMonitoringEnabled(bool enabled)
{
    assertMainThread();
    // Setting the current state again does nothing, so a second enable does not start a second
    // timer.
    if (enabled == isBatteryMonitoringEnabled())
        return;
    if (!enabled) {
        m_timer->invalidate();
        m_timer.reset();
        return;
    }
    // The level is recorded when monitoring starts, so the first poll posts only if the level
    // changed since then.
    m_lastLevel = batteryLevel();
    m_timer = Timer::scheduled(pollInterval, true, [this](Timer&) { poll(); });
}

void BatteryMonitor::poll()
{
    assertMainThread();
    float level = batteryLevel();
    // An unreadable level is -1, so a battery becoming readable or unreadable also counts as a
    // change.
    if (level == m_lastLevel)
        return;
    m_lastLevel = level;
    NotificationCenter::defaultCenter().post(DeviceBatteryLevelDidChangeNotification);
}

void BatteryMonitor::setPowerSupplyFolder(std::string folder) { m_folder = std::move(folder); }

void BatteryMonitor::resetForTesting()
{
    setBatteryMonitoringEnabled(false);
    m_folder = "/sys/class/power_supply";
    m_lastLevel = -1;
}
