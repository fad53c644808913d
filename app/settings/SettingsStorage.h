#pragma once
// SettingsStorage: the stored presets and custom aspect ratios as the
// settings screens read and change them, each change in one write
// transaction of the default database.  Every change answers an Error when
// the database refused it, so the screens change nothing they could not
// store.
//
// Threading: main thread (the screens' writes are synchronous there).

#include "platform/foundation/Error.h"

#include <memory>
#include <string>
#include <vector>

class AspectRatio;
class UserSettings;

class SettingsStorage {
public:
    SettingsStorage() = delete;

    // The user's presets sorted by name (the last-used and default ones left out).
    static std::vector<std::shared_ptr<UserSettings>> storedPresets();
    // The custom ratios by display order.
    static std::vector<std::shared_ptr<AspectRatio>> storedAspectRatios();

    static bool presetExists(const std::string& identifier);
    static bool aspectRatioExists(const std::string& name);
    // Names a preset may not take: the keys of the stored last-used and default presets.
    static bool isReservedPresetName(const std::string& name);

    // Stores `settings` as a preset whose name and identifier are `name`.
    static ErrorOr<void> savePreset(const UserSettings& settings, const std::string& name);
    static ErrorOr<void> persistCustomAspectRatio(const AspectRatio& ratio);
    static ErrorOr<void> deletePreset(const std::string& identifier);
    static ErrorOr<void> deleteAspectRatio(const std::string& name);
    // Fails when no preset is stored under `identifier`.
    static ErrorOr<void> setPresetShortcut(const std::string& identifier, bool shortcut);
};
